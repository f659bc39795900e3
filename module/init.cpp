// Module initialisation: types, the modules morv depends on, the module itself and _PyMorv_API.
#include "module/common.h"

#include <libintl.h>

#include "module/functions.h"
#include "module/types.h"
#include "objects/wrappers.h"

namespace morv {

// Null until the module initialisation creates the exception. The raising helpers in
// module/common.cpp read it at each call, so they depend on that step having run.
PyObject *error = nullptr;
// Filled by import_morvcolor. It points into a record that belongs to the morvcolor module and is
// not to be freed here.
MorvColorAPI *color_api = nullptr;
// Filled by import_gobject, which keeps the gobject module referenced so that this pointer stays
// valid.
PyGObjectAPI *pygobject_api = nullptr;

namespace {

// Handed to morv_module_new together with the function table.
const char module_doc[] = "This module provides interfaces to allow you to write morv plugins";

PyMethodDef module_functions[] = {
    varargs<plugin_main>("main"),
    noargs<plugin_quit>("quit"),
    varargs<plugin_message>("message"),
    keywords<plugin_exit>("exit"),
    varargs<set_data>("set_data"),
    varargs<get_data>("get_data"),
    varargs<progress_init>("progress_init"),
    varargs<progress_update>("progress_update"),
    keywords<progress_install>("progress_install"),
    varargs<progress_uninstall>("progress_uninstall"),
    noargs<image_list>("image_list"),
    varargs<install_procedure>("install_procedure"),
    varargs<install_temp_proc>("install_temp_proc"),
    varargs<uninstall_temp_proc>("uninstall_temp_proc"),
    varargs<register_magic_load_handler>("register_magic_load_handler"),
    varargs<register_load_handler>("register_load_handler"),
    varargs<register_save_handler>("register_save_handler"),
    varargs<domain_register>("domain_register"),
    varargs<menu_register>("menu_register"),
    noargs<host_gamma>("gamma"),
    noargs<install_cmap>("install_cmap"),
    noargs<min_colors>("min_colors"),
    noargs<gtkrc>("gtkrc"),
    keywords<personal_rc_file>("personal_rc_file"),
    noargs<context_push>("context_push"),
    noargs<context_pop>("context_pop"),
    noargs<get_background>("get_background"),
    noargs<get_foreground>("get_foreground"),
    varargs<set_background>("set_background"),
    varargs<set_foreground>("set_foreground"),
    keywords<gradients_get_list>("gradients_get_list"),
    noargs<context_get_gradient>("context_get_gradient"),
    varargs<context_set_gradient>("context_set_gradient"),
    noargs<gradients_get_gradient>("gradients_get_gradient"),
    varargs<gradients_set_gradient>("gradients_set_gradient"),
    varargs<gradient_get_uniform_samples>("gradient_get_uniform_samples"),
    varargs<gradient_get_custom_samples>("gradient_get_custom_samples"),
    varargs<gradients_sample_uniform>("gradients_sample_uniform"),
    varargs<gradients_sample_custom>("gradients_sample_custom"),
    varargs<delete_object>("delete"),
    noargs<displays_flush>("displays_flush"),
    varargs<displays_reconnect>("displays_reconnect"),
    varargs<tile_cache_size>("tile_cache_size"),
    varargs<tile_cache_ntiles>("tile_cache_ntiles"),
    noargs<tile_width>("tile_width"),
    noargs<tile_height>("tile_height"),
    noargs<extension_ack>("extension_ack"),
    noargs<extension_enable>("extension_enable"),
    varargs<extension_process>("extension_process"),
    varargs<global_parasite_find>("parasite_find"),
    varargs<global_parasite_attach>("parasite_attach"),
    varargs<global_attach_new_parasite>("attach_new_parasite"),
    varargs<global_parasite_detach>("parasite_detach"),
    noargs<global_parasite_list>("parasite_list"),
    noargs<show_tool_tips>("show_tool_tips"),
    noargs<show_help_button>("show_help_button"),
    noargs<check_size>("check_size"),
    noargs<check_type>("check_type"),
    noargs<default_display>("default_display"),
    noargs<wm_class>("wm_class"),
    noargs<display_name>("display_name"),
    noargs<monitor_number>("monitor_number"),
    noargs<get_progname>("get_progname"),
    keywords<user_directory>("user_directory"),
    noargs<fonts_refresh>("fonts_refresh"),
    keywords<fonts_get_list>("fonts_get_list"),
    keywords<checks_get_shades>("checks_get_shades"),
    keywords<vectors_import_from_file>("vectors_import_from_file"),
    keywords<vectors_import_from_string>("vectors_import_from_string"),
    varargs<id2image>("_id2image"),
    varargs<id2drawable>("_id2drawable"),
    varargs<id2display>("_id2display"),
    varargs<id2vectors>("_id2vectors"),
    {nullptr, nullptr, 0, nullptr},
};

MorvAPI api_record = {
    &PyMorvImage_Type,    image_object_new,   &PyMorvDisplay_Type, display_object_new,
    &PyMorvDrawable_Type, drawable_object_new, &PyMorvLayer_Type,  layer_object_new,
    &PyMorvChannel_Type,  channel_object_new, &PyMorvVectors_Type, vectors_object_new,
    nullptr,
};

// One row of the list that ready_types walks: a static type object and how its tp_new is to be
// treated.
struct TypeSetup {
  PyTypeObject *type;
  // True gives the type PyType_GenericNew, so Python code can create instances. False leaves
  // tp_new as the type's own file set it. A static type directly under object does not inherit
  // tp_new, so if the slot is empty, calling the type from Python raises TypeError.
  bool generic_new;
};

// Readied in this order; morv.Drawable is readied as the base of morv.Layer.
const TypeSetup type_setups[] = {
    {&PyMorvPDB_Type, true},          {&PyMorvPDBFunction_Type, true},
    {&PyMorvImage_Type, true},        {&PyMorvDisplay_Type, true},
    {&PyMorvLayer_Type, true},        {&PyMorvChannel_Type, true},
    {&PyMorvTile_Type, false},        {&PyMorvPixelRgn_Type, false},
    {&PyMorvParasite_Type, true},     {&PyMorvVectorsStroke_Type, true},
    {&PyMorvVectorsBezierStroke_Type, true}, {&PyMorvVectors_Type, true},
    {&PyMorvPixelFetcher_Type, true},
};

// One row of the list of types that become attributes of the module, each under the name Python
// code uses for it.
struct TypeAttribute {
  const char *name;
  PyTypeObject *type;
};

const TypeAttribute type_attributes[] = {
    {"Image", &PyMorvImage_Type},       {"Drawable", &PyMorvDrawable_Type},
    {"Layer", &PyMorvLayer_Type},       {"Channel", &PyMorvChannel_Type},
    {"Display", &PyMorvDisplay_Type},   {"Tile", &PyMorvTile_Type},
    {"PixelRgn", &PyMorvPixelRgn_Type}, {"Parasite", &PyMorvParasite_Type},
    {"VectorsBezierStroke", &PyMorvVectorsBezierStroke_Type},
    {"Vectors", &PyMorvVectors_Type},   {"PixelFetcher", &PyMorvPixelFetcher_Type},
};

bool ready_types() {
  for (const TypeSetup &setup : type_setups) {
    Py_TYPE(setup.type) = &PyType_Type;
    setup.type->tp_alloc = PyType_GenericAlloc;
    if (setup.generic_new) setup.type->tp_new = PyType_GenericNew;
    if (PyType_Ready(setup.type) < 0) return false;
  }
  return true;
}

// Asks pygtk for its 2.0 version. This comes before import_gobject because pygtk.require changes
// the module search path, and modules imported earlier would not follow that choice. Returns false
// with an exception set.
bool import_pygtk() {
  PyRef pygtk(PyImport_ImportModule("pygtk"));
  if (!pygtk) {
    // Replaces the exception left by the failed import, so the user sees this message and not the
    // underlying cause. import_gobject reports the cause as well.
    PyErr_SetString(PyExc_ImportError, "could not import pygtk");
    return false;
  }
  // Both the dictionary and `require` are borrowed references, kept alive by `pygtk`. A missing
  // key gives null without raising, so the ImportError below is the only exception set in that
  // case.
  PyObject *require = PyDict_GetItemString(PyModule_GetDict(pygtk.get()), "require");
  if (!require) {
    PyErr_SetString(PyExc_ImportError, "could not import pygtk (no require function)");
    return false;
  }
  // Calls pygtk.require("2.0"). The cast is needed because Python 2 declares the format parameter
  // as a plain char pointer; the string is not written to.
  PyRef result(PyObject_CallFunction(require, const_cast<char *>("s"), "2.0"));
  // An exception raised by require itself goes on to the caller unchanged, not turned into
  // ImportError. The second test also counts a call that gave a result but left an exception set.
  return result && !PyErr_Occurred();
}

bool import_gobject() {
  PyObject *gobject = PyImport_ImportModule("gobject");
  if (!gobject) {
    if (PyErr_Occurred()) {
      FetchedError fetched;
      PyRef repr(PyObject_Repr(fetched.value() ? fetched.value() : Py_None));
      PyErr_Format(PyExc_ImportError, "could not import gobject (error was: %s)",
                   repr ? PyString_AsString(repr.get()) : "?");
    } else {
      PyErr_SetString(PyExc_ImportError, "could not import gobject (no error given)");
    }
    return false;
  }
  // The gobject module stays referenced for the life of the process.
  PyRef api(PyObject_GetAttrString(gobject, PYGOBJECT_API_NAME));
  if (!api || !PyCObject_Check(api.get())) {
    PyErr_SetString(PyExc_ImportError,
                    "could not import gobject (could not find _PyGObject_API object)");
    return false;
  }
  pygobject_api = static_cast<PyGObjectAPI *>(PyCObject_AsVoidPtr(api.get()));
  return true;
}

bool import_morvcolor() {
  PyRef morvcolor(PyImport_ImportModule("morvcolor"));
  if (!morvcolor) {
    PyErr_SetString(PyExc_ImportError, "could not import morvcolor");
    return false;
  }
  PyObject *api = PyDict_GetItemString(PyModule_GetDict(morvcolor.get()), MORVCOLOR_API_NAME);
  if (!api || !PyCObject_Check(api)) {
    PyErr_SetString(PyExc_RuntimeError, "could not find " MORVCOLOR_API_NAME " object");
    return false;
  }
  color_api = static_cast<MorvColorAPI *>(PyCObject_AsVoidPtr(api));
  return true;
}

// Adds a host string as a module attribute, or None when the host gives null. The host keeps the
// text, so nothing is freed. PyModule_AddObject takes over the new str. If the str cannot be made,
// PyModule_AddObject receives null and adds nothing, and the pending exception is found by the
// check at the end of the initialisation.
void add_string(PyObject *module, const char *name, const gchar *kept) {
  PyModule_AddObject(module, name, str_from_kept(kept));
}

}  // namespace
}  // namespace morv

