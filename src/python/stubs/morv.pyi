"""Plug-ins of the image editor in Python: the host's objects as Python types, its procedures
through `pdb`, and pixels through tiles, pixel regions and pixel fetchers.

A host failure raises `error` ("could not ..." naming the operation and the IDs, each as
"(ID n)"); wrong arguments raise the interpreter's TypeError. Pixel data is `bytes` out and
anything with the buffer protocol in (`bytes`, `bytearray`, `memoryview`, a NumPy array); a
text `str` is refused with TypeError.
"""
from typing import Any, Callable, List, NoReturn, Optional, Sequence, Tuple, Union, overload

from typing_extensions import TypeAlias

import morvcolor

_Pixels: TypeAlias = Any  # bytes, bytearray, memoryview or any object with the buffer protocol
_Colour: TypeAlias = Union[morvcolor.RGB, Tuple[int, int, int], Tuple[int, int, int, int],
                           Tuple[float, float, float], Tuple[float, float, float, float], str]
_Definition: TypeAlias = Tuple[int, str, str]
_Key: TypeAlias = Union[int, slice]

version: Tuple[int, int, int]
"""The host's version as (major, minor, micro)."""

directory: str
"""The user's host configuration directory."""

data_directory: str
"""The host's shared data directory."""

locale_directory: str
"""The directory of the host's message catalogues."""

plug_in_directory: str
"""The directory of the host's plug-ins."""

sysconf_directory: str
"""The host's system configuration directory."""

pdb: PDB
"""The procedural database: `pdb.morv_image_new(...)` or `pdb['morv-image-new'](...)` runs a
host procedure; `pdb.query(...)` searches it."""

_PyMorv_API: object
"""The capsule of type objects and constructors through which sibling extension modules make
this module's wrappers."""


class error(RuntimeError):
    """A host call that failed; the message starts with "could not " and names the operation
    and the IDs involved, each as "(ID n)"."""


# The plug-in's life

def main(init: Optional[Callable[[], Any]], quit: Optional[Callable[[], Any]],
         query: Optional[Callable[[], Any]],
         run: Optional[Callable[[str, Tuple[Any, ...]], Any]]) -> None:
    """Runs the plug-in: hands the four callables to the host, which calls them from inside
    this call: `query()` when the host asks for the procedures, `run(name, args)` for each run
    of one (args start with the run mode; it returns the value of a single return value or a
    tuple of them). Each is a callable or None; query is required.

    Raises error "arguments must be callable" or "a query procedure must be provided"."""

def quit() -> None:
    """Ends the plug-in process at once; does not return."""

def exit(force: int = 0) -> None:
    """Asks the host to quit (the procedure morv-quit), without asking the user when force is
    true. Raises error "error while exiting" when the host refuses."""

def message(text: str) -> None:
    """Shows the text to the user through the host."""


# Registration

def install_procedure(name: str, blurb: str, help: str, author: str, copyright: str, date: str,
                      menu_path: Optional[str], image_types: Optional[str], type: int,
                      params: Sequence[_Definition], return_vals: Sequence[_Definition]) -> None:
    """Registers a procedure of this plug-in (call it from the query callable); params and
    return_vals are sequences of (type code, name, description) tuples, the type codes
    morvconst.PARAM_*; type is a procedure type (morvconst.PROC_PLUG_IN). menu_path and
    image_types may be None.

    Raises TypeError "last two args must be sequences", or the parser's TypeError for a
    definition that is not a tuple of an int and two str."""

def install_temp_proc(name: str, blurb: str, help: str, author: str, copyright: str, date: str,
                      menu_path: Optional[str], image_types: Optional[str], type: int,
                      params: Sequence[_Definition], return_vals: Sequence[_Definition]) -> None:
    """Registers a temporary procedure, run through the plug-in's run callable while the
    plug-in lives; the arguments are those of install_procedure."""

def uninstall_temp_proc(name: str) -> None:
    """Removes the temporary procedure called name."""

def register_magic_load_handler(procedure: str, extensions: str, prefixes: str,
                                magics: str) -> None:
    """Registers procedure as a file loader for the given extensions, prefixes and magic byte
    patterns."""

def register_load_handler(procedure: str, extensions: str, prefixes: str) -> None:
    """Registers procedure as a file loader for the given extensions and prefixes."""

def register_save_handler(procedure: str, extensions: str, prefixes: str) -> None:
    """Registers procedure as a file saver for the given extensions and prefixes."""

def domain_register(domain: str, path: Optional[str] = None) -> None:
    """Registers the message translation domain of the plug-in, found under path if given."""

def menu_register(procedure: str, menu_path: str) -> None:
    """Adds procedure to the host's menus at menu_path."""


# Procedure data and progress

def set_data(identifier: str, data: _Pixels) -> None:
    """Stores the bytes data under identifier, for later runs of the plug-in (bytes or any
    object with the buffer protocol; a text str is refused with TypeError)."""

def get_data(identifier: str) -> bytes:
    """The bytes stored under identifier by set_data; error if there is none."""

def progress_init(message: Optional[str] = None) -> None:
    """Starts the host's progress display, with message as its text."""

def progress_update(percentage: float) -> None:
    """Sets the host's progress display to percentage, a float from 0.0 to 1.0."""

def progress_install(start: Callable[..., Any], end: Callable[..., Any], text: Callable[..., Any],
                     value: Callable[..., Any], data: Any = None) -> str:
    """Installs four callables as a progress display of the host and returns its identifier:
    start(message, cancelable), end(), text(message) and value(percentage); when data is given
    it is passed to each callable as its last argument. A callable that raises has its
    traceback printed; the progress goes on."""

def progress_uninstall(identifier: str) -> None:
    """Removes the progress display installed under identifier."""


# Host settings, context, gradients and fonts

def get_progname() -> str:
    """The path the plug-in was started with."""

def tile_width() -> int:
    """The width of the host's tiles, in pixels."""

def tile_height() -> int:
    """The height of the host's tiles, in pixels."""

def tile_cache_size(kilobytes: int) -> None:
    """Sets the size of the plug-in's tile cache in kilobytes."""

def tile_cache_ntiles(ntiles: int) -> None:
    """Sets the size of the plug-in's tile cache in tiles."""

def check_size() -> int:
    """The size of the checks the host draws behind transparency (morvconst.CHECK_SIZE_*)."""

def check_type() -> int:
    """The kind of checks the host draws behind transparency (morvconst.CHECK_TYPE_*)."""

def checks_get_shades(type: int) -> Tuple[int, int]:
    """The two grey shades of the checks of kind type (0 to 5; else ValueError "Invalid check
    type")."""

def gamma() -> float:
    """The host's display gamma."""

def install_cmap() -> bool:
    """Whether the host installs its own colormap."""

def min_colors() -> int:
    """The least number of colours the host uses on 8-bit displays."""

def gtkrc() -> str:
    """The path of the host's GTK resource file."""

def personal_rc_file(basename: str) -> str:
    """The path of basename in the user's host configuration directory."""

def user_directory(type: int) -> Optional[str]:
    """The user's directory of the given kind (morvconst.USER_DIRECTORY_*), or None if the
    user has none."""

