// morv.Layer: a layer of an image.
#include "objects/wrappers.h"

PyTypeObject PyMorvLayer_Type = morv::make_type("morv.Layer", sizeof(LayerObject), [](PyTypeObject &type) {
  type.tp_base = &PyMorvDrawable_Type;
  type.tp_dealloc = morv::drawable_dealloc;
  type.tp_compare = morv::drawable_compare;
});
