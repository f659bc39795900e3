// Layers: creation, alpha, mode, opacity, the alpha lock and the floating-selection test, with
// their procedures.
#include <cmath>

#include "hostsim/composite.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/layers.h"

namespace hostsim {
namespace {

// Serves a layer's creation and properties over two routes: C entry points and procedures that
// register themselves as static objects when the program loads. For alpha, mode, opacity, the
// alpha lock and the floating test, both routes share the small functions here, which look the
// layer up, check the value and then read or write the Drawable. Getters give an empty optional
// for a missing layer, which the entry points turn into -1 or FALSE; setters give false. Creation
// runs the other way round: the procedure calls the public morv_layer_new and works out the reason
// for a failure afterwards.
bool valid_opacity(double opacity) { return opacity >= 0.0 && opacity <= 100.0; }  // NaN fails

// Why morv_layer_new refuses these arguments.
std::string new_layer_refusal(gint32 image_id, const gchar *name, int width, int height, int type,
                              double opacity, int mode) {
  // The tests run in the same order as those in morv_layer_new and Registry::create_layer, so the
  // text names the first rule that was broken.
  if (!registry().image(image_id)) return "no image " + id_text(image_id);
  if (!name) return "a layer needs a name";
  // Each side is tested on its own: 0x5 is refused for its width although its height is fine.
  if (width < 1 || height < 1 || width > kMaxImageSize || height > kMaxImageSize)
    return "size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1 to " +
           std::to_string(kMaxImageSize);
  if (drawable_type_bpp(type) == 0) return "unknown layer type " + std::to_string(type);
  if (!valid_opacity(opacity)) return "opacity must be 0 to 100";
  if (mode < kModeNormal || mode > kModeGrainMerge)
    return "unknown layer mode " + std::to_string(mode);
  // Reached only when each test above passes. A new rule in create_layer needs its own test here,
  // or its failure would be reported as a lack of memory.
  return "not enough memory for the layer";
}

// The && keeps a null layer from being dereferenced; for a layer that was found, the result is
// what add_alpha_channel returns.
bool add_alpha(gint32 layer_id) {
  Drawable *layer = find_layer(layer_id);
  return layer && add_alpha_channel(*layer);
}

// Keeps two answers apart: an empty optional means there is no such layer, while 0 means the layer
// exists but is not floating.
std::optional<gint> is_floating_sel(gint32 layer_id) {
  const Drawable *layer = find_layer(layer_id);
  if (!layer) return std::nullopt;
  const Image *image = registry().image(layer->image_id);
  // The layer names its image by ID, so the image is looked up and may be null, which counts as
  // not floating. Layer 7 gives 1 when the image's floating_selection is 7 and 0 when it is 9.
  return image && image->floating_selection == layer_id;
}

std::optional<gint> layer_mode(gint32 layer_id) {
  const Drawable *layer = find_layer(layer_id);
  if (!layer) return std::nullopt;
  return layer->mode;
}

bool set_mode(gint32 layer_id, gint mode) {
  Drawable *layer = find_layer(layer_id);
  if (!layer) return false;
  // Checked before the assignment, so a refused mode such as 22 leaves the old one in place.
  if (mode < kModeNormal || mode > kModeGrainMerge)
    return refuse("unknown layer mode " + std::to_string(mode) + " (0 to 21)");
  layer->mode = mode;
  return true;
}

std::optional<gdouble> layer_opacity(gint32 layer_id) {
  const Drawable *layer = find_layer(layer_id);
  if (!layer) return std::nullopt;
  return layer->opacity;
}

bool set_opacity(gint32 layer_id, gdouble opacity) {
  Drawable *layer = find_layer(layer_id);
  if (!layer) return false;
  // As with the mode, a bad value is turned away before the layer changes. Both ends are allowed:
  // 0 and 100 pass, 100.5 does not.
  if (!valid_opacity(opacity)) return refuse("opacity must be 0 to 100");
  layer->opacity = opacity;
  return true;
}

std::optional<gint> lock_alpha(gint32 layer_id) {
  const Drawable *layer = find_layer(layer_id);
  if (!layer) return std::nullopt;
  return layer->lock_alpha;
}

bool set_lock_alpha(gint32 layer_id, gint lock) {
  Drawable *layer = find_layer(layer_id);
  if (!layer) return false;
  // Any nonzero value is stored as a plain yes, so a lock of 5 reads back as 1.
  layer->lock_alpha = lock != 0;
  return true;
}

// The handler fetches its arguments by position, 0 for the image to 6 for the mode, so a change in
// the parameter list must be matched in both argument lists below.
const BuiltinRegistrar layer_new_procedure{
    {"morv-layer-new",
     "Creates a new layer.",
     "Makes a transparent (black without alpha) layer of a drawable type (0 RGB to 5 "
     "INDEXEDA) with an opacity (0 to 100) and a layer mode (0 to 21), belonging to the image "
     "but in none of its stacks: add it with morv-image-add-layer.",
     {image_param(),
      {PARAM_STRING, "name", "The layer's name"},
      int32_param("width", "Width in pixels"),
      int32_param("height", "Height in pixels"),
      int32_param("type", "The drawable type (0 to 5)"),
      float_param("opacity", "The opacity (0 to 100)"),
      int32_param("mode", "The layer mode (0 to 21)")},
     {layer_param("The new layer")},
     [](ProcCall &call) {
       // Going through the public entry point means that enter sees this call as well, just as it
       // does one made from C.
       gint32 layer = morv_layer_new(call.id(0), call.string(1), call.int32(2), call.int32(3),
                                     call.int32(4), call.float_(5), call.int32(6));
       // morv_layer_new reports failure only as -1, so the same arguments are examined again to
       // find a reason for the caller.
       if (layer < 0)
         return call.fail("morv-layer-new: " + new_layer_refusal(call.id(0), call.string(1),
                                                                 call.int32(2), call.int32(3),
                                                                 call.int32(4), call.float_(5),
                                                                 call.int32(6)));
       // Index 0 is the single return value declared above, the new layer's ID.
       call.set_int32(0, layer);
       return STATUS_SUCCESS;
     }}};

const BuiltinRegistrar add_alpha_procedure{item_procedure(
    "morv-layer-add-alpha", "Adds an alpha channel to a layer.",
    "Gives a layer without alpha the alpha type of its kind (RGB to RGBA, GRAY to GRAYA, "
    "INDEXED to INDEXEDA) with every pixel opaque. A layer that has alpha stays as it is.",
    layer_param(), add_alpha)};

const BuiltinRegistrar is_floating_sel_procedure{get_procedure<gint>(
    "morv-layer-is-floating-sel", "Tells whether a layer is the floating selection.",
    "1 when the layer is its image's floating selection, else 0.", layer_param(),
    int32_param("is-floating-sel", "Whether the layer is the floating selection"),
    is_floating_sel)};

const BuiltinRegistrar get_mode_procedure{get_procedure<gint>(
    "morv-layer-get-mode", "Returns a layer's mode.", "The layer mode code (0 to 21).",
    layer_param(), int32_param("mode", "The layer mode"), layer_mode)};

// The range is not enforced by this declaration but by set_mode, which the entry point uses too.
const BuiltinRegistrar set_mode_procedure{set_procedure<gint>(
    "morv-layer-set-mode", "Sets a layer's mode.",
    "Sets how the layer combines with the layers below it (0 normal to 21 grain merge).",
    layer_param(), int32_param("mode", "The layer mode (0 to 21)"), set_mode)};

const BuiltinRegistrar get_opacity_procedure{get_procedure<gdouble>(
    "morv-layer-get-opacity", "Returns a layer's opacity.", "The opacity, 0 to 100.", layer_param(),
    float_param("opacity", "The opacity"), layer_opacity)};

const BuiltinRegistrar set_opacity_procedure{set_procedure<gdouble>(
    "morv-layer-set-opacity", "Sets a layer's opacity.", "The opacity must be 0 to 100.",
    layer_param(), float_param("opacity", "The opacity (0 to 100)"), set_opacity)};

const BuiltinRegistrar get_lock_alpha_procedure{get_procedure<gint>(
    "morv-layer-get-lock-alpha", "Returns whether a layer's alpha is locked.",
    "1 when fills and filters keep the layer's alpha as it is, else 0.", layer_param(),
    int32_param("lock-alpha", "Whether the alpha is locked"), lock_alpha)};

const BuiltinRegistrar set_lock_alpha_procedure{set_procedure<gint>(
    "morv-layer-set-lock-alpha", "Locks or unlocks a layer's alpha.",
    "While the alpha of a layer with alpha is locked, fills and filters change its colour "
    "only.",
    layer_param(), int32_param("lock-alpha", "1 to lock, 0 to unlock"), set_lock_alpha)};

}  // namespace
}  // namespace hostsim