def show_help_button() -> bool:
    """Whether the host's dialogs show a help button."""

def show_tool_tips() -> bool:
    """Whether the host shows tool tips."""

def wm_class() -> str:
    """The window manager class for the plug-in's windows."""

def display_name() -> str:
    """The name of the screen the host runs on."""

def monitor_number() -> int:
    """The monitor the host runs on."""

def default_display() -> Optional[Display]:
    """The display the plug-in was started from, or None."""

def displays_flush() -> None:
    """Redraws every display whose image has changed."""

def displays_reconnect(old_image: Image, new_image: Image) -> None:
    """Moves the displays of old_image to new_image."""

def image_list() -> List[Image]:
    """The open images, as a list of Image."""

def delete(object: Union[Image, Drawable, Display, Any]) -> None:
    """Deletes the host's image, drawable or display behind the wrapper object; other objects
    are left alone."""

def get_foreground() -> morvcolor.RGB:
    """The context's foreground colour."""

def get_background() -> morvcolor.RGB:
    """The context's background colour."""

@overload
def set_foreground(colour: _Colour) -> None:
    """Sets the context's foreground colour; colour is a colour object or its components
    (also given as separate arguments: set_foreground(255, 128, 0))."""
@overload
def set_foreground(red: Union[int, float], green: Union[int, float], blue: Union[int, float],
           alpha: Union[int, float] = ...) -> None: ...

@overload
def set_background(colour: _Colour) -> None:
    """Sets the context's background colour; colour is a colour object or its components
    (also given as separate arguments: set_background(255, 128, 0))."""
@overload
def set_background(red: Union[int, float], green: Union[int, float], blue: Union[int, float],
           alpha: Union[int, float] = ...) -> None: ...

def context_push() -> None:
    """Saves the current context (colours, gradient and the like); context_pop restores it."""

def context_pop() -> None:
    """Restores the context saved by the last context_push."""

def context_get_gradient() -> str:
    """The name of the context's gradient."""

def context_set_gradient(name: str) -> None:
    """Makes the gradient called name the context's gradient."""

def gradients_get_list(filter: Optional[str] = None) -> List[str]:
    """The names of the gradients whose names match the regular expression filter (all when
    None)."""

def gradient_get_uniform_samples(name: str, num_samples: int,
                                 reverse: int = 0) -> List[Tuple[float, float, float, float]]:
    """num_samples evenly spaced colours of the gradient called name, each a 4-tuple of floats
    (red, green, blue, alpha from 0.0 to 1.0); reverse samples it from its end."""

def gradient_get_custom_samples(name: str, positions: Sequence[float],
                                reverse: int = 0) -> List[Tuple[float, float, float, float]]:
    """The colours of the gradient called name at each float of positions (0.0 to 1.0), each
    a 4-tuple of floats; positions must be floats (an int is TypeError "second arg must be a
    sequence of floats")."""

def gradients_get_gradient() -> str:
    """Deprecated (a DeprecationWarning "use context_get_gradient"): use
    context_get_gradient."""

def gradients_set_gradient(name: str) -> None:
    """Deprecated (a DeprecationWarning "use context_set_gradient"): use
    context_set_gradient."""

def gradients_sample_uniform(num_samples: int,
                             reverse: int = 0) -> List[Tuple[float, float, float, float]]:
    """Deprecated (a DeprecationWarning): use gradient_get_uniform_samples on the context's
    gradient."""

def gradients_sample_custom(positions: Sequence[float],
                            reverse: int = 0) -> List[Tuple[float, float, float, float]]:
    """Deprecated (a DeprecationWarning): use gradient_get_custom_samples on the context's
    gradient."""

def fonts_refresh() -> None:
    """Makes the host read its font directories again."""

def fonts_get_list(filter: Optional[str] = None) -> List[str]:
    """The names of the fonts whose names match the regular expression filter (all when
    None); error when none does."""

def extension_ack() -> None:
    """Tells the host that this extension has finished its start-up."""

def extension_enable() -> None:
    """Lets the host run this extension's temporary procedures while it waits."""

def extension_process(timeout: int) -> None:
    """Answers the host's requests for up to timeout milliseconds (0: wait for one)."""


# Global parasites and vectors import

def parasite_find(name: str) -> Optional[Parasite]:
    """The global parasite called name, or None."""

def parasite_attach(parasite: Parasite) -> None:
    """Attaches the Parasite as a global parasite; error when the host refuses."""

def attach_new_parasite(name: str, flags: int, data: _Pixels) -> None:
    """Attaches a new global parasite made of name, the int flags (morvconst.PARASITE_*) and
    the bytes data."""

def parasite_detach(name: str) -> None:
    """Removes the global parasite called name; error when there is none."""

def parasite_list() -> Tuple[str, ...]:
    """The names of the global parasites."""

def vectors_import_from_file(image: Image, svg_file: Any, merge: int = 0,
                             scale: int = 0) -> List[Vectors]:
    """Imports the paths of an SVG file (a file name, or an open file read with read(16384)
    until it returns an empty string, left open) into image and returns the new Vectors;
    merge joins them into one, scale fits them to the image. A read() that returns anything
    but bytes raises TypeError "read() must return a bytes object"; a file the host cannot
    read raises error."""

def vectors_import_from_string(image: Image, svg_string: Union[str, bytes], merge: int = 0,
                               scale: int = 0) -> List[Vectors]:
    """Imports the paths of the SVG text svg_string into image and returns the new Vectors;
    merge joins them into one, scale fits them to the image."""


# Wrappers from IDs

def _id2image(ID: int) -> Optional[Image]:
    """The wrapper of the image with that ID; None for -1 or an ID the host does not know."""

def _id2drawable(ID: int) -> Optional[Union[Layer, Channel]]:
    """The wrapper of the drawable with that ID (a Layer or a Channel); None for -1."""

def _id2display(ID: int) -> Optional[Display]:
    """The wrapper of the display with that ID; None for -1."""

def _id2vectors(ID: int) -> Optional[Vectors]:
    """The wrapper of the vectors object with that ID; None for -1."""


# The procedural database

class PDB:
    """The type of `pdb`, the host's procedural database: `pdb.name` or `pdb['name']` gives
    the procedure (dashes in the name may be written as underscores). It holds nothing: every
    lookup asks the host again. Not a module attribute: `type(morv.pdb)`."""

    def __getattr__(self, name: str) -> PDBFunction:
        """The procedure `name` with its underscores read as dashes (pdb.morv_image_new is
        morv-image-new); AttributeError when the host has no such procedure."""

    def __getitem__(self, name: str) -> PDBFunction:
        """The procedure called name, dashes and all; KeyError when the host has none,
        TypeError "Subscript must be a string" for a key that is not a str."""

    def query(self, name: Optional[str] = ..., blurb: Optional[str] = ...,
              help: Optional[str] = ..., author: Optional[str] = ...,
              copyright: Optional[str] = ..., date: Optional[str] = ...,
              type: Optional[str] = ...) -> List[str]:
        """The names of the procedures whose texts match all seven regular expressions, each
        '.*' when left out; a None filter is passed to the host as no filter."""


