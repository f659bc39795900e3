// The gaussian by a direct kernel, for the small deviations where it is faster than the
// recursive filter (gaussian.h): the sampled kernel, the strips of columns it reads, and its
// 16-bit fixed-point form. plug-in-gauss and plug-in-unsharp-mask share it.
#ifndef HOSTSIM_CORE_FILTERS_DIRECT_KERNEL_H
#define HOSTSIM_CORE_FILTERS_DIRECT_KERNEL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "hostsim/core/filters/drawable_filter.h"

namespace hostsim {

// The sampled gaussian out to four deviations, where what is left of its tails weighs under
// 0.02 of 255, normalised over its taps: weight[k] for the taps k and -k.
struct Kernel {
  int reach = 0;
  std::vector<float> weight{1.0f};
};
Kernel kernel_for(double sigma);

// The direct kernel reads this many rows and columns around a pixel at most (radii up to about
// 24); past that the recursive filter, whose cost does not grow with the deviation, is faster
// (measured on 4096 x 4096 RGB at 1 and 15 threads: the two meet near a reach of 30).
constexpr int kMostDirectReach = 30;

// The input columns of a strip of `pixels` output columns from x, widened by the kernel's reach
// on each side: [first, end) lie in the drawable, at `lead` pixels into the widened strip of
// `wide` pixels; the others repeat the edge.
struct WideStrip {
  int first, end, lead, wide;
  WideStrip(int x, int pixels, int reach, int width)
      : first(std::max(0, x - reach)),
        end(std::min(width, x + pixels + reach)),
        lead(first - (x - reach)),
        wide(pixels + 2 * reach) {}
  int inside() const { return end - first; }
};

// The pixels of a widened line (of bpp values each) outside the drawable become copies of its
// edge pixels.
template <typename T>
void repeat_edges(T *line, const WideStrip &strip, int bpp) {
  const std::size_t size = std::size_t(bpp);
  const int last = strip.lead + strip.inside() - 1;
  for (int p = 0; p < strip.lead; ++p)
    std::copy(line + std::size_t(strip.lead) * size, line + std::size_t(strip.lead + 1) * size,
              line + std::size_t(p) * size);
  for (int p = last + 1; p < strip.wide; ++p)
    std::copy(line + std::size_t(last) * size, line + std::size_t(last + 1) * size,
              line + std::size_t(p) * size);
}

// The direct kernel in 16-bit fixed point on every byte of a pixel as it is (no weighing by
// alpha), the values of a row pass in 1/256: the taps' weights in 1/65536, rounded and summing
// to 65536, and each tap's product truncated to 1/256 with half of the taps' truncation added
// back. Each pass is then within (taps / 2) / 256 of its exact sum (0.06 at the most taps, 61)
// beside the 0.002 of the weights' rounding, well inside the blur's 0.2. 64 values at a time as
// 32 words of two bytes: the even bytes' values in one run of lanes, the odd bytes' in another,
// so the bytes are read as they lie, without shuffles.
struct FixedKernel {
  int reach = 0;
  std::vector<std::uint16_t> weight;  // of the taps k and -k, in 1/65536
};

// False when the centre's weight would be 65536 (a deviation too small to blur at all).
bool fixed_kernel_for(const Kernel &kernel, FixedKernel &fixed);

// What a caller makes of the blurred values of a row of a strip in place of their bytes:
// from `blurred` (the unrounded values, bpp a pixel), the output pixels [x, x + pixels) of row y
// into `out`.
using FixedFinish = std::function<void(const RowReader &input, int y, int x, int pixels,
                                       const float *blurred, guint8 *out)>;

// The fixed-point kernel as the neighbourhood form, a band of rows at a time in strips of 512
// pixels: each input row the band reads, widened by the reach on each side (the edge pixels
// repeated beyond the drawable), along its length into the strip's sums; then each output row
// down the strip's columns, rounded to bytes or given to `finish`. Every value is made the same
// way whatever the strip it falls in.
class FixedBlur {
 public:
  static constexpr int kRows = TileStore::kTileHeight, kStrip = 512;

  FixedBlur(const Layout &layout, int width, const FixedKernel &across, const FixedKernel &down,
            FixedFinish finish = nullptr);

  int strip() const { return strip_; }
  std::size_t scratch_bytes() const;
  void rows(const RowReader &input, int y, int count, int x0, int columns, guint8 *out,
            std::size_t stride, guint8 *scratch) const;
  // The neighbourhood form of this blur (filter_drawable_rows).
  RowFilter filter() const;

 private:
  int bpp_, width_;
  FixedKernel across_, down_;
  FixedFinish finish_;
  int strip_ = 1, chunks_ = 1;
  std::size_t wide_bytes_ = 0;
};

}  // namespace hostsim

#endif
