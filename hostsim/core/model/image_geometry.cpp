// Image geometry: canvas resize, resize to the layers, scale and crop. Each operation works out
// every new pixel store first and changes the image only when all of them could be made.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "hostsim/core/model/image_common.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"
#include "hostsim/plugin_pixels.h"

namespace hostsim {
namespace {

// The host's interpolation when none is given.
constexpr int kDefaultInterpolation = kInterpolationCubic;

// Both sides have to lie in 1 to kMaxImageSize, ends included. resize and scale call this before
// they touch a pixel, so a bad size costs no work and changes nothing.
bool valid_image_size(int width, int height) {
  if (width >= 1 && height >= 1 && width <= kMaxImageSize && height <= kMaxImageSize) return true;
  return refuse("size " + std::to_string(width) + "x" + std::to_string(height) +
                " is outside 1 to " + std::to_string(kMaxImageSize));
}

// New pixels for drawables, applied together once all of them exist.
class PixelPlan {
 public:
  // Takes the pixels as an optional, so that the makers' failure turns into a refusal in this one
  // place. The drawable itself is left alone until apply(); a caller that gets false just returns,
  // and the stores gathered so far go with the plan.
  bool add(Drawable *drawable, std::optional<TileStore> pixels) {
    if (!pixels) return refuse_memory("not enough memory for the new pixels");
    changes_.emplace_back(drawable, std::move(*pixels));
    return true;
  }
  // Moves each store out of the plan, so a plan is good for one apply(). Callers run it after
  // their last check that can refuse.
  void apply() {
    for (auto &change : changes_) replace_pixels(*change.first, std::move(change.second));
  }

