// Copying a layer: morv_layer_copy and its procedure "morv-layer-copy".
#include <optional>
#include <string>

#include "host/libmorv.h"
#include "hostsim/control.h"
#include "hostsim/layers.h"
#include "hostsim/pdb.h"
#include "hostsim/store.h"

namespace hostsim {
namespace {

// A copy of `pixels`; nothing when the memory budget refuses it (its refusal then waits).
std::optional<TileStore> copy_of(const TileStore &pixels) {
  try {
    return pixels;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

// A new layer of the same image with the same pixels, settings and mask, in no stack. With
// add_alpha a layer without alpha gets an opaque alpha channel. -1 when `layer_id` is not a
// layer of an image or memory runs out; every pixel of the copy is made before the copy itself,
// so that nothing of it stays behind when memory runs out.
gint32 copy_layer(gint32 layer_id, bool add_alpha) {
  Registry &registry = Registry::instance();
  const Drawable *source = registry.drawable(layer_id);
  if (!source || source->kind != DrawableKind::layer) return -1;
  Image *image = registry.image(source->image_id);
  if (!image) return -1;
  bool widen = add_alpha && !source->has_alpha();
  std::optional<TileStore> pixels = widen ? pixels_with_alpha(*source) : copy_of(source->pixels);
  if (!pixels) return -1;
  const Drawable *source_mask = mask_of(*source);
  std::optional<TileStore> mask_pixels;
  if (source_mask && !(mask_pixels = copy_of(source_mask->pixels))) return -1;
  int type = widen ? source->type + 1 : source->type;  // RGB, GRAY, INDEXED to their alpha types
  Drawable *copy = registry.create_layer(*image, source->name + " copy", std::move(*pixels), type,
                                         source->opacity, source->mode);
  if (!copy) return -1;
  copy->offset_x = source->offset_x;
  copy->offset_y = source->offset_y;
  copy->visible = source->visible;
  copy->linked = source->linked;
  copy->lock_alpha = source->lock_alpha;

  if (source_mask) {
    Drawable *mask = create_layer_mask(*copy, std::move(*mask_pixels));
    InternalScope internal;
    if (!mask || !morv_layer_add_mask(copy->id, mask->id)) {
      if (mask) registry.delete_drawable(mask->id);
      registry.delete_drawable(copy->id);
      return -1;
    }
    copy->apply_mask = source->apply_mask;
    copy->edit_mask = source->edit_mask;
    copy->show_mask = source->show_mask;
  }
  return copy->id;
}

const BuiltinRegistrar layer_copy_procedure{
    {"morv-layer-copy",
     "Copies a layer.",
     "Makes a new layer of the same image with the layer's pixels, size, offsets, opacity, mode, "
     "visibility, alpha lock and mask, named after it with \" copy\". The copy is in no stack: "
     "add it with morv-image-add-layer. With add-alpha a layer without alpha gets an opaque "
     "alpha channel.",
     {{PARAM_LAYER, "layer", "The layer to copy"},
      {PARAM_INT32, "add-alpha", "Whether to add an alpha channel to the copy (0 or 1)"}},
     {{PARAM_LAYER, "layer-copy", "The new layer"}},
     [](ProcCall &call) {
       gint32 copy = copy_layer(call.id(0), call.int32(1) != 0);
       if (copy < 0)
         return call.fail("morv-layer-copy: could not copy layer (ID " +
                          std::to_string(call.id(0)) + ")");
       call.set_int32(0, copy);
       return STATUS_SUCCESS;
     }}};

}  // namespace
}  // namespace hostsim

gint32 morv_layer_copy(gint32 layer_ID, gboolean add_alpha) try {
  if (hostsim::enter(__func__, layer_ID, add_alpha)) return -1;
  return hostsim::copy_layer(layer_ID, add_alpha != FALSE);
}
HOSTSIM_CATCH(-1)
