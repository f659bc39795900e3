// Module initialisation: types, the modules morv depends on, the module itself and _PyMorv_API.
#include "support/common.h"

#include <libintl.h>

#include "module/functions.h"
#include "module/types.h"
#include "objects/wrappers.h"

namespace morv {

// Null until the module initialiser creates the exception, which happens after the types and
// imports are set up. Failures in those earlier steps therefore raise ImportError, RuntimeError or
// the interpreter's own exception instead.
PyObject *error = nullptr;
// Points into the record published by morvcolor and is set by import_morvcolor. The context
// functions call through it without a null check, which holds because the module is not created
// unless that import succeeded.
MorvColorAPI *color_api = nullptr;
// Set by import_gobject under the same rule: a null value stops initialisation before any function
// of the module can be called.
PyGObjectAPI *pygobject_api = nullptr;

namespace {

const char module_doc[] = "This module provides interfaces to allow you to write morv plugins";

// Python keeps pointers to these entries and their strings inside the function objects it creates,
// so the table must have static storage. The string is the name scripts use and may differ from
// the C++ function, as with delete, gamma and the parasite functions. The entry with null members
// marks the end; anything placed after it would be ignored.
PyMethodDef module_functions[] = {
    varargs<plugin_main>(
        "main",
        "main(init, quit, query, run) -> None\n\n"
        "Runs the plug-in: hands the four callables (each a callable or None; query is\n"
        "required) to the host, which calls them from inside this call."),
    noargs<plugin_quit>("quit",
                        "quit()\n\n"
                        "Ends the plug-in process at once; does not return."),
    varargs<plugin_message>("message",
                            "message(text) -> None\n\n"
                            "Shows the text to the user through the host."),
    keywords<plugin_exit>("exit",
                          "exit(force=0) -> None\n\n"
                          "Asks the host to quit, without asking the user when force is true."),
    varargs<set_data>(
        "set_data",
        "set_data(identifier, data) -> None\n\n"
        "Stores the byte string data under identifier, for later runs of the plug-in."),
    varargs<get_data>(
        "get_data",
        "get_data(identifier) -> str\n\n"
        "The byte string stored under identifier by set_data; morv.error if there is none."),
    varargs<progress_init>("progress_init",
                           "progress_init(message=None) -> None\n\n"
                           "Starts the host's progress display, with message as its text."),
    varargs<progress_update>(
        "progress_update",
        "progress_update(percentage) -> None\n\n"
        "Sets the host's progress display to percentage, a float from 0.0 to 1.0."),
    keywords<progress_install>(
        "progress_install",
        "progress_install(start, end, text, value, data=None) -> str\n\n"
        "Installs four callables as a progress display of the host and returns its identifier;\n"
        "when data is given it is passed to each callable as its last argument."),
    varargs<progress_uninstall>("progress_uninstall",
                                "progress_uninstall(identifier) -> None\n\n"
                                "Removes the progress display installed under identifier."),
    noargs<image_list>("image_list",
                       "image_list() -> list\n\n"
                       "The open images, as a list of morv.Image."),
    varargs<install_procedure>(
        "install_procedure",
        "install_procedure(name, blurb, help, author, copyright, date, menu_path, image_types,\n"
        "                  type, params, return_vals) -> None\n"
        "\n"
        "Registers a procedure of this plug-in; params and return_vals are sequences of (type,\n"
        "name, description) tuples. menu_path and image_types may be None."),
    varargs<install_temp_proc>(
        "install_temp_proc",
        "install_temp_proc(name, blurb, help, author, copyright, date, menu_path, image_types,\n"
        "                  type, params, return_vals) -> None\n"
        "\n"
        "Registers a temporary procedure, run through the plug-in's run callable while the\n"
        "plug-in lives; the arguments are those of install_procedure."),
    varargs<uninstall_temp_proc>("uninstall_temp_proc",
                                 "uninstall_temp_proc(name) -> None\n\n"
                                 "Removes the temporary procedure called name."),
    varargs<register_magic_load_handler>(
        "register_magic_load_handler",
        "register_magic_load_handler(procedure, extensions, prefixes, magics) -> None\n\n"
        "Registers procedure as a file loader for the given extensions, prefixes and magic byte\n"
        "patterns."),
    varargs<register_load_handler>(
        "register_load_handler",
        "register_load_handler(procedure, extensions, prefixes) -> None\n\n"
        "Registers procedure as a file loader for the given extensions and prefixes."),
    varargs<register_save_handler>(
        "register_save_handler",
        "register_save_handler(procedure, extensions, prefixes) -> None\n\n"
        "Registers procedure as a file saver for the given extensions and prefixes."),
    varargs<domain_register>(
        "domain_register",
        "domain_register(domain, path=None) -> None\n\n"
        "Registers the message translation domain of the plug-in, found under path if given."),
    varargs<menu_register>("menu_register",
                           "menu_register(procedure, menu_path) -> None\n\n"
                           "Adds procedure to the host's menus at menu_path."),
    noargs<host_gamma>("gamma",
                       "gamma() -> float\n\n"
                       "The host's display gamma."),
    noargs<install_cmap>("install_cmap",
                         "install_cmap() -> bool\n\n"
                         "Whether the host installs its own colormap."),
    noargs<min_colors>("min_colors",
                       "min_colors() -> int\n\n"
                       "The least number of colours the host uses on 8-bit displays."),
    noargs<gtkrc>("gtkrc",
                  "gtkrc() -> str\n\n"
                  "The path of the host's GTK resource file."),
    keywords<personal_rc_file>("personal_rc_file",
                               "personal_rc_file(basename) -> str\n\n"
                               "The path of basename in the user's host configuration directory."),
    noargs<context_push>(
        "context_push",
        "context_push() -> None\n\n"
        "Saves the current context (colours, gradient and the like); context_pop restores it."),
    noargs<context_pop>("context_pop",
                        "context_pop() -> None\n\n"
                        "Restores the context saved by the last context_push."),
    noargs<get_background>("get_background",
                           "get_background() -> morvcolor.RGB\n\n"
                           "The context's background colour."),
    noargs<get_foreground>("get_foreground",
                           "get_foreground() -> morvcolor.RGB\n\n"
                           "The context's foreground colour."),
    varargs<set_background>(
        "set_background",
        "set_background(colour) -> None\n\n"
        "Sets the context's background colour; colour is a colour object or its components\n"
        "(also given as separate arguments)."),
    varargs<set_foreground>(
        "set_foreground",
        "set_foreground(colour) -> None\n\n"
        "Sets the context's foreground colour; colour is a colour object or its components\n"
        "(also given as separate arguments)."),
    keywords<gradients_get_list>(
        "gradients_get_list",
        "gradients_get_list(filter=None) -> list\n\n"
        "The names of the gradients whose names match the regular expression filter (all when\n"
        "None)."),
    noargs<context_get_gradient>("context_get_gradient",
                                 "context_get_gradient() -> str\n\n"
                                 "The name of the context's gradient."),
    varargs<context_set_gradient>("context_set_gradient",
                                  "context_set_gradient(name) -> None\n\n"
                                  "Makes the gradient called name the context's gradient."),
    noargs<gradients_get_gradient>("gradients_get_gradient",
                                   "gradients_get_gradient() -> str\n\n"
                                   "Deprecated: use context_get_gradient."),
    varargs<gradients_set_gradient>("gradients_set_gradient",
                                    "gradients_set_gradient(name) -> None\n\n"
                                    "Deprecated: use context_set_gradient."),
    varargs<gradient_get_uniform_samples>(
        "gradient_get_uniform_samples",
        "gradient_get_uniform_samples(name, num_samples, reverse=0) -> list\n\n"
        "num_samples evenly spaced colours of the gradient called name, each a 4-tuple of\n"
        "floats; reverse samples it from its end."),
    varargs<gradient_get_custom_samples>(
        "gradient_get_custom_samples",
        "gradient_get_custom_samples(name, positions, reverse=0) -> list\n\n"
        "The colours of the gradient called name at each float of positions (0.0 to 1.0), each\n"
        "a 4-tuple of floats."),
    varargs<gradients_sample_uniform>("gradients_sample_uniform",
                                      "gradients_sample_uniform(num_samples, reverse=0) -> list\n\n"
                                      "Deprecated: use gradient_get_uniform_samples."),
    varargs<gradients_sample_custom>("gradients_sample_custom",
                                     "gradients_sample_custom(positions, reverse=0) -> list\n\n"
                                     "Deprecated: use gradient_get_custom_samples."),
    varargs<delete_object>(
        "delete",
        "delete(object) -> None\n\n"
        "Deletes the host's image, drawable or display behind the wrapper object; other objects\n"
        "are left alone."),
    noargs<displays_flush>("displays_flush",
                           "displays_flush() -> None\n\n"
                           "Redraws every display whose image has changed."),
    varargs<displays_reconnect>("displays_reconnect",
                                "displays_reconnect(old_image, new_image) -> None\n\n"
                                "Moves the displays of old_image to new_image."),
    varargs<tile_cache_size>("tile_cache_size",
                             "tile_cache_size(kilobytes) -> None\n\n"
                             "Sets the size of the plug-in's tile cache in kilobytes."),
    varargs<tile_cache_ntiles>("tile_cache_ntiles",
                               "tile_cache_ntiles(ntiles) -> None\n\n"
                               "Sets the size of the plug-in's tile cache in tiles."),
    noargs<tile_width>("tile_width",
                       "tile_width() -> int\n\n"
                       "The width of the host's tiles, in pixels."),
    noargs<tile_height>("tile_height",
                        "tile_height() -> int\n\n"
                        "The height of the host's tiles, in pixels."),
    noargs<extension_ack>("extension_ack",
                          "extension_ack() -> None\n\n"
                          "Tells the host that this extension has finished its start-up."),
    noargs<extension_enable>(
        "extension_enable",
        "extension_enable() -> None\n\n"
        "Lets the host run this extension's temporary procedures while it waits."),
    varargs<extension_process>(
        "extension_process",
        "extension_process(timeout) -> None\n\n"
        "Answers the host's requests for up to timeout milliseconds (0: wait for one)."),
    varargs<global_parasite_find>("parasite_find",
                                  "parasite_find(name) -> morv.Parasite or None\n\n"
                                  "The global parasite called name, or None."),
    varargs<global_parasite_attach>("parasite_attach",
                                    "parasite_attach(parasite) -> None\n\n"
                                    "Attaches the morv.Parasite as a global parasite."),
    varargs<global_attach_new_parasite>(
        "attach_new_parasite",
        "attach_new_parasite(name, flags, data) -> None\n\n"
        "Attaches a new global parasite made of name, the int flags and the byte string data."),
    varargs<global_parasite_detach>("parasite_detach",
                                    "parasite_detach(name) -> None\n\n"
                                    "Removes the global parasite called name."),
    noargs<global_parasite_list>("parasite_list",
                                 "parasite_list() -> tuple\n\n"
                                 "The names of the global parasites."),
    noargs<show_tool_tips>("show_tool_tips",
                           "show_tool_tips() -> bool\n\n"
                           "Whether the host shows tool tips."),
    noargs<show_help_button>("show_help_button",
                             "show_help_button() -> bool\n\n"
                             "Whether the host's dialogs show a help button."),
    noargs<check_size>("check_size",
                       "check_size() -> int\n\n"
                       "The size of the checks the host draws behind transparency."),
    noargs<check_type>("check_type",
                       "check_type() -> int\n\n"
                       "The kind of checks the host draws behind transparency."),
    noargs<default_display>("default_display",
                            "default_display() -> morv.Display or None\n\n"
                            "The display the plug-in was started from, or None."),
    noargs<wm_class>("wm_class",
                     "wm_class() -> str\n\n"
                     "The window manager class for the plug-in's windows."),
    noargs<display_name>("display_name",
                         "display_name() -> str\n\n"
                         "The name of the screen the host runs on."),
    noargs<monitor_number>("monitor_number",
                           "monitor_number() -> int\n\n"
                           "The monitor the host runs on."),
    noargs<get_progname>("get_progname",
                         "get_progname() -> str\n\n"
                         "The path the plug-in was started with."),
    keywords<user_directory>(
        "user_directory",
        "user_directory(type) -> str or None\n\n"
        "The user's directory of the given kind (a value of the host's user-directory\n"
        "enumeration), or None if the user has none."),
    noargs<fonts_refresh>("fonts_refresh",
                          "fonts_refresh() -> None\n\n"
                          "Makes the host read its font directories again."),
    keywords<fonts_get_list>(
        "fonts_get_list",
        "fonts_get_list(filter=None) -> list\n\n"
        "The names of the fonts whose names match the regular expression filter (all when\n"
        "None); morv.error when none does."),
    keywords<checks_get_shades>("checks_get_shades",
                                "checks_get_shades(type) -> (int, int)\n\n"
                                "The two grey shades of the checks of kind type (0 to 5)."),
    keywords<vectors_import_from_file>(
        "vectors_import_from_file",
        "vectors_import_from_file(image, svg_file, merge=0, scale=0) -> list\n\n"
        "Imports the paths of an SVG file (a file name or an open file) into image and returns\n"
        "the new morv.Vectors; merge joins them into one, scale fits them to the image."),
    keywords<vectors_import_from_string>(
        "vectors_import_from_string",
        "vectors_import_from_string(image, svg_string, merge=0, scale=0) -> list\n\n"
        "Imports the paths of the SVG text svg_string into image and returns the new\n"
        "morv.Vectors; merge joins them into one, scale fits them to the image."),
    varargs<id2image>("_id2image",
                      "_id2image(ID) -> morv.Image or None\n\n"
                      "The wrapper of the image with that ID; None for -1."),
    varargs<id2drawable>("_id2drawable",
                         "_id2drawable(ID) -> morv.Layer, morv.Channel or None\n\n"
                         "The wrapper of the drawable with that ID; None for -1."),
    varargs<id2display>("_id2display",
                        "_id2display(ID) -> morv.Display or None\n\n"
                        "The wrapper of the display with that ID; None for -1."),
    varargs<id2vectors>("_id2vectors",
                        "_id2vectors(ID) -> morv.Vectors or None\n\n"
                        "The wrapper of the vectors object with that ID; None for -1."),
    {nullptr, nullptr, 0, nullptr},
};

// Filled by position, so the order must match MorvAPI in morv_api.h, where sibling modules read
// the same slots; swapping two constructors of the same signature would compile and hand out the
// wrong wrappers. The last slot, the exception, starts null because that object exists only once
// the initialiser has run. The record is static since its address is what gets published.
MorvAPI api_record = {
    &PyMorvImage_Type,
    image_object_new,
    &PyMorvDisplay_Type,
    display_object_new,
    &PyMorvDrawable_Type,
    drawable_object_new,
    &PyMorvLayer_Type,
    layer_object_new,
    &PyMorvChannel_Type,
    channel_object_new,
    &PyMorvVectors_Type,
    vectors_object_new,
    nullptr,
};

// Pairs a type with the one choice that differs between types when ready_types prepares them.
struct TypeSetup {
  PyTypeObject *type;
  // True installs PyType_GenericNew as tp_new. False, used for the tile and pixel region types,
  // leaves tp_new as the type object defines it.
  bool generic_new;
};

// Readied in this order; morv.Drawable is readied as the base of morv.Layer.
const TypeSetup type_setups[] = {
    {&PyMorvPDB_Type, true},
    {&PyMorvPDBFunction_Type, true},
    {&PyMorvImage_Type, true},
    {&PyMorvDisplay_Type, true},
    {&PyMorvLayer_Type, true},
    {&PyMorvChannel_Type, true},
    {&PyMorvTile_Type, false},
    {&PyMorvPixelRgn_Type, false},
    {&PyMorvParasite_Type, true},
    {&PyMorvVectorsStroke_Type, true},
    {&PyMorvVectorsBezierStroke_Type, true},
    {&PyMorvVectors_Type, true},
    {&PyMorvPixelFetcher_Type, true},
};

// Pairs a type with the name under which the initialiser puts it in the module.
struct TypeAttribute {
  const char *name;
  PyTypeObject *type;
};

// This list is not the same as type_setups. morv.Drawable appears here although it is readied
// through its subclass, while the PDB, PDB function and plain VectorsStroke types are readied but
// get no module attribute. A new type that scripts should reach by name needs a row in both
// tables.
const TypeAttribute type_attributes[] = {
    {"Image", &PyMorvImage_Type},
    {"Drawable", &PyMorvDrawable_Type},
    {"Layer", &PyMorvLayer_Type},
    {"Channel", &PyMorvChannel_Type},
    {"Display", &PyMorvDisplay_Type},
    {"Tile", &PyMorvTile_Type},
    {"PixelRgn", &PyMorvPixelRgn_Type},
    {"Parasite", &PyMorvParasite_Type},
    {"VectorsBezierStroke", &PyMorvVectorsBezierStroke_Type},
    {"Vectors", &PyMorvVectors_Type},
    {"PixelFetcher", &PyMorvPixelFetcher_Type},
};

// Completes the static type objects before anything creates an instance or publishes them. It
// stops at the first type that fails and leaves the exception from PyType_Ready pending, which the
// initialiser then passes on to the importer.
bool ready_types() {
  for (const TypeSetup &setup : type_setups) {
    // The metatype is filled in at run time, before PyType_Ready, instead of in the type object's
    // own initialiser.
    morv_set_type(setup.type, &PyType_Type);
    // The allocator and tp_new go in before PyType_Ready because that call fills empty slots from
    // the base type and builds the type's dictionary from the slots it finds. A tp_new set
    // afterwards would have no __new__ entry of its own there.
    setup.type->tp_alloc = PyType_GenericAlloc;
    if (setup.generic_new) setup.type->tp_new = PyType_GenericNew;
    if (PyType_Ready(setup.type) < 0) return false;
  }
  return true;
}

// Selects the 2.0 series of PyGTK by calling pygtk.require("2.0"). This has to run before gobject
// is imported, because require adjusts the module search path that later imports use.
bool import_pygtk() {
  PyRef pygtk(PyImport_ImportModule("pygtk"));
  if (!pygtk) {
    // Replaces whatever exception the failed import raised, so the caller sees this text and not
    // the underlying cause; import_gobject keeps the cause.
    PyErr_SetString(PyExc_ImportError, "could not import pygtk");
    return false;
  }
  // Both the module dictionary and the item are borrowed references, so neither is released; the
  // pygtk reference held above keeps them alive during the call. A missing key sets no exception
  // here, hence the explicit ImportError below.
  PyObject *require = PyDict_GetItemString(PyModule_GetDict(pygtk.get()), "require");
  if (!require) {
    PyErr_SetString(PyExc_ImportError, "could not import pygtk (no require function)");
    return false;
  }
  // The format "s" without parentheses still makes a one-argument call, require("2.0"). The
  // const_cast is there because the Python 2.7 prototype takes a plain char pointer.
  PyRef result(PyObject_CallFunction(require, const_cast<char *>("s"), "2.0"));
  // When require itself raises, its exception is left as it is, unlike the two failures above,
  // which are reported as ImportError.
  return result && !PyErr_Occurred();
}

// Imports gobject and stores its C interface in pygobject_api. An import failure is reported as a
// new ImportError that carries the text of the original exception, so the user can still see the
// cause.
bool import_gobject() {
  PyObject *gobject = PyImport_ImportModule("gobject");
  if (!gobject) {
    if (PyErr_Occurred()) {
      // The pending exception is taken out first because the repr below may run Python code, which
      // must not start with an exception set.
      FetchedError fetched;
      // An exception can be pending without a value; None stands in for it, so the message then
      // reads "error was: None".
      PyRef repr(PyObject_Repr(fetched.value() ? fetched.value() : Py_None));
      // The repr can fail or be unreadable as text, in which case "?" is shown. PyErr_Format also
      // replaces any exception raised by that failed repr.
      PyErr_Format(PyExc_ImportError, "could not import gobject (error was: %s)",
                   repr ? utf8_or(repr.get(), "?") : "?");
    } else {
      PyErr_SetString(PyExc_ImportError, "could not import gobject (no error given)");
    }
    return false;
  }
  // The gobject module stays referenced for the life of the process.
  PyRef api(PyObject_GetAttrString(gobject, PYGOBJECT_API_NAME));
  // The attribute lookup returns a new reference, released by api on return. A missing attribute
  // gives null here instead of reaching morv_record_pointer.
  pygobject_api = api ? static_cast<PyGObjectAPI *>(
                            morv_record_pointer(api.get(), "gobject." PYGOBJECT_API_NAME))
                      : nullptr;
  // One test covers both a missing attribute and a record that yields no pointer, and its
  // ImportError overwrites an AttributeError left by the lookup.
  if (!pygobject_api) {
    PyErr_SetString(PyExc_ImportError,
                    "could not import gobject (could not find _PyGObject_API object)");
    return false;
  }
  return true;
}

// Fetches the C interface of morvcolor into color_api. Its own module reference is given back on
// return, so from then on the module is kept loaded by sys.modules, whereas import_gobject keeps a
// reference for itself.
bool import_morvcolor() {
  PyRef morvcolor(PyImport_ImportModule("morvcolor"));
  if (!morvcolor) {
    PyErr_SetString(PyExc_ImportError, "could not import morvcolor");
    return false;
  }
  // Borrowed from the module's dictionary, so it is not released, in contrast to the attribute
  // lookup in import_gobject. A missing name gives null without an exception.
  PyObject *api = PyDict_GetItemString(PyModule_GetDict(morvcolor.get()), MORVCOLOR_API_NAME);
  color_api =
      api ? static_cast<MorvColorAPI *>(morv_record_pointer(api, "morvcolor." MORVCOLOR_API_NAME))
          : nullptr;
  if (!color_api) {
    // A morvcolor that loads but offers no usable record is a RuntimeError, while one that cannot
    // be imported is an ImportError.
    PyErr_SetString(PyExc_RuntimeError, "could not find " MORVCOLOR_API_NAME " object");
    return false;
  }
  return true;
}

// PyModule_AddObject takes over the new string's reference on success. Its result is not tested
// here: if the string could not be made, an exception stays pending and the check at the end of
// the initialiser finds it.
void add_string(PyObject *module, const char *name, const gchar *kept) {
  PyModule_AddObject(module, name, str_from_kept(kept));
}

}  // namespace
}  // namespace morv

