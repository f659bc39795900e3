// Layer masks: making one from a layer, adding it, applying or discarding it, and the mask
// settings of a layer, with their procedures.
#include <algorithm>
#include <cmath>
#include <new>

#include "hostsim/composite.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"

namespace hostsim {
namespace {

// Makes masks, ties them to layers and takes them away again. A new mask starts out unattached;
// add_mask joins the two by storing the ID of each in the other, and remove_mask cuts that tie and
// deletes the mask. The three settings are flags on the layer and count only while its mask_id is
// not negative. Calls go in that order: create, add, then change settings or remove. The
// registered procedures and the morv_layer functions run the same operations.
const RGBColor kMaskColor = {0.0, 0.0, 0.0, 1.0};
constexpr double kMaskOpacity = 50.0;

// One mask value per pixel of a layer row (bpp bytes per pixel) for a mask type that reads
// the layer: its alpha, or the grayscale of its colour.
void row_values(const Drawable &layer, const guint8 *row, int width, int mask_type,
                const std::vector<guint8> &colormap, guint8 *out) {
  const int bpp = layer.pixels.bpp();
  const bool alpha = layer.has_alpha();
  for (int x = 0; x < width; ++x) {
    const guint8 *pixel = row + std::size_t(x) * bpp;
    // Alpha is the last byte of a pixel. A layer without it counts as opaque, which gives a mask
    // of 255 throughout.
    if (mask_type != kMaskGrayscaleCopy) {
      out[x] = alpha ? pixel[bpp - 1] : 255;
      continue;
    }
    guint8 rgb[3];
    // Types 0 and 1 begin with three colour bytes, which go on to the weighted sum. Types 2 and 3
    // begin with a gray byte that is used as it is; the continue there moves on to the next pixel,
    // past the sum.
    switch (layer.type) {
      case 0:
      case 1:
        std::copy(pixel, pixel + 3, rgb);
        break;
      case 2:
      case 3:
        out[x] = pixel[0];
        continue;
      default: {  // indexed: the colour of the map entry, black beyond the map
        // A map entry takes three bytes: with 10 colours (30 bytes) index 9 reads bytes 27 to 29,
        // while index 10 would need byte 32 and gives black.
        std::size_t entry = std::size_t(pixel[0]) * 3;
        for (int c = 0; c < 3; ++c) rgb[c] = entry + 2 < colormap.size() ? colormap[entry + c] : 0;
      }
    }
    // The weights add up to 1, so the result stays within 0 to 255; pure red gives 54.213, rounded
    // to 54.
    out[x] = guint8(std::lround(0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]));
  }
}

// The mask values of a layer (alpha, alpha transfer, grayscale copy); a transfer leaves the
// layer opaque.
void read_layer_into(Drawable &layer, Drawable &mask, int mask_type) {
  const int width = layer.width, bpp = layer.pixels.bpp();
  const std::vector<guint8> &colormap = colormap_of(layer);
  std::vector<guint8> row(std::size_t(width) * bpp), values(static_cast<std::size_t>(width));
  // A transfer from a layer without alpha has nothing to take: the mask becomes all 255, and the
  // layer is neither rewritten nor marked changed.
  const bool transfer = mask_type == kMaskAlphaTransfer && layer.has_alpha();
  for (int y = 0; y < layer.height; ++y) {
    layer.pixels.read_row(0, y, width, row.data());
    // The mask values must be taken from `row` before the loop below overwrites the alpha in that
    // same buffer with 255.
    row_values(layer, row.data(), width, mask_type, colormap, values.data());
    mask.pixels.write_row(0, y, width, values.data());
    if (!transfer) continue;
    for (int x = 0; x < width; ++x) row[std::size_t(x) * bpp + bpp - 1] = 255;
    layer.pixels.write_row(0, y, width, row.data());
  }
  if (transfer) mark_changed(layer);
}

// The image's selection under the layer; nothing selected outside the image.
void read_selection_into(const Drawable &layer, Drawable &mask) {
  const Image *image = registry().image(layer.image_id);
  const Drawable *selection = image ? registry().drawable(image->selection) : nullptr;
  // With no image or no selection the mask keeps the values it was created with, as it does when
  // the selection and the layer do not overlap.
  if (!selection) return;
  // The layer's rectangle is looked up in the selection by image coordinates. A 100x50 layer at
  // -20, 10 over a 200x200 selection gives 80x50 at 0, 10, which the write below puts at 20, 0 of
  // the mask by subtracting the layer's offsets.
  const Rect under =
      selection->pixels.clip(Rect{layer.offset_x, layer.offset_y, layer.width, layer.height});
  if (under.empty()) return;
  // This buffer can hold as many values as the layer has pixels; create_layer_mask catches the
  // bad_alloc when there is no room and deletes the mask.
  PixelVector<guint8> values(std::size_t(under.width) * under.height);
  selection->pixels.read_rect(under, values.data());
  mask.pixels.write_rect(
      Rect{under.x - layer.offset_x, under.y - layer.offset_y, under.width, under.height},
      values.data());
}

// Refuses when the layer has no mask. `layer_out` is set as soon as the layer is found, even if
// the result is null, so callers test the returned mask and not the layer.
Drawable *added_mask(gint32 layer_id, Drawable **layer_out = nullptr) {
  Drawable *layer = find_layer(layer_id);
  if (!layer) return nullptr;
  Drawable *mask = layer->mask_id >= 0 ? registry().drawable(layer->mask_id) : nullptr;
  if (!mask) refuse("layer " + id_text(layer_id) + " has no mask");
  if (layer_out) *layer_out = layer;
  return mask;
}

gint32 create_mask(gint32 layer_id, gint mask_type) {
  Drawable *layer = find_layer(layer_id);
  Drawable *mask = layer ? create_layer_mask(*layer, mask_type) : nullptr;
  return mask ? mask->id : -1;
}

// All tests come before the first assignment, so a refusal leaves layer and mask untouched.
bool add_mask(gint32 layer_id, gint32 mask_id) {
  Drawable *layer = find_layer(layer_id);
  if (!layer) return false;
  Drawable *mask = registry().drawable(mask_id);
  if (!mask) return refuse("no layer mask " + id_text(mask_id));
  if (mask->kind != DrawableKind::layer_mask)
    return refuse("drawable " + id_text(mask_id) +
                  " is not a layer mask (make one with morv-layer-create-mask)");
  // remove_mask deletes the mask, so one shared by two layers would leave the second with the ID
  // of a deleted drawable.
  if (registry().is_attached(*mask))
    return refuse("mask " + id_text(mask_id) + " already belongs to a layer");
  if (mask->image_id != layer->image_id)
    return refuse("mask " + id_text(mask_id) + " belongs to another image");
  if (layer->mask_id >= 0) return refuse("layer " + id_text(layer_id) + " already has a mask");
  const Image *image = registry().image(layer->image_id);
  if (image && image->floating_selection == layer_id)
    return refuse("a floating selection cannot have a mask");
  // The sizes must match exactly, since a mask value belongs to the layer pixel at the same local
  // position.
  if (mask->width != layer->width || mask->height != layer->height)
    return refuse("mask " + id_text(mask_id) + " is " + std::to_string(mask->width) + "x" +
                  std::to_string(mask->height) + ", the layer " + std::to_string(layer->width) +
                  "x" + std::to_string(layer->height));
  layer->mask_id = mask_id;
  mask->layer_id = layer_id;
  // The layer may have moved since the mask was made: place_layer finds a mask through mask_id, so
  // one that is not yet added stays behind.
  mask->offset_x = layer->offset_x;
  mask->offset_y = layer->offset_y;
  layer->apply_mask = true;
  layer->edit_mask = true;
  layer->show_mask = false;
  mark_changed(*layer);
  return true;
}

// Applying multiplies the layer's alpha by the mask (a layer without alpha gets alpha first);
// either way the mask is deleted.
bool remove_mask(gint32 layer_id, gint mode) {
  Drawable *layer = nullptr;
  Drawable *mask = added_mask(layer_id, &layer);
  if (!mask) return false;
  // Tested before anything changes, so an unknown mode leaves the mask in place.
  if (mode != kMaskApply && mode != kMaskDiscard)
    return refuse("unknown mask mode " + std::to_string(mode) + " (0 apply, 1 discard)");
  if (mode == kMaskApply) {
    // If alpha cannot be added, the mask stays attached. The bytes per pixel must be read after
    // this call, since a layer that gains alpha has larger pixels.
    if (!add_alpha_channel(*layer)) return false;
    const Rect both = layer->pixels.clip(Rect{0, 0, mask->width, mask->height});
    const int bpp = layer->pixels.bpp();
    std::vector<guint8> row(std::size_t(both.width) * bpp),
        values(static_cast<std::size_t>(both.width));
    for (int y = 0; y < both.height; ++y) {
      layer->pixels.read_row(0, y, both.width, row.data());
      mask->pixels.read_row(0, y, both.width, values.data());
      for (int x = 0; x < both.width; ++x) {
        guint8 &alpha = row[std::size_t(x) * bpp + bpp - 1];
        alpha = guint8(multiply_bytes(alpha, values[std::size_t(x)]));
      }
      layer->pixels.write_row(0, y, both.width, row.data());
    }
  }
  // Both IDs are cleared before the mask is deleted, so neither side still refers to the other by
  // then. `mask` must not be used after the deletion.
  layer->mask_id = -1;
  mask->layer_id = -1;
  layer->apply_mask = true;
  layer->edit_mask = false;
  layer->show_mask = false;
  registry().delete_drawable(mask->id);
  mark_changed(*layer);
  return true;
}

// No value means that the layer was not found, and the procedure is refused; -1 is a normal answer
// for a layer without a mask. morv_layer_get_mask returns -1 for both.
std::optional<gint> get_mask(gint32 layer_id) {
  const Drawable *layer = find_layer(layer_id);
  if (!layer) return std::nullopt;
  return layer->mask_id;
}

// The three mask settings of a layer: read as false without a mask, set only with one.
template <bool Drawable::*flag>
std::optional<gint> mask_flag(gint32 layer_id) {
  const Drawable *layer = find_layer(layer_id);
  if (!layer) return std::nullopt;
  // apply_mask stays true after remove_mask, so the flag alone would report a mask that is gone;
  // the ID test makes it read as 0.
  return layer->mask_id >= 0 && layer->*flag;
}

// One body serves the three flags, chosen by the member pointer. Any value but 0 sets the flag;
// without a mask the flag is left alone.
template <bool Drawable::*flag>
bool set_mask_flag(gint32 layer_id, gint value) {
  Drawable *layer = nullptr;
  if (!added_mask(layer_id, &layer)) return false;
  layer->*flag = value != 0;
  return true;
}

ParamSpec mask_param(const char *description, bool none_ok = false) {
  return {PARAM_CHANNEL, "mask", description, none_ok};
}

const BuiltinRegistrar create_mask_procedure{
    {"morv-layer-create-mask",
     "Makes a mask for a layer.",
     "Makes a layer mask of the layer's size from a mask type: 0 white (all shown), 1 black "
     "(all hidden), 2 the layer's alpha, 3 the layer's alpha, leaving the layer opaque, 4 the "
     "image's selection under the layer, 5 the grayscale of the layer's colour. Add it with "
     "morv-layer-add-mask.",
     {layer_param(), int32_param("mask-type", "The mask type (0 to 5)")},
     {mask_param("The new mask")},
     [](ProcCall &call) {
       return run_id_operation(call, [&] { return create_mask(call.id(0), call.int32(1)); });
     }}};

const BuiltinRegistrar add_mask_procedure{
    {"morv-layer-add-mask",
     "Adds a mask to a layer.",
     "Gives a layer without a mask a layer mask of its size made for a layer of the same "
     "image. The mask is applied and edited from then on.",
     {layer_param(), mask_param("The layer mask")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] { return add_mask(call.id(0), call.id(1)); });
     }}};

