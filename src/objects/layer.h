// morv.Layer; its record, LayerObject, is public (include/morv_api.h).
#ifndef MORV_OBJECTS_LAYER_H
#define MORV_OBJECTS_LAYER_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvLayer_Type;

namespace morv {
inline bool is_layer(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvLayer_Type); }
}  // namespace morv

#endif
