// morv.Channel: a channel of an image.
#include "objects/wrappers.h"

PyTypeObject PyMorvChannel_Type = morv::make_type("morv.Channel", sizeof(ChannelObject), [](PyTypeObject &type) {
  type.tp_base = &PyMorvDrawable_Type;
  type.tp_dealloc = morv::drawable_dealloc;
  type.tp_compare = morv::drawable_compare;
});