class PDBFunction:
    """A procedure of the procedural database, called like a function with its parameters.
    A leading run-mode parameter is not passed positionally: it is 1
    (morvconst.RUN_NONINTERACTIVE) unless the run_mode keyword, the only keyword, gives another. The call returns None for no return values, the value of one, or a tuple of
    several; arguments that do not fit raise TypeError ("wrong number of parameters", "wrong
    parameter type"); a run that fails raises RuntimeError with the host's error text."""

    @property
    def proc_name(self) -> str:
        """The procedure's name, as it was looked up."""
    @property
    def proc_blurb(self) -> str:
        """A one-line description of the procedure."""
    @property
    def proc_help(self) -> str:
        """The procedure's help text."""
    @property
    def proc_author(self) -> str:
        """The procedure's author."""
    @property
    def proc_copyright(self) -> str:
        """The procedure's copyright notice."""
    @property
    def proc_date(self) -> str:
        """The date of the procedure."""
    @property
    def proc_type(self) -> int:
        """The procedure's type code (morvconst.PROC_*): internal, plug-in, extension or
        temporary."""
    @property
    def nparams(self) -> int:
        """The number of parameters."""
    @property
    def nreturn_vals(self) -> int:
        """The number of return values."""
    @property
    def params(self) -> Tuple[_Definition, ...]:
        """The parameters, one (type code, name, description) tuple each."""
    @property
    def return_vals(self) -> Tuple[_Definition, ...]:
        """The return values, one (type code, name, description) tuple each."""

    def __call__(self, *args: Any, run_mode: int = ...) -> Any:
        """Runs the procedure with args converted by its parameter definitions; see the
        type's description for the result and the errors."""


# The image object model

class Image:
    """An image of the host: a new one of the given size and base type (morvconst.RGB, GRAY,
    INDEXED), or a wrapper the module hands out for an existing one. Wrappers compare by ID
    and cannot be hashed; every getter makes a new wrapper."""

    def __init__(self, width: int, height: int, type: int = 0) -> None:
        """Makes a new image of width by height pixels and base type type; error when the host
        refuses it."""

    @property
    def ID(self) -> int:
        """The image's ID in the host (an int)."""
    @property
    def active_channel(self) -> Optional[Channel]:
        """The active Channel, or None; may be set to a Channel."""
    @active_channel.setter
    def active_channel(self, channel: Channel) -> None: ...
    @property
    def active_drawable(self) -> Optional[Drawable]:
        """The active layer or channel, or None."""
    @property
    def active_layer(self) -> Optional[Layer]:
        """The active Layer, or None; may be set to a Layer."""
    @active_layer.setter
    def active_layer(self, layer: Layer) -> None: ...
    @property
    def base_type(self) -> int:
        """The image's base type: morvconst.RGB, GRAY or INDEXED."""
    @property
    def channels(self) -> List[Channel]:
        """The image's channels, a list of Channel from the top."""
    @property
    def colormap(self) -> bytes:
        """The colormap of an indexed image, bytes of 3 a colour (red, green, blue); error
        "could not get colormap for image (ID n)" for an image without one. May be set to
        bytes (the colour count is the length divided by 3)."""
    @colormap.setter
    def colormap(self, colormap: _Pixels) -> None: ...
    @property
    def dirty(self) -> bool:
        """Whether the image has unsaved changes."""
    @property
    def filename(self) -> Optional[str]:
        """The image's file name, or None; may be set."""
    @filename.setter
    def filename(self, filename: str) -> None: ...
    @property
    def floating_sel_attached_to(self) -> Optional[Drawable]:
        """The drawable the floating selection is attached to, or None."""
    @property
    def floating_selection(self) -> Optional[Layer]:
        """The image's floating selection (a Layer), or None."""
    @property
    def height(self) -> int:
        """The image's height in pixels."""
    @property
    def layers(self) -> List[Layer]:
        """The image's layers, a list of Layer from the top."""
    @property
    def name(self) -> Optional[str]:
        """The image's name, or None."""
    @property
    def resolution(self) -> Tuple[float, float]:
        """The image's resolution (x, y) in pixels per inch; may be set to two floats."""
    @resolution.setter
    def resolution(self, resolution: Tuple[float, float]) -> None: ...
    @property
    def selection(self) -> Channel:
        """The image's selection mask, a Channel."""
    @property
    def tattoo_state(self) -> int:
        """The next tattoo the image gives out; may be set."""
    @tattoo_state.setter
    def tattoo_state(self, tattoo: int) -> None: ...
    @property
    def unit(self) -> int:
        """The image's unit of measure (a host unit code, morvconst.UNIT_*); may be set."""
    @unit.setter
    def unit(self, unit: int) -> None: ...
    @property
    def vectors(self) -> List[Vectors]:
        """The image's paths, a list of Vectors."""
    @property
    def width(self) -> int:
        """The image's width in pixels."""

    def add_channel(self, channel: Channel, position: int = -1) -> None:
        """Adds the Channel to the image at position in its channel stack (-1: above the
        active channel)."""
    def add_layer(self, layer: Layer, position: int = -1) -> None:
        """Adds the Layer to the image at position in its layer stack, counted from the top (0
        on top, len(image.layers) at the bottom, -1 right above the active layer); it becomes
        the active layer."""
    def add_hguide(self, position: int) -> int:
        """Adds a horizontal guide at the y position and returns its ID."""
    def add_vguide(self, position: int) -> int:
        """Adds a vertical guide at the x position and returns its ID."""
    def delete_guide(self, guide: int) -> None:
        """Removes the guide with that ID."""
    def find_next_guide(self, guide: int) -> int:
        """The ID of the guide after guide (0: the first one); 0 when there is none."""
    def get_guide_orientation(self, guide: int) -> int:
        """The orientation of the guide: morvconst.ORIENTATION_HORIZONTAL or _VERTICAL."""
    def get_guide_position(self, guide: int) -> int:
        """The position of the guide in pixels."""
    def clean_all(self) -> None:
        """Marks the image as having no unsaved changes."""
    def crop(self, width: int, height: int, offset_x: int = 0, offset_y: int = 0) -> None:
        """Crops the image to the rectangle of width by height at (offset_x, offset_y)."""
    def resize(self, width: int, height: int, offset_x: int = 0, offset_y: int = 0) -> None:
        """Changes the image's canvas size, moving its contents by (offset_x, offset_y)."""
    def resize_to_layers(self) -> None:
        """Resizes the image's canvas to fit all its layers."""
    def scale(self, width: int, height: int, interpolation: int = -1) -> None:
        """Scales the image and its contents to width by height (-1: the host's
        interpolation; else morvconst.INTERPOLATION_*)."""
    def duplicate(self) -> Image:
        """A copy of the image, with all its layers and channels."""
    def flatten(self) -> Layer:
        """Merges all layers into one without alpha over the background colour and returns
        it."""
    def merge_visible_layers(self, merge_type: int) -> Layer:
        """Merges the visible layers into one, sized by the merge type
        (morvconst.EXPAND_AS_NECESSARY, ...); returns it."""
    def merge_down(self, layer: Layer, merge_type: int) -> Layer:
        """Merges the Layer into the visible layer below it; returns the merged layer."""
    def free_shadow(self) -> None:
        """Releases the image's shadow buffers."""
    def get_component_active(self, component: int) -> bool:
        """Whether the colour component (a channel type code) is active for editing."""
    def get_component_visible(self, component: int) -> bool:
        """Whether the colour component (a channel type code) is shown."""
    def set_component_active(self, component: int, active: int) -> None:
        """Makes the colour component active for editing or not."""
    def set_component_visible(self, component: int, visible: int) -> None:
        """Shows or hides the colour component."""
    def get_layer_by_tattoo(self, tattoo: int) -> Optional[Layer]:
        """The image's layer with that tattoo, or None."""
    def get_channel_by_tattoo(self, tattoo: int) -> Optional[Channel]:
        """The image's channel with that tattoo, or None."""
    def pick_correlate_layer(self, x: int, y: int) -> Optional[Layer]:
        """The layer whose pixel at image position (x, y) is visible, or None."""
    def lower_channel(self, channel: Channel) -> None:
        """Moves the Channel one step down the image's channel stack."""
    def raise_channel(self, channel: Channel) -> None:
        """Moves the Channel one step up the image's channel stack."""
    def lower_layer(self, layer: Layer) -> None:
        """Moves the Layer one step down the image's layer stack."""
    def raise_layer(self, layer: Layer) -> None:
        """Moves the Layer one step up the image's layer stack."""
    def lower_layer_to_bottom(self, layer: Layer) -> None:
        """Moves the Layer to the bottom of the image's layer stack."""
    def raise_layer_to_top(self, layer: Layer) -> None:
        """Moves the Layer to the top of the image's layer stack."""
    def remove_channel(self, channel: Channel) -> None:
        """Removes the Channel from the image."""
    def remove_layer(self, layer: Layer) -> None:
        """Removes the Layer from the image."""
    def unset_active_channel(self) -> None:
        """Leaves the image without an active channel."""
    def new_layer(self, name: str = "New Layer", width: int = ..., height: int = ...,
                  offset_x: int = 0, offset_y: int = 0, alpha: int = 1, pos: int = -1,
                  opacity: float = 100.0, mode: int = 0, fill_mode: int = -1) -> Layer:
        """Makes a layer of the image's type (with alpha when alpha is true) and of the
        image's size unless width and height are given, fills it with fill_mode
        (morvconst.*_FILL; -1: transparent with alpha, else the background), adds it at pos
        and returns it."""
    def undo_group_start(self) -> None:
        """Starts a group of changes that undo treats as one step."""
    def undo_group_end(self) -> None:
        """Ends the group started by undo_group_start."""
    def undo_is_enabled(self) -> bool:
        """Whether the image records undo steps."""
    def disable_undo(self) -> bool:
        """Turns off undo recording for the image."""
    def enable_undo(self) -> bool:
        """Turns undo recording for the image back on."""
    def undo_freeze(self) -> bool:
        """Suspends undo recording until undo_thaw."""
    def undo_thaw(self) -> bool:
        """Resumes the undo recording suspended by undo_freeze."""
    def parasite_find(self, name: str) -> Optional[Parasite]:
        """The parasite called name attached to the image, or None."""
    def parasite_attach(self, parasite: Parasite) -> None:
        """Attaches the Parasite to the image; error when the host refuses."""
    def attach_new_parasite(self, name: str, flags: int, data: _Pixels) -> None:
        """Attaches a new parasite made of name, the int flags (morvconst.PARASITE_*) and the
        bytes data to the image."""
    def parasite_detach(self, name: str) -> None:
        """Removes the parasite called name from the image; error when it has none."""
    def parasite_list(self) -> Tuple[str, ...]:
        """The names of the parasites attached to the image."""
    def __lt__(self, other: Image) -> bool:
        """Orders wrappers by ID."""