 private:
  // The pointers are borrowed: no drawable in the list may be deleted before apply() has run. crop
  // therefore discards its layers afterwards.
  std::vector<std::pair<Drawable *, TileStore>> changes_;
};

// The image's channels and its selection: the drawables that always have the image's size.
std::vector<Drawable *> image_sized_drawables(Image &image) {
  // Layers are left out because their size is their own; IDs that no longer name a drawable are
  // skipped.
  std::vector<Drawable *> drawables;
  for (gint32 id : image.channels)
    if (Drawable *channel = registry().drawable(id)) drawables.push_back(channel);
  if (Drawable *selection = registry().drawable(image.selection)) drawables.push_back(selection);
  return drawables;
}

// The plug-in's tile copies of every drawable of the image (layers, their masks, channels and
// the selection) reach them before the new pixels are made from the old.
void write_back_image_copies(Image &image) {
  // Has to run before the first moved_pixels or scaled_pixels call of an operation. Those read the
  // drawable's own store, so edits still sitting in a tile copy would be missing from the new
  // pixels.
  for (Drawable *layer : stack_layers(image, false)) {
    write_back_tile_copies(*layer);
    if (Drawable *mask = mask_of(*layer)) write_back_tile_copies(*mask);
  }
  for (Drawable *drawable : image_sized_drawables(image)) write_back_tile_copies(*drawable);
}

// Shifts the guides and drops those that end outside. image.width and image.height must already
// hold the new size, because guide_fits is asked with them. Cropping to a width of 50 at x 20
// passes dx -20: a vertical guide at 60 goes to 40 and stays, one at 90 goes to 70 and is dropped.
void move_guides(Image &image, int dx, int dy) {
  std::vector<Guide> kept;
  for (Guide guide : image.guides) {
    // Orientation 0 is a horizontal guide, whose position is a row, so it follows dy; a vertical
    // one follows dx. The sum is made in 64 bits because a large offset could overflow an int.
    std::int64_t position = std::int64_t(guide.position) + (guide.orientation == 0 ? dy : dx);
    // Tested before the cast below, which would otherwise cut a large sum down to some unrelated
    // int.
    if (position < 0 || position > kMaxImageSize) continue;
    guide.position = int(position);
    if (guide_fits(guide, image.width, image.height)) kept.push_back(guide);
  }
  // The survivors keep their order and IDs, so walking them with find_next_guide still follows the
  // order they were added in.
  image.guides = std::move(kept);
}

// Changes the canvas and leaves the layers' pixels as they are; only the channels and the
// selection get new stores. Going from 100x100 to 200x150 with offset 50, 25 puts a layer at 10,
// 10 to 60, 35 and a vertical guide at 100 to 150. Each refusal comes before plan.apply(), so a
// false result leaves size, offsets and guides as they were.
bool resize(gint32 image_id, gint width, gint height, gint offset_x, gint offset_y) {
  Image *image = find_image(image_id);
  if (!image || !valid_image_size(width, height)) return false;
  std::vector<Drawable *> layers = stack_layers(*image, false);
  for (const Drawable *layer : layers) {
    // Checks all layers in 64 bits first, so that the int additions in the place_layer loop below
    // cannot overflow once the pixels are replaced.
    std::int64_t x = std::int64_t(layer->offset_x) + offset_x;
    std::int64_t y = std::int64_t(layer->offset_y) + offset_y;
    if (x < G_MININT32 || x > G_MAXINT32 || y < G_MININT32 || y > G_MAXINT32)
      return refuse("the offset moves layer " + id_text(layer->id) + " out of range");
  }
  write_back_image_copies(*image);
  PixelPlan plan;
  for (Drawable *drawable : image_sized_drawables(*image))
    if (!plan.add(drawable, moved_pixels(drawable->pixels, width, height, offset_x, offset_y)))
      return false;
  plan.apply();
  for (Drawable *layer : layers)
    place_layer(*layer, layer->offset_x + offset_x, layer->offset_y + offset_y);
  // The new size must be set before move_guides, which measures the guides against it.
  image->width = width;
  image->height = height;
  move_guides(*image, offset_x, offset_y);
  mark_dirty(*image);
  return true;
}

// Unites the extents of all layers and hands the result to resize, with the offset that brings its
// corner to 0, 0. Layers of 50x20 at -10, 5 and 40x40 at 30, 0 span x from -10 to 70 and y from 0
// to 40: the canvas becomes 80x40 with offset 10, 0, and the layers end at 0, 5 and 40, 0. A span
// larger than kMaxImageSize is refused by resize.
bool resize_to_layers(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image) return false;
  Rect all;
  for (const Drawable *layer : stack_layers(*image, false)) all = unite(all, extent(*layer));
  // An empty union means one of two things: an image without layers, which is a success that
  // changes nothing, or layers whose union could not be expressed.
  if (all.empty()) return image->layers.empty() ? true : refuse("the layers span too far");
  // The offset that moves them to the origin must be an int too.
  if (all.x == G_MININT32 || all.y == G_MININT32) return refuse("the layers span too far");
  return resize(image_id, all.width, all.height, -all.x, -all.y);
}

// value * to / from, rounded; sizes and positions inside images stay in range.
std::int64_t scaled(int value, int to, int from) { return std::llround(double(value) * to / from); }

// Tells whether scaled() would give an int for this offset. The test stays in double because
// scale() narrows the result to int. Offset 1500000000 with an image going from 100 to 200 gives
// 3000000000, above G_MAXINT32, so it is refused.
bool scaled_offset_fits(int offset, int to, int from) {
  double value = std::round(double(offset) * to / from);
  return value >= G_MININT32 && value <= G_MAXINT32;
}

// Scales each axis by its own ratio of new to old image size. From 200x100 to 100x100, a layer of
// 51x30 at -20, 10 becomes 26x30 (25.5 rounds away from zero) at -10, 10. The ratios are read from
// image->width and image->height throughout, so these keep the old size until layers and guides
// are worked out.
bool scale(gint32 image_id, gint width, gint height, gint interpolation) {
  Image *image = find_image(image_id);
  if (!image || !valid_image_size(width, height)) return false;
  if (interpolation < kInterpolationNone || interpolation > kInterpolationLanczos)
    return refuse("interpolation " + std::to_string(interpolation) + " is not one of 0 to 3");
  struct LayerChange {
    Drawable *layer;
    int offset_x, offset_y;
  };
  // The new offsets wait here beside the planned pixels, since a later layer may still be refused
  // and the earlier ones must not have moved by then.
  std::vector<LayerChange> moves;
  write_back_image_copies(*image);
  PixelPlan plan;
  for (Drawable *layer : stack_layers(*image, false)) {
    // A thin layer must not vanish: 3 pixels in an image going from 1000 to 100 give 0.3, which
    // rounds to 0 and is raised to 1.
    std::int64_t new_width = std::max<std::int64_t>(1, scaled(layer->width, width, image->width));
    std::int64_t new_height =
        std::max<std::int64_t>(1, scaled(layer->height, height, image->height));
    // A valid image size does not bound its layers, as a layer may be larger than its image. One
    // three times as wide as the image would pass the limit when the image is scaled to the limit
    // itself.
    if (new_width > kMaxImageSize || new_height > kMaxImageSize)
      return refuse("layer " + id_text(layer->id) + " would be larger than " +
                    std::to_string(kMaxImageSize) + " pixels across");
    if (!scaled_offset_fits(layer->offset_x, width, image->width) ||
        !scaled_offset_fits(layer->offset_y, height, image->height))
      return refuse("the offset of layer " + id_text(layer->id) + " would leave the int range");
    if (!plan.add(layer, scaled_pixels(*layer, int(new_width), int(new_height), interpolation)))
      return false;
    // The mask is given the layer's new size instead of one worked out from its own, so the two
    // stay equal in size.
    if (Drawable *mask = mask_of(*layer))
      if (!plan.add(mask, scaled_pixels(*mask, int(new_width), int(new_height), interpolation)))
        return false;
    moves.push_back({layer, int(scaled(layer->offset_x, width, image->width)),
                     int(scaled(layer->offset_y, height, image->height))});
  }
  for (Drawable *drawable : image_sized_drawables(*image))
    if (!plan.add(drawable, scaled_pixels(*drawable, width, height, interpolation))) return false;
  plan.apply();
  for (const LayerChange &move : moves) place_layer(*move.layer, move.offset_x, move.offset_y);
  // Needs the old image size as divisor, so it comes before the two assignments below. No guide
  // has to be dropped: positions from 0 to the old size land in 0 to the new size, and one on the
  // far edge stays on it.
  for (Guide &guide : image->guides)
    guide.position = int(guide.orientation == 0 ? scaled(guide.position, height, image->height)
                                                : scaled(guide.position, width, image->width));
  image->width = width;
  image->height = height;
  mark_dirty(*image);
  return true;
}

// Keeps the part of everything inside the rectangle and makes the rectangle's corner the new
// origin. Cropping to 50x40 at 20, 10 cuts a 60x60 layer at 0, 0 to the 40x40 part at 20, 10,
// which is then placed at 0, 0. Unlike resize, this never grows the image.
bool crop(gint32 image_id, gint width, gint height, gint offset_x, gint offset_y) {
  Image *image = find_image(image_id);
  if (!image) return false;
  if (width < 1 || height < 1 || width > image->width || height > image->height)
    return refuse("crop size " + std::to_string(width) + "x" + std::to_string(height) +
                  " is not within the image's " + std::to_string(image->width) + "x" +
                  std::to_string(image->height));
  // Comparing with the room left, instead of adding offset and size, cannot overflow: the check
  // above has made both differences zero or more.
  if (offset_x < 0 || offset_y < 0 || offset_x > image->width - width ||
      offset_y > image->height - height)
    return refuse("crop offset " + std::to_string(offset_x) + ", " + std::to_string(offset_y) +
                  " puts the rectangle outside the image");
  const Rect kept{offset_x, offset_y, width, height};
  // Layers without a pixel in the rectangle are only noted while the plan is built; deleting one
  // here could not be undone if a later store failed.
  std::vector<gint32> outside;
  struct LayerChange {
    Drawable *layer;
    Rect part;
  };
  std::vector<LayerChange> moves;
  write_back_image_copies(*image);
  PixelPlan plan;
  for (Drawable *layer : stack_layers(*image, false)) {
    Rect part = intersect(extent(*layer), kept);
    if (part.empty()) {
      outside.push_back(layer->id);
      continue;
    }
    // Where the old layer's corner lies as seen from the kept part. The part is inside the layer,
    // so both are zero or negative and the pixels shift up and left.
    int dx = layer->offset_x - part.x, dy = layer->offset_y - part.y;
    if (!plan.add(layer, moved_pixels(layer->pixels, part.width, part.height, dx, dy)))
      return false;
    if (Drawable *mask = mask_of(*layer))
      if (!plan.add(mask, moved_pixels(mask->pixels, part.width, part.height, dx, dy)))
        return false;
    moves.push_back({layer, part});
  }
  for (Drawable *drawable : image_sized_drawables(*image))
    if (!plan.add(drawable, moved_pixels(drawable->pixels, width, height, -offset_x, -offset_y)))
      return false;
  plan.apply();
  // part is in the old image's coordinates; taking off the crop offset gives those of the new
  // image, zero or more.
  for (const LayerChange &move : moves)
    place_layer(*move.layer, move.part.x - offset_x, move.part.y - offset_y);
  // Runs after apply(), when nothing can be refused any more. A crop may leave the image with no
  // layers at all.
  for (gint32 id : outside) discard_layer(*image, id);
  image->width = width;
  image->height = height;
  move_guides(*image, -offset_x, -offset_y);
  mark_dirty(*image);
  return true;
}

const BuiltinRegistrar resize_procedure{
    {"morv-image-resize",
     "Changes the image's canvas size.",
     "Gives the image a new size and moves its layers by the offset; the layers keep their "
     "size, channels and the selection are cut or extended (with zeros) to the new size, guides "
     "move with the offset and those that end outside go.",
     {image_param(), int32_param("new-width", "The new width"),
      int32_param("new-height", "The new height"),
      int32_param("offset-x", "Where the old canvas's left edge goes"),
      int32_param("offset-y", "Where the old canvas's top edge goes")},
     {},
     [](ProcCall &call) {
       // The numbers are positions in the parameter list above, with the image at 0. Reordering
       // that list means changing them too.
       return run_operation(call, [&] {
         return resize(call.id(0), call.int32(1), call.int32(2), call.int32(3), call.int32(4));
       });
     }}};

const BuiltinRegistrar resize_to_layers_procedure{image_procedure(
    "morv-image-resize-to-layers", "Fits the canvas to the layers.",
    "Resizes the canvas to the rectangle holding every layer of the stack; an image without "
    "layers stays as it is.",
    resize_to_layers)};

const BuiltinRegistrar scale_procedure{
    {"morv-image-scale",
     "Scales the image.",
     "Scales the image and everything in it to the new size with the default interpolation "
     "(cubic): layers and their masks keep their share of the image, offsets and guides scale "
     "with it.",
     {image_param(), int32_param("new-width", "The new width"),
      int32_param("new-height", "The new height")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] {
         // Uses the same constant as morv_image_scale, so the procedure and the C function give
         // the same result.
         return scale(call.id(0), call.int32(1), call.int32(2), kDefaultInterpolation);
       });
     }}};

