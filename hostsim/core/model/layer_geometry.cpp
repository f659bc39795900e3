// Layer size and position: resizing the canvas, scaling, moving; masks follow their layer.
#include <cmath>
#include <cstring>

#include "hostsim/context.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"
#include "hostsim/plugin_pixels.h"

namespace hostsim {
namespace {

// Plain scaling resamples as the interpolation the host uses by default.
constexpr int kDefaultInterpolation = kInterpolationCubic;

// Both ends of the range are accepted. resize_layer and scale_layer ask this before they write
// back copies or build new pixels, so a refused size leaves the layer as it was.
bool valid_size(int width, int height) {
  if (width >= 1 && height >= 1 && width <= kMaxImageSize && height <= kMaxImageSize) return true;
  return refuse("size " + std::to_string(width) + "x" + std::to_string(height) +
                " is outside 1 to " + std::to_string(kMaxImageSize));
}

// An offset computed in 64 bits, refused when a 32-bit offset cannot hold it.
bool fits_offset(std::int64_t offset) {
  // Callers do their sums in 64 bits and test them here before casting to int: 2147483647 + 1
  // arrives as 2147483648 and is refused instead of wrapping to a negative offset.
  if (offset >= G_MININT32 && offset <= G_MAXINT32) return true;
  return refuse("offset " + std::to_string(offset) + " is outside the 32-bit range");
}

// Paints `pixel` into the part of `pixels` outside `kept`.
void paint_outside(TileStore &pixels, const Rect &kept, const guint8 *pixel) {
  // `kept` must already be clipped to `pixels`, since its x and width are used directly as pixel
  // counts. One full row of the colour is built once and serves for every piece that is painted.
  const int width = pixels.width(), bpp = pixels.bpp();
  std::vector<guint8> row(std::size_t(width) * bpp);
  for (int x = 0; x < width; ++x) std::memcpy(&row[std::size_t(x) * bpp], pixel, std::size_t(bpp));
  for (int y = 0; y < pixels.height(); ++y) {
    if (kept.empty() || y < kept.y || y >= kept.y + kept.height) {
      pixels.write_row(0, y, width, row.data());
      continue;
    }
    // Paints left of `kept`, then right of it: for width 10 and `kept` at x 2 with width 5, that
    // is 2 pixels from 0 and 3 pixels from 7. A count is 0 where `kept` touches that edge.
    pixels.write_row(0, y, kept.x, row.data());
    const int right = kept.x + kept.width;
    pixels.write_row(right, y, width - right, row.data());
  }
}

// The layers that move with `layer`: itself, and when it is linked the other linked layers
// of its image's stack.
std::vector<Drawable *> moving_with(Drawable &layer) {
  std::vector<Drawable *> layers{&layer};
  Image *image = registry().image(layer.image_id);
  if (!layer.linked || !image) return layers;
  for (Drawable *other : stack_layers(*image, false))
    if (other != &layer && other->linked) layers.push_back(other);
  return layers;
}

// Moves in two passes, testing every layer before placing the first, so a linked group moves as a
// whole or not at all. With one layer at x 2147483640, a move by 10 is refused for all of them.
bool move_by(Drawable &layer, std::int64_t dx, std::int64_t dy) {
  std::vector<Drawable *> layers = moving_with(layer);
  for (const Drawable *item : layers)
    if (!fits_offset(item->offset_x + dx) || !fits_offset(item->offset_y + dy)) return false;
  for (Drawable *item : layers) {
    place_layer(*item, int(item->offset_x + dx), int(item->offset_y + dy));
    mark_changed(*item);
  }
  return true;
}

bool resize(gint32 layer_id, gint width, gint height, gint offset_x, gint offset_y) {
  Drawable *layer = find_layer(layer_id);
  return layer && resize_layer(*layer, width, height, offset_x, offset_y);
}

// Passing the layer's own offset as the place of the old pixels makes the subtraction in
// resize_layer come out at 0, 0. A layer at 30, 10 gets its pixels at 30, 10 of the new canvas and
// itself moves to 0, 0.
bool resize_to_image_size(gint32 layer_id) {
  Drawable *layer = find_layer(layer_id);
  if (!layer) return false;
  const Image *image = registry().image(layer->image_id);
  if (!image) return refuse("layer " + id_text(layer_id) + " belongs to no image");
  return resize_layer(*layer, image->width, image->height, layer->offset_x, layer->offset_y);
}

// Scaling keeps the layer's top left corner in place with a local origin; otherwise the layer's
// place relative to the image centre scales with it.
bool scale(gint32 layer_id, gint width, gint height, gboolean local_origin, gint interpolation) {
  Drawable *layer = find_layer(layer_id);
  if (!layer || !valid_size(width, height)) return false;
  if (interpolation < kInterpolationNone || interpolation > kInterpolationLanczos)
    return refuse("unknown interpolation " + std::to_string(interpolation) + " (0 to 3)");
  // These stay as they are with a local origin, and also when the layer's image is not found, as
  // there is then no centre to scale about.
  std::int64_t x = layer->offset_x, y = layer->offset_y;
  const Image *image = registry().image(layer->image_id);
  if (!local_origin && image) {
    const double center_x = image->width / 2.0, center_y = image->height / 2.0;
    // Scales the distance from the centre to the layer's corner by new size over old. In an image
    // 200 wide, a layer at x 40 scaled from width 50 to 100 goes to 100 + (40 - 100) * 100 / 50 =
    // -20. The double centre makes the whole product floating point, so it is rounded once, at the
    // end.
    x = std::llround(center_x + (layer->offset_x - center_x) * width / layer->width);
    y = std::llround(center_y + (layer->offset_y - center_y) * height / layer->height);
  }
  if (!fits_offset(x) || !fits_offset(y)) return false;
  return scale_layer(*layer, width, height, interpolation, int(x), int(y));
}

bool translate(gint32 layer_id, gint offset_x, gint offset_y) {
  Drawable *layer = find_layer(layer_id);
  return layer && move_by(*layer, offset_x, offset_y);
}

// Turns the target position into a move, so linked layers keep their distances: setting a layer
// from x 10 to 25 also takes a linked layer from 100 to 115.
bool set_offsets(gint32 layer_id, gint offset_x, gint offset_y) {
  Drawable *layer = find_layer(layer_id);
  // Widened before subtracting, as the difference of two 32-bit offsets may not fit in 32 bits.
  return layer && move_by(*layer, std::int64_t(offset_x) - layer->offset_x,
                          std::int64_t(offset_y) - layer->offset_y);
}

ParamSpec width_param() { return int32_param("new-width", "The new width in pixels"); }
ParamSpec height_param() { return int32_param("new-height", "The new height in pixels"); }

// The handler reads its arguments by position, so the indexes 0 to 4 must follow the order of the
// parameter list.
const BuiltinRegistrar resize_procedure{
    {"morv-layer-resize",
     "Changes the canvas size of a layer.",
     "Gives the layer a new size and places its pixels at offset-x, offset-y of it; the layer "
     "moves so that they stay where they were in the image. The new area is transparent, or "
     "the background colour for a layer without alpha. The mask follows.",
     {layer_param(), width_param(), height_param(),
      int32_param("offset-x", "Where the old pixels go, from the new left edge"),
      int32_param("offset-y", "Where the old pixels go, from the new top edge")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] {
         return resize(call.id(0), call.int32(1), call.int32(2), call.int32(3), call.int32(4));
       });
     }}};

