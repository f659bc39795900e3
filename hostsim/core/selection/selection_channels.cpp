// The selection read and moved: its bounds and its value at a point, saved to a channel and
// loaded from one, and the selected part of a drawable floated off it. Each a morv_selection_*
// function and its procedure.
#include <optional>
#include <utility>

#include "hostsim/composite.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/pixels/selection_cut.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/core/selection/selection_mask.h"
#include "hostsim/layers.h"
#include "hostsim/plugin_pixels.h"

namespace hostsim {
namespace {

// With nothing selected the box is the whole image, so non_empty must be asked before the box is
// taken for the selection's.
struct Bounds {
  bool non_empty = false;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // x2, y2 just past the last selected pixel
};

// An absent result means failure: there is no selection channel to look at. An empty selection is
// a proper answer, with non_empty false.
std::optional<Bounds> bounds(gint32 image_id) {
  const Drawable *selection = selection_channel(image_id);
  if (!selection) return std::nullopt;
  const std::optional<Rect> box = selection_bounds(*selection);
  if (!box) return Bounds{false, 0, 0, selection->width, selection->height};
  // Changes a size into exclusive edges: a box at (3, 4) of 5 by 2 gives x2 8 and y2 6, so x2 - x1
  // is the width again.
  return Bounds{true, box->x, box->y, box->x + box->width, box->y + box->height};
}

// Failure is -1, which can't be mistaken for a value, as those run from 0 to 255.
gint value(gint32 image_id, gint x, gint y) {
  const Drawable *selection = selection_channel(image_id);
  if (!selection) return -1;
  guint8 value = 0;
  if (!selection->pixels.read_pixel(x, y, &value))
    return refuse_id("point (" + std::to_string(x) + ", " + std::to_string(y) +
                     ") is outside the image (" + std::to_string(selection->width) + "x" +
                     std::to_string(selection->height) + ")");
  return value;
}

// The new channel gets its own copy of the values and is entered in the image as the last step, so
// a failure on the way leaves the channel list as it was.
gint32 save(gint32 image_id) {
  Image *image = find_image(image_id);
  const Drawable *selection = image ? selection_channel(image_id) : nullptr;
  if (!selection) return -1;
  return memory_guarded([&] {
    // Copied, because the selection must keep its pixels; the move below then hands this copy, not
    // the selection's store, to the new channel.
    TileStore values = selection->pixels;
    Drawable *channel = registry().create_channel(*image, "Selection Mask copy", std::move(values),
                                                  50.0, RGBColor{0.0, 0.0, 0.0, 1.0});
    if (!channel) return refuse_memory_id("not enough memory for the channel");
    // The front of the list is the top of the channel stack.
    image->channels.insert(image->channels.begin(), channel->id);
    image->active_channel = channel->id;
    mark_dirty(*image);
    return channel->id;
  });
}

// No image is named: the target is the selection of the image the channel belongs to.
bool load(gint32 channel_id, gint operation) {
  const Drawable *channel = find_channel(channel_id);
  if (!channel || !check_operation(operation)) return false;
  Drawable *selection = selection_channel(channel->image_id);
  if (!selection) return false;
  // For a layer mask this gives the layer's position, so the mask's values land where the layer
  // lies.
  const Rect area = image_area(*channel);
  return memory_guarded(
      [&] { return combine_channels(*selection, *channel, operation, area.x, area.y); });
}

// All the refusals come before the first change. After them the order is: copy the selected pixels
// into a new layer, place it, clear them from the drawable, and finally attach the layer as
// floating.
gint32 float_selection(gint32 drawable_id, gint offset_x, gint offset_y) {
  Drawable *drawable = find_drawable(drawable_id);
  if (!drawable) return -1;
  Image *image = registry().image(drawable->image_id);
  if (!image || !registry().is_attached(*drawable) || drawable->kind == DrawableKind::selection)
    return refuse_id("drawable " + id_text(drawable_id) +
                     " is not a layer, mask or channel of an "
                     "image");
  // An image holds one floating selection at a time; a negative ID means none.
  if (image->floating_selection >= 0)
    return refuse_id("image " + id_text(image->id) + " already has a floating selection");
  // No result and an empty result are different cases: nothing is selected at all, or the
  // selection lies wholly beside this drawable. Each has its own message.
  const std::optional<Rect> part = selected_part(*drawable);
  if (!part) return refuse_id("the selection is empty: there is nothing to float");
  if (part->empty())
    return refuse_id("the selection does not touch drawable " + id_text(drawable_id));
  const std::optional<int> type = floating_type(*drawable, *image);
  if (!type) return -1;
  write_back_tile_copies(*drawable);  // as a transform of the selection cuts
  return memory_guarded([&] {
    // Cutting and clearing both use this one coverage, so what leaves the drawable matches what
    // the floating layer receives, also where pixels are partly selected.
    const PixelVector<guint8> coverage = selection_coverage(*drawable, *part);
    TileStore pixels = cut_pixels(*drawable, *part, coverage, *type);
    Drawable *floating = registry().create_layer(*image, "Floating Selection", std::move(pixels),
                                                 *type, 100.0, kModeNormal);
    if (!floating) return refuse_memory_id("not enough memory for the floating selection");
    // The part is in the drawable's coordinates and a layer is placed in the image's, so the
    // drawable's position is added. A layer at (20, 10) with a part at (5, 5) and offsets 3, 0
    // puts the floating layer at (28, 15).
    const Rect area = image_area(*drawable);
    place_layer(*floating, area.x + part->x + offset_x, area.y + part->y + offset_y);
    // The new layer is already registered but not yet attached to the image. If clearing runs out
    // of memory it is deleted, or it would stay behind without a place, and the exception goes on
    // to memory_guarded.
    try {
      clear_part(*drawable, *part, coverage);
    } catch (const std::bad_alloc &) {
      registry().delete_drawable(floating->id);
      throw;
    }
    mark_changed(*drawable);
    // Attached last, when nothing that needs undoing can fail between the cut and here.
    float_layer(*image, *floating, drawable->id);
    return floating->id;
  });
}

const BuiltinRegistrar bounds_procedure{
    {"morv-selection-bounds",
     "Returns the bounds of the selection.",
     "Whether anything is selected, and the smallest rectangle holding every selected pixel: its "
     "upper left corner x1, y1 and x2, y2 just past its lower right one. With nothing selected, "
     "non-empty is 0 and the rectangle is the whole image.",
     {image_param()},
     {int32_param("non-empty", "1 when some pixel is selected"), int32_param("x1", "The left edge"),
      int32_param("y1", "The top edge"), int32_param("x2", "The right edge (exclusive)"),
      int32_param("y2", "The bottom edge (exclusive)")},
     [](ProcCall &call) {
       // Declared outside the operation because the lambda reports just success or failure; the
       // box itself comes out through this variable.
       std::optional<Bounds> found;
       MorvStatus status =
           run_operation(call, [&] { return (found = bounds(call.id(0))) != std::nullopt; });
       if (status != STATUS_SUCCESS) return status;
       // The order is that of the return values declared above, and the loop's count of 5 must
       // match both. On success found holds a value, so it can be read without a test.
       const gint32 values[] = {found->non_empty, found->x1, found->y1, found->x2, found->y2};
       for (int i = 0; i < 5; ++i) call.set_int32(i, values[i]);
       return status;
     }}};

const BuiltinRegistrar value_procedure{
    {"morv-selection-value",
     "Returns the selection's value at a point.",
     "How much the pixel at x, y (image coordinates, inside the image) is selected: 0 (not) to "
     "255 (fully).",
     {image_param(), int32_param("x", "The pixel's column"), int32_param("y", "The pixel's row")},
     {int32_param("value", "The selection's value, 0 to 255")},
     [](ProcCall &call) {
       // value marks failure by -1, as the functions returning IDs do, so it can use the same
       // wrapper; 0 is a valid result.
       return run_id_operation(call,
                               [&] { return value(call.id(0), call.int32(1), call.int32(2)); });
     }}};

const BuiltinRegistrar save_procedure{
    {"morv-selection-save",
     "Saves the selection to a channel.",
     "Makes a new channel of the image, \"Selection Mask copy\", holding the selection's values, "
     "and puts it at the top of the channel stack, active.",
     {image_param()},
     {channel_param("The new channel")},
     [](ProcCall &call) {
       return run_selection_operation(call, [&] {
         // The return value is set for a valid ID alone; a negative one makes the operation report
         // failure.
         const gint32 id = save(call.id(0));
         if (id >= 0) call.set_int32(0, id);
         return id >= 0;
       });
     }}};

const BuiltinRegistrar load_procedure{
    {"morv-selection-load",
     "Loads a channel into the selection.",
     "Combines the channel's values (a layer mask where its layer lies) into its image's "
     "selection by the operation: 0 add, 1 subtract, 2 replace, 3 intersect.",
     {channel_param("The channel to load"),
      int32_param("operation", "0 add, 1 subtract, 2 replace, 3 intersect")},
     {},
     [](ProcCall &call) {
       return run_selection_operation(call, [&] { return load(call.id(0), call.int32(1)); });
     }}};

const BuiltinRegistrar float_procedure{
    {"morv-selection-float",
     "Floats the selected part of a drawable.",
     "Cuts the selected part of the drawable into a new floating selection above it, moved by "
     "offset-x, offset-y from where it was: its pixels with alpha by how much they are selected. "
     "What it leaves behind is transparent (the background colour in a layer without alpha, 0 "
     "in a channel). The selection must touch the drawable; it stays as it is.",
     {drawable_param("The drawable to cut from"),
      int32_param("offset-x", "How far right the floating selection moves"),
      int32_param("offset-y", "How far down the floating selection moves")},
     {layer_param("The floating selection")},
     [](ProcCall &call) {
       return run_selection_operation(call, [&] {
         const gint32 id = float_selection(call.id(0), call.int32(1), call.int32(2));
         if (id >= 0) call.set_int32(0, id);
         return id >= 0;
       });
     }}};

}  // namespace
}  // namespace hostsim