// set_procedure hands the second argument to remove_mask as its mode, so no handler is written
// here.
const BuiltinRegistrar remove_mask_procedure{set_procedure<gint>(
    "morv-layer-remove-mask", "Removes a layer's mask.",
    "With mode 0 the mask is applied first: the layer's alpha is multiplied by it (a layer "
    "without alpha gets alpha); with mode 1 it is discarded. The mask is deleted.",
    layer_param(), int32_param("mode", "0 apply, 1 discard"), remove_mask)};

const BuiltinRegistrar get_mask_procedure{get_procedure<gint>(
    "morv-layer-get-mask", "Returns a layer's mask.", "The mask's ID, -1 when there is none.",
    layer_param(), mask_param("The layer's mask", true), get_mask)};

const BuiltinRegistrar get_apply_mask_procedure{get_procedure<gint>(
    "morv-layer-get-apply-mask", "Returns whether a layer's mask is applied.",
    "1 when the mask hides parts of the layer in the image, 0 when it is off or there is no "
    "mask.",
    layer_param(), int32_param("apply-mask", "Whether the mask is applied"),
    mask_flag<&Drawable::apply_mask>)};

const BuiltinRegistrar set_apply_mask_procedure{
    set_procedure<gint>("morv-layer-set-apply-mask", "Turns a layer's mask on or off.",
                        "Refused for a layer without a mask.", layer_param(),
                        int32_param("apply-mask", "1 to apply the mask, 0 to show the layer whole"),
                        set_mask_flag<&Drawable::apply_mask>)};