using hostsim::enter;

gboolean morv_layer_add_alpha(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return FALSE;
  // TRUE also for a layer that already has alpha, provided add_alpha_channel accepts it.
  return hostsim::add_alpha(layer_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_is_floating_sel(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return FALSE;
  // A missing layer and one that is not floating both give FALSE, so callers who need the
  // difference must test the ID first.
  return hostsim::is_floating_sel(layer_ID).value_or(FALSE);
}
HOSTSIM_CATCH(FALSE)

gint morv_layer_get_mode(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return -1;
  // -1 lies outside the modes 0 to 21 and so cannot be mistaken for a real one.
  return hostsim::layer_mode(layer_ID).value_or(-1);
}
HOSTSIM_CATCH(-1)

gboolean morv_layer_set_mode(gint32 layer_ID, gint mode) try {
  if (enter(__func__, layer_ID, mode)) return FALSE;
  return hostsim::set_mode(layer_ID, mode);
}
HOSTSIM_CATCH(FALSE)

gdouble morv_layer_get_opacity(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return -1.0;
  // -1.0 lies outside 0 to 100, so it can stand for failure.
  return hostsim::layer_opacity(layer_ID).value_or(-1.0);
}
HOSTSIM_CATCH(-1.0)

gboolean morv_layer_set_opacity(gint32 layer_ID, gdouble opacity) try {
  if (enter(__func__, layer_ID, opacity)) return FALSE;
  return hostsim::set_opacity(layer_ID, opacity);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_get_lock_alpha(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return FALSE;
  // FALSE covers an unlocked layer and a missing one alike.
  return hostsim::lock_alpha(layer_ID).value_or(FALSE);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_set_lock_alpha(gint32 layer_ID, gboolean lock_alpha) try {
  if (enter(__func__, layer_ID, lock_alpha)) return FALSE;
  return hostsim::set_lock_alpha(layer_ID, lock_alpha);
}
HOSTSIM_CATCH(FALSE)