using hostsim::enter;

gboolean morv_selection_bounds(gint32 image_ID, gboolean *non_empty, gint *x1, gint *y1, gint *x2,
                               gint *y2) try {
  if (enter(__func__, image_ID, non_empty, x1, y1, x2, y2)) return FALSE;
  // All five pointers are required, even if the caller wants one number.
  if (!non_empty || !x1 || !y1 || !x2 || !y2) return hostsim::refuse("no bounds to fill");
  const std::optional<hostsim::Bounds> found = hostsim::bounds(image_ID);
  // The results are written after this point, so on failure the caller's variables keep what they
  // held.
  if (!found) return FALSE;
  *non_empty = found->non_empty;
  *x1 = found->x1;
  *y1 = found->y1;
  *x2 = found->x2;
  *y2 = found->y2;
  // TRUE says the bounds were found, not that something is selected; that is what non_empty tells.
  return TRUE;
}
HOSTSIM_CATCH(FALSE)

gint morv_selection_value(gint32 image_ID, gint x, gint y) try {
  if (enter(__func__, image_ID, x, y)) return -1;
  return hostsim::value(image_ID, x, y);
}
// Here failure must be -1, since 0 is the value of an unselected pixel.
HOSTSIM_CATCH(-1)

gint32 morv_selection_save(gint32 image_ID) try {
  if (enter(__func__, image_ID)) return -1;
  return hostsim::save(image_ID);
}
HOSTSIM_CATCH(-1)

gboolean morv_selection_load(gint32 channel_ID, gint operation) try {
  if (enter(__func__, channel_ID, operation)) return FALSE;
  return hostsim::load(channel_ID, operation);
}
HOSTSIM_CATCH(FALSE)

gint32 morv_selection_float(gint32 drawable_ID, gint offset_x, gint offset_y) try {
  if (enter(__func__, drawable_ID, offset_x, offset_y)) return -1;
  return hostsim::float_selection(drawable_ID, offset_x, offset_y);
}
HOSTSIM_CATCH(-1)
