"""Procedures of a morv plug-in, each declared once with `procedure` and its parameters; `main`
hands them to the host.

    from morvplugin import Drawable, Image, Slider, main, procedure

    @procedure("py-vignette", "Darken the corners", menu="Filters/Light",
               params=[Image("image"), Drawable("drawable"), Slider("strength", 0.0, 1.0, 0.6)])
    def vignette(image, drawable, strength):
        ...

    if __name__ == "__main__":
        main()

On each run the helper fills missing trailing arguments with their defaults and checks every
argument (ParameterTypeError or ParameterValueError naming the procedure, the parameter and
what it expects, "py-vignette: parameter 'strength' expects a number from 0.0 to 1.0, got
1.5"), takes the last values with RUN_WITH_LAST_VALS, calls the function inside an undo group
of the first image, checks its results, keeps the values (morv.set_data, JSON) and turns an
exception into the execution-error status, shown through morv.message and made the host's
error of the run.
"""
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple, TypeVar, Union

import morv
import morvcolor

_F = TypeVar('_F', bound=Callable[..., Any])

RUN_MODE: Tuple[int, str, str]
"""The definition (PARAM_INT32, 'run-mode', 'The run mode') that heads every procedure's
parameters without being declared."""


class ParameterTypeError(TypeError):
    """An argument or result of the wrong type; the message names the procedure and the
    parameter."""


class ParameterValueError(ValueError):
    """An argument or result of the right type but out of what the parameter allows."""


class ProcedureFailed(Exception):
    """A run ended by an exception that has already been shown through morv.message; the host
    gets the execution-error status."""
    host_error_set: bool
    """True: the module leaves the host's error of the run as set_host_error left it."""


def set_host_error(reason: str) -> None:
    """Makes the reason the host's error of the failing run (what morv-run and a caller's
    morv_get_pdb_error show), through the procedure morv-pdb-set-error; a host without it keeps
    its own."""


class Param:
    """One parameter or result: its PDB type, name, description and default. check(value)
    gives the value the function receives, or raises TypeError or ValueError "expects ...,
    got ..." (the procedure adds whose parameter it is)."""

    pdb_type: int
    """The PDB type code of the parameter (morvconst.PARAM_*)."""
    remembered: bool
    """Whether the parameter is among the last values kept of a run."""
    name: str
    """The parameter's name, as the host lists it (a keyword of the call with dashes as
    underscores)."""
    default: Any
    """The value taken when the argument is left out (a parameter without one is required)."""
    description: str
    """The description the host shows; made from the name when none is given."""

    def __init__(self, name: str, default: Any = ..., description: Optional[str] = None) -> None:
        """Declares the parameter; a default that its own check refuses fails here."""
    @property
    def expects(self) -> str:
        """What the parameter takes, as refusals say it ("a number from 0.0 to 1.0")."""
    def has_default(self) -> bool:
        """Whether a default was given."""
    def describe(self) -> str:
        """The description made from the name when none is given."""
    def definition(self) -> Tuple[int, str, str]:
        """The (type code, name, description) tuple that morv.install_procedure takes."""
    def refuse(self, error: type, value: Any, expects: Optional[str] = None) -> None:
        """Raises error "expects ..., got value"."""
    def check(self, value: Any) -> Any:
        """The value the function receives for the argument value, or TypeError or ValueError."""
    def check_declared(self, value: Any) -> Any:
        """The check of a default when it is declared; what depends on the machine (a file
        being there) waits for the run."""
    def command_text(self, value: Any) -> str:
        """The value as an argument of the host's command line (PLUGIN.py -run PROCEDURE ARG)."""
    def host_text(self, text: str) -> str:
        """What a user typed on the command line, as the text the host reads for the parameter
        (an option's name as its index, a colour's name as #rrggbb)."""
    def allowed(self) -> Optional[str]:
        """What the parameter allows, as -query shows it ("0 to 255"); None: anything of its
        type."""
    def stored(self, value: Any) -> Any:
        """The value as JSON keeps it among the last values."""
    def restored(self, stored: Any) -> Any:
        """The value back from what stored() made."""