const BuiltinRegistrar get_edit_mask_procedure{get_procedure<gint>(
    "morv-layer-get-edit-mask", "Returns whether a layer's mask is being edited.",
    "1 when the mask rather than the layer is the active drawable, 0 otherwise or without a "
    "mask.",
    layer_param(), int32_param("edit-mask", "Whether the mask is edited"),
    mask_flag<&Drawable::edit_mask>)};

// add_mask turns this flag on and remove_mask turns it off, so the setting does not carry over to
// a later mask.
const BuiltinRegistrar set_edit_mask_procedure{
    set_procedure<gint>("morv-layer-set-edit-mask", "Edits a layer's mask or the layer.",
                        "Refused for a layer without a mask.", layer_param(),
                        int32_param("edit-mask", "1 to edit the mask, 0 the layer"),
                        set_mask_flag<&Drawable::edit_mask>)};

const BuiltinRegistrar get_show_mask_procedure{get_procedure<gint>(
    "morv-layer-get-show-mask", "Returns whether a layer's mask is shown.",
    "1 when displays show the mask in place of the layer, 0 otherwise or without a mask.",
    layer_param(), int32_param("show-mask", "Whether the mask is shown"),
    mask_flag<&Drawable::show_mask>)};

const BuiltinRegistrar set_show_mask_procedure{
    set_procedure<gint>("morv-layer-set-show-mask", "Shows a layer's mask in place of the layer.",
                        "A display setting; refused for a layer without a mask.", layer_param(),
                        int32_param("show-mask", "1 to show the mask, 0 the layer"),
                        set_mask_flag<&Drawable::show_mask>)};

}  // namespace