const BuiltinRegistrar resize_to_image_size_procedure{item_procedure(
    "morv-layer-resize-to-image-size", "Resizes a layer to its image's size.",
    "Gives the layer the image's size at offset 0, 0, keeping its pixels where they are in "
    "the image.",
    layer_param(), resize_to_image_size)};

const char kScaleHelp[] =
    "Resamples the layer and its mask to the new size. With local-origin the layer's top left "
    "corner stays where it is; otherwise its place relative to the image centre scales too.";

const BuiltinRegistrar scale_procedure{
    {"morv-layer-scale",
     "Scales a layer.",
     kScaleHelp,
     {layer_param(), width_param(), height_param(),
      int32_param("local-origin", "1 to scale about the layer's corner, 0 about the image centre")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] {
         return scale(call.id(0), call.int32(1), call.int32(2), call.int32(3),
                      kDefaultInterpolation);
       });
     }}};

const BuiltinRegistrar scale_full_procedure{
    {"morv-layer-scale-full",
     "Scales a layer with an interpolation.",
     kScaleHelp,
     {layer_param(), width_param(), height_param(),
      int32_param("local-origin", "1 to scale about the layer's corner, 0 about the image centre"),
      int32_param("interpolation", "0 none, 1 linear, 2 cubic, 3 lanczos")},
     {},
     [](ProcCall &call) {
       // Argument 4 is tested in scale, which refuses values outside 0 to 3.
       return run_operation(call, [&] {
         return scale(call.id(0), call.int32(1), call.int32(2), call.int32(3), call.int32(4));
       });
     }}};

