// morv.PixelRgn: a rectangle of a drawable read and written with subscripts.
#include "objects/wrappers.h"
#include "module/types.h"

namespace {
struct PixelRgnObject {
  PyObject_HEAD
  PixelRgnRecord pr;
  DrawableObject *drawable;
};
}  // namespace

PyTypeObject PyMorvPixelRgn_Type = morv::make_type("morv.PixelRgn", sizeof(PixelRgnObject), [](PyTypeObject &type) {
  (void)type;
});
