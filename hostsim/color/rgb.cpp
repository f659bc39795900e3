// The colour library's RGB type: a boxed GType over RGBColor, and its setters.
#include "host/libmorvcolor.h"

#include "hostsim/control.h"

namespace {

gpointer rgb_copy(gpointer boxed) {
  RGBColor *copy = g_new(RGBColor, 1);
  *copy = *static_cast<const RGBColor *>(boxed);
  return copy;
}

void rgb_free(gpointer boxed) { g_free(boxed); }

}  // namespace

extern "C" {

GType morv_rgb_get_type(void) {
  hostsim::enter_always(__func__);  // never fails: the type system needs an answer
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id)) {
    GType type = g_boxed_type_register_static("MorvRGB", rgb_copy, rgb_free);
    g_once_init_leave(&type_id, type);
  }
  return type_id;
}

void morv_rgb_set_uchar(RGBColor *color, guchar red, guchar green, guchar blue) try {
  if (hostsim::enter(__func__, color, int{red}, int{green}, int{blue})) return;
  if (!color) return;
  color->r = red / 255.0;
  color->g = green / 255.0;
  color->b = blue / 255.0;
}
HOSTSIM_CATCH()

}  // extern "C"