namespace {

// A layer mask of `layer` holding `values` (of the layer's size), not yet added; null with a
// refusal.
Drawable *new_mask(Drawable &layer, std::optional<TileStore> values) {
  Image *image = registry().image(layer.image_id);
  if (!image) {
    refuse("layer " + id_text(layer.id) + " belongs to no image");
    return nullptr;
  }
  const std::string name = layer.name + " mask";
  // Given values are moved into the channel; otherwise it is made at the layer's size, for the
  // caller to fill.
  Drawable *mask =
      values ? registry().create_channel(*image, name, std::move(*values), kMaskOpacity, kMaskColor)
             : registry().create_channel(*image, name, layer.width, layer.height, kMaskOpacity,
                                         kMaskColor);
  if (!mask) {
    refuse_memory("not enough memory for a mask");
    return nullptr;
  }
  // This kind is what add_mask and mask_of look for; without it the mask could not be added and
  // would not follow its layer.
  mask->kind = DrawableKind::layer_mask;
  mask->visible = false;
  mask->offset_x = layer.offset_x;
  mask->offset_y = layer.offset_y;
  return mask;
}

}  // namespace

// Takes over `values`, which must match the layer in width and height. The mask comes back
// unattached.
Drawable *create_layer_mask(Drawable &layer, TileStore values) {
  if (values.width() != layer.width || values.height() != layer.height) {
    refuse("the mask's values are not of the layer's size");
    return nullptr;
  }
  return new_mask(layer, std::move(values));
}

