// morv.Vectors and its strokes; the record of morv.Vectors, VectorsObject, is public
// (include/morv_api.h).
#ifndef MORV_OBJECTS_VECTORS_H
#define MORV_OBJECTS_VECTORS_H

#include "include/morv_api.h"

extern PyTypeObject PyMorvVectors_Type;
extern PyTypeObject PyMorvVectorsStroke_Type;
extern PyTypeObject PyMorvVectorsBezierStroke_Type;

namespace morv {

// A stroke of a vectors object: the vectors ID and the stroke ID within it. A stroke keeps no
// reference to a morv.Vectors wrapper.
struct VectorsStrokeObject {
  PyObject_HEAD
  gint32 vectors_ID;
  gint32 ID;
};

inline bool is_vectors(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvVectors_Type); }
inline bool is_stroke(PyObject *o) { return PyObject_TypeCheck(o, &PyMorvVectorsStroke_Type); }

// A new morv.VectorsBezierStroke for stroke `stroke_ID` of the vectors object; asks the host
// nothing and is never None.
PyObject *bezier_stroke_object_new(gint32 vectors_ID, gint32 stroke_ID);

}  // namespace morv

#endif
