// morv.Drawable: what layers and channels share.
#include "objects/wrappers.h"

PyTypeObject PyMorvDrawable_Type = morv::make_type("morv.Drawable", sizeof(DrawableObject), [](PyTypeObject &type) {
  type.tp_dealloc = morv::drawable_dealloc;
  type.tp_compare = morv::drawable_compare;
  type.tp_getset = morv::id_getset;
});
