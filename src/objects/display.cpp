// morv.Display: a display (view) of an image in the host.
#include "objects/display.h"

#include "objects/wrappers.h"

namespace morv {
namespace {

// Takes the image by position; a keyword dictionary is not looked at. The host's answer is stored
// before it is tested, so a failed call leaves a negative ID in the object.
int display_init(PyObject *self, PyObject *args, PyObject *) {
  PyObject *image;
  if (!PyArg_ParseTuple(args, "O!:morv.Display.__init__", &PyMorvImage_Type, &image)) return -1;
  auto *display = reinterpret_cast<DisplayObject *>(self);
  display->ID = morv_display_new(wrapper_id(image));
  if (display->ID < 0)
    return raise_failure("could not create display for image (ID %d)", wrapper_id(image));
  return 0;
}

// The text is the same for all displays, as the object is not consulted.
PyObject *display_repr(PyObject *) { return morv_text_from("<display>"); }

}  // namespace
}  // namespace morv

// The attribute table is the shared id_getset, so none is defined here.
PyTypeObject PyMorvDisplay_Type =
    morv::make_type("morv.Display", sizeof(DisplayObject), [](PyTypeObject &type) {
      type.tp_doc =
          "Display(image)\n"
          "\n"
          "A display of the host: a new window showing the morv.Image image, or a wrapper of an\n"
          "existing one.";
      type.tp_repr = morv::display_repr;
      type.tp_init = morv::display_init;
      type.tp_getset = morv::id_getset;
    });
