// Host-side pixel work on one drawable: single pixels, the shadow buffer and its merge through
// the selection, offsetting, the selection's bounds on a drawable and update notices, with
// their procedures. These see only what has reached the drawable, never the plug-in's tile
// copies.
#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/core/model/image_common.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/pixel_budget.h"

namespace hostsim {
namespace {

// Called once a write has gone through. A drawable that isn't attached to a known image marks
// nothing.
void pixels_changed(const Drawable &drawable) {
  Image *image = registry().image(drawable.image_id);
  if (image && registry().is_attached(drawable)) mark_dirty(*image);
}

// On success *pixel is a g_malloc block of *num_channels bytes that the caller owns and frees with
// g_free. A refusal leaves *pixel as it was, so callers pass in a null pointer and can tell
// failure by it. pixel itself must not be null.
bool get_pixel(gint32 id, gint x, gint y, gint *num_channels, guint8 **pixel) {
  // Cleared before the first check so that a failed call reports 0 bytes.
  if (num_channels) *num_channels = 0;
  const Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  if (!num_channels) return refuse("nowhere to put the number of channels");
  if (!drawable->pixels.contains(x, y))
    return refuse("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                  ") is outside drawable " + id_text(id));
  // The allocation waits until the checks have passed, so no refusal has to free it. g_malloc ends
  // the program instead of returning null, so its result needs no test.
  const int bpp = drawable->pixels.bpp();
  *pixel = static_cast<guint8 *>(g_malloc(std::size_t(bpp)));
  drawable->pixels.read_pixel(x, y, *pixel);
  *num_channels = bpp;
  return true;
}

// The count must match exactly because write_pixel is given only a pointer, no length: 3 bytes for
// a 4-byte pixel would be read past their end. The image is marked only once the pixel is written.
bool set_pixel(gint32 id, gint x, gint y, gint num_channels, const guint8 *pixel) {
  Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  if (num_channels != drawable->pixels.bpp())
    return refuse("drawable " + id_text(id) + " has " + std::to_string(drawable->pixels.bpp()) +
                  " bytes per pixel, not " + std::to_string(num_channels));
  if (!pixel) return refuse("no pixel given");
  if (!drawable->pixels.write_pixel(x, y, pixel))
    return refuse("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                  ") is outside drawable " + id_text(id));
  pixels_changed(*drawable);
  return true;
}

// The display would redraw the area; there is none to redraw, so only the drawable is checked.
bool update(gint32 id) { return find_drawable(id) != nullptr; }

bool free_shadow(gint32 id) {
  Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  drawable->free_shadow();
  return true;
}

// Copies the shadow into the drawable where the selection lets it through, blending partly
// selected pixels by the selection's value; all of it when nothing is selected.
bool merge_shadow(gint32 id) {
  Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  if (!drawable->has_shadow()) return true;  // nothing was written to it
  const TileStore &shadow = drawable->shadow();
  TileStore &pixels = drawable->pixels;
  // The whole copy below would otherwise change the store's size behind the drawable's width and
  // height, and the row copy assumes that both stores share coordinates.
  if (shadow.width() != pixels.width() || shadow.height() != pixels.height() ||
      shadow.bpp() != pixels.bpp())
    return refuse("the shadow of drawable " + id_text(id) + " no longer fits it");
  try {
    // No value means nothing is selected; an empty rectangle means there is a selection but it
    // misses the drawable. The first case takes the whole shadow, the second takes none of it.
    std::optional<Rect> part = selected_part(*drawable);
    if (!part) {
      // A copy, not a move: the shadow stays with the drawable after the merge.
      pixels = shadow;
    } else if (!part->empty()) {
      const int bpp = pixels.bpp();
      // One byte per pixel, row by row, covering the part and not the whole drawable. For a part
      // at (10, 20) that is 30 wide, y = 2 works on drawable row 22 from column 10, and its
      // coverage starts at index 60.
      const PixelVector<guint8> coverage = selection_coverage(*drawable, *part);
      std::vector<guint8> original(std::size_t(part->width) * bpp), merged(original.size());
      for (int y = 0; y < part->height; ++y) {
        pixels.read_row(part->x, part->y + y, part->width, original.data());
        shadow.read_row(part->x, part->y + y, part->width, merged.data());
        // merged goes in holding the shadow's row and comes out holding the blend, which is why it
        // is the buffer written back.
        blend_by_coverage(original.data(), merged.data(),
                          &coverage[std::size_t(y) * std::size_t(part->width)],
                          std::size_t(part->width), bpp);
        pixels.write_row(part->x, part->y + y, part->width, merged.data());
      }
    }
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to merge the shadow");
  }
  pixels_changed(*drawable);
  return true;
}

// The % operator keeps the sign of value, so -2 % 5 is -2 and needs 5 added to give 3. size must
// be greater than zero.
std::int64_t positive_modulo(std::int64_t value, std::int64_t size) {
  std::int64_t rest = value % size;
  return rest < 0 ? rest + size : rest;
}

// Moves the pixels by (offset_x, offset_y): what leaves one edge comes back at the other when
// wrapping, else the uncovered area takes the fill type.
bool offset(gint32 id, gboolean wrap_around, gint fill_type, gint offset_x, gint offset_y) {
  Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  // The range check relies on the fill type constants running without gaps from foreground to
  // pattern. It applies to wrapping calls too, although they fill nothing.
  if (fill_type < kFillForeground || fill_type > kFillPattern)
    return refuse("unknown fill type " + std::to_string(fill_type));
  const int width = drawable->pixels.width(), height = drawable->pixels.height();
  const int bpp = drawable->pixels.bpp();
  try {
    PixelVector<guint8> source(std::size_t(width) * height * bpp);
    drawable->pixels.read_rect(Rect{0, 0, width, height}, source.data());
    if (wrap_around) {
      // Brings any offset into 0 to size - 1: with a width of 5, -2 becomes 3 and 12 becomes 2.
      // The copies below rely on that range.
      const int dx = int(positive_modulo(offset_x, width)),
                dy = int(positive_modulo(offset_y, height));
      PixelVector<guint8> moved(source.size());
      const std::size_t row_bytes = std::size_t(width) * bpp, split = std::size_t(dx) * bpp;
      for (int y = 0; y < height; ++y) {
        const guint8 *in = &source[std::size_t(y) * row_bytes];
        guint8 *out = &moved[std::size_t((y + dy) % height) * row_bytes];
        // The row is cut in two. With width 5 and dx 3, the first 2 pixels go to columns 3 and 4,
        // and the last 3 go to columns 0 to 2. With dx 0 the second copy is empty.
        std::copy(in, in + row_bytes - split, out + split);
        std::copy(in + row_bytes - split, in + row_bytes, out);
      }
      drawable->pixels.write_rect(Rect{0, 0, width, height}, moved.data());
    } else {
      // A temporary drawable lets fill_drawable do the filling, with the same colours and pattern
      // as an ordinary fill. It needs the image ID to find the colormap and the type to lay out
      // the pixel. The real drawable stays untouched if the fill is refused.
      Drawable filled;
      filled.image_id = drawable->image_id;
      filled.kind = drawable->kind;
      filled.type = drawable->type;
      filled.width = width;
      filled.height = height;
      filled.bpp = bpp;
      filled.pixels = TileStore(width, height, bpp);
      if (!fill_drawable(filled, fill_type)) return false;
      // Where the old pixels land, cut to the drawable. With a width of 100 and offset_x 30, the
      // target starts at 30 and is 70 wide, read from column 0, so columns 0 to 29 keep the fill.
      // An offset as large as the drawable leaves an empty target, and only the fill remains.
      Rect target = filled.pixels.clip(Rect{offset_x, offset_y, width, height});
      if (!target.empty()) {
        PixelVector<guint8> kept(std::size_t(target.width) * target.height * bpp);
        // Subtracting the offset turns a target position back into a source position. The
        // subtraction runs in 64 bits, and the result lies inside the drawable, so it fits an int
        // again.
        drawable->pixels.read_rect(
            Rect{int(target.x - std::int64_t(offset_x)), int(target.y - std::int64_t(offset_y)),
                 target.width, target.height},
            kept.data());
        filled.pixels.write_rect(target, kept.data());
      }
      drawable->pixels = std::move(filled.pixels);
    }
  } catch (const std::bad_alloc &) {
    return refuse_memory("not enough memory to offset drawable " + id_text(id));
  }
  pixels_changed(*drawable);
  return true;
}

// Whether any pixel of the image is selected; the bounds (x2, y2 exclusive) of the selection on
// the drawable, the whole drawable when nothing is selected.
bool mask_bounds(gint32 id, gint *x1, gint *y1, gint *x2, gint *y2, bool &selected) {
  const Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  if (!x1 || !y1 || !x2 || !y2) return refuse("nowhere to put the bounds");
  std::optional<Rect> part = selected_part(*drawable);
  // Says whether the image has a selection at all, not whether it reaches this drawable: one that
  // misses it gives true with bounds of zero.
  selected = part.has_value();
  Rect bounds = part ? *part : Rect{0, 0, drawable->width, drawable->height};
  if (bounds.empty()) bounds = Rect{0, 0, 0, 0};
  *x1 = bounds.x;
  *y1 = bounds.y;
  *x2 = bounds.x + bounds.width;
  *y2 = bounds.y + bounds.height;
  return true;
}

// The part of the drawable the selection covers (all of it when nothing is selected); false
// when that is empty.
bool mask_intersect(gint32 id, gint *x, gint *y, gint *width, gint *height, bool &non_empty) {
  const Drawable *drawable = find_drawable(id);
  if (!drawable) return false;
  if (!x || !y || !width || !height) return refuse("nowhere to put the bounds");
  std::optional<Rect> part = selected_part(*drawable);
  Rect bounds = part ? *part : Rect{0, 0, drawable->width, drawable->height};
  *x = bounds.x;
  *y = bounds.y;
  *width = bounds.width;
  *height = bounds.height;
  // Judged after the whole drawable has stood in for a missing selection, so nothing selected
  // gives true here, where mask_bounds gives false. The four values are written even when the part
  // is empty.
  non_empty = !bounds.empty();
  return true;
}

ParamSpec x_param() { return int32_param("x-coord", "The x coordinate"); }
ParamSpec y_param() { return int32_param("y-coord", "The y coordinate"); }

// Each procedure reads its arguments by position in its parameter list and sets results by
// position in its result list, so reordering a list means renumbering the indexes in its lambda.
const BuiltinRegistrar pixel_procedures[] = {
    BuiltinRegistrar{
        {"morv-drawable-get-pixel",
         "Returns one pixel of a drawable.",
         "Returns the bytes of the pixel at (x, y), as many as the drawable has per pixel.",
         {drawable_param(), x_param(), y_param()},
         {int32_param("num-channels", "The number of bytes"),
          {PARAM_INT8ARRAY, "pixel", "The bytes"}},
         [](ProcCall &call) {
           gint count = 0;
           guint8 *pixel = nullptr;
           MorvStatus status = run_operation(call, [&] {
             return get_pixel(call.id(0), call.int32(1), call.int32(2), &count, &pixel);
           });
           // Only a successful read has bytes to hand over. On failure pixel is still null, which
           // g_free accepts.
           if (status == STATUS_SUCCESS) call.set_int8_array(1, pixel, count);
           g_free(pixel);
           return status;
         }}},
    BuiltinRegistrar{
        {"morv-drawable-set-pixel",
         "Sets one pixel of a drawable.",
         "Sets the pixel at (x, y); the number of bytes must be the drawable's bytes per pixel.",
         {drawable_param(),
          x_param(),
          y_param(),
          int32_param("num-channels", "The number of bytes"),
          {PARAM_INT8ARRAY, "pixel", "The bytes"}},
         {},
         [](ProcCall &call) {
           return run_operation(call, [&] {
             return set_pixel(call.id(0), call.int32(1), call.int32(2), call.int32(3),
                              call.arg(4).data.d_int8array);
           });
         }}},
    BuiltinRegistrar{
        {"morv-drawable-update",
         "Updates an area of a drawable.",
         "Tells the displays that the area of the drawable has changed.",
         {drawable_param(), int32_param("x", "Left edge"), int32_param("y", "Top edge"),
          int32_param("width", "Width"), int32_param("height", "Height")},
         {},
         [](ProcCall &call) { return run_operation(call, [&] { return update(call.id(0)); }); }}},
    BuiltinRegistrar{
        {"morv-drawable-merge-shadow",
         "Merges the shadow buffer into a drawable.",
         "Copies the drawable's shadow buffer into it inside the selection (all of it when "
         "nothing is selected), blending partly selected pixels.",
         {drawable_param(), int32_param("undo", "Whether to push an undo step")},
         {},
         [](ProcCall &call) {
           return run_operation(call, [&] { return merge_shadow(call.id(0)); });
         }}},
    BuiltinRegistrar{{"morv-drawable-free-shadow",
                      "Frees the shadow buffer of a drawable.",
                      "Drops the drawable's shadow buffer; it starts over empty when next used.",
                      {drawable_param()},
                      {},
                      [](ProcCall &call) {
                        return run_operation(call, [&] { return free_shadow(call.id(0)); });
                      }}},
    BuiltinRegistrar{
        {"morv-drawable-offset",
         "Offsets the pixels of a drawable.",
         "Moves the pixels by (offset-x, offset-y), wrapping them around the edges or filling the "
         "uncovered area with the fill type (0 foreground to 4 pattern).",
         {drawable_param(), int32_param("wrap-around", "Whether to wrap around"),
          int32_param("fill-type", "The fill type for the uncovered area"),
          int32_param("offset-x", "Horizontal offset"), int32_param("offset-y", "Vertical offset")},
         {},
         [](ProcCall &call) {
           return run_operation(call, [&] {
             return offset(call.id(0), call.int32(1), call.int32(2), call.int32(3), call.int32(4));
           });
         }}},
    BuiltinRegistrar{
        {"morv-drawable-mask-bounds",
         "Returns the bounds of the selection on a drawable.",
         "Returns whether anything is selected and the bounds (x2, y2 exclusive) of the selection "
         "on the drawable, the whole drawable when nothing is selected.",
         {drawable_param()},
         {int32_param("non-empty", "Whether anything is selected"), int32_param("x1", "Left edge"),
          int32_param("y1", "Top edge"), int32_param("x2", "Right edge"),
          int32_param("y2", "Bottom edge")},
         [](ProcCall &call) {
           // Zeros and false are the results of a refused call, because the values are set below
           // whatever the status is.
           gint bounds[4] = {0, 0, 0, 0};
           bool selected = false;
           MorvStatus status = run_operation(call, [&] {
             return mask_bounds(call.id(0), &bounds[0], &bounds[1], &bounds[2], &bounds[3],
                                selected);
           });
           call.set_int32(0, selected);
           for (int i = 0; i < 4; ++i) call.set_int32(i + 1, bounds[i]);
           return status;
         }}},
    BuiltinRegistrar{
        {"morv-drawable-mask-intersect",
         "Returns the part of a drawable the selection covers.",
         "Returns whether the selection covers any of the drawable (all of it when nothing is "
         "selected) and that part as x, y, width and height.",
         {drawable_param()},
         {int32_param("non-empty", "Whether the part is not empty"), int32_param("x", "Left edge"),
          int32_param("y", "Top edge"), int32_param("width", "Width"),
          int32_param("height", "Height")},
         [](ProcCall &call) {
           gint bounds[4] = {0, 0, 0, 0};
           bool non_empty = false;
           MorvStatus status = run_operation(call, [&] {
             return mask_intersect(call.id(0), &bounds[0], &bounds[1], &bounds[2], &bounds[3],
                                   non_empty);
           });
           call.set_int32(0, non_empty);
           for (int i = 0; i < 4; ++i) call.set_int32(i + 1, bounds[i]);
           return status;
         }}},
};

}  // namespace
}  // namespace hostsim

