// morv.Vectors and its strokes: paths of an image.
#include "objects/vectors.h"

#include "objects/wrappers.h"

PyTypeObject PyMorvVectors_Type = morv::make_type("morv.Vectors", sizeof(VectorsObject), [](PyTypeObject &type) {
  type.tp_compare = morv::wrapper_compare;
  type.tp_getset = morv::id_getset;
});

PyTypeObject PyMorvVectorsStroke_Type = morv::make_type("morv.VectorsStroke", sizeof(morv::VectorsStrokeObject), [](PyTypeObject &type) {
  (void)type;
});

PyTypeObject PyMorvVectorsBezierStroke_Type = morv::make_type("morv.VectorsBezierStroke", sizeof(morv::VectorsStrokeObject), [](PyTypeObject &type) {
  type.tp_base = &PyMorvVectorsStroke_Type;
});
