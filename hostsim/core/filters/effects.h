// What the host's effect filters (sharpening, pixelize, median, edges, motion blur, noise) share:
// the run of a plug-in form and the input rows of a band with the halo its neighbourhood reads;
// with the checks of their arguments (pdb/operation.h) and their random numbers
// (pixel_random.h).
#ifndef HOSTSIM_CORE_FILTERS_EFFECTS_H
#define HOSTSIM_CORE_FILTERS_EFFECTS_H

#include <cstddef>
#include <functional>

#include "hostsim/core/filters/drawable_filter.h"
#include "hostsim/core/filters/pixel_random.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/vector_width.h"

namespace hostsim {

// The drawable's layout and width as a filter sees them (zero for an ID that is no drawable;
// the run then refuses it).
struct FilterShape {
  Layout layout;
  int width = 0, height = 0;
};
FilterShape filter_shape(gint32 drawable_id);

// The input of one band of a neighbourhood filter that reads `reach` rows and `pad` columns
// around each pixel: the rows [y - reach, y + count + reach) of output rows [y, y + count),
// each with `pad` pixels on either side that repeat the edge ones (the rows beyond the drawable
// repeat its edge rows).
class PaddedBand {
 public:
  PaddedBand(const FilterShape &shape, int reach, int pad)
      : bpp_(shape.layout.bpp), width_(shape.width), reach_(reach), pad_(pad) {}
  std::size_t stride() const { return std::size_t(width_ + 2 * pad_) * bpp_; }
  std::size_t bytes(int count) const { return std::size_t(count + 2 * reach_) * stride(); }
  // Row r (from -reach to count + reach - 1) of the band, at its first pixel (pad before it).
  const guint8 *row(const guint8 *band, int r) const {
    return band + std::size_t(r + reach_) * stride() + std::size_t(pad_) * bpp_;
  }
  void read(const RowReader &input, int y, int count, guint8 *band) const;

 private:
  int bpp_, width_, reach_, pad_;
};

// The neighbourhood form (RowFilter) of a filter given its bands padded: `rows(band, rows, y,
// count, out, stride, work)` gets the padded input rows of the output rows [y, y + count) and
// `work_bytes` of work space of its own (aligned to 64 bytes).
using BandRows = std::function<void(const PaddedBand &band, const guint8 *rows, int y, int count,
                                    guint8 *out, std::size_t stride, guint8 *work)>;
RowFilter padded_filter(const FilterShape &shape, int reach, int pad, std::size_t work_bytes,
                        BandRows rows);

// Runs `work` for a plug-in form (run-mode, image, drawable, ...) once the drawable is found to
// belong to the image.
template <typename Work>
MorvStatus run_plugin_form(ProcCall &call, Work work) {
  MorvStatus status;
  if (!drawable_in_image(call, call.id(1), call.id(2), status)) return status;
  return work();
}

HOSTSIM_INLINE guint8 round_byte(double value) {
  return value <= 0.0 ? 0 : value >= 255.0 ? 255 : guint8(value + 0.5);
}

}  // namespace hostsim

#endif
