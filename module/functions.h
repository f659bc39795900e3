// The module's functions, in the order of the module's function table (module/init.cpp).
#ifndef MORV_MODULE_FUNCTIONS_H
#define MORV_MODULE_FUNCTIONS_H

#include <Python.h>

namespace morv {

// Object wrappers (objects/wrappers.cpp).
PyObject *id2image(PyObject *, PyObject *args);
PyObject *id2drawable(PyObject *, PyObject *args);
PyObject *id2display(PyObject *, PyObject *args);
PyObject *id2vectors(PyObject *, PyObject *args);

}  // namespace morv

#endif