class Drawable:
    """What carries pixels in an image: the common base of Layer and Channel (the selection
    and layer masks are channels). Drawables reach scripts as Layer or Channel objects; the
    type cannot be made from Python. Wrappers compare by ID and cannot be hashed.

    Host failures raise error naming the drawable, "could not ... drawable (ID n)"."""

    @property
    def ID(self) -> int:
        """The drawable's ID in the host (an int)."""
    @property
    def name(self) -> str:
        """The drawable's name; may be set to a str."""
    @name.setter
    def name(self, name: str) -> None: ...
    @property
    def bpp(self) -> int:
        """Bytes per pixel: one per channel, in the host's order (R, G, B, alpha; gray,
        alpha; an indexed pixel's index, alpha)."""
    @property
    def has_alpha(self) -> bool:
        """Whether the drawable has an alpha channel."""
    @property
    def width(self) -> int:
        """The drawable's width in pixels."""
    @property
    def height(self) -> int:
        """The drawable's height in pixels."""
    @property
    def image(self) -> Optional[Image]:
        """The Image the drawable belongs to, or None (a layer in no image)."""
    @property
    def is_rgb(self) -> bool:
        """Whether the drawable is of an RGB type."""
    @property
    def is_gray(self) -> bool:
        """Whether the drawable is of a gray type."""
    @property
    def is_grey(self) -> bool:
        """The same as is_gray."""
    @property
    def is_indexed(self) -> bool:
        """Whether the drawable is of an indexed type."""
    @property
    def is_layer_mask(self) -> bool:
        """Whether the drawable is the mask of a layer."""
    @property
    def mask_bounds(self) -> Tuple[int, int, int, int]:
        """The bounds (x1, y1, x2, y2) of the selection within the drawable, x2 and y2 past
        its last pixel; the whole drawable when nothing is selected."""
    @property
    def offsets(self) -> Tuple[int, int]:
        """The position (x, y) of the drawable's top left corner in its image."""
    @property
    def type(self) -> int:
        """The drawable's type: morvconst.RGB_IMAGE, RGBA_IMAGE, GRAY_IMAGE, ..."""
    @property
    def type_with_alpha(self) -> int:
        """The drawable's type with alpha added (RGB_IMAGE gives RGBA_IMAGE)."""
    @property
    def linked(self) -> bool:
        """Whether the drawable is linked to others for transforms; may be set to an int or
        bool."""
    @linked.setter
    def linked(self, linked: int) -> None: ...
    @property
    def tattoo(self) -> int:
        """The drawable's tattoo, an int that stays the same for its whole life; may be set."""
    @tattoo.setter
    def tattoo(self, tattoo: int) -> None: ...
    @property
    def visible(self) -> bool:
        """Whether the drawable is visible; may be set to an int or bool."""
    @visible.setter
    def visible(self, visible: int) -> None: ...

    def flush(self) -> None:
        """Sends the plug-in's changed tiles of the drawable to the host."""
    def update(self, x: int, y: int, width: int, height: int, /) -> None:
        """Tells the host the rectangle changed, so that displays redraw it."""
    def merge_shadow(self, undo: int = 0) -> None:
        """Merges the shadow buffer (what regions and tiles made with shadow true wrote) into
        the drawable within the selection, as an undo step when undo is true."""
    def free_shadow(self) -> None:
        """Releases the drawable's shadow buffer."""
    def fill(self, fill: int = 0) -> None:
        """Fills the drawable with the fill type (morvconst.FOREGROUND_FILL, BACKGROUND_FILL,
        WHITE_FILL, TRANSPARENT_FILL, ...)."""
    def get_tile(self, shadow: int, row: int, col: int) -> Optional[Tile]:
        """The tile at tile row row and column col (of the shadow buffer when shadow is true),
        the plug-in's own copy; None outside the drawable."""
    def get_tile2(self, shadow: int, x: int, y: int) -> Optional[Tile]:
        """The tile holding pixel (x, y) (of the shadow buffer when shadow is true); None
        outside the drawable."""
    def get_pixel_rgn(self, x: int, y: int, width: int, height: int, dirty: int = 1,
                      shadow: int = 0) -> PixelRgn:
        """A pixel region of the rectangle of width by height at (x, y), addressed in drawable
        coordinates; writes reach the drawable when dirty is true, its shadow buffer when
        shadow is true (then merge_shadow and update)."""
    def offset(self, wrap_around: int, fill_type: int, offset_x: int, offset_y: int) -> None:
        """Moves the drawable's pixels by (offset_x, offset_y), wrapping them round when
        wrap_around is true, else filling the space left with fill_type
        (morvconst.OFFSET_BACKGROUND, OFFSET_TRANSPARENT)."""
    @overload
    def get_pixel(self, x: int, y: int, /) -> Tuple[int, ...]: ...
    @overload
    def get_pixel(self, position: Sequence[int], /) -> Tuple[int, ...]:
        """The pixel at (x, y), given as one (x, y) sequence or as two ints, as a tuple of its
        bpp byte values; error "could not get pixel (x, y) on drawable (ID n)" outside it."""
    @overload
    def set_pixel(self, x: int, y: int, pixel: Union[_Pixels, Sequence[int]], /) -> None: ...
    @overload
    def set_pixel(self, position: Sequence[int], pixel: Union[_Pixels, Sequence[int]],
                  /) -> None:
        """Sets the pixel at (x, y), given as one (x, y) sequence or as two ints, from bytes or
        a sequence of ints 0 to 255 (TypeError "pixel values must be a sequence", "... of
        ints", "... between 0 and 255"); error when the host refuses it."""
    def mask_intersect(self) -> Tuple[int, int, int, int]:
        """The rectangle (x, y, width, height) where the selection meets the drawable; error
        when they do not meet."""
    def parasite_find(self, name: str, /) -> Optional[Parasite]:
        """The parasite called name attached to the drawable, or None."""
    def parasite_attach(self, parasite: Parasite, /) -> None:
        """Attaches the Parasite to the drawable."""
    def attach_new_parasite(self, name: str, flags: int, data: _Pixels) -> None:
        """Attaches a new parasite made of name, the int flags (morvconst.PARASITE_*) and the
        bytes data to the drawable."""
    def parasite_detach(self, name: str, /) -> None:
        """Removes the parasite called name from the drawable; error when it has none."""
    def parasite_list(self, *ignored: Any) -> Tuple[str, ...]:
        """The names of the parasites attached to the drawable (arguments are ignored)."""

    # Transforms: each returns the transformed drawable (this very object when the host
    # transforms it in place, a new floating Layer when a selection was cut out and
    # transformed), error "could not <verb> drawable (ID n)" when the host refuses.
    def transform_flip(self, x0: float, y0: float, x1: float, y1: float,
                       transform_direction: int, interpolation: int, supersample: int = 0,
                       recursion_level: int = 3, clip_result: int = 0) -> Drawable:
        """Mirrors the drawable about the line from (x0, y0) to (x1, y1), in the
        transform_direction (morvconst.TRANSFORM_FORWARD, _BACKWARD) with the interpolation
        (morvconst.INTERPOLATION_*) and clipping clip_result (morvconst.TRANSFORM_RESIZE_*)."""
    def transform_flip_simple(self, flip_type: int, auto_center: int, axis: float,
                              clip_result: int = 0) -> Drawable:
        """Mirrors the drawable horizontally or vertically (flip_type,
        morvconst.ORIENTATION_*) about its centre when auto_center is true, else about axis."""
    def transform_flip_default(self, x0: float, y0: float, x1: float, y1: float,
                               interpolate: int = 0, clip_result: int = 0) -> Drawable:
        """Mirrors the drawable about the line from (x0, y0) to (x1, y1), interpolated when
        interpolate is true."""
    def transform_perspective(self, x0: float, y0: float, x1: float, y1: float, x2: float,
                              y2: float, x3: float, y3: float, transform_direction: int,
                              interpolation: int, supersample: int = 0,
                              recursion_level: int = 3, clip_result: int = 0) -> Drawable:
        """Maps the drawable's corners (top left, top right, bottom left, bottom right) onto
        the four points given."""
    def transform_perspective_default(self, x0: float, y0: float, x1: float, y1: float,
                                      x2: float, y2: float, x3: float, y3: float,
                                      interpolate: int = 0, clip_result: int = 0) -> Drawable:
        """transform_perspective with the default direction and interpolation."""
    def transform_rotate(self, angle: float, auto_center: int, center_x: int, center_y: int,
                         transform_direction: int, interpolation: int, supersample: int = 0,
                         recursion_level: int = 3, clip_result: int = 0) -> Drawable:
        """Rotates the drawable by angle (radians) about its centre when auto_center is true,
        else about (center_x, center_y)."""
    def transform_rotate_simple(self, rotate_type: int, auto_center: int, center_x: int,
                                center_y: int, clip_result: int = 0) -> Drawable:
        """Turns the drawable by a quarter, half or three quarters (rotate_type,
        morvconst.ROTATE_90, _180, _270) about its centre or (center_x, center_y)."""
    def transform_rotate_default(self, angle: float, auto_center: int, center_x: int,
                                 center_y: int, interpolate: int = 0,
                                 clip_result: int = 0) -> Drawable:
        """transform_rotate with the default direction and interpolation."""
    def transform_scale(self, x0: float, y0: float, x1: float, y1: float,
                        transform_direction: int, interpolation: int, supersample: int = 0,
                        recursion_level: int = 3, clip_result: int = 0) -> Drawable:
        """Scales the drawable into the rectangle from (x0, y0) to (x1, y1)."""
    def transform_scale_default(self, x0: float, y0: float, x1: float, y1: float,
                                interpolate: int = 0, clip_result: int = 0) -> Drawable:
        """transform_scale with the default direction and interpolation."""
    def transform_shear(self, shear_type: int, magnitude: float, transform_direction: int,
                        interpolation: int, supersample: int = 0, recursion_level: int = 3,
                        clip_result: int = 0) -> Drawable:
        """Shears the drawable horizontally or vertically (shear_type, morvconst.ORIENTATION_*)
        by magnitude pixels."""
    def transform_shear_default(self, shear_type: int, magnitude: float, interpolate: int = 0,
                                clip_result: int = 0) -> Drawable:
        """transform_shear with the default direction and interpolation."""
    def transform_2d(self, source_x: float, source_y: float, scale_x: float, scale_y: float,
                     angle: float, dest_x: float, dest_y: float, transform_direction: int,
                     interpolation: int, supersample: int = 0, recursion_level: int = 3,
                     clip_result: int = 0) -> Drawable:
        """Scales the drawable by (scale_x, scale_y) and rotates it by angle about (source_x,
        source_y), which lands at (dest_x, dest_y)."""
    def transform_2d_default(self, source_x: float, source_y: float, scale_x: float,
                             scale_y: float, angle: float, dest_x: float, dest_y: float,
                             interpolate: int = 0, clip_result: int = 0) -> Drawable:
        """transform_2d with the default direction and interpolation."""
    def transform_matrix(self, coeff_0_0: float, coeff_0_1: float, coeff_0_2: float,
                         coeff_1_0: float, coeff_1_1: float, coeff_1_2: float,
                         coeff_2_0: float, coeff_2_1: float, coeff_2_2: float,
                         transform_direction: int, interpolation: int, supersample: int = 0,
                         recursion_level: int = 3, clip_result: int = 0) -> Drawable:
        """Transforms the drawable by the 3x3 matrix, coeff_R_C its row R, column C."""
    def transform_matrix_default(self, coeff_0_0: float, coeff_0_1: float, coeff_0_2: float,
                                 coeff_1_0: float, coeff_1_1: float, coeff_1_2: float,
                                 coeff_2_0: float, coeff_2_1: float, coeff_2_2: float,
                                 interpolate: int = 0, clip_result: int = 0) -> Drawable:
        """transform_matrix with the default direction and interpolation."""
    def __lt__(self, other: Drawable) -> bool:
        """Orders wrappers by ID."""


