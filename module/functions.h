// The module's functions, in the order of the module's function table (module/init.cpp).
#ifndef MORV_MODULE_FUNCTIONS_H
#define MORV_MODULE_FUNCTIONS_H

#include <Python.h>

namespace morv {

// Plug-in lifecycle (module/lifecycle.cpp).
PyObject *plugin_main(PyObject *, PyObject *args);
PyObject *plugin_quit(PyObject *, PyObject *);
PyObject *plugin_message(PyObject *, PyObject *args);
// Has a third parameter because the function table lists it with keywords<>; functions listed with
// varargs<> have no `kwargs` and take positional arguments only.
PyObject *plugin_exit(PyObject *, PyObject *args, PyObject *kwargs);

// Procedure registration (module/registration.cpp).
PyObject *install_procedure(PyObject *, PyObject *args);
PyObject *install_temp_proc(PyObject *, PyObject *args);
PyObject *uninstall_temp_proc(PyObject *, PyObject *args);
PyObject *register_magic_load_handler(PyObject *, PyObject *args);
PyObject *register_load_handler(PyObject *, PyObject *args);
PyObject *register_save_handler(PyObject *, PyObject *args);
PyObject *domain_register(PyObject *, PyObject *args);
PyObject *menu_register(PyObject *, PyObject *args);

// Global parasites (module/global_parasites.cpp).
PyObject *global_parasite_find(PyObject *, PyObject *args);
PyObject *global_parasite_attach(PyObject *, PyObject *args);
// Python sees this as attach_new_parasite: the function table leaves the global_ prefix off the
// names of the five functions in this group.
PyObject *global_attach_new_parasite(PyObject *, PyObject *args);
PyObject *global_parasite_detach(PyObject *, PyObject *args);
// Listed with noargs<> in the function table, so the second parameter carries no arguments.
PyObject *global_parasite_list(PyObject *, PyObject *);

// Vectors import from SVG (module/vectors_import.cpp).
PyObject *vectors_import_from_file(PyObject *, PyObject *args, PyObject *kwargs);
PyObject *vectors_import_from_string(PyObject *, PyObject *args, PyObject *kwargs);

// Object wrappers (objects/wrappers.cpp).
PyObject *id2image(PyObject *, PyObject *args);
// Listed as _id2drawable: the four id2 functions get a leading underscore in Python, which also
// keeps them out of "from morv import *".
PyObject *id2drawable(PyObject *, PyObject *args);
PyObject *id2display(PyObject *, PyObject *args);
PyObject *id2vectors(PyObject *, PyObject *args);

}  // namespace morv

#endif