class _Number(Param):
    """A number, optionally within low to high."""

    noun: Optional[str]
    """The kind of number in messages ("an integer")."""
    shown: Optional[str]
    """The format of a bound in messages."""
    low: Optional[float]
    """The least value allowed, or None."""
    high: Optional[float]
    """The largest value allowed, or None."""

    def __init__(self, name: str, default: Any, description: Optional[str],
                 low: Optional[float], high: Optional[float]) -> None:
        """Declares the number with its bounds."""
    @property
    def expects(self) -> str:
        """The kind of number and its bounds, as refusals say them."""
    def within(self, value: float) -> bool:
        """Whether value lies within the bounds."""
    def allowed(self) -> Optional[str]:
        """The range, as -query shows it ("0 to 255", "1 or more"); None without bounds."""


class Int(_Number):
    """INT32: a 32-bit integer, optionally within low to high; the function gets an int."""

    noun: str
    """'an integer'."""
    shown: str
    """'%d'."""

    def __init__(self, name: str, default: int = 0, description: Optional[str] = None,
                 low: Optional[int] = None, high: Optional[int] = None) -> None:
        """Declares the integer."""
    def check(self, value: Any) -> int:
        """The int within the bounds (a bool is refused)."""


class Float(_Number):
    """FLOAT: a floating-point number, optionally within low to high; ints are taken as
    floats."""

    pdb_type: int
    """PARAM_FLOAT."""
    noun: str
    """'a number'."""
    shown: str
    """'%r'."""

    def __init__(self, name: str, default: float = 0.0, description: Optional[str] = None,
                 low: Optional[float] = None, high: Optional[float] = None) -> None:
        """Declares the number."""
    def check(self, value: Any) -> float:
        """The int or float within the bounds, as a float."""
    def command_text(self, value: Any) -> str:
        """The number as repr() writes it."""


class Slider(Float):
    """FLOAT: a number from low to high, shown as a slider; the bounds are part of the
    declaration."""

    def __init__(self, name: str, low: float, high: float, default: float,
                 description: Optional[str] = None) -> None:
        """Declares the slider from low to high."""
    def describe(self) -> str:
        """The name with its bounds."""


class String(Param):
    """STRING: a str; on Python 2.7 unicode is taken as its UTF-8 bytes."""

    pdb_type: int
    """PARAM_STRING."""
    @property
    def expects(self) -> str:
        """'a string'."""
    def __init__(self, name: str, default: str = '', description: Optional[str] = None) -> None:
        """Declares the string."""
    def check(self, value: Any) -> str:
        """The str given."""


class _Path(String):
    """STRING: the name of a file or folder, a non-empty str; must_exist also wants it to be
    there, which is checked when the procedure runs, not when it is declared."""

    must_exist: bool
    """Whether the file or folder must exist when the procedure runs."""
    existing: Optional[str]
    """What must_exist asks for, as -query shows it; each kind of path says it."""
    exists: Optional[Callable[[str], bool]]
    """The test of must_exist; each kind of path gives its own."""
    def __init__(self, name: str, default: str = ..., description: Optional[str] = None,
                 must_exist: bool = False) -> None:
        """Declares the name (required unless a default is given)."""
    def check_declared(self, value: Any) -> str:
        """The non-empty str of a default, whether or not it exists yet."""
    def check(self, value: Any) -> str:
        """The non-empty str (of one that exists, with must_exist)."""
    def allowed(self) -> Optional[str]:
        """existing with must_exist, else None."""


class FileName(_Path):
    """STRING: the name of a file, a non-empty str; must_exist also wants the file to be
    there when the procedure runs."""

    @property
    def expects(self) -> str:
        """'a file name'."""
    existing: str
    """What must_exist asks for, as -query shows it ("an existing file")."""
    @staticmethod
    def exists(path: str) -> bool:
        """Whether the path names a file (os.path.isfile)."""


class Folder(_Path):
    """STRING: the name of a folder, a non-empty str; must_exist also wants the folder to be
    there when the procedure runs."""

    @property
    def expects(self) -> str:
        """'a folder name'."""
    existing: str
    """What must_exist asks for, as -query shows it ("an existing folder")."""
    @staticmethod
    def exists(s: str) -> bool:
        """Whether the path names a folder (os.path.isdir)."""


class Toggle(Param):
    """INT32: on or off; the PDB carries 1 or 0, the function gets a bool."""

    @property
    def expects(self) -> str:
        """'a bool (or 0 or 1)'."""
    def __init__(self, name: str, default: bool = False, description: Optional[str] = None) -> None:
        """Declares the toggle."""
    def check(self, value: Any) -> bool:
        """The bool of a bool, 0 or 1."""
    def allowed(self) -> Optional[str]:
        """'0 or 1'."""
    def command_text(self, value: Any) -> str:
        """'1' or '0'."""


