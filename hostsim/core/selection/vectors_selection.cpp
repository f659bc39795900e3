// A vectors object into its image's selection: cairo fills the strokes (non-zero rule) into a
// mask of the image's size, optionally feathered, which a channel operation combines into the
// selection.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/model/vectors_common.h"
#include "hostsim/core/selection/selection_mask.h"
#include "hostsim/core/selection/vectors_path.h"
#include "hostsim/layers.h"

namespace hostsim {

// Looks up the vectors, their image and that image's selection in turn, and returns false if one
// is not found. The mask is built in full before apply_mask gets the selection, so a failed
// rendering ends the call without touching it.
bool vectors_to_selection(gint32 vectors_id, gint operation, gboolean antialias, gboolean feathered,
                          double radius_x, double radius_y) {
  const Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return false;
  Image *image = find_image(vectors->image_id);
  if (!image) return false;
  Drawable *selection = selection_channel(image->id);
  if (!selection) return false;
  // A plain range test works only while kChannelAdd is the lowest operation and kChannelIntersect
  // the highest.
  if (operation < kChannelAdd || operation > kChannelIntersect)
    return refuse("unknown channel operation " + std::to_string(operation) + " (0 to 3)");
  // The condition is negated as a whole so that a NaN radius, for which each comparison is false,
  // is refused too. Without feathering the radii are neither checked nor used.
  if (feathered && !(radius_x >= 0.0 && radius_y >= 0.0 && radius_x <= kMaxImageSize &&
                     radius_y <= kMaxImageSize))
    return refuse("feather radii must be from 0 to " + std::to_string(kMaxImageSize));
  return memory_guarded([&] {
    Mask mask(selection->width, selection->height);
    if (!render_path(mask, antialias, [&](cairo_t *cr) { add_vectors_path(cr, *vectors, true); }))
      return false;
    if (feathered) feather_mask(mask, radius_x, radius_y);
    return apply_mask(*selection, mask, operation, 0.0);
  });
}

namespace {

const BuiltinRegistrar to_selection_procedure{
    {"morv-vectors-to-selection",
     "Makes a selection from a vectors object.",
     "Fills the strokes (non-zero winding rule, open strokes as if closed) into the image's "
     "selection by a channel operation: 0 add, 1 subtract, 2 replace, 3 intersect. Antialiased "
     "edges select pixels partly; feathering blurs the edges over the radii.",
     {vectors_param(), int32_param("operation", "0 add, 1 subtract, 2 replace, 3 intersect"),
      int32_param("antialias", "1 for antialiased edges"),
      int32_param("feather", "1 to feather the edges"),
      float_param("feather-radius-x", "The horizontal feather radius"),
      float_param("feather-radius-y", "The vertical feather radius")},
     {},
     [](ProcCall &call) {
       // The argument positions must follow the parameter list above: the id is 0 and the radii
       // are 4 and 5.
       return run_operation(call, [&] {
         return vectors_to_selection(call.id(0), call.int32(1), call.int32(2), call.int32(3),
                                     call.float_(4), call.float_(5));
       });
     }}};

}  // namespace

// Appends one subpath per stroke. Points come in threes, with anchor k at index 3k + 1 between its
// two control points. For a closed stroke of 6 points the curves are p[2], p[3], p[4] and then
// p[5], p[0], p[1], back to the start. An open one stops after the first curve, leaving p[0] and
// p[5] unused.
void add_vectors_path(cairo_t *cr, const Vectors &vectors, bool close_open) {
  for (const Stroke &stroke : vectors.strokes) {
    const auto &p = stroke.points;
    // Integer division ignores an incomplete last triple: 7 points give 2 anchors. Fewer than 3
    // points give none, and the stroke is skipped before p[1] is read.
    const std::size_t anchors = p.size() / 3;
    if (anchors == 0) continue;
    cairo_move_to(cr, p[1].x, p[1].y);
    for (std::size_t i = 1; i <= anchors; ++i) {
      // The last round draws the curve from the last anchor back to the first, which an open
      // stroke lacks.
      if (i == anchors && !stroke.closed) break;
      const std::size_t next = i % anchors;
      cairo_curve_to(cr, p[3 * (i - 1) + 2].x, p[3 * (i - 1) + 2].y, p[3 * next].x, p[3 * next].y,
                     p[3 * next + 1].x, p[3 * next + 1].y);
    }
    // A closed stroke is already back at its first anchor here. An open one gets a straight
    // closing line, and only if close_open asks for it.
    if (stroke.closed || close_open) cairo_close_path(cr);
  }
}

}  // namespace hostsim

gboolean morv_vectors_to_selection(gint32 vectors_ID, gint operation, gboolean antialias,
                                   gboolean feather, gdouble feather_radius_x,
                                   gdouble feather_radius_y) try {
  if (hostsim::enter(__func__, vectors_ID, operation, antialias, feather, feather_radius_x,
                     feather_radius_y))
    return FALSE;
  return hostsim::vectors_to_selection(vectors_ID, operation, antialias, feather, feather_radius_x,
                                       feather_radius_y);
}
HOSTSIM_CATCH(FALSE)