class Layer(Drawable):
    """A layer of an image (or of none yet). Layer(image, name, width, height, type=0,
    opacity=100.0, mode=0) makes a new one for image, of the drawable type type
    (morvconst.RGB_IMAGE, ...), opacity 0.0 to 100.0 and layer mode mode
    (morvconst.NORMAL_MODE, ...), which image.add_layer then puts in the image's stack; error
    "could not create WxH layer 'name' of type T on image (ID n)" when the host refuses.
    Its arguments are positional only."""

    def __init__(self, image: Image, name: str, width: int, height: int, type: int = 0,
                 opacity: float = 100.0, mode: int = 0, /) -> None:
        """Makes a new layer for image (not yet in its stack)."""

    @property
    def is_floating_sel(self) -> bool:
        """Whether the layer is a floating selection."""
    @property
    def mask(self) -> Optional[Channel]:
        """The layer's mask (a Channel), or None."""
    @property
    def apply_mask(self) -> bool:
        """Whether the layer's mask applies when compositing; may be set."""
    @apply_mask.setter
    def apply_mask(self, apply: int) -> None: ...
    @property
    def edit_mask(self) -> bool:
        """Whether painting goes to the layer's mask rather than the layer; may be set."""
    @edit_mask.setter
    def edit_mask(self, edit: int) -> None: ...
    @property
    def show_mask(self) -> bool:
        """Whether the mask is shown in place of the layer; may be set."""
    @show_mask.setter
    def show_mask(self, show: int) -> None: ...
    @property
    def mode(self) -> int:
        """The layer mode (morvconst.NORMAL_MODE, MULTIPLY_MODE, ...); may be set to an int."""
    @mode.setter
    def mode(self, mode: int) -> None: ...
    @property
    def opacity(self) -> float:
        """The opacity, 0.0 to 100.0; may be set to a float only (an int is TypeError "type
        mismatch")."""
    @opacity.setter
    def opacity(self, opacity: float) -> None: ...
    @property
    def lock_alpha(self) -> bool:
        """Whether painting keeps the layer's alpha; may be set."""
    @lock_alpha.setter
    def lock_alpha(self, lock: int) -> None: ...
    @property
    def preserve_trans(self) -> bool:
        """Deprecated (a DeprecationWarning "use lock_alpha attribute"): lock_alpha."""
    @preserve_trans.setter
    def preserve_trans(self, lock: int) -> None: ...

    def copy(self, add_alpha: int = 0) -> Layer:
        """A new layer with the layer's pixels and properties, in no image (the procedure
        morv-layer-copy), with an alpha channel added when add_alpha is true; error "could not
        create new layer copy from layer (ID n)"."""
    def add_alpha(self) -> None:
        """Adds an alpha channel to the layer (its type becomes the type with alpha)."""
    def add_mask(self, mask: Channel, /) -> None:
        """Makes the Channel mask (from create_mask) the layer's mask."""
    def create_mask(self, type: int, /) -> Channel:
        """A new mask for the layer of the mask type (morvconst.ADD_WHITE_MASK,
        ADD_BLACK_MASK, ADD_ALPHA_MASK, ...); add it with add_mask."""
    def remove_mask(self, mode: int, /) -> None:
        """Removes the layer's mask, applying it (morvconst.MASK_APPLY) or dropping it
        (MASK_DISCARD)."""
    def resize(self, width: int, height: int, offset_x: int = 0, offset_y: int = 0) -> None:
        """Changes the layer's size to width by height, moving its pixels by (offset_x,
        offset_y); the new area is transparent (or the background without alpha)."""
    def resize_to_image_size(self) -> None:
        """Resizes the layer to its image's canvas."""
    def scale(self, width: int, height: int, local_origin: int = 0,
              interpolation: int = -1) -> None:
        """Scales the layer to width by height, about its own centre when local_origin is
        true, else about the image's origin, with the interpolation (morvconst.INTERPOLATION_*;
        -1: the host's default)."""
    def translate(self, offset_x: int, offset_y: int) -> None:
        """Moves the layer by (offset_x, offset_y)."""
    def set_offsets(self, offset_x: int, offset_y: int) -> None:
        """Moves the layer's top left corner to (offset_x, offset_y) in its image; error
        "could not set offset X, Y on layer (ID n)"."""


