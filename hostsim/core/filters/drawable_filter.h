// What the host's filters and colour tools share: the run of a filter on a drawable's pixels
// inside the image's selection (partly selected pixels are blended by the selection's value, the
// whole drawable when nothing is selected; an alpha-locked layer keeps its alpha), band by band
// across the pool's threads (thread_pool.h), and the parameters of a filter's plug-in form.
//
// A filter comes in one of three forms:
// - the point form (PixelFilter): each pixel changed by itself. It runs on the drawable's tiles
//   where they are, with no copy of the drawable: only the tiles that the selection touches.
// - the neighbourhood form (RowFilter): each output row made from the input rows up to `reach`
//   above and below it (a blur by a direct kernel). Bands of 64 rows (a row of tiles), as many
//   as there are threads, run at once in pieces of `strip` columns that the threads take as they
//   come free, each band into a band of its own, written back by the thread that finishes the
//   last band of the group within its reach; the input rows the next group still needs are
//   kept aside before the group starts.
// - the pass form (PassFilter): a filter that orders its own passes over the drawable (the
//   recursive blur, whose lines run the whole height), given the run to read the input and
//   write the output rows through.
// Every form sees the drawable's pixels as they were before the run, and its output goes
// through the same write: blended by the selection's coverage, the alpha kept when locked.
//
// The filters' functions run on the pool's threads: they must not call into the host's control
// state (call log, faults, progress) nor take pixels from the budget. What they need beyond
// their own stack is asked for up front (RowFilter::scratch_bytes) and taken on the calling
// thread; the run reports the progress between groups of bands, from the calling thread.
#ifndef HOSTSIM_CORE_FILTERS_DRAWABLE_FILTER_H
#define HOSTSIM_CORE_FILTERS_DRAWABLE_FILTER_H

#include <cstddef>
#include <functional>

#include "hostsim/pdb.h"
#include "hostsim/png_io.h"
#include "hostsim/store.h"

namespace hostsim {

struct Layout {
  int bpp = 0;
  bool alpha = false;  // the last byte of a pixel is alpha
  int colors() const { return alpha ? bpp - 1 : bpp; }
};

// The point form: changes the `count` pixels at `pixels` (bpp bytes each, packed) where they
// are, each by itself. Called with a tile's pixels at a time, on any of the pool's threads.
using PixelFilter = std::function<void(guint8 *pixels, std::size_t count, const Layout &layout)>;

// The input of the neighbourhood form: the drawable's rows as they were before the run.
class RowReader {
 public:
  virtual ~RowReader() = default;
  // The `count` pixels of row y from column x (inside the drawable) into `pixels`, bpp bytes
  // each; y is clamped to the drawable's rows: the edge rows repeat beyond them.
  virtual void read(int y, int x, int count, guint8 *pixels) const = 0;
};

// The neighbourhood form.
struct RowFilter {
  int reach = 0;                  // rows above and below an output row that its value reads
  int strip = 0;                  // columns of a piece of a band; 0 for the whole width
  std::size_t scratch_bytes = 0;  // work space of one piece (a strip of a band)
  // Makes the output columns [x, x + width) of the rows [y, y + count) into `out` (the rows'
  // first columns, `stride` bytes apart) from the input; `scratch` holds scratch_bytes bytes of
  // its own (their values undefined), aligned to 64 bytes.
  std::function<void(const RowReader &input, int y, int count, int x, int width, guint8 *out,
                     std::size_t stride, guint8 *scratch)>
      rows;
};

// The run of one filter on one drawable, as the pass form sees it.
class FilterRun {
 public:
  const Layout &layout() const { return layout_; }
  int width() const { return drawable_->width; }
  int height() const { return drawable_->height; }
  // The drawable's pixels: as they were before the run, in every row not yet written.
  const TileStore &input() const { return drawable_->pixels; }
  // The rows whose output counts: the selected rows, all of them without a selection.
  int first_row() const { return part_.y; }
  int end_row() const { return part_.y + part_.height; }

  // Writes the output rows [y, y + count) of the whole width (`stride` bytes apart) into the
  // drawable, blended by the selection and keeping a locked alpha; rows outside the selected
  // ones are left. From the calling thread, its tiles spread over the pool; from a chunk of
  // the pool's work (then on that thread alone), whose rows lie in tile rows of their own or
  // whose tiles prepare_rows made.
  void write_rows(int y, int count, const guint8 *rows, std::size_t stride) const;
  // Makes the tiles of the rows [y, y + count) that the run may write, from the calling thread:
  // then chunks of the pool's work may write rows of one tile at once (each its own rows).
  void prepare_rows(int y, int count) const;
  // The progress of the run, 0 to 1, from the calling thread only.
  void report(double done) const;

  // The parts of the run the forms share; for drawable_filter.cpp.
  FilterRun(Drawable &drawable, const Layout &layout);
  bool empty() const { return part_.empty(); }
  const Rect &part() const { return part_; }
  // Changes the pixels of tile `tile_num` by the point filter where they are.
  void filter_tile(int tile_num, const PixelFilter &filter) const;
  // Writes the rows [y0, y1) of one tile's span from `rows` (row y0 of the whole width).
  void write_tile(int tile_num, int y0, int y1, const guint8 *rows, std::size_t stride) const;

 private:
  // The selection's coverage of a tile's pixels, in its layout; false when nothing is selected.
  bool read_coverage(const Rect &tile, guint8 *coverage) const;

  Drawable *drawable_;
  Layout layout_;
  Rect part_;                            // the selected part, or all of the drawable
  const Drawable *selection_ = nullptr;  // the selection channel, when it selects anything
  Rect area_;                            // where the drawable lies in the image
  bool lock_alpha_ = false;
};

// The pass form: runs the filter's own passes on the run.
using PassFilter = std::function<void(FilterRun &run)>;

// Run `filter` on the drawable inside the selection; an alpha-locked layer keeps its alpha.
// Indexed drawables are refused.
MorvStatus filter_drawable(ProcCall &call, gint32 drawable_id, const PixelFilter &filter);
MorvStatus filter_drawable_rows(ProcCall &call, gint32 drawable_id, const RowFilter &filter);
MorvStatus filter_drawable_passes(ProcCall &call, gint32 drawable_id, const PassFilter &filter);

// The plug-in form of a filter names the image too; the drawable must be one of its own.
bool drawable_in_image(ProcCall &call, gint32 image_id, gint32 drawable_id, MorvStatus &status);

inline const ParamSpec run_mode_param{PARAM_INT32, "run-mode",
                                      "The run mode (ignored: filters ask nothing)"};
inline const ParamSpec filter_image_param{PARAM_IMAGE, "image",
                                          "The image the drawable belongs to"};
inline const ParamSpec filter_drawable_param{PARAM_DRAWABLE, "drawable", "The drawable to work on"};

}  // namespace hostsim

#endif
