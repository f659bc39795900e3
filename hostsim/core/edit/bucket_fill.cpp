// The bucket fill: the region of a point's colour in a drawable (or in the merged image), inside
// the selection, painted with the context's foreground or background colour.
#include <algorithm>

#include "hostsim/context.h"
#include "hostsim/core/edit/mask_fill.h"
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/selection/color_match.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"

namespace hostsim {
namespace {

// Fills the connected area around a point by building a coverage buffer and painting one colour
// through it. After the arguments are checked, the pixels like the seed are marked in the source
// picture, cut down to those joined to the seed, and used to blank out the selection's coverage
// wherever they are absent. Two coordinate systems meet here: the drawable's own, used for
// painting, and that of the sampled picture, which is the image's when sample_merged is set. Both
// the registered procedure and the C function end up in this one routine.
bool bucket_fill(gint32 drawable_id, gint fill_mode, gdouble x, gdouble y, gdouble threshold,
                 gboolean sample_merged) {
  Drawable *drawable = find_drawable(drawable_id);
  if (!drawable) return false;
  const Image *image = registry().image(drawable->image_id);
  if (!image || !registry().is_attached(*drawable))
    return refuse("drawable " + id_text(drawable_id) + " is not part of an image");
  if (fill_mode != kFillForeground && fill_mode != kFillBackground)
    return refuse("fill-mode " + std::to_string(fill_mode) +
                  " is not one of 0 (foreground) and 1 (background)");
  if (!check_threshold(threshold)) return false;
  const auto point = drawable_point(*drawable, x, y);
  if (!point) return false;
  const Rect area = image_area(*drawable);
  // The merged picture is addressed in image coordinates, so the layer's place is added: point (5,
  // 5) of a layer at (30, 10) has its seed at (35, 15). Sampling the drawable itself needs no
  // shift.
  const int seed_x = point->first + (sample_merged ? area.x : 0);
  const int seed_y = point->second + (sample_merged ? area.y : 0);
  // A layer may reach past the image's edge, so a point inside the layer can still have no pixel
  // in the merged picture: with the layer at x = -20, column 5 gives seed -15. The seed is used as
  // an index below, so this must come first.
  if (sample_merged &&
      !(seed_x >= 0 && seed_y >= 0 && seed_x < image->width && seed_y < image->height))
    return refuse("point (" + number_text(x) + ", " + number_text(y) + ") of drawable " +
                  id_text(drawable_id) + " is outside the image, which sample-merged samples");
  // No value means there is no selection and the whole drawable is open to the fill; an empty
  // rectangle means a selection that misses the drawable, which succeeds without painting or
  // marking a change.
  const std::optional<Rect> selected = selected_part(*drawable);
  if (selected && selected->empty()) return true;  // the selection lies elsewhere
  return memory_guarded([&] {
    const ColorSource source = color_source(*drawable, *image, sample_merged);
    // The seed's four bytes, copied out to serve as the fixed colour the other pixels are compared
    // with.
    guint8 target[4];
    std::copy(source.pixel(seed_x, seed_y), source.pixel(seed_x, seed_y) + 4, target);
    // This marks matching pixels wherever they lie in the source; the next call then drops those
    // not joined to the seed. The mask is in the source's coordinates, not the drawable's.
    Mask region = match_mask(source, target, threshold, kCriterionComposite, false);
    keep_contiguous(region, seed_x, seed_y);
    // The region in the drawable's coordinates, by the selection's coverage.
    const Rect part = selected ? *selected : Rect{0, 0, drawable->width, drawable->height};
    // One byte for each pixel of part, row after row without gaps; with no selection each starts
    // at 255, full strength.
    PixelVector<guint8> coverage =
        selected ? selection_coverage(*drawable, part)
                 : PixelVector<guint8>(std::size_t(part.width) * part.height, 255);
    // The shift from drawable to source coordinates, the same one the seed received.
    const int dx = sample_merged ? area.x : 0, dy = sample_merged ? area.y : 0;
    // Threads may share this work because each writes only its own rows of coverage and merely
    // reads the region.
    parallel_rows(part.height, [&](int y0, int y1) {
      for (int row = y0; row < y1; ++row) {
        guint8 *out = coverage.data() + std::size_t(row) * part.width;
        const int sy = part.y + row + dy;
        for (int col = 0; col < part.width; ++col) {
          const int sx = part.x + col + dx;
          // With sample_merged, parts of the drawable outside the image have no cell in the
          // region. They count as not matched, and the test keeps region.row from being asked for
          // a row that does not exist.
          const bool inside = sx >= 0 && sy >= 0 && sx < region.width && sy < region.height;
          // Coverage is only ever cleared, never raised, so a half-selected pixel in the region
          // keeps its 128 and is painted by half.
          if (!inside || !region.row(sy)[sx]) out[col] = 0;
        }
      }
    });
    MaskPaint paint;
    // A reference into the context, read when the fill runs, so the colour is the one set at that
    // moment.
    const RGBColor &color =
        fill_mode == kFillForeground ? context().foreground : context().background;
    color_to_pixel(color, drawable->is_channel_kind() ? 2 : drawable->type, colormap_of(*drawable),
                   paint.color);
    paint_through_mask(*drawable, part, coverage.data(), paint);
    mark_changed(*drawable);
    return true;
  });
}

const BuiltinRegistrar bucket_fill_procedure{
    {"morv-edit-bucket-fill",
     "Fills the region of a point's colour.",
     "Paints the context's foreground or background colour into the pixels of the drawable "
     "joined to x, y (drawable coordinates, inside the drawable) through pixels side by side or "
     "above one another whose colour lies within the threshold of that point's (the largest "
     "difference of red, green, blue and alpha, as morv-image-select-contiguous-color's "
     "composite criterion). Inside the selection only (partly selected pixels partly), the whole "
     "drawable when nothing is selected. With sample-merged the region is found in the image's "
     "visible layers composited. Painted as a layer of the colour in normal mode: an "
     "alpha-locked layer keeps its alpha.",
     {drawable_param("The drawable to fill"),
      int32_param("fill-mode", "0 the foreground colour, 1 the background colour"),
      float_param("x", "The point's column in the drawable"),
      float_param("y", "The point's row in the drawable"),
      float_param("threshold", "How far a pixel's colour may lie from the point's, 0 to 255"),
      int32_param("sample-merged", "1 to find the region in the merged image")},
     {},
     [](ProcCall &call) {
       // Has no value until flag_argument succeeds; on failure the status it filled in is returned
       // and merged is not read.
       bool merged;
       MorvStatus status;
       if (!flag_argument(call, 5, "sample-merged", merged, status)) return status;
       return run_selection_operation(call, [&] {
         return bucket_fill(call.id(0), call.int32(1), call.float_(2), call.float_(3),
                            call.float_(4), merged);
       });
     }}};

}  // namespace
}  // namespace hostsim

gboolean morv_edit_bucket_fill(gint32 drawable_ID, gint fill_mode, gdouble x, gdouble y,
                               gdouble threshold, gboolean sample_merged) try {
  // A true result from enter ends the call here with FALSE, before the fill is tried.
  if (hostsim::enter(__func__, drawable_ID, fill_mode, x, y, threshold, sample_merged))
    return FALSE;
  return hostsim::bucket_fill(drawable_ID, fill_mode, x, y, threshold, sample_merged);
}
HOSTSIM_CATCH(FALSE)
