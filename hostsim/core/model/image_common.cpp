// Lookups, stack bookkeeping and procedure shapes shared by the image operations.
#include "hostsim/core/model/image_common.h"

#include <algorithm>

namespace hostsim {

std::string id_text(gint32 id) { return "(ID " + std::to_string(id) + ")"; }

// Makes the refusal itself, so a caller that gets null only has to return its own failure value;
// the same holds for find_drawable and the stacked lookups below.
Image *find_image(gint32 image_id) {
  Image *image = registry().image(image_id);
  if (!image) refuse("no image " + id_text(image_id));
  return image;
}

Drawable *find_drawable(gint32 id) {
  Drawable *drawable = registry().drawable(id);
  if (!drawable) refuse("no drawable " + id_text(id));
  return drawable;
}

int stack_position(const std::vector<gint32> &stack, gint32 id) {
  auto found = std::find(stack.begin(), stack.end(), id);
  return found == stack.end() ? -1 : int(found - stack.begin());
}

namespace {

// Why `id` is not a stacked item of `kind` in `image`.
void refuse_item(const Image &image, gint32 id, DrawableKind kind) {
  // The tests run from the broadest failure to the narrowest, and the null test must come first
  // because the later ones read the drawable. The last branch is reached by an item of the right
  // kind that names this image as its own but is missing from its stack.
  const char *wanted = kind == DrawableKind::layer ? "layer" : "channel";
  const Drawable *drawable = registry().drawable(id);
  if (!drawable) {
    refuse(std::string("no ") + wanted + " " + id_text(id));
  } else if (drawable->kind != kind) {
    refuse("drawable " + id_text(id) + " is not a " + wanted);
  } else if (drawable->image_id != image.id) {
    refuse(std::string(wanted) + " " + id_text(id) + " belongs to another image");
  } else {
    refuse(std::string(wanted) + " " + id_text(id) + " is not in image " + id_text(image.id));
  }
}

Drawable *find_stacked(Image &image, gint32 id, DrawableKind kind) {
  const auto &stack = kind == DrawableKind::layer ? image.layers : image.channels;
  Drawable *drawable = registry().drawable(id);
  // Membership in the stack decides, not the drawable's image_id. refuse_item relies on this test
  // having failed: its last branch would otherwise report a stacked item as missing.
  if (drawable && drawable->kind == kind && stack_position(stack, id) >= 0) return drawable;
  refuse_item(image, id, kind);
  return nullptr;
}

// Takes `id` out of `stack`; returns the item that takes its place as active, -1 for none.
gint32 take_out(std::vector<gint32> &stack, gint32 id) {
  int position = stack_position(stack, id);
  if (position < 0) return -1;
  stack.erase(stack.begin() + position);
  if (stack.empty()) return -1;
  // After the erase, the same index holds the item that was next below. With {7, 8, 9}, taking out
  // 8 gives index 1, now 9; taking out 9 gives index 2, held to 1, so 8.
  return stack[std::min<std::size_t>(std::size_t(position), stack.size() - 1)];
}

}  // namespace

Drawable *find_stacked_layer(Image &image, gint32 layer_id) {
  return find_stacked(image, layer_id, DrawableKind::layer);
}

Drawable *find_stacked_channel(Image &image, gint32 channel_id) {
  return find_stacked(image, channel_id, DrawableKind::channel);
}

// An ID that is not in the stack is still deleted, and if it was the active layer the image is
// left with none (-1).
void discard_layer(Image &image, gint32 layer_id) {
  gint32 next = take_out(image.layers, layer_id);
  if (image.active_layer == layer_id) image.active_layer = next;
  // A floating selection that goes, or loses what it is attached to, ends floating.
  if (image.floating_selection == layer_id || image.floating_attached_to == layer_id) {
    image.floating_selection = -1;
    image.floating_attached_to = -1;
  }
  registry().delete_drawable(layer_id);
}

void discard_channel(Image &image, gint32 channel_id) {
  gint32 next = take_out(image.channels, channel_id);
  // The channel now at the freed position, or the new last one, becomes active; -1 is set only
  // when none takes its place.
  if (image.active_channel == channel_id) image.active_channel = next;
  if (image.floating_attached_to == channel_id) {
    image.floating_selection = -1;
    image.floating_attached_to = -1;
  }
  registry().delete_drawable(channel_id);
}

// Keeps the stack's order and passes over IDs the registry no longer knows. The pointers are the
// registry's own drawables, not copies.
std::vector<Drawable *> stack_layers(Image &image, bool visible_only) {
  std::vector<Drawable *> layers;
  for (gint32 id : image.layers) {
    Drawable *layer = registry().drawable(id);
    if (layer && (!visible_only || layer->visible)) layers.push_back(layer);
  }
  return layers;
}

Rect extent(const Drawable &layer) {
  return Rect{layer.offset_x, layer.offset_y, layer.width, layer.height};
}

Rect unite(const Rect &a, const Rect &b) {
  // An empty rectangle adds nothing, not even its position, so a union can be built up starting
  // from an empty one.
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  // Summed in 64 bits, since x + width can pass the int range even when both fit in it.
  std::int64_t x1 = std::max(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width);
  std::int64_t y1 = std::max(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height);
  if (x1 - x0 > G_MAXINT32 || y1 - y0 > G_MAXINT32) return Rect{};
  return Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

Rect intersect(const Rect &a, const Rect &b) {
  std::int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  std::int64_t x1 = std::min(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width);
  std::int64_t y1 = std::min(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height);
  // Edges that only touch do not overlap: spans 0 to 10 and 10 to 20 give x0 = x1 = 10, so the
  // result is empty.
  if (x0 >= x1 || y0 >= y1) return Rect{};
  return Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

bool guide_fits(const Guide &guide, int width, int height) {
  // Both edges count as inside: at height 100, a guide of orientation 0 fits at 0 and at 100, but
  // not at 101.
  return guide.position >= 0 && guide.position <= (guide.orientation == 0 ? height : width);
}

BuiltinProcedure image_procedure(const char *name, const char *blurb, const char *help,
                                 bool (*operation)(gint32)) {
  // The function pointer is captured by value because the procedure outlives this call's
  // parameters.
  return {name, blurb, help, {image_param()}, {}, [operation](ProcCall &call) {
            return run_operation(call, [&] { return operation(call.id(0)); });
          }};
}

BuiltinProcedure image_item_procedure(const char *name, const char *blurb, const char *help,
                                      ParamSpec item, bool (*operation)(gint32, gint32)) {
  return {name, blurb, help, {image_param(), std::move(item)}, {}, [operation](ProcCall &call) {
            // Argument 0 is the image and 1 the item, matching the parameter list above. Nothing
            // here ties the two together, so the operation has to check that the item belongs to
            // the image.
            return run_operation(call, [&] { return operation(call.id(0), call.id(1)); });
          }};
}

}  // namespace hostsim
