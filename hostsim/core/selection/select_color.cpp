// Selecting by colour: every pixel near a colour (morv-image-select-color), or the pixels near
// the colour of a point that are joined to it (morv-image-select-contiguous-color), in a
// drawable or in the merged image.
#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/selection/color_match.h"
#include "hostsim/core/selection/selection_coverage.h"

namespace hostsim {
namespace {

// Runs the two colour selections, each reached from a C function and from a procedure that end in
// the same select_color or select_contiguous. The arguments are checked first, so a refusal comes
// before any pixel is read. Then the colours are read into a ColorSource and matched into a mask
// of its size, which the contiguous form cuts down to the region round its point. The mask is
// moved to its place in the image and joined to the selection. The C functions fill this struct by
// position, so the order of its fields matters.
struct Matching {
  double threshold;
  int criterion;
  bool merged, antialias;
  double feather_radius;
};

// The checks both make; the drawable belongs to the image.
const Drawable *matching_drawable(gint32 image_id, int operation, gint32 drawable_id,
                                  const Matching &how, Drawable *&selection) {
  // Set before the other checks, so it may be non-null even when the call fails; callers use it
  // only once they have a drawable. The conditions stop at the first failure. Callers also
  // dereference registry().image(image_id) without a test, relying on these checks.
  selection = selection_channel(image_id);
  if (!selection || !check_operation(operation) || !check_threshold(how.threshold) ||
      !check_criterion(how.criterion) || !check_radius("feather-radius", how.feather_radius))
    return nullptr;
  const Drawable *drawable = find_drawable(drawable_id);
  if (!drawable) return nullptr;
  // Asked for with sample-merged too, where the drawable's pixels are not read but its position
  // still places the point.
  if (drawable->image_id != image_id) {
    refuse("drawable " + id_text(drawable_id) + " belongs to another image");
    return nullptr;
  }
  return drawable;
}

// The source's mask put where the source lies in the image, into the selection.
bool apply_source_mask(Drawable &selection, const ColorSource &source, const Mask &found,
                       int operation, double feather_radius) {
  // As large as the selection; pixels the source does not reach stay unselected in it.
  Mask mask(selection.width, selection.height);
  // A drawable may stick out of the image, and only the overlap is copied. A layer 50 wide at x =
  // -10 gives an overlap from 0, 40 wide, and reading starts at column 0 - (-10) = 10 of the
  // source's mask.
  const Rect inside = intersect(source.area, Rect{0, 0, mask.width, mask.height});
  for (int y = 0; y < inside.height; ++y) {
    const guint8 *from = found.row(inside.y + y - source.area.y) + (inside.x - source.area.x);
    std::copy(from, from + inside.width, mask.row(inside.y + y) + inside.x);
  }
  return apply_mask(selection, mask, operation, feather_radius);
}

bool select_color(gint32 image_id, gint operation, gint32 drawable_id, const RGBColor *color,
                  const Matching &how) {
  Drawable *selection = nullptr;
  const Drawable *drawable = matching_drawable(image_id, operation, drawable_id, how, selection);
  if (!drawable) return false;
  // Only the C function can bring a null here, as the procedure passes the address of its own
  // argument.
  if (!color) return refuse("color: no colour given");
  // The source's pixels and the masks, which grow with the image, are allocated inside the guard.
  return memory_guarded([&] {
    const ColorSource source = color_source(*drawable, *registry().image(image_id), how.merged);
    guint8 target[4];
    // Brings the colour into the source's own form, gray or RGB, because match_mask compares byte
    // by byte.
    source_color(source, *color, target);
    const Mask found = match_mask(source, target, how.threshold, how.criterion, how.antialias);
    return apply_source_mask(*selection, source, found, operation, how.feather_radius);
  });
}

bool select_contiguous(gint32 image_id, gint operation, gint32 drawable_id, double x, double y,
                       const Matching &how) {
  Drawable *selection = nullptr;
  const Drawable *drawable = matching_drawable(image_id, operation, drawable_id, how, selection);
  if (!drawable) return false;
  const auto point = drawable_point(*drawable, x, y);
  if (!point) return false;
  const Rect area = image_area(*drawable);
  // The seed is in source coordinates. Unmerged, these are the drawable's own; a merged source
  // starts at the image's origin, so the drawable's offset is added: point (5, 5) of a layer at
  // (20, 10) becomes (25, 15).
  const int seed_x = point->first + (how.merged ? area.x : 0);
  const int seed_y = point->second + (how.merged ? area.y : 0);
  const Image &image = *registry().image(image_id);
  // A point inside the drawable can still be outside the image when the layer sticks out. A merged
  // source has no pixel there, and source.pixel does not check its range.
  if (how.merged && !(seed_x >= 0 && seed_y >= 0 && seed_x < image.width && seed_y < image.height))
    return refuse("point (" + number_text(x) + ", " + number_text(y) + ") of drawable " +
                  id_text(drawable_id) + " is outside the image, which sample-merged samples");
  return memory_guarded([&] {
    const ColorSource source = color_source(*drawable, image, how.merged);
    guint8 target[4];
    // Already in the source's form, so source_color is not needed.
    std::copy(source.pixel(seed_x, seed_y), source.pixel(seed_x, seed_y) + 4, target);
    // The seed lies at distance 0 from its own colour, so it is matched at any threshold that
    // passed the check, and keep_contiguous has a pixel to start from.
    Mask found = match_mask(source, target, how.threshold, how.criterion, how.antialias);
    // Has to come before the mask is moved into the image: the seed is in source coordinates, and
    // two parts of a layer may be joined only through pixels outside the image, which the move
    // drops.
    keep_contiguous(found, seed_x, seed_y);
    return apply_source_mask(*selection, source, found, operation, how.feather_radius);
  });
}

// Matching's arguments from `first` on: threshold, select-criterion, sample-merged, antialias,
// feather-radius; the flags checked before anything runs.
bool matching_arguments(ProcCall &call, int first, Matching &how, MorvStatus &status) {
  // The numbers are taken as they come, and matching_drawable checks their ranges later. With
  // first = 4 the threshold is argument 4 and the feather radius argument 8.
  how.threshold = call.float_(first);
  how.criterion = call.int32(first + 1);
  how.feather_radius = call.float_(first + 4);
  // If the first flag is refused the second is not looked at, so status tells of one failure.
  // Callers read it only after a false return.
  return flag_argument(call, first + 2, "sample-merged", how.merged, status) &&
         flag_argument(call, first + 3, "antialias", how.antialias, status);
}

// Appends the five parameters both procedures share. Their order must stay in step with the
// offsets in matching_arguments, which reads them by position.
std::vector<ParamSpec> matching_params(std::vector<ParamSpec> params) {
  const std::vector<ParamSpec> more{
      float_param("threshold", "How far a pixel's colour may lie from the colour, 0 to 255"),
      int32_param("select-criterion",
                  "What is compared: 0 composite (every channel), 1 red, "
                  "2 green, 3 blue, 4 hue, 5 saturation, 6 value, 7 alpha"),
      int32_param("sample-merged",
                  "1 to match the merged image's colours instead of the "
                  "drawable's"),
      int32_param("antialias", "1 to select pixels the less the farther their colour lies"),
      float_param("feather-radius",
                  "The radius of the feathering of the edges in pixels "
                  "(0 for none)")};
  params.insert(params.end(), more.begin(), more.end());
  return params;
}

ParamSpec operation_param() {
  return int32_param("operation",
                     "How the pixels found join the selection: 0 add, "
                     "1 subtract, 2 replace, 3 intersect");
}

const BuiltinRegistrar procedures[] = {
    {{"morv-image-select-color",
      "Selects the pixels of a colour.",
      "Selects every pixel of the drawable (or, with sample-merged, of the image's visible layers "
      "composited) whose colour lies within the threshold of the colour by the select criterion: "
      "the largest difference of red, green, blue (and alpha, where there is alpha) for "
      "composite; of one channel; of hue (round the circle, opposite hues 255 apart), saturation "
      "or value. Gray drawables compare their value with the colour's luminance. Antialiased, a "
      "pixel at distance d is selected by 255 x (1 - d / (threshold + 1)). The pixels found join "
      "the selection by the operation.",
      matching_params({image_param(),
                       operation_param(),
                       drawable_param("The drawable whose colours are matched"),
                       {PARAM_COLOR, "color", "The colour to select"}}),
      {},
      [](ProcCall &call) {
        Matching how{};
        MorvStatus status;
        // The four parameters before the shared ones take places 0 to 3, so the shared ones run
        // from 4 to 8.
        if (!matching_arguments(call, 4, how, status)) return status;
        return run_selection_operation(call, [&] {
          return select_color(call.id(0), call.int32(1), call.id(2), &call.arg(3).data.d_color,
                              how);
        });
      }}},
    {{"morv-image-select-contiguous-color",
      "Selects the region of a point's colour.",
      "Selects the pixels whose colour lies within the threshold of the colour at x, y "
      "(drawable "
      "coordinates, inside the drawable) by the select criterion (as morv-image-select-color "
      "compares them) and that are joined to that point through such pixels side by side or "
      "above one another. With sample-merged the colours are those of the image's visible "
      "layers "
      "composited, at the drawable's pixel x, y. The region joins the selection by the "
      "operation.",
      matching_params({image_param(), operation_param(),
                       drawable_param("The drawable whose colours are matched"),
                       float_param("x", "The point's column in the drawable"),
                       float_param("y", "The point's row in the drawable")}),
      {},
      [](ProcCall &call) {
        Matching how{};
        MorvStatus status;
        // The point's x and y take places 3 and 4, which moves the shared parameters to 5 to 9.
        if (!matching_arguments(call, 5, how, status)) return status;
        return run_selection_operation(call, [&] {
          return select_contiguous(call.id(0), call.int32(1), call.id(2), call.float_(3),
                                   call.float_(4), how);
        });
      }}},
};

}  // namespace
}  // namespace hostsim

