// morv.Display: a display (view) of an image in the host.
#include "objects/wrappers.h"

namespace {

// Gives scripts morv.Display(image): display_init opens a display for a morv.Image and keeps its
// ID in the object, while a failed creation raises an error and leaves the negative ID stored; the
// shared id_getset table supplies the attributes.
int display_init(PyObject *self, PyObject *args, PyObject *) {
  PyObject *image;
  if (!PyArg_ParseTuple(args, "O!:morv.Display.__init__", &PyMorvImage_Type, &image)) return -1;
  auto *display = reinterpret_cast<DisplayObject *>(self);
  display->ID = morv_display_new(morv::image_id(image));
  if (display->ID < 0) {
    morv::raise_error("could not create display for image (ID %d)", morv::image_id(image));
    return -1;
  }
  return 0;
}

PyObject *display_repr(PyObject *) { return PyString_FromString("<display>"); }

}  // namespace

PyTypeObject PyMorvDisplay_Type = morv::make_type("morv.Display", sizeof(DisplayObject), [](PyTypeObject &type) {
  type.tp_repr = display_repr;
  type.tp_init = display_init;
  type.tp_getset = morv::id_getset;
});
