// morv.Display; its record, DisplayObject, is public (include/morv_api.h).
#ifndef MORV_OBJECTS_DISPLAY_H
#define MORV_OBJECTS_DISPLAY_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvDisplay_Type;

namespace morv {
inline bool is_display(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvDisplay_Type); }
}  // namespace morv

#endif
