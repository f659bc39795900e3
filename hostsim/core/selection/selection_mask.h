// What the selection tools share: a mask of the image's size that a tool makes and the channel
// operation that puts it into the selection, the checks of their common arguments, the rows of
// a mask worked on the host's threads with the progress between groups of them, shapes drawn by
// cairo and the feathering of a mask.
#ifndef HOSTSIM_CORE_SELECTION_MASK_H
#define HOSTSIM_CORE_SELECTION_MASK_H

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <type_traits>

#include "hostsim/core/model/image_common.h"
#include "hostsim/pixel_budget.h"

// cairo's drawing context, as cairo.h declares it: users of the masks need not see cairo.
typedef struct _cairo cairo_t;

namespace hostsim {

// One byte per pixel, rows top first: how much each pixel is selected.
struct Mask {
  int width = 0, height = 0;
  PixelVector<guint8> values;

  Mask(int width, int height);  // all 0; its bytes from the memory budget
  guint8 *row(int y) { return values.data() + std::size_t(y) * width; }
  const guint8 *row(int y) const { return values.data() + std::size_t(y) * width; }
};

// The image's selection channel, or null with a refusal.
Drawable *selection_channel(gint32 image_id);
// The selection's values as a mask.
Mask read_mask(const Drawable &selection);
// Writes the mask into the selection as it is (the image changed).
void write_mask(Drawable &selection, const Mask &mask);

// A number for messages: as short as it can be written (%g), "nan" for any NaN.
std::string number_text(double value);

// Argument checks of the selection tools, each refusing with a message that names the argument.
bool check_operation(int operation);
bool check_radius(const char *name, double radius);
bool check_steps(const char *name, int steps);

// Feathers the mask by a gaussian whose tails fall to 1/255 of its centre at the radii (none
// below one pixel); outside the mask counts as unselected.
void feather_mask(Mask &mask, double radius_x, double radius_y);

// Feathers the mask by `feather_radius` and combines it into the image's selection by the
// channel operation (add, subtract, replace, intersect).
bool apply_mask(Drawable &selection, Mask &mask, int operation, double feather_radius);

// Fills the strokes of a vectors object into its image's selection (morv-vectors-to-selection).
bool vectors_to_selection(gint32 vectors_id, gint operation, gboolean antialias, gboolean feathered,
                          double radius_x, double radius_y);

// Runs rows(y0, y1) over [0, height) in chunks of a few rows on the host's threads, in groups
// between which the procedure's progress moves. Each chunk must write rows of its own.
void parallel_rows(int height, const std::function<void(int y0, int y1)> &rows);

// Fills a path into the mask (non-zero winding rule), antialiased or by pixel centres; the
// path is added in image coordinates by `path`, which may be called from any of the threads.
bool render_path(Mask &mask, bool antialias, const std::function<void(cairo_t *)> &path);
// Draws a block of w x h coverage values with cairo (an A8 surface; `draw` sets the context up
// and paints, its coordinates the block's) into `out`, rows `stride` bytes apart; false when
// cairo cannot make the surface. The surface and context are released whatever `draw` does.
bool draw_coverage_block(int w, int h, const std::function<void(cairo_t *)> &draw,
                         unsigned char *out, std::size_t stride);

// Runs a selection operation, reporting memory running out as its refusal.
template <typename Operation>
auto memory_guarded(Operation operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const std::bad_alloc &) {
    const char *reason = "not enough memory for the selection";
    if constexpr (std::is_same_v<decltype(operation()), bool>)
      return refuse_memory(reason);
    else
      return refuse_memory_id(reason);
  }
}

// Runs a selection operation for its procedure (as run_operation does): a progress headed by
// the procedure's blurb runs with it, moved by parallel_rows.
MorvStatus run_selection_operation(ProcCall &call, const std::function<bool()> &operation);

}  // namespace hostsim

#endif
