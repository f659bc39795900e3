// morv.Vectors and its strokes: paths of an image.
#include "objects/wrappers.h"
#include "module/types.h"

namespace {
// A stroke of a vectors object: the vectors ID and the stroke ID.
struct VectorsStrokeObject {
  PyObject_HEAD
  gint32 vectors_ID;
  gint32 stroke;
};
}  // namespace

PyTypeObject PyMorvVectors_Type = morv::make_type("morv.Vectors", sizeof(VectorsObject), [](PyTypeObject &type) {
  type.tp_compare = morv::vectors_compare;
  type.tp_getset = morv::id_getset;
});

PyTypeObject PyMorvVectorsStroke_Type = morv::make_type("morv.VectorsStroke", sizeof(VectorsStrokeObject), [](PyTypeObject &type) {
  (void)type;
});

PyTypeObject PyMorvVectorsBezierStroke_Type = morv::make_type("morv.VectorsBezierStroke", sizeof(VectorsStrokeObject), [](PyTypeObject &type) {
  type.tp_base = &PyMorvVectorsStroke_Type;
});