class Choice(Param):
    """INT32: one of named options; the PDB carries its index, which the function gets. An
    argument may be the index or the option's name."""

    options: Tuple[str, ...]
    """The names of the options, in the order of their indices."""

    def __init__(self, name: str, options: Sequence[str], default: Union[int, str] = 0,
                 description: Optional[str] = None) -> None:
        """Declares the choice among options."""
    @property
    def expects(self) -> str:
        """The indices and names allowed."""
    def describe(self) -> str:
        """The name with its options."""
    def check(self, value: Any) -> int:
        """The index of the option given by index or name."""
    def allowed(self) -> Optional[str]:
        """The options with their indexes, as -query shows them."""
    def command_text(self, value: Any) -> str:
        """The option's name."""
    def host_text(self, text: str) -> str:
        """An option's name as its index; an index as it is."""


class Color(Param):
    """COLOR: anything morvcolor reads (a morvcolor.RGB, (r, g, b[, a]) as ints 0 to 255 or
    floats 0.0 to 1.0, "#rrggbb", a colour name); the function gets a morvcolor.RGB."""

    pdb_type: int
    """PARAM_COLOR."""
    @property
    def expects(self) -> str:
        """'a colour'."""
    def __init__(self, name: str, default: Any = (0, 0, 0), description: Optional[str] = None) -> None:
        """Declares the colour."""
    def check(self, value: Any) -> morvcolor.RGB:
        """The colour read by morvcolor.rgb_from."""
    def stored(self, value: Any) -> List[float]:
        """The colour's components, as JSON keeps them."""
    def restored(self, stored: Any) -> morvcolor.RGB:
        """The colour back from its components."""
    def allowed(self) -> Optional[str]:
        """'a colour name or #rrggbb'."""
    def command_text(self, value: Any) -> str:
        """The colour as #rrggbb (#rrggbbaa when it is not opaque)."""
    def host_text(self, text: str) -> str:
        """A colour name (anything morvcolor reads) as #rrggbb; #rrggbb(aa) as it is."""


class _Object(Param):
    """An object of the host, passed by the run: never a default, never remembered."""

    remembered: bool
    """False: objects always come from the run."""
    kind: Any
    """The morv type the argument must be."""

    def __init__(self, name: str, description: Optional[str] = None) -> None:
        """Declares the object parameter."""
    def check(self, value: Any) -> Any:
        """The object, when it is of the kind."""


class Image(_Object):
    """IMAGE: a morv.Image."""

    pdb_type: int
    """PARAM_IMAGE."""
    kind: Any
    """morv.Image."""
    @property
    def expects(self) -> str:
        """'an image'."""


class Drawable(_Object):
    """DRAWABLE: a morv.Drawable (a layer or channel)."""

    pdb_type: int
    """PARAM_DRAWABLE."""
    kind: Any
    """morv.Drawable."""
    @property
    def expects(self) -> str:
        """'a drawable (a layer or channel)'."""


class Layer(_Object):
    """LAYER: a morv.Layer."""

    pdb_type: int
    """PARAM_LAYER."""
    kind: Any
    """morv.Layer."""
    @property
    def expects(self) -> str:
        """'a layer'."""


class Channel(_Object):
    """CHANNEL: a morv.Channel."""

    pdb_type: int
    """PARAM_CHANNEL."""
    kind: Any
    """morv.Channel."""
    @property
    def expects(self) -> str:
        """'a channel'."""