// The one symbol the module exports; the interpreter calls it on "import morv".
MORV_MODULE_INIT(morv) {
  using namespace morv;
  // The steps run left to right and stop at the first failure, each leaving its exception set. The
  // order matters: pygtk must choose its version before gobject loads, and both interface pointers
  // must be in place before the module's functions become callable.
  if (!ready_types() || !import_pygtk() || !import_gobject() || !import_morvcolor())
    MORV_INIT_RESULT(nullptr);

  // Ties the translation domain of the Python bindings to the host's locale directory, so gettext
  // looks for their message catalogues there.
  bindtextdomain("morv20-python", morv_locale_directory());
  // Makes gettext return the messages of this domain in UTF-8 whatever the character set of the
  // user's locale.
  bind_textdomain_codeset("morv20-python", "UTF-8");
  morv_default_encoding_utf8();

  PyObject *module = morv_module_new("morv", module_functions, module_doc);
  // Up to this point a failure is reported to the importer as an exception; the steps after it
  // rely on the single check at the end.
  if (!module) MORV_INIT_RESULT(nullptr);
  // Deriving from RuntimeError means that a script catching RuntimeError also catches morv.error.
  // If creation fails, error is null; Py_XINCREF below tolerates that, and the exception remains
  // pending for the final check.
  error = PyErr_NewException(const_cast<char *>("morv.error"), PyExc_RuntimeError, nullptr);
  Py_XINCREF(error);  // one reference for the module, one kept here for ever
  PyModule_AddObject(module, "error", error);
  // Publishes an instance, not its type: scripts use the ready-made morv.pdb object. The module
  // takes over the new reference.
  PyModule_AddObject(module, "pdb", pdb_object_new());

  for (const TypeAttribute &attribute : type_attributes) {
    // PyModule_AddObject consumes a reference, and these are static type objects that the C++ code
    // goes on using, so each gets an extra one first. Without it, clearing the module would drop a
    // count that it does not own.
    Py_INCREF(attribute.type);
    PyModule_AddObject(module, attribute.name, reinterpret_cast<PyObject *>(attribute.type));
  }

  // Fills the slot left null in the static initialiser, before the record is published. The
  // pointer is borrowed by sibling modules; the extra reference taken above keeps the exception
  // alive even if a script deletes morv.error.
  api_record.error = error;
  // Two names are involved. The attribute is plain _PyMorv_API, which morv_api_import looks up,
  // while the record carries the dotted morv._PyMorv_API, which the same function passes to
  // morv_record_pointer. Changing either here without changing morv_api.h would break the sibling
  // modules' import.
  PyModule_AddObject(module, MORV_API_NAME, morv_record_new(&api_record, "morv." MORV_API_NAME));

  // A tuple of ints compares number by number, so a script can test for a least version: (2, 10,
  // 0) counts as later than (2, 9, 9), which a comparison of strings would get wrong.
  PyModule_AddObject(
      module, "version",
      Py_BuildValue("(iii)", morv_major_version, morv_minor_version, morv_micro_version));
  // The directories are read once, at import, and stored as ordinary module attributes, so a
  // script sees the values from that moment.
  add_string(module, "directory", morv_directory());
  add_string(module, "data_directory", morv_data_directory());
  add_string(module, "locale_directory", morv_locale_directory());
  add_string(module, "sysconf_directory", morv_sysconf_directory());
  add_string(module, "plug_in_directory", morv_plug_in_directory());

  // Stands in for testing each call since the module was created, as a failed one leaves its
  // exception pending. Py_FatalError ends the process instead of raising, so a partly filled
  // module does not reach a script. A step added above must therefore clear any exception it means
  // to ignore.
  if (PyErr_Occurred()) Py_FatalError("can't initialize module morv");
  MORV_INIT_RESULT(module);
}
