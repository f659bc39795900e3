// Floating selections: a layer that floats above a drawable of its image until it is anchored
// into it, removed or made a layer of its own. Procedures only; the image reports its floating
// selection and what it is attached to.
#include <cstring>
#include <new>

#include "hostsim/composite.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/layers.h"

namespace hostsim {
namespace {

// Turns a layer id into the image it floats in, the first step of anchor, remove and to_layer. The
// layer must be the image's current floating selection: an ordinary layer of the stack is refused,
// and the caller gets null and must stop.
Image *floating_image(gint32 layer_id) {
  const Drawable *layer = find_layer(layer_id);
  if (!layer) return nullptr;
  Image *image = registry().image(layer->image_id);
  if (!image || image->floating_selection != layer_id) {
    refuse("layer " + id_text(layer_id) + " is not a floating selection");
    return nullptr;
  }
  return image;
}

// Every check comes before float_layer, which changes the image, so a refused call leaves the
// stack and the active items as they were.
bool attach(gint32 layer_id, gint32 drawable_id) {
  Drawable *layer = find_layer(layer_id);
  if (!layer) return false;
  Image *image = registry().image(layer->image_id);
  if (!image) return refuse("layer " + id_text(layer_id) + " belongs to no image");
  // Ids count from 0 here and -1 means none, the value to_layer writes back.
  if (image->floating_selection >= 0)
    return refuse("image " + id_text(image->id) + " already has a floating selection");
  // float_layer inserts the id into the stack without looking for it there, so a layer already in
  // the image would be listed twice.
  if (registry().is_attached(*layer))
    return refuse("layer " + id_text(layer_id) + " is already in the image");
  if (layer->mask_id >= 0) return refuse("a floating selection cannot have a mask");
  // A type is twice the base type, plus 1 with alpha, so halving drops the alpha: types 2 and 3
  // both give base type 1.
  if (layer->type / 2 != image->base_type)
    return refuse("a layer of type " + std::to_string(layer->type) +
                  " does not fit an image of base type " + std::to_string(image->base_type));
  const Drawable *target = registry().drawable(drawable_id);
  if (!target) return refuse("no drawable " + id_text(drawable_id));
  if (target->image_id != image->id)
    return refuse("drawable " + id_text(drawable_id) + " belongs to another image");
  if (target->kind == DrawableKind::selection)
    return refuse("a floating selection cannot float above the selection");
  // This also stops a layer from floating above itself: the layer was found above to be in no
  // stack, so as its own target it fails here.
  if (!registry().is_attached(*target))
    return refuse("drawable " + id_text(drawable_id) + " is not part of the image");
  float_layer(*image, *layer, drawable_id);
  return true;
}

// The drawable's own pixels in canvas form (colour bytes, then alpha), in image coordinates.
Canvas canvas_of(const Image &image, const Drawable &drawable) {
  const Rect area{drawable.offset_x, drawable.offset_y, drawable.width, drawable.height};
  // A channel or mask gets one colour byte whatever the image's base type; a layer's canvas takes
  // its layout from the image, which is why anchor compares the types first.
  Canvas canvas = drawable.is_channel_kind() ? Canvas(area, 1, false) : canvas_for(image, area);
  const int bpp = drawable.pixels.bpp(), channels = canvas.channels;
  const bool alpha = !drawable.is_channel_kind() && drawable.has_alpha();
  std::vector<guint8> row(std::size_t(drawable.width) * bpp);
  for (int y = 0; y < drawable.height; ++y) {
    drawable.pixels.read_row(0, y, drawable.width, row.data());
    for (int x = 0; x < drawable.width; ++x) {
      guint8 *out = canvas.pixel(area.x + x, area.y + y);
      const guint8 *in = &row[std::size_t(x) * bpp];
      // With 4 bytes a pixel and 3 colour channels, bytes 0 to 2 are copied here and byte 3
      // becomes the canvas's alpha below. A pixel without alpha counts as opaque, 255.
      std::memcpy(out, in, std::size_t(channels));
      out[channels] = alpha ? in[bpp - 1] : 255;
    }
  }
  return canvas;
}

// Composites the floating selection into what it is attached to, by its mode and opacity,
// and deletes it. A layer with locked alpha keeps its alpha.
bool anchor(gint32 layer_id) {
  Image *image = floating_image(layer_id);
  if (!image) return false;
  Drawable *floating = registry().drawable(layer_id);
  Drawable *target = registry().drawable(image->floating_attached_to);
  // canvas_of copies as many colour bytes as the image's canvas has, so a layer of another base
  // type would be misread. Channels and masks are exempt, having a canvas of their own.
  if (target && !target->is_channel_kind() && target->type / 2 != image->base_type)
    return refuse("drawable " + id_text(target->id) + " does not fit the image's base type");
  // When the drawable it was attached to is no longer found, nothing is composited and the
  // floating selection is still deleted.
  if (target) {
    try {
      Canvas canvas = canvas_of(*image, *target);
      composite_layer(canvas, *floating, false);
      // Made before canvas_to_pixels overwrites the pixels and restored after it: the old alpha
      // can only be kept from before the write.
      AlphaLock lock(*target);
      canvas_to_pixels(canvas, target->pixels, !target->is_channel_kind() && target->has_alpha());
      lock.restore();
    } catch (const std::bad_alloc &) {
      // Returning here skips discard_layer, so the floating selection is still there after running
      // out of memory.
      return refuse_memory("not enough memory to anchor the floating selection");
    }
  }
  discard_layer(*image, layer_id);
  mark_dirty(*image);
  return true;
}

// Ends as anchor does but composites nothing, so the target is never looked up.
bool remove(gint32 layer_id) {
  Image *image = floating_image(layer_id);
  if (!image) return false;
  discard_layer(*image, layer_id);
  mark_dirty(*image);
  return true;
}

// float_layer has already put the layer in the stack, so forgetting that it floats is enough: its
// place, its pixels and the active layer stay.
bool to_layer(gint32 layer_id) {
  Image *image = floating_image(layer_id);
  if (!image) return false;
  image->floating_selection = -1;
  image->floating_attached_to = -1;
  mark_dirty(*image);
  return true;
}

ParamSpec floating_param() { return layer_param("The floating selection"); }

const BuiltinRegistrar attach_procedure{
    {"morv-floating-sel-attach",
     "Floats a layer above a drawable.",
     "Makes a layer of the image that is in no stack the image's floating selection, at the top "
     "of the layer stack and active, attached to a layer, channel or layer mask of the image. "
     "An image has one floating selection at most.",
     {layer_param("The layer to float"), drawable_param("The drawable it floats above")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] { return attach(call.id(0), call.id(1)); });
     }}};

const BuiltinRegistrar anchor_procedure{item_procedure(
    "morv-floating-sel-anchor", "Anchors the floating selection.",
    "Composites the floating selection into the drawable it is attached to, with its mode and "
    "opacity, and deletes it.",
    floating_param(), anchor)};

const BuiltinRegistrar remove_procedure{
    item_procedure("morv-floating-sel-remove", "Removes the floating selection.",
                   "Deletes the floating selection without changing what it was attached to.",
                   floating_param(), remove)};

const BuiltinRegistrar to_layer_procedure{item_procedure(
    "morv-floating-sel-to-layer", "Makes the floating selection a layer.",
    "The floating selection stays where it is in the layer stack as an ordinary layer.",
    floating_param(), to_layer)};

}  // namespace

// Checks nothing: the caller must make sure that the layer is in no stack and that the image has
// no floating selection, as attach does. Index 0 is the top of the stack.
void float_layer(Image &image, Drawable &layer, gint32 drawable_id) {
  image.layers.insert(image.layers.begin(), layer.id);
  image.floating_selection = layer.id;
  image.floating_attached_to = drawable_id;
  image.active_layer = layer.id;
  image.active_channel = -1;
  mark_dirty(image);
}

}  // namespace hostsim