const BuiltinRegistrar translate_procedure{
    {"morv-layer-translate",
     "Moves a layer by an offset.",
     "Adds the offsets to the layer's position; the other linked layers of the image move "
     "with a linked layer.",
     {layer_param(), int32_param("offset-x", "Horizontal move"),
      int32_param("offset-y", "Vertical move")},
     {},
     [](ProcCall &call) {
       return run_operation(call,
                            [&] { return translate(call.id(0), call.int32(1), call.int32(2)); });
     }}};

const BuiltinRegistrar set_offsets_procedure{
    {"morv-layer-set-offsets",
     "Puts a layer at a position.",
     "Puts the layer's top left corner at the offsets in image coordinates; the other linked "
     "layers of the image move by as much as a linked layer.",
     {layer_param(), int32_param("offset-x", "The new left edge"),
      int32_param("offset-y", "The new top edge")},
     {},
     [](ProcCall &call) {
       return run_operation(call,
                            [&] { return set_offsets(call.id(0), call.int32(1), call.int32(2)); });
     }}};

}  // namespace

// Null covers three cases: no mask ID, an ID the registry does not find, and a drawable that is
// not a layer mask. Callers need just one test.
Drawable *mask_of(const Drawable &layer) {
  Drawable *mask = layer.mask_id >= 0 ? registry().drawable(layer.mask_id) : nullptr;
  return mask && mask->kind == DrawableKind::layer_mask ? mask : nullptr;
}

// Gives layer and mask the same offsets. It neither tests a range nor marks the layer changed;
// both are left to the callers.
void place_layer(Drawable &layer, int offset_x, int offset_y) {
  layer.offset_x = offset_x;
  layer.offset_y = offset_y;
  if (Drawable *mask = mask_of(layer)) {
    mask->offset_x = offset_x;
    mask->offset_y = offset_y;
  }
}

namespace {

// The plug-in's tile copies of the layer and its mask reach them before their geometry changes.
// Returns the mask, or null.
Drawable *write_back_layer_copies(Drawable &layer) {
  write_back_tile_copies(layer);
  Drawable *mask = mask_of(layer);
  if (mask) write_back_tile_copies(*mask);
  return mask;
}

}  // namespace

