// morv.Drawable, the base of morv.Layer and morv.Channel; its record, DrawableObject, is
// public (include/morv_api.h).
#ifndef MORV_OBJECTS_DRAWABLE_H
#define MORV_OBJECTS_DRAWABLE_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvDrawable_Type;

namespace morv {
inline bool is_drawable(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvDrawable_Type); }
}  // namespace morv

#endif