// The range test counts on the mask types being consecutive from kMaskWhite to kMaskGrayscaleCopy.
// Types without a case of their own go to read_layer_into, where an alpha transfer also changes
// the layer.
Drawable *create_layer_mask(Drawable &layer, int mask_type) {
  if (mask_type < kMaskWhite || mask_type > kMaskGrayscaleCopy) {
    refuse("unknown mask type " + std::to_string(mask_type) + " (0 to 5)");
    return nullptr;
  }
  Drawable *mask = new_mask(layer, std::nullopt);
  if (!mask) return nullptr;
  try {
    switch (mask_type) {
      case kMaskWhite: {
        const guint8 white = 255;
        mask->pixels.fill(&white);
        break;
      }
      // Nothing is written: the mask stays as new_mask created it.
      case kMaskBlack:
        break;
      case kMaskSelection:
        read_selection_into(layer, *mask);
        break;
      default:
        read_layer_into(layer, *mask, mask_type);
    }
  } catch (const std::bad_alloc &) {  // reading the selection's part: no mask is left behind
    registry().delete_drawable(mask->id);
    refuse_memory("not enough memory for a mask");
    return nullptr;
  }
  return mask;
}

}  // namespace hostsim

using hostsim::enter;

gint32 morv_layer_create_mask(gint32 layer_ID, gint mask_type) try {
  // When enter returns true nothing is made and the result is -1, the same as for a refusal.
  if (enter(__func__, layer_ID, mask_type)) return -1;
  return hostsim::create_mask(layer_ID, mask_type);
}
HOSTSIM_CATCH(-1)

gboolean morv_layer_add_mask(gint32 layer_ID, gint32 mask_ID) try {
  if (enter(__func__, layer_ID, mask_ID)) return FALSE;
  return hostsim::add_mask(layer_ID, mask_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_remove_mask(gint32 layer_ID, gint mode) try {
  if (enter(__func__, layer_ID, mode)) return FALSE;
  return hostsim::remove_mask(layer_ID, mode);
}
HOSTSIM_CATCH(FALSE)

gint32 morv_layer_get_mask(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return -1;
  return hostsim::get_mask(layer_ID).value_or(-1);
}
HOSTSIM_CATCH(-1)

gboolean morv_layer_get_apply_mask(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return FALSE;
  // FALSE stands both for a layer that was not found and for one without a mask; the procedure
  // tells them apart, as it is refused in the first case.
  return hostsim::mask_flag<&hostsim::Drawable::apply_mask>(layer_ID).value_or(FALSE);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_set_apply_mask(gint32 layer_ID, gboolean apply_mask) try {
  if (enter(__func__, layer_ID, apply_mask)) return FALSE;
  return hostsim::set_mask_flag<&hostsim::Drawable::apply_mask>(layer_ID, apply_mask);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_get_edit_mask(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return FALSE;
  return hostsim::mask_flag<&hostsim::Drawable::edit_mask>(layer_ID).value_or(FALSE);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_set_edit_mask(gint32 layer_ID, gboolean edit_mask) try {
  if (enter(__func__, layer_ID, edit_mask)) return FALSE;
  return hostsim::set_mask_flag<&hostsim::Drawable::edit_mask>(layer_ID, edit_mask);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_get_show_mask(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return FALSE;
  return hostsim::mask_flag<&hostsim::Drawable::show_mask>(layer_ID).value_or(FALSE);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_set_show_mask(gint32 layer_ID, gboolean show_mask) try {
  if (enter(__func__, layer_ID, show_mask)) return FALSE;
  return hostsim::set_mask_flag<&hostsim::Drawable::show_mask>(layer_ID, show_mask);
}
HOSTSIM_CATCH(FALSE)