guint8 *morv_drawable_get_pixel(gint32 drawable_ID, gint x, gint y, gint *num_channels) try {
  if (hostsim::enter(__func__, drawable_ID, x, y, num_channels)) {
    if (num_channels) *num_channels = 0;
    return nullptr;
  }
  guint8 *pixel = nullptr;
  // The result can be ignored because pixel stays null on each refusal.
  hostsim::get_pixel(drawable_ID, x, y, num_channels, &pixel);
  return pixel;
} catch (const std::exception &error) {
  // This handler is written out because the count has to be cleared as well as null returned.
  // Parameters can still be used in a function-level handler; locals such as pixel cannot.
  hostsim::entry_failed(__func__, error);
  if (num_channels) *num_channels = 0;
  return nullptr;
}

gboolean morv_drawable_set_pixel(gint32 drawable_ID, gint x, gint y, gint num_channels,
                                 const guint8 *pixel) try {
  hostsim::LogValue bytes;
  // The count comes straight from the caller. A negative one would turn into a huge size in the
  // cast, so bytes are logged only for a count of at least 0 and a pointer that isn't null.
  if (pixel && num_channels >= 0) bytes = hostsim::log_bytes(pixel, std::size_t(num_channels));
  if (hostsim::enter(__func__, drawable_ID, x, y, num_channels, bytes)) return FALSE;
  return hostsim::set_pixel(drawable_ID, x, y, num_channels, pixel);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_update(gint32 drawable_ID, gint x, gint y, gint width, gint height) try {
  if (hostsim::enter(__func__, drawable_ID, x, y, width, height)) return FALSE;
  return hostsim::update(drawable_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_merge_shadow(gint32 drawable_ID, gboolean undo) try {
  if (hostsim::enter(__func__, drawable_ID, undo)) return FALSE;
  return hostsim::merge_shadow(drawable_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_free_shadow(gint32 drawable_ID) try {
  if (hostsim::enter(__func__, drawable_ID)) return FALSE;
  return hostsim::free_shadow(drawable_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_offset(gint32 drawable_ID, gboolean wrap_around, gint fill_type,
                              gint offset_x, gint offset_y) try {
  if (hostsim::enter(__func__, drawable_ID, wrap_around, fill_type, offset_x, offset_y))
    return FALSE;
  return hostsim::offset(drawable_ID, wrap_around, fill_type, offset_x, offset_y);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_mask_bounds(gint32 drawable_ID, gint *x1, gint *y1, gint *x2, gint *y2) try {
  if (hostsim::enter(__func__, drawable_ID, x1, y1, x2, y2)) return FALSE;
  bool selected = false;
  // The call has to stand left of &&, since it sets selected. FALSE therefore means either a
  // refusal or no selection, and in the second case the bounds still hold the whole drawable.
  return hostsim::mask_bounds(drawable_ID, x1, y1, x2, y2, selected) && selected;
}
HOSTSIM_CATCH(FALSE)

gboolean morv_drawable_mask_intersect(gint32 drawable_ID, gint *x, gint *y, gint *width,
                                      gint *height) try {
  if (hostsim::enter(__func__, drawable_ID, x, y, width, height)) return FALSE;
  bool non_empty = false;
  // FALSE covers a refusal and an empty part alike; for an empty part the four outputs have been
  // written, for a refusal they haven't.
  return hostsim::mask_intersect(drawable_ID, x, y, width, height, non_empty) && non_empty;
}
HOSTSIM_CATCH(FALSE)