class Channel(Drawable):
    """A channel of an image: a gray drawable, also the image's selection and the masks of its
    layers. Channel(image, name, width, height, opacity, color) makes a new one for image,
    shown over it in color (a colour object or an (r, g, b) tuple of bytes) at opacity (0.0 to
    100.0), which image.add_channel then puts in its stack; all arguments positional."""

    def __init__(self, image: Image, name: str, width: int, height: int, opacity: float,
                 color: _Colour, /) -> None:
        """Makes a new channel for image; TypeError "type mismatch" for a colour that is not
        one, error "could not create WxH channel 'name' on image (ID n)"."""

    @property
    def color(self) -> morvcolor.RGB:
        """The colour the channel is shown in (a new colour object each read); may be set to a
        colour object or an (r, g, b) tuple of bytes (else TypeError "type mismatch")."""
    @color.setter
    def color(self, color: _Colour) -> None: ...
    @property
    def colour(self) -> morvcolor.RGB:
        """The same as color."""
    @colour.setter
    def colour(self, color: _Colour) -> None: ...
    @property
    def opacity(self) -> float:
        """The opacity it is shown at, 0.0 to 100.0; may be set to a float only."""
    @opacity.setter
    def opacity(self, opacity: float) -> None: ...
    @property
    def show_masked(self) -> bool:
        """Whether the channel shows the masked area rather than the selected one; may be
        set."""
    @show_masked.setter
    def show_masked(self, show: int) -> None: ...

    def copy(self) -> Channel:
        """A new channel with the channel's pixels and properties; error "could not create new
        channel copy from channel (ID n)"."""
    def combine_masks(self, channel: Channel, operation: int, offset_x: int = 0,
                      offset_y: int = 0) -> None:
        """Combines the other channel, moved by (offset_x, offset_y), into this one by the
        channel operation (morvconst.CHANNEL_OP_ADD, _SUBTRACT, _REPLACE, _INTERSECT)."""