const BuiltinRegistrar scale_full_procedure{
    {"morv-image-scale-full",
     "Scales the image with an interpolation.",
     "As morv-image-scale with the interpolation given: 0 none, 1 linear, 2 cubic, 3 lanczos.",
     {image_param(), int32_param("new-width", "The new width"),
      int32_param("new-height", "The new height"),
      int32_param("interpolation", "The interpolation (0 to 3)")},
     {},
     [](ProcCall &call) {
       // The interpolation goes on unchecked because scale() tests its range and refuses there.
       return run_operation(
           call, [&] { return scale(call.id(0), call.int32(1), call.int32(2), call.int32(3)); });
     }}};

const BuiltinRegistrar crop_procedure{
    {"morv-image-crop",
     "Crops the image.",
     "Cuts the image to a rectangle inside it: layers are cut to their part inside it (layers "
     "wholly outside are deleted), channels and the selection to the rectangle, guides outside "
     "it go.",
     {image_param(), int32_param("new-width", "The width of the rectangle"),
      int32_param("new-height", "The height of the rectangle"),
      int32_param("offset-x", "The rectangle's left edge"),
      int32_param("offset-y", "The rectangle's top edge")},
     {},
     [](ProcCall &call) {
       return run_operation(call, [&] {
         return crop(call.id(0), call.int32(1), call.int32(2), call.int32(3), call.int32(4));
       });
     }}};

}  // namespace
}  // namespace hostsim

