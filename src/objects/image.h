// morv.Image; its record, ImageObject, is public (include/morv_api.h).
#ifndef MORV_OBJECTS_IMAGE_H
#define MORV_OBJECTS_IMAGE_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvImage_Type;

namespace morv {
inline bool is_image(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvImage_Type); }
}  // namespace morv

#endif