class Display:
    """A display of the host: Display(image) opens a new window showing the Image, or the
    module hands out a wrapper of an existing one."""

    def __init__(self, image: Image) -> None:
        """Opens a display of image; error when the host refuses."""
    @property
    def ID(self) -> int:
        """The display's ID in the host (an int)."""


class Parasite:
    """A parasite: named data, with flags, that an image, a drawable, a path or the host itself
    can carry. bytes(parasite) or parasite.data gives its data; str() its representation."""

    def __init__(self, name: str, flags: int, data: _Pixels) -> None:
        """Makes a parasite of name, the flags (morvconst.PARASITE_PERSISTENT, _UNDOABLE) and
        the bytes data."""
    @property
    def name(self) -> str:
        """The parasite's name."""
    @property
    def flags(self) -> int:
        """The parasite's flags (an int)."""
    @property
    def data(self) -> bytes:
        """The parasite's data."""
    @property
    def is_persistent(self) -> bool:
        """Whether the parasite is saved with its owner."""
    @property
    def is_undoable(self) -> bool:
        """Whether attaching or removing the parasite is an undo step."""
    def copy(self) -> Parasite:
        """A copy of the parasite."""
    def has_flag(self, flag: int) -> bool:
        """Whether the parasite's flags include flag."""
    def is_type(self, name: str) -> bool:
        """Whether the parasite is called name."""
    def __bytes__(self) -> bytes:
        """The parasite's data, as bytes(parasite) gives it."""


class Vectors:
    """A path of the host: Vectors(image, name) makes a new, empty one in image, or the module
    hands out a wrapper of an existing one. Its strokes are VectorsBezierStroke objects."""

    def __init__(self, image: Image, name: str) -> None:
        """Makes a new path called name in image."""
    @property
    def ID(self) -> int:
        """The path's ID in the host (an int)."""
    @property
    def image(self) -> Optional[Image]:
        """The Image the path belongs to, or None."""
    @property
    def name(self) -> str:
        """The path's name; may be set."""
    @name.setter
    def name(self, name: str) -> None: ...
    @property
    def linked(self) -> bool:
        """Whether the path is linked to others for transforms; may be set."""
    @linked.setter
    def linked(self, linked: int) -> None: ...
    @property
    def visible(self) -> bool:
        """Whether the path is visible; may be set."""
    @visible.setter
    def visible(self, visible: int) -> None: ...
    @property
    def tattoo(self) -> int:
        """The path's tattoo, an int that stays the same for its whole life; may be set."""
    @tattoo.setter
    def tattoo(self, tattoo: int) -> None: ...
    @property
    def strokes(self) -> List[VectorsBezierStroke]:
        """The path's strokes, a list of VectorsBezierStroke."""
    def remove_stroke(self, stroke: Union[VectorsStroke, int]) -> None:
        """Removes the stroke (a VectorsStroke or a stroke ID) from the path."""
    def to_selection(self, operation: int = 2, antialias: int = 1, feather: int = 0,
                     feather_radius_x: float = 0.0, feather_radius_y: float = 0.0) -> None:
        """Makes the path into the image's selection, combined with the current one by the
        channel operation (morvconst.CHANNEL_OP_*; 2: replace), antialiased and feathered as
        asked."""
    def parasite_find(self, name: str) -> Optional[Parasite]:
        """The parasite called name attached to the path, or None."""
    def parasite_attach(self, parasite: Parasite) -> None:
        """Attaches the Parasite to the path."""
    def parasite_detach(self, name: str) -> None:
        """Removes the parasite called name from the path."""
    def parasite_list(self) -> Tuple[str, ...]:
        """The names of the parasites attached to the path."""
    def __lt__(self, other: Vectors) -> bool:
        """Orders wrappers by ID."""


class VectorsStroke:
    """A stroke of a path: one connected run of its segments, made by the path. Not a module
    attribute: the base of VectorsBezierStroke."""

    @property
    def ID(self) -> int:
        """The stroke's ID within its path (an int)."""
    @property
    def vectors_ID(self) -> int:
        """The ID of the path the stroke belongs to."""
    @property
    def points(self) -> Tuple[List[float], bool]:
        """The stroke's control points: a (flat list of x, y coordinates, three control points
        an anchor, closed) tuple, as VectorsBezierStroke takes them back."""
    def close(self) -> None:
        """Closes the stroke, joining its end to its start."""
    def flip(self, flip_type: int, axis: float) -> None:
        """Flips the stroke horizontally or vertically (flip_type, morvconst.ORIENTATION_*)
        about axis."""
    def flip_free(self, x1: float, y1: float, x2: float, y2: float) -> None:
        """Flips the stroke about the line through (x1, y1) and (x2, y2)."""
    def get_length(self, precision: float) -> float:
        """The length of the stroke, measured to the given precision."""
    def get_point_at_dist(self, dist: float,
                          precision: float) -> Tuple[float, float, float, bool]:
        """(x, y, slope, valid): the point at distance dist along the stroke, the slope there,
        and whether the stroke is that long."""
    def interpolate(self, precision: float) -> Tuple[List[float], bool]:
        """The stroke as a polyline: a flat list of coordinates at the given precision, and
        whether the stroke is closed."""
    def rotate(self, center_x: float, center_y: float, angle: float) -> None:
        """Rotates the stroke by angle (degrees) about (center_x, center_y)."""
    def scale(self, scale_x: float, scale_y: float) -> None:
        """Scales the stroke by the two factors."""
    def translate(self, off_x: float, off_y: float) -> None:
        """Moves the stroke by (off_x, off_y)."""
    def __lt__(self, other: VectorsStroke) -> bool:
        """Orders strokes by ID."""


