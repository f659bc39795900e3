// Merging layers: merge visible layers, merge down and flatten, composited by mode, opacity and
// mask.
#include <algorithm>
#include <new>

#include "hostsim/composite.h"
#include "hostsim/context.h"
#include "hostsim/core/model/image_common.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/pdb.h"
#include "hostsim/pixel_budget.h"

namespace hostsim {
namespace {

// Reduces several layers of an image to one, in three ways: all visible layers, one layer with the
// visible one below it, or the whole image. Each operation checks its input and picks the layers,
// top first, then hands them to merge_layers, which builds the new layer completely before it
// removes the old ones. Where all visible layers take part, a floating selection is anchored
// before the layers are collected. The registered procedures and the C functions run the same
// three operations, which give -1 when they fail.
enum MergeType { kExpandAsNecessary = 0, kClipToImage = 1, kClipToBottomLayer = 2, kFlatten = 3 };

// Needs at least one layer, since the bottom one is read with back(). For a 100x100 image with a
// 50x50 layer at (-10, 0) and a 40x40 layer at (80, 0), expanding gives x from -10 to 120, 130
// wide, and clipping to the image gives 0 to 100.
Rect merge_area(const Image &image, const std::vector<Drawable *> &layers, int merge_type) {
  if (merge_type == kFlatten) return Rect{0, 0, image.width, image.height};
  if (merge_type == kClipToBottomLayer) return extent(*layers.back());
  Rect all;
  for (const Drawable *layer : layers) all = unite(all, extent(*layer));
  if (merge_type == kClipToImage) return intersect(all, Rect{0, 0, image.width, image.height});
  return all;
}

// Composites `layers` (top first, all in the image's stack) into one new layer that takes the
// bottom one's name, tattoo and place in the stack; the merged layers are deleted, and with
// flatten every other layer too. The new layer is active. -1 with a refusal.
gint32 merge_layers(Image &image, const std::vector<Drawable *> &layers, int merge_type) {
  const bool flatten = merge_type == kFlatten;
  const Rect area = merge_area(image, layers, merge_type);
  // Happens, for example, when clipping to the image and every layer lies outside it. The stack is
  // still untouched here.
  if (area.empty()) return refuse_id("the layers to merge leave nothing to show");
  // Two small layers placed far apart can span a huge area, so the size is tested before the
  // canvas is made.
  if (area.width > kMaxImageSize || area.height > kMaxImageSize)
    return refuse_id("the merged layer would be larger than " + std::to_string(kMaxImageSize) +
                     " pixels across");
  // A reference to a layer that is discarded below, so the tattoo has to be copied now for use
  // after that.
  const Drawable &bottom = *layers.back();
  const std::string name = bottom.name;
  const guint32 tattoo = bottom.tattoo;
  // The type is twice the base type, plus one for alpha: base type 1 gives 3 for a merge and 2 for
  // a flatten.
  const int type = image.base_type * 2 + (flatten ? 0 : 1);
  Drawable *merged = nullptr;
  try {
    Canvas canvas = canvas_for(image, area);
    if (flatten) {
      guint8 background[4] = {0, 0, 0, 255};
      color_to_pixel(context().background, type, image.colormap, background);
      // The entry after the colour channels is set to opaque, at index 3 for three channels. The
      // array of four holds no more than that.
      background[canvas.channels] = 255;
      canvas.fill(background);
    }
    std::vector<const Drawable *> sources(layers.begin(), layers.end());
    composite_layers(canvas, sources);
    merged = registry().create_layer(image, name, area.width, area.height, type, 100.0, 0);
    if (!merged) return refuse_memory_id("could not make the merged layer");
    // The last argument matches the alpha chosen in the type: none when flattening.
    canvas_to_pixels(canvas, merged->pixels, !flatten);
  } catch (const std::bad_alloc &) {
    // The layer may already exist but is in no stack yet, so it is deleted here and the image
    // keeps its layers.
    if (merged) registry().delete_drawable(merged->id);
    return refuse_memory_id("not enough memory to merge the layers");
  }
  // The area is in image coordinates, so the offsets can be negative when the result was expanded.
  merged->offset_x = area.x;
  merged->offset_y = area.y;

  // The merged layer goes where the bottom one was among the layers that stay.
  std::vector<gint32> going;
  for (const Drawable *layer : layers) going.push_back(layer->id);
  // Takes in the invisible layers too. It is a copy of the ids, so the discarding loop does not
  // walk the image's own list.
  if (flatten) going = image.layers;
  // Counts the staying layers above the bottom one. With A, B, C, D and A and C merged, only B
  // counts, so position 1 gives B, merged, D. Flattening leaves 0, as no layer stays.
  int position = 0;
  for (gint32 id : image.layers) {
    if (id == bottom.id) break;
    if (std::find(going.begin(), going.end(), id) == going.end()) ++position;
  }
  for (gint32 id : going) discard_layer(image, id);
  merged->tattoo = tattoo;
  registry().add_layer(image, *merged, position);
  mark_dirty(image);
  return merged->id;
}

// Merging first anchors a floating selection into what it floats above, as it would be once
// the user is done with it.
bool anchor_floating_selection(Image &image) {
  if (image.floating_selection < 0) return true;
  ProcParam argument{};
  argument.type = PARAM_LAYER;
  argument.data.d_layer = image.floating_selection;
  gint count = 0;
  ProcParam *result = run_procedure("morv-floating-sel-anchor", &count, 1, &argument);
  // Read before the result is destroyed; a missing or empty result counts as failure.
  bool anchored = result && count > 0 && result[0].data.d_status == STATUS_SUCCESS;
  destroy_params(result, count);
  if (anchored) return true;
  return refuse("could not anchor the floating selection first: " + pdb_error());
}

// Type 3 is refused although the enum has it, because merge_layers would then flatten and discard
// the invisible layers.
bool valid_merge_type(int merge_type) {
  if (merge_type >= kExpandAsNecessary && merge_type <= kClipToBottomLayer) return true;
  return refuse("merge type " + std::to_string(merge_type) +
                " is not one of 0 (expand), 1 (clip to image) or 2 (clip to bottom layer)");
}

gint32 merge_visible_layers(gint32 image_id, gint merge_type) {
  Image *image = find_image(image_id);
  // The merge type is checked before anchoring, so a wrong one leaves the floating selection as it
  // was.
  if (!image || !valid_merge_type(merge_type) || !anchor_floating_selection(*image)) return -1;
  std::vector<Drawable *> visible = stack_layers(*image, true);
  if (visible.size() < 2) return refuse_id("there must be at least two visible layers to merge");
  return merge_layers(*image, visible, merge_type);
}

gint32 merge_down(gint32 image_id, gint32 layer_id, gint merge_type) {
  Image *image = find_image(image_id);
  if (!image) return -1;
  Drawable *layer = find_stacked_layer(*image, layer_id);
  if (!layer || !valid_merge_type(merge_type)) return -1;
  if (image->floating_selection == layer_id)
    return refuse_id("a floating selection is anchored, not merged down");
  Drawable *below = nullptr;
  // Higher indexes are lower in the stack. Hidden layers on the way are skipped and stay: with A,
  // hidden B and C, merging A down takes C, and the result ends up below B.
  for (std::size_t i = std::size_t(stack_position(image->layers, layer_id)) + 1;
       i < image->layers.size() && !below; ++i) {
    Drawable *candidate = registry().drawable(image->layers[i]);
    if (candidate && candidate->visible) below = candidate;
  }
  if (!below) return refuse_id("there is no visible layer below layer " + id_text(layer_id));
  return merge_layers(*image, {layer, below}, merge_type);
}

gint32 flatten(gint32 image_id) {
  Image *image = find_image(image_id);
  if (!image || !anchor_floating_selection(*image)) return -1;
  std::vector<Drawable *> visible = stack_layers(*image, true);
  // One visible layer is enough here, as it is still composited over the background.
  if (visible.empty()) return refuse_id("the image has no visible layer to flatten");
  return merge_layers(*image, visible, kFlatten);
}

// Shared by two descriptions; the closing space separates it from the text appended after it.
const char kMergeTypes[] =
    "0 expands the result to hold every layer, 1 clips it to the image, "
    "2 to the bottom layer. ";
const char kMergeResult[] =
    "The result takes the bottom layer's name, tattoo and place in "
    "the stack, has alpha, full opacity and normal mode, and is active.";

const BuiltinRegistrar merge_visible_layers_procedure{
    {"morv-image-merge-visible-layers",
     "Merges the visible layers into one.",
     std::string("Anchors a floating selection, then composites the visible layers, each by "
                 "its mode, opacity and applied mask, into one new layer; at least two must be "
                 "visible. ") +
         kMergeTypes + kMergeResult,
     {image_param(), int32_param("merge-type", "The merge type (0 to 2)")},
     {layer_param("The merged layer")},
     [](ProcCall &call) {
       // The indexes follow the parameter list above: 0 is the image, 1 the merge type.
       return run_id_operation(call,
                               [&] { return merge_visible_layers(call.id(0), call.int32(1)); });
     }}};

const BuiltinRegistrar merge_down_procedure{
    {"morv-image-merge-down",
     "Merges a layer with the visible layer below it.",
     std::string("Composites the layer onto the next visible layer below it into one new "
                 "layer; a floating selection is refused. ") +
         kMergeTypes + kMergeResult,
     {image_param(), layer_param("The layer to merge down"),
      int32_param("merge-type", "The merge type (0 to 2)")},
     {layer_param("The merged layer")},
     [](ProcCall &call) {
       return run_id_operation(call,
                               [&] { return merge_down(call.id(0), call.id(1), call.int32(2)); });
     }}};

const BuiltinRegistrar flatten_procedure{
    {"morv-image-flatten",
     "Flattens the image into one layer.",
     "Anchors a floating selection, then composites the visible layers over the background "
     "colour into one layer of the image's size without alpha; the invisible layers are "
     "discarded. The result takes the bottom "
     "visible layer's name and is the image's only, active layer.",
     {image_param()},
     {layer_param("The flattened layer")},
     [](ProcCall &call) { return run_id_operation(call, [&] { return flatten(call.id(0)); }); }}};

}  // namespace
}  // namespace hostsim

// The try covers the whole function body, and the macro after the closing brace supplies its
// handler, with -1 as the failure value.
gint32 morv_image_merge_visible_layers(gint32 image_ID, gint merge_type) try {
  if (hostsim::enter(__func__, image_ID, merge_type)) return -1;
  return hostsim::merge_visible_layers(image_ID, merge_type);
}
HOSTSIM_CATCH(-1)

gint32 morv_image_merge_down(gint32 image_ID, gint32 merge_layer_ID, gint merge_type) try {
  if (hostsim::enter(__func__, image_ID, merge_layer_ID, merge_type)) return -1;
  return hostsim::merge_down(image_ID, merge_layer_ID, merge_type);
}
HOSTSIM_CATCH(-1)

gint32 morv_image_flatten(gint32 image_ID) try {
  if (hostsim::enter(__func__, image_ID)) return -1;
  return hostsim::flatten(image_ID);
}
HOSTSIM_CATCH(-1)