// Tests first, then builds the new pixels of layer and mask, and replaces the old ones only when
// both are there. Running out of memory thus leaves the size and position of both unchanged.
bool resize_layer(Drawable &layer, int width, int height, int offset_x, int offset_y) {
  if (!valid_size(width, height)) return false;
  // The layer moves back by as much as its pixels move forward: at offset 50 with offset_x 10 it
  // goes to 40, and its old left column, now at local x 10, is still at 50 in the image.
  const std::int64_t x = std::int64_t(layer.offset_x) - offset_x;
  const std::int64_t y = std::int64_t(layer.offset_y) - offset_y;
  if (!fits_offset(x) || !fits_offset(y)) return false;
  // Has to come before moved_pixels, which reads the pixels that the copies are written back to.
  Drawable *mask = write_back_layer_copies(layer);
  std::optional<TileStore> pixels = moved_pixels(layer.pixels, width, height, offset_x, offset_y);
  std::optional<TileStore> mask_pixels;
  if (mask) mask_pixels = moved_pixels(mask->pixels, width, height, offset_x, offset_y);
  if (!pixels || (mask && !mask_pixels))
    return refuse_memory("not enough memory to resize the layer");
  // Without alpha the new area cannot be transparent, so it is painted. The mask is not painted
  // here.
  if (!layer.has_alpha()) {
    guint8 background[4] = {0, 0, 0, 0};
    color_to_pixel(context().background, layer.type, colormap_of(layer), background);
    // layer.width and layer.height still hold the old size at this point. The clip cuts the old
    // area to the new canvas: old width 100 placed at -20 on a canvas 60 wide gives x 0, width 60.
    Rect kept = pixels->clip(Rect{offset_x, offset_y, layer.width, layer.height});
    paint_outside(*pixels, kept, background);
  }
  replace_pixels(layer, std::move(*pixels));
  if (mask) replace_pixels(*mask, std::move(*mask_pixels));
  place_layer(layer, int(x), int(y));
  mark_changed(layer);
  return true;
}

// Works in the same order as resize_layer. The offsets are taken as given, so a caller that
// computes them has to test their range itself, as scale does with fits_offset.
bool scale_layer(Drawable &layer, int width, int height, int interpolation, int offset_x,
                 int offset_y) {
  if (!valid_size(width, height)) return false;
  Drawable *mask = write_back_layer_copies(layer);
  std::optional<TileStore> pixels = scaled_pixels(layer, width, height, interpolation);
  std::optional<TileStore> mask_pixels;
  if (mask) mask_pixels = scaled_pixels(*mask, width, height, interpolation);
  if (!pixels || (mask && !mask_pixels))
    return refuse_memory("not enough memory to scale the layer");
  replace_pixels(layer, std::move(*pixels));
  if (mask) replace_pixels(*mask, std::move(*mask_pixels));
  place_layer(layer, offset_x, offset_y);
  mark_changed(layer);
  return true;
}

}  // namespace hostsim

using hostsim::enter;

gboolean morv_layer_resize(gint32 layer_ID, gint new_width, gint new_height, gint offset_x,
                           gint offset_y) try {
  // enter receives the function's name and arguments; when it returns true the operation is
  // skipped and FALSE is returned. The functions below begin the same way.
  if (enter(__func__, layer_ID, new_width, new_height, offset_x, offset_y)) return FALSE;
  return hostsim::resize(layer_ID, new_width, new_height, offset_x, offset_y);
}
// The macro supplies the handler that the function try block needs; its argument is the value this
// function also returns on a refusal.
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_resize_to_image_size(gint32 layer_ID) try {
  if (enter(__func__, layer_ID)) return FALSE;
  return hostsim::resize_to_image_size(layer_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_scale(gint32 layer_ID, gint new_width, gint new_height,
                          gboolean local_origin) try {
  if (enter(__func__, layer_ID, new_width, new_height, local_origin)) return FALSE;
  // The same constant as in morv-layer-scale, so both ways of plain scaling resample alike.
  return hostsim::scale(layer_ID, new_width, new_height, local_origin,
                        hostsim::kDefaultInterpolation);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_scale_full(gint32 layer_ID, gint new_width, gint new_height,
                               gboolean local_origin, gint interpolation) try {
  if (enter(__func__, layer_ID, new_width, new_height, local_origin, interpolation)) return FALSE;
  return hostsim::scale(layer_ID, new_width, new_height, local_origin, interpolation);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_translate(gint32 layer_ID, gint offset_x, gint offset_y) try {
  if (enter(__func__, layer_ID, offset_x, offset_y)) return FALSE;
  return hostsim::translate(layer_ID, offset_x, offset_y);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_layer_set_offsets(gint32 layer_ID, gint offset_x, gint offset_y) try {
  if (enter(__func__, layer_ID, offset_x, offset_y)) return FALSE;
  return hostsim::set_offsets(layer_ID, offset_x, offset_y);
}
HOSTSIM_CATCH(FALSE)