class VectorsBezierStroke(VectorsStroke):
    """A Bezier stroke of a path. VectorsBezierStroke(vectors, controlpoints, closed=0) makes a
    new one in the Vectors vectors from a flat sequence of floats, x and y of three control
    points (incoming handle, anchor, outgoing handle) for each anchor, closed if closed is true
    (`VectorsBezierStroke(vectors, *stroke.points)` copies a stroke); a length that is not a
    positive multiple of six, or an item that is not a float, is TypeError."""

    def __init__(self, vectors: Vectors, controlpoints: Sequence[float],
                 closed: Union[int, bool] = 0) -> None:
        """Makes the stroke in vectors."""
    @classmethod
    def new_moveto(cls, vectors: Vectors, x0: float, y0: float) -> VectorsBezierStroke:
        """Starts a new Bezier stroke at (x0, y0) in the Vectors vectors."""
    @classmethod
    def new_ellipse(cls, vectors: Vectors, x0: float, y0: float, radius_x: float,
                    radius_y: float, angle: float) -> VectorsBezierStroke:
        """Adds an ellipse centred at (x0, y0) with the two radii, rotated by angle, to the
        Vectors vectors, as a new Bezier stroke."""
    def lineto(self, x0: float, y0: float) -> None:
        """Extends the stroke by a straight line to (x0, y0)."""
    def conicto(self, x0: float, y0: float, x1: float, y1: float) -> None:
        """Extends the stroke by a quadratic curve with control point (x0, y0) to (x1, y1)."""
    def cubicto(self, x0: float, y0: float, x1: float, y1: float, x2: float, y2: float) -> None:
        """Extends the stroke by a cubic curve with control points (x0, y0) and (x1, y1) to
        (x2, y2)."""


# Pixels

class Tile:
    """One tile of a drawable's pixels (at most TILE_WIDTH by TILE_HEIGHT), the plug-in's own
    copy, made by Drawable.get_tile or get_tile2. tile[x, y] or tile[i] (pixels counted row by
    row) reads a pixel as bytes and tile[x, y] = pixel writes one of exactly bpp bytes (else
    TypeError "invalid subscript"); IndexError outside the tile. Writes reach the drawable when
    the tile is flushed or its last reference goes."""

    @property
    def ewidth(self) -> int:
        """The width of the tile in pixels (tiles at the right edge may be narrower)."""
    @property
    def eheight(self) -> int:
        """The height of the tile in pixels (tiles at the bottom edge may be lower)."""
    @property
    def bpp(self) -> int:
        """Bytes per pixel."""
    @property
    def tile_num(self) -> int:
        """The number of the tile in its drawable."""
    @property
    def dirty(self) -> bool:
        """Whether the tile has been written to."""
    @property
    def shadow(self) -> bool:
        """Whether the tile belongs to the drawable's shadow buffer."""
    @property
    def drawable(self) -> Drawable:
        """The drawable the tile belongs to."""
    def flush(self) -> None:
        """Sends the tile's changed pixels to the host."""
    def __getitem__(self, key: Union[int, Tuple[int, int]]) -> bytes:
        """The pixel at tile position (x, y), or pixel number i, as bpp bytes."""
    def __setitem__(self, key: Union[int, Tuple[int, int]], pixel: _Pixels) -> None:
        """Writes the pixel of exactly bpp bytes and marks the tile dirty."""
    def __delitem__(self, key: Any) -> None:
        """Refused: TypeError "can not delete pixels in tile"."""
    def __len__(self) -> int:
        """The number of pixels in the tile, ewidth times eheight."""


class PixelRgn:
    """A rectangle of a drawable's pixels, made by Drawable.get_pixel_rgn. Subscripts are
    drawable coordinates: region[x, y] is one pixel, region[x1:x2, y] a row, region[x,
    y1:y2] a column and region[x1:x2, y1:y2] a rectangle, read as bytes (bpp a pixel, rows
    top first, no gaps) and written from bytes of exactly that size. Outside the region is
    IndexError ("x subscript out of range", ...); a slice with a step, TypeError or
    IndexError."""

    @property
    def drawable(self) -> Drawable:
        """The drawable the region works on."""
    @property
    def bpp(self) -> int:
        """Bytes per pixel."""
    @property
    def rowstride(self) -> int:
        """Bytes from one row of the region's data to the next."""
    @property
    def x(self) -> int:
        """The x position of the region in its drawable."""
    @property
    def y(self) -> int:
        """The y position of the region in its drawable."""
    @property
    def w(self) -> int:
        """The width of the region in pixels."""
    @property
    def h(self) -> int:
        """The height of the region in pixels."""
    @property
    def dirty(self) -> bool:
        """Whether writes to the region reach the drawable."""
    @property
    def shadow(self) -> bool:
        """Whether the region works on the drawable's shadow buffer."""
    def resize(self, x: int, y: int, width: int, height: int) -> None:
        """Moves the region to the given rectangle of its drawable."""
    def __getitem__(self, key: Tuple[_Key, _Key]) -> bytes:
        """The pixels of the position or slices (x, y), as bytes."""
    def __setitem__(self, key: Tuple[_Key, _Key], pixels: _Pixels) -> None:
        """Writes the pixels of the position or slices from bytes of exactly their size
        (TypeError "must assign string to subscript" for a text str or another object)."""
    def __delitem__(self, key: Any) -> None:
        """Refused: TypeError "can't delete subscripts"."""
    def __len__(self) -> NoReturn:
        """Always fails: a region has no single size (error "Can't get size of pixel
        region"); use w and h."""


class PixelFetcher:
    """Reads and writes single pixels of a drawable (or of its shadow buffer with shadow
    true), also at positions outside it, which give what edge_mode says
    (morvconst.PIXEL_FETCHER_EDGE_*; bg_color for the background mode); fetcher[x, y] gets
    and sets a pixel as bytes. It works on one tile at a time, written back when it moves to
    another or goes."""

    def __init__(self, drawable: Drawable, shadow: int = 0,
                 bg_color: _Colour = (0, 0, 0, 1), edge_mode: int = 0) -> None:
        """Makes a fetcher of drawable."""
    @property
    def bg_color(self) -> morvcolor.RGB:
        """The colour given for positions outside the drawable in background edge mode; may be
        set to a colour."""
    @bg_color.setter
    def bg_color(self, colour: _Colour) -> None: ...
    @property
    def edge_mode(self) -> int:
        """What positions outside the drawable give (morvconst.PIXEL_FETCHER_EDGE_NONE, WRAP,
        SMEAR, BLACK, BACKGROUND); may be set."""
    @edge_mode.setter
    def edge_mode(self, mode: int) -> None: ...
    def get_pixel(self, x: int, y: int) -> bytes:
        """The pixel at (x, y) as bpp bytes; positions outside the drawable give what
        edge_mode says."""
    def put_pixel(self, x: int, y: int, pixel: _Pixels) -> None:
        """Sets the pixel at (x, y) from bytes of exactly bpp bytes (else TypeError "pixel
        must be N bpp")."""
    def __getitem__(self, key: Tuple[int, int]) -> bytes:
        """fetcher[x, y]: get_pixel(x, y)."""
    def __setitem__(self, key: Tuple[int, int], pixel: _Pixels) -> None:
        """fetcher[x, y] = pixel: put_pixel(x, y, pixel)."""
    def __delitem__(self, key: Any) -> None:
        """Refused: TypeError "can't delete subscripts"."""
    def __len__(self) -> NoReturn:
        """Always fails: error "Can't get size of pixel fetcher"."""