// The C functions share the operations with the procedures above. When enter returns true the
// operation is not run and the failure value is returned.
gboolean morv_image_resize(gint32 image_ID, gint new_width, gint new_height, gint offset_x,
                           gint offset_y) try {
  if (hostsim::enter(__func__, image_ID, new_width, new_height, offset_x, offset_y)) return FALSE;
  return hostsim::resize(image_ID, new_width, new_height, offset_x, offset_y);
}
// Supplies the handler of the function's try block; its argument is the failure value, so it has
// to match the one in the early return.
HOSTSIM_CATCH(FALSE)

gboolean morv_image_resize_to_layers(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return FALSE;
  return hostsim::resize_to_layers(image_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_scale(gint32 image_ID, gint new_width, gint new_height) try {
  if (hostsim::enter(__func__, image_ID, new_width, new_height)) return FALSE;
  return hostsim::scale(image_ID, new_width, new_height, hostsim::kDefaultInterpolation);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_scale_full(gint32 image_ID, gint new_width, gint new_height,
                               gint interpolation) try {
  if (hostsim::enter(__func__, image_ID, new_width, new_height, interpolation)) return FALSE;
  return hostsim::scale(image_ID, new_width, new_height, interpolation);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_crop(gint32 image_ID, gint new_width, gint new_height, gint offset_x,
                         gint offset_y) try {
  if (hostsim::enter(__func__, image_ID, new_width, new_height, offset_x, offset_y)) return FALSE;
  return hostsim::crop(image_ID, new_width, new_height, offset_x, offset_y);
}
HOSTSIM_CATCH(FALSE)