using hostsim::enter;

gboolean morv_image_select_color(gint32 image_ID, gint operation, gint32 drawable_ID,
                                 const RGBColor *color, gdouble threshold, gint select_criterion,
                                 gboolean sample_merged, gboolean antialias,
                                 gdouble feather_radius) try {
  // A true result from enter ends the call with FALSE before any argument is checked.
  if (enter(__func__, image_ID, operation, drawable_ID, hostsim::log_color(color), threshold,
            select_criterion, sample_merged, antialias, feather_radius))
    return FALSE;
  // Any non-zero gboolean counts as true here, while the procedures pass their flags through
  // flag_argument. The colour may still be null at this point; select_color refuses it.
  return hostsim::select_color(
      image_ID, operation, drawable_ID, color,
      {threshold, select_criterion, sample_merged != FALSE, antialias != FALSE, feather_radius});
}
HOSTSIM_CATCH(FALSE)

gboolean morv_image_select_contiguous_color(gint32 image_ID, gint operation, gint32 drawable_ID,
                                            gdouble x, gdouble y, gdouble threshold,
                                            gint select_criterion, gboolean sample_merged,
                                            gboolean antialias, gdouble feather_radius) try {
  if (enter(__func__, image_ID, operation, drawable_ID, x, y, threshold, select_criterion,
            sample_merged, antialias, feather_radius))
    return FALSE;
  // x and y go on as doubles and are floored in drawable_point, so 3.7 means column 3.
  return hostsim::select_contiguous(
      image_ID, operation, drawable_ID, x, y,
      {threshold, select_criterion, sample_merged != FALSE, antialias != FALSE, feather_radius});
}
HOSTSIM_CATCH(FALSE)
