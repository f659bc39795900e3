// Gaussian blur of float pixels at a cost that does not grow with the radius: Deriche's
// recursive fourth-order filter, run forwards and backwards from the steady state of the edge.
// plug-in-gauss and the feathering of selections share it.
#ifndef HOSTSIM_CORE_GAUSSIAN_H
#define HOSTSIM_CORE_GAUSSIAN_H

#include <cstddef>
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

}  // namespace hostsim

#endif