// The one symbol the module exports; the interpreter calls it on "import morv".
extern "C" __attribute__((visibility("default"))) void initmorv(void) {
  using namespace morv;
  if (!ready_types() || !import_pygtk() || !import_gobject() || !import_morvcolor()) return;

  bindtextdomain("morv20-python", morv_locale_directory());
  bind_textdomain_codeset("morv20-python", "UTF-8");
  PyUnicode_SetDefaultEncoding("utf-8");

  PyObject *module = Py_InitModule4("morv", module_functions, module_doc, nullptr, 1013);
  if (!module) return;
  error = PyErr_NewException(const_cast<char *>("morv.error"), PyExc_RuntimeError, nullptr);
  Py_XINCREF(error);  // one reference for the module, one kept here for ever
  PyModule_AddObject(module, "error", error);
  PyModule_AddObject(module, "pdb", pdb_object_new());

  for (const TypeAttribute &attribute : type_attributes) {
    Py_INCREF(attribute.type);
    PyModule_AddObject(module, attribute.name, reinterpret_cast<PyObject *>(attribute.type));
  }

  api_record.error = error;
  PyModule_AddObject(module, MORV_API_NAME, PyCObject_FromVoidPtr(&api_record, nullptr));

  PyModule_AddObject(module, "version",
                     Py_BuildValue("(iii)", morv_major_version, morv_minor_version,
                                   morv_micro_version));
  add_string(module, "directory", morv_directory());
  add_string(module, "data_directory", morv_data_directory());
  add_string(module, "locale_directory", morv_locale_directory());
  add_string(module, "sysconf_directory", morv_sysconf_directory());
  add_string(module, "plug_in_directory", morv_plug_in_directory());

  if (PyErr_Occurred()) Py_FatalError("can't initialize module morv");
}
