// morv.Display: a display (view) of an image in the host.
#include "objects/wrappers.h"

PyTypeObject PyMorvDisplay_Type = morv::make_type("morv.Display", sizeof(DisplayObject), [](PyTypeObject &type) {
  type.tp_getset = morv::id_getset;
});
