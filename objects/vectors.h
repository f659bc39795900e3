// morv.Vectors and its strokes; the record of morv.Vectors, VectorsObject, is public
// (include/morv_api.h).
#ifndef MORV_OBJECTS_VECTORS_H
#define MORV_OBJECTS_VECTORS_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvVectors_Type;
extern PyTypeObject PyMorvVectorsStroke_Type;
extern PyTypeObject PyMorvVectorsBezierStroke_Type;

namespace morv {

// A stroke of a vectors object: the vectors ID and the stroke ID.
struct VectorsStrokeObject {
  PyObject_HEAD
  gint32 vectors_ID;
  gint32 stroke;
};

inline bool is_vectors(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvVectors_Type); }

}  // namespace morv

#endif