class Procedure:
    """A declared procedure: what the host is told at the query, and the run. It stays a
    Python function: calling it runs the function with the same checks, defaults and undo
    group, and returns its checked results."""

    function: Callable[..., Any]
    """The declared function."""
    name: str
    """The procedure's name (py-...)."""
    blurb: str
    """Its one-line description."""
    help: str
    """Its help text: the one given, else the function's docstring, else the blurb."""
    params: List[Param]
    """The declared parameters, after the run mode."""
    results: List[Param]
    """The declared results."""
    author: str
    """The author's name."""
    copyright: str
    """The copyright notice."""
    date: str
    """The date."""
    image_types: Optional[str]
    """The image types it works on ("RGB*, GRAY*" by default for procedures that take
    objects)."""
    menu_path: Optional[str]
    """The menu entry, "<Image>/menu/label", or None."""

    def __init__(self, function: Callable[..., Any], name: str, blurb: str,
                 help: Optional[str] = None, menu: Optional[str] = None,
                 label: Optional[str] = None, image_types: Optional[str] = None,
                 params: Sequence[Param] = (), results: Sequence[Param] = (),
                 author: str = '', copyright: str = '', date: str = '') -> None:
        """Declares function as the procedure name; TypeError for a parameter that is not a
        Param, ValueError for two of one name or a required one after a default."""
    def install(self) -> None:
        """Registers the procedure with the host (morv.install_procedure)."""
    def arguments(self, args: Sequence[Any], kwargs: Optional[Dict[str, Any]] = None) -> List[Any]:
        """The checked arguments of a run from positional and keyword values, missing trailing
        ones filled with their defaults."""
    def returned(self, result: Any) -> Any:
        """The checked results of the function, as the module hands them to the host."""
    def last_values(self) -> Dict[str, Any]:
        """{parameter name: value} kept by the last run, or {} when there is none."""
    def remember(self, values: Sequence[Any]) -> None:
        """Keeps the values of a run as the procedure's last values (morv.set_data, JSON)."""
    def invoke(self, values: Sequence[Any]) -> Any:
        """Calls the function on checked arguments inside an undo group of the first image;
        keeps them as the last values once it has succeeded."""
    def run(self, args: Sequence[Any]) -> Any:
        """A run by the host: args are (run mode, argument, ...)."""
    def __call__(self, *args: Any, **kwargs: Any) -> Any:
        """Runs the procedure in this process as a run by the host would, raising what it
        raises."""
    def host_arguments(self, texts: Sequence[str]) -> List[str]:
        """The texts of a run on the host's command line as the host reads them: options by
        name as their index, colours by name as #rrggbb, the trailing parameters left out given
        their defaults; ParameterValueError, naming the parameter, for a text it cannot take."""
    def command_line_details(self) -> List[Dict[str, Optional[str]]]:
        """For each parameter after the run mode: its default as a command-line text ('default',
        None without one) and what it allows ('allowed', None: anything of its type)."""


class Plugin:
    """The procedures of one plug-in; procedure() declares one, main() hands them to the host.
    A module holding several plug-ins (as tests do) makes one Plugin for each."""

    procedures: List[Procedure]
    """The declared procedures, in order."""

    def __init__(self) -> None:
        """A plug-in without procedures."""
    def procedure(self, name: str, blurb: str, **options: Any) -> Callable[[Callable[..., Any]], Procedure]:
        """Decorator: declares the function as the procedure `name` (options as Procedure
        takes them: help, menu, label, image_types, params, results, author, copyright, date)
        and gives back the Procedure; ValueError for a name declared twice."""
    def query(self) -> None:
        """Installs every declared procedure."""
    def run(self, name: str, args: Sequence[Any]) -> Any:
        """Runs the procedure name for the host; ProcedureFailed once a failure is shown."""
    def main(self, host_args: Optional[Sequence[str]] = None) -> None:
        """morv.main with this plug-in's query and run; host_args (say ["-query"]) stand in for
        the host's command line, sys.argv[1:], for this call."""
    def host_command_line(self, argv: Sequence[str]) -> List[str]:
        """argv of `PLUGIN.py -run PROCEDURE ARG ... [-o FILE] [-quiet]` with the ARGs of a
        procedure of this plug-in as the host reads them (Procedure.host_arguments); any other
        command line as it is."""


def procedure(name: str, blurb: str, **options: Any) -> Callable[[Callable[..., Any]], Procedure]:
    """Decorator of the module's own Plugin: declares the function as the procedure `name`
    (help, menu, label, image_types, params, results, author, copyright, date) and gives back
    the Procedure."""

def command_line_details(name: str) -> Optional[List[Dict[str, Optional[str]]]]:
    """Procedure.command_line_details of the procedure NAME this process installed, else None
    (what the runner shows in -query and uses to plan a batch)."""


def main(host_args: Optional[Sequence[str]] = None) -> None:
    """morv.main with the query and run of the procedures declared by `procedure`; host_args
    (say ["-query"]) stand in for the host's command line."""
