// morv.Image: an image of the host.
#include "objects/wrappers.h"

PyTypeObject PyMorvImage_Type = morv::make_type("morv.Image", sizeof(ImageObject), [](PyTypeObject &type) {
  type.tp_compare = morv::image_compare;
  type.tp_getset = morv::id_getset;
});
