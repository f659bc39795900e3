// Gaussian blur of float pixels at a cost that does not grow with the radius: Deriche's
// recursive fourth-order filter, run forwards and backwards from the steady state of the edge.
// plug-in-gauss and the feathering of selections share it.
#ifndef HOSTSIM_CORE_GAUSSIAN_H
#define HOSTSIM_CORE_GAUSSIAN_H

#include <cstddef>
#include <functional>
#include <memory>

#include "hostsim/pixel_budget.h"

namespace hostsim {

// What lies beyond the edges: the edge pixel again, or nothing (0).
enum class GaussEdge { repeat, zero };

// Pixels of `channels` floats, rows `stride` floats apart (padded for the filter's strips).
// The pixels start unset, for the caller to fill; the padding is 0. Their bytes come from the
// memory budget (OutOfMemory when it refuses them).
struct FloatPixels {
  int width = 0, height = 0, channels = 0;
  std::size_t stride = 0;
  PixelReservation reserved;  // the bytes of values, taken before they are allocated
  std::unique_ptr<float[]> values;

  FloatPixels(int width, int height, int channels);
  float *row(int y) { return values.get() + std::size_t(y) * stride; }
  const float *row(int y) const { return values.get() + std::size_t(y) * stride; }
};

// Blurs along rows by a gaussian of standard deviation sigma_x and along columns by sigma_y;
// a deviation of 0 (or less) leaves that direction alone. On values from 0 to 255 the result
// is within 0.2 of the exact convolution with the sampled gaussian (test_gaussian.cpp).
void gaussian_blur(FloatPixels &pixels, double sigma_x, double sigma_y, GaussEdge edge);

// The same filter for a drawable worked band by band, in three steps over floats that weigh
// nothing beside the drawable (plug-in-gauss):
// - ColumnStates: a first sweep up every column from the bottom edge, keeping the backward
//   half's state at the last row of each band;
// - columns_of_band: each band in turn, top to bottom, down its columns from those states and
//   from the forward half's state the band above left (its lines are the band's values, side by
//   side, so a strip of them at a time);
// - recursive_rows: then along the band's rows.
// Every value is made by the same operations in the same order whatever the strips and groups of
// rows, so the bytes do not depend on how the work is shared out.
struct Recursion {
  double sigma;
  float pole_re[2], pole_im[2], a[2], b[2], scale;
  float before_re[2], before_im[2], after_re[2], after_im[2];  // the steady states of the edges
};
Recursion recursion_for(double sigma);

// The four states of the two poles (re and im of each) of lines side by side: state(k)[i] of
// line i, k = 0 to 3, the four `stride` floats apart.
struct LineStates {
  float *values;
  std::size_t stride;
  float *state(int k) const { return values + std::size_t(k) * stride; }
};

// The backward half up `count` lines (1024 at most) of `height` rows, from the repeated bottom
// edge, keeping its state at each row `last[b]` (`bands` of
// them, bottom first) in `kept[b]`. The rows come from `row(r, values)`, which puts row r's
// values of these lines into `values` (count floats of work space).
void backward_states(const Recursion &recursion, int height, std::size_t count,
                     const std::function<void(int row, float *values)> &row, const int *last,
                     int bands, const LineStates *kept, float *values);

// Down `count` lines of a band of `rows` rows (row r at band + r * stride), in place: the
// backward half from `backward` (its state at the band's last row), the forward half from
// `forward` (its state at the row above the band; `top`: the band starts at the top edge, the
// state is made from it), which it leaves at the band's last row. `work` holds the backward
// half's values, laid out as the band.
void columns_of_band(const Recursion &recursion, float *band, std::size_t stride, int rows,
                     std::size_t count, const LineStates &backward, const LineStates &forward,
                     bool top, float *work);

// Along `count` rows of `width` pixels of `channels` floats (row i at rows + i * stride), the
// edges repeated; `work` holds recursive_rows_work(width) floats.
void recursive_rows(const Recursion &recursion, float *rows, std::size_t stride, int count,
                    int width, int channels, float *work);
std::size_t recursive_rows_work(int width);

}  // namespace hostsim

#endif
