// The gaussian's direct kernel, sampled and in fixed point (direct_kernel.h).
#include "hostsim/core/filters/direct_kernel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hostsim/vector_width.h"

namespace hostsim {

// Only the centre and one side are stored, as the kernel is symmetric: weight[k] serves taps k and
// -k. A sigma of 1 gives a reach of 4 and five weights. A sigma of 0 or less returns the kernel as
// constructed.
Kernel kernel_for(double sigma) {
  Kernel kernel;
  if (sigma <= 0.0) return kernel;
  kernel.reach = int(std::ceil(4.0 * sigma));
  std::vector<double> weight(std::size_t(kernel.reach) + 1);
  double total = 0.0;
  for (int k = 0; k <= kernel.reach; ++k) {
    weight[std::size_t(k)] = std::exp(-(double(k) * k) / (2.0 * sigma * sigma));
    // Side weights count twice in the total, so that after the division the centre plus twice the
    // sides comes to 1 and flat areas keep their value.
    total += k == 0 ? weight[0] : 2.0 * weight[std::size_t(k)];
  }
  kernel.weight.assign(weight.size(), 0.0f);
  for (std::size_t k = 0; k < weight.size(); ++k) kernel.weight[k] = float(weight[k] / total);
  return kernel;
}

// Turns the weights into 1/65536 units. The sides are rounded and the centre takes what is left,
// so the sum is exactly 65536: sides of 0.25 become 16384 each and leave 32768. On false the
// centre weight has not been set, and the kernel must not be used.
bool fixed_kernel_for(const Kernel &kernel, FixedKernel &fixed) {
  fixed.reach = kernel.reach;
  fixed.weight.assign(std::size_t(kernel.reach) + 1, 0);
  long rest = 65536;
  for (int k = 1; k <= kernel.reach; ++k) {
    fixed.weight[std::size_t(k)] =
        std::uint16_t(std::lround(kernel.weight[std::size_t(k)] * 65536.0));
    rest -= 2 * long(fixed.weight[std::size_t(k)]);
  }
  // A lone centre would weigh 65536, one more than 16 bits hold. Its weight stays 0 and the passes
  // handle a reach of 0 separately, without reading it.
  if (kernel.reach == 0) return true;
  if (rest <= 0 || rest >= 65536) return false;
  fixed.weight[0] = std::uint16_t(rest);
  return true;
}

namespace {

constexpr int kChunk = 64;  // values of a chunk: 32 words
constexpr int kWords = kChunk / 2;

HOSTSIM_INLINE std::uint16_t high_product(std::uint16_t value, std::uint16_t weight) {
  // The cast keeps the multiplication unsigned; as plain ints, two large 16-bit factors would
  // overflow. The fraction is cut off: 51200 (a byte of 200) times 16384 gives 12800, which is 50
  // in 1/256 units.
  return std::uint16_t((std::uint32_t(value) * weight) >> 16);
}

// One chunk of a row pass: the values at `in` (bytes; tap k at in + k * bpp) into `sums`, the
// even bytes' first.
HOSTSIM_INLINE void across_chunk(const guint8 *__restrict in, int bpp, const FixedKernel &kernel,
                                 std::uint16_t *__restrict sums) {
  std::uint16_t even[kWords], odd[kWords], words[kWords];
  const std::uint16_t start = std::uint16_t(kernel.reach);  // half of the taps' truncation
  for (int j = 0; j < kWords; ++j) even[j] = odd[j] = start;
  if (kernel.reach == 0) {
    std::memcpy(words, in, sizeof words);
    for (int j = 0; j < kWords; ++j) {
      // Bytes are handled as value * 256. With the low byte first in a word, the even byte has to
      // be shifted up, while the odd one is already in the high half and only needs its neighbour
      // masked off.
      even[j] = std::uint16_t(words[j] << 8);
      odd[j] = std::uint16_t(words[j] & 0xff00);
    }
  }
  // With a reach of 0 the loop starts past its end and leaves the shifted bytes as they are.
  for (int k = kernel.reach == 0 ? 1 : -kernel.reach; k <= kernel.reach; ++k) {
    const std::uint16_t w = kernel.weight[std::size_t(std::abs(k))];
    std::memcpy(words, in + std::ptrdiff_t(k) * bpp, sizeof words);
    for (int j = 0; j < kWords; ++j) {
      even[j] = std::uint16_t(even[j] + high_product(std::uint16_t(words[j] << 8), w));
      odd[j] = std::uint16_t(odd[j] + high_product(std::uint16_t(words[j] & 0xff00), w));
    }
  }
  std::memcpy(sums, even, sizeof even);
  std::memcpy(sums + kWords, odd, sizeof odd);
}

// One chunk of the column pass: the row pass's sums at `in` (tap k at in + k * step) into
// `sums`, in 1/256, `half` (128) added to round them to bytes.
HOSTSIM_INLINE void down_sums(const std::uint16_t *__restrict in, std::ptrdiff_t step,
                              const FixedKernel &kernel, std::uint16_t half,
                              std::uint16_t *__restrict sums) {
  if (kernel.reach == 0) {
    for (int j = 0; j < kChunk; ++j) sums[j] = std::uint16_t(in[j] + half);
    return;
  }
  // The row pass yields at most 65280 plus its own reach, so these sums surely fit 16 bits while
  // the two reaches total 127 or less: 65280 + 127 + 128 = 65535.
  const std::uint16_t start = std::uint16_t(kernel.reach + half);
  for (int j = 0; j < kChunk; ++j) sums[j] = start;
  for (int k = -kernel.reach; k <= kernel.reach; ++k) {
    const std::uint16_t w = kernel.weight[std::size_t(std::abs(k))];
    const std::uint16_t *at = in + std::ptrdiff_t(k) * step;
    for (int j = 0; j < kChunk; ++j) sums[j] = std::uint16_t(sums[j] + high_product(at[j], w));
  }
}

// The chunk's 64 bytes, rounded.
HOSTSIM_INLINE void down_chunk(const std::uint16_t *__restrict in, std::ptrdiff_t step,
                               const FixedKernel &kernel, guint8 *__restrict out) {
  std::uint16_t sums[kChunk], words[kWords];
  down_sums(in, step, kernel, 128, sums);
  // Undoes the even and odd split: the high byte of each even sum moves to the low half of the
  // word, and that of the odd sum stays where it is.
  for (int j = 0; j < kWords; ++j)
    words[j] = std::uint16_t((sums[j] >> 8) | (sums[kWords + j] & 0xff00));
  std::memcpy(out, words, sizeof words);
}

// The chunk's 64 values unrounded, in order.
HOSTSIM_INLINE void fine_chunk(const std::uint16_t *__restrict in, std::ptrdiff_t step,
                               const FixedKernel &kernel, float *__restrict out) {
  std::uint16_t sums[kChunk];
  down_sums(in, step, kernel, 0, sums);
  for (int j = 0; j < kWords; ++j) {
    out[2 * j] = float(sums[j]) * (1.0f / 256.0f);
    out[2 * j + 1] = float(sums[kWords + j]) * (1.0f / 256.0f);
  }
}

HOSTSIM_VECTOR_CLONES void across_row(const guint8 *in, int bpp, const FixedKernel &kernel,
                                      std::uint16_t *sums, int chunks) {
  for (int c = 0; c < chunks; ++c) across_chunk(in + c * kChunk, bpp, kernel, sums + c * kChunk);
}

HOSTSIM_VECTOR_CLONES void down_row(const std::uint16_t *in, std::ptrdiff_t step,
                                    const FixedKernel &kernel, guint8 *out, int chunks) {
  for (int c = 0; c < chunks; ++c) down_chunk(in + c * kChunk, step, kernel, out + c * kChunk);
}

HOSTSIM_VECTOR_CLONES void fine_row(const std::uint16_t *in, std::ptrdiff_t step,
                                    const FixedKernel &kernel, float *out, int chunks) {
  for (int c = 0; c < chunks; ++c) fine_chunk(in + c * kChunk, step, kernel, out + c * kChunk);
}

}  // namespace

FixedBlur::FixedBlur(const Layout &layout, int width, const FixedKernel &across,
                     const FixedKernel &down, FixedFinish finish)
    : bpp_(layout.bpp), width_(width), across_(across), down_(down), finish_(std::move(finish)) {
  strip_ = std::min(kStrip, std::max(width, 1));
  // Rounded up to whole chunks: 100 gray pixels take 2 chunks, 128 values. The passes therefore
  // read up to 63 bytes beyond the strip's own pixels and reach, which the slack in wide_bytes_
  // covers.
  chunks_ = (strip_ * bpp_ + kChunk - 1) / kChunk;
  // Whole chunks, for the floats after it to stay aligned.
  wide_bytes_ = (std::size_t(strip_ + 2 * across.reach) * bpp_ + 3 * kChunk - 1) / kChunk * kChunk;
}

// Adds up the areas in the order rows() lays them out: row sums, widened input row, spare output
// row, then floats if there is a finish. The two must change together.
std::size_t FixedBlur::scratch_bytes() const {
  const std::size_t line = std::size_t(chunks_) * kChunk;
  return std::size_t(kRows + 2 * down_.reach) * line * sizeof(std::uint16_t) + wide_bytes_ + line +
         (finish_ ? line * sizeof(float) : 0);
}

// For each band and strip, the row pass first fills sums for the band's rows plus reach_y above
// and below, then the column pass reads down them. `out` stands for column 0 of row y, since x is
// added to it whole, not relative to x0.
void FixedBlur::rows(const RowReader &input, int y, int count, int x0, int columns, guint8 *out,
                     std::size_t stride, guint8 *scratch) const {
  const int reach_y = down_.reach, reach_x = across_.reach;
  const std::size_t line = std::size_t(chunks_) * kChunk;
  std::uint16_t *sums = reinterpret_cast<std::uint16_t *>(scratch);
  guint8 *wide = scratch + std::size_t(kRows + 2 * reach_y) * line * sizeof(std::uint16_t);
  guint8 *last = wide + wide_bytes_;  // the output of a strip that ends inside a chunk
  float *values = reinterpret_cast<float *>(last + line);  // for `finish`
  for (int top = y; top < y + count; top += kRows) {
    const int rows = std::min(kRows, y + count - top);
    for (int x = x0; x < x0 + columns; x += strip_) {
      const int pixels = std::min(strip_, x0 + columns - x);
      const WideStrip strip(x, pixels, reach_x, width_);
      for (int r = 0; r < rows + 2 * reach_y; ++r) {
        input.read(top - reach_y + r, strip.first, strip.inside(),
                   wide + std::size_t(strip.lead) * bpp_);
        // The margins must be filled before the row pass, which reads reach_x pixels to either
        // side of the strip.
        repeat_edges(wide, strip, bpp_);
        across_row(wide + std::size_t(reach_x) * bpp_, bpp_, across_, sums + r * line, chunks_);
      }
      const std::size_t bytes = std::size_t(pixels) * bpp_;
      for (int r = 0; r < rows; ++r) {
        guint8 *to = out + std::size_t(top - y + r) * stride + std::size_t(x) * bpp_;
        // Row 0 of the sums belongs to input row top - reach_y, so output row top + r has its
        // centre at r + reach_y.
        const std::uint16_t *from = sums + std::size_t(r + reach_y) * line;
        if (finish_) {
          fine_row(from, std::ptrdiff_t(line), down_, values, chunks_);
          finish_(input, top + r, x, pixels, values, to);
          continue;
        }
        // The column pass writes whole chunks. A strip that fills them goes straight to the
        // output; otherwise the surplus would run over the pixels to its right, so 100 gray pixels
        // are made as 128 in `last` and 100 are copied.
        const bool whole = bytes == line;
        down_row(from, std::ptrdiff_t(line), down_, whole ? to : last, chunks_);
        if (!whole) std::memcpy(to, last, bytes);
      }
    }
  }
}

RowFilter FixedBlur::filter() const {
  RowFilter filter;
  filter.reach = down_.reach;
  filter.strip = strip_;
  filter.scratch_bytes = scratch_bytes();
  // The lambda holds `this`, so the FixedBlur must stay alive and in place for as long as the
  // filter is used.
  filter.rows = [this](const RowReader &input, int y, int count, int x, int columns, guint8 *out,
                       std::size_t stride, guint8 *scratch) {
    rows(input, y, count, x, columns, out, stride, scratch);
  };
  return filter;
}

}  // namespace hostsim
