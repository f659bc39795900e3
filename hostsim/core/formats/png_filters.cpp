// The PNG row filters and their costs (png_filters.h): one body written for vectors of W bytes,
// in a version for each width (vector_width.h).
#include "hostsim/png_filters.h"

#include <cstring>

#include "hostsim/vector_width.h"

// The helpers return vectors, which for 64-byte vectors outside an AVX-512 function GCC warns
// changes the calling convention; they are always inlined into the versions below, so no call
// ever crosses that convention.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace hostsim {
namespace {

// Vectors of W bytes, and the same bytes as 16-bit and 32-bit lanes (casts between them keep
// the bits).
template <int W>
struct Lanes {
  typedef std::uint8_t Bytes __attribute__((vector_size(W)));
  typedef std::uint16_t Words __attribute__((vector_size(W)));
  typedef std::uint32_t Longs __attribute__((vector_size(W)));
};

template <typename V>
[[gnu::always_inline]] inline V load(const guint8 *from) {
  V v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

template <typename V>
[[gnu::always_inline]] inline void store(guint8 *to, const V &v) {
  std::memcpy(to, &v, sizeof v);
}

// |a - b| of unsigned bytes.
template <typename V>
[[gnu::always_inline]] inline V distance(const V &a, const V &b) {
  return (a > b ? a : b) - (a > b ? b : a);
}

// The byte (a + b) / 2 without leaving 8 bits.
template <typename V>
[[gnu::always_inline]] inline V average(const V &a, const V &b) {
  return (a >> 1) + (b >> 1) + (a & b & 1);
}

// The Paeth predictor of every byte: of a (left), b (above) and c (above left), the one closest
// to a + b - c, in 8 bits. Its distances are |b - c|, |a - c| and |(a - c) + (b - c)|; the last
// is the sum of the first two when a - c and b - c have the same sign, else their difference.
// The sum is held at 255 at most, which changes no comparison with the first two.
template <typename V>
[[gnu::always_inline]] inline V paeth(const V &a, const V &b, const V &c) {
  const V pa = distance(b, c), pb = distance(a, c);
  const V room = 255 - pa;
  const V sum = pa + (pb < room ? pb : room);
  const V pc = (a >= c) == (b >= c) ? sum : distance(pa, pb);
  return ((pa <= pb) & (pa <= pc)) ? a : (pb <= pc ? b : c);
}

// A filter's output byte taken as signed, in absolute value: min(v, 256 - v).
template <typename V>
[[gnu::always_inline]] inline V magnitude(const V &v) {
  const V negated = 0 - v;
  return v < negated ? v : negated;
}

int paeth_scalar(int a, int b, int c) {
  const int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p,
            pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

unsigned magnitude_scalar(guint8 v) { return v < 128 ? v : 256u - v; }

guint8 filter_byte(int filter, int x, int a, int b, int c) {
  switch (filter) {
    case kPngFilterSub:
      return guint8(x - a);
    case kPngFilterUp:
      return guint8(x - b);
    case kPngFilterAverage:
      return guint8(x - ((a + b) >> 1));
    case kPngFilterPaeth:
      return guint8(x - paeth_scalar(a, b, c));
    default:
      return guint8(x);
  }
}

// Bytes i of [from, to) one at a time: the first pixel (nothing to its left) and the tail.
void costs_scalar(const guint8 *row, const guint8 *prior, std::size_t from, std::size_t to,
                  std::size_t bpp, std::uint32_t costs[kPngFilters]) {
  for (std::size_t i = from; i < to; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
    for (int filter = 0; filter < kPngFilters; ++filter)
      costs[filter] += magnitude_scalar(filter_byte(filter, row[i], a, b, c));
  }
}

void filter_scalar(int filter, const guint8 *row, const guint8 *prior, std::size_t from,
                   std::size_t to, std::size_t bpp, guint8 *out) {
  for (std::size_t i = from; i < to; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
    out[i] = filter_byte(filter, row[i], a, b, c);
  }
}

template <int W>
[[gnu::always_inline]] inline void costs_of(const guint8 *row, const guint8 *prior,
                                            std::size_t bytes, std::size_t bpp,
                                            std::uint32_t costs[kPngFilters]) {
  using Bytes = typename Lanes<W>::Bytes;
  using Words = typename Lanes<W>::Words;
  using Longs = typename Lanes<W>::Longs;
  for (int filter = 0; filter < kPngFilters; ++filter) costs[filter] = 0;
  const std::size_t head = bpp < bytes ? bpp : bytes;
  costs_scalar(row, prior, 0, head, bpp, costs);
  Longs totals[kPngFilters] = {};
  std::size_t i = head;
  for (; i + W <= bytes; i += W) {
    const Bytes x = load<Bytes>(row + i), a = load<Bytes>(row + i - bpp);
    const Bytes b = load<Bytes>(prior + i), c = load<Bytes>(prior + i - bpp);
    const Bytes outputs[kPngFilters] = {x, x - a, x - b, x - average(a, b), x - paeth(a, b, c)};
    for (int filter = 0; filter < kPngFilters; ++filter) {
      // Byte pairs into 16-bit lanes, then pairs of those into 32-bit ones: no lane overflows.
      const Words pairs = Words(magnitude(outputs[filter]));
      const Longs quads = Longs((pairs & 0xff) + (pairs >> 8));
      totals[filter] += (quads & 0xffff) + (quads >> 16);
    }
  }
  for (int filter = 0; filter < kPngFilters; ++filter)
    for (int lane = 0; lane < W / 4; ++lane) costs[filter] += totals[filter][lane];
  costs_scalar(row, prior, i, bytes, bpp, costs);
}

template <int W>
[[gnu::always_inline]] inline void filter_of(int filter, const guint8 *row, const guint8 *prior,
                                             std::size_t bytes, std::size_t bpp, guint8 *out) {
  using Bytes = typename Lanes<W>::Bytes;
  if (filter == kPngFilterNone || filter < 0 || filter >= kPngFilters) {
    std::memcpy(out, row, bytes);
    return;
  }
  const std::size_t head = bpp < bytes ? bpp : bytes;
  filter_scalar(filter, row, prior, 0, head, bpp, out);
  std::size_t i = head;
  switch (filter) {
    case kPngFilterSub:
      for (; i + W <= bytes; i += W)
        store(out + i, load<Bytes>(row + i) - load<Bytes>(row + i - bpp));
      break;
    case kPngFilterUp:
      for (; i + W <= bytes; i += W) store(out + i, load<Bytes>(row + i) - load<Bytes>(prior + i));
      break;
    case kPngFilterAverage:
      for (; i + W <= bytes; i += W)
        store(out + i,
              load<Bytes>(row + i) - average(load<Bytes>(row + i - bpp), load<Bytes>(prior + i)));
      break;
    default:
      for (; i + W <= bytes; i += W)
        store(out + i,
              load<Bytes>(row + i) - paeth(load<Bytes>(row + i - bpp), load<Bytes>(prior + i),
                                           load<Bytes>(prior + i - bpp)));
      break;
  }
  filter_scalar(filter, row, prior, i, bytes, bpp, out);
}

// The versions, one per width of vector (vector_width.h).
HOSTSIM_VECTORS_16 void costs_16(const guint8 *row, const guint8 *prior, std::size_t bytes,
                                 std::size_t bpp, std::uint32_t *costs) {
  costs_of<16>(row, prior, bytes, bpp, costs);
}
HOSTSIM_VECTORS_16 void filter_16(int filter, const guint8 *row, const guint8 *prior,
                                  std::size_t bytes, std::size_t bpp, guint8 *out) {
  filter_of<16>(filter, row, prior, bytes, bpp, out);
}
#if HOSTSIM_WIDE_VECTORS
HOSTSIM_VECTORS_32 void costs_32(const guint8 *row, const guint8 *prior, std::size_t bytes,
                                 std::size_t bpp, std::uint32_t *costs) {
  costs_of<32>(row, prior, bytes, bpp, costs);
}
HOSTSIM_VECTORS_32 void filter_32(int filter, const guint8 *row, const guint8 *prior,
                                  std::size_t bytes, std::size_t bpp, guint8 *out) {
  filter_of<32>(filter, row, prior, bytes, bpp, out);
}
HOSTSIM_VECTORS_64 void costs_64(const guint8 *row, const guint8 *prior, std::size_t bytes,
                                 std::size_t bpp, std::uint32_t *costs) {
  costs_of<64>(row, prior, bytes, bpp, costs);
}
HOSTSIM_VECTORS_64 void filter_64(int filter, const guint8 *row, const guint8 *prior,
                                  std::size_t bytes, std::size_t bpp, guint8 *out) {
  filter_of<64>(filter, row, prior, bytes, bpp, out);
}
#endif

}  // namespace

void png_filter_costs_at(int width, const guint8 *row, const guint8 *prior, std::size_t bytes,
                         int bpp, std::uint32_t costs[kPngFilters]) {
#if HOSTSIM_WIDE_VECTORS
  if (width == 64) return costs_64(row, prior, bytes, std::size_t(bpp), costs);
  if (width == 32) return costs_32(row, prior, bytes, std::size_t(bpp), costs);
#endif
  (void)width;
  costs_16(row, prior, bytes, std::size_t(bpp), costs);
}

void png_filter_row_at(int width, int filter, const guint8 *row, const guint8 *prior,
                       std::size_t bytes, int bpp, guint8 *out) {
#if HOSTSIM_WIDE_VECTORS
  if (width == 64) return filter_64(filter, row, prior, bytes, std::size_t(bpp), out);
  if (width == 32) return filter_32(filter, row, prior, bytes, std::size_t(bpp), out);
#endif
  (void)width;
  filter_16(filter, row, prior, bytes, std::size_t(bpp), out);
}

void png_filter_costs(const guint8 *row, const guint8 *prior, std::size_t bytes, int bpp,
                      std::uint32_t costs[kPngFilters]) {
  png_filter_costs_at(vector_bytes(), row, prior, bytes, bpp, costs);
}

void png_filter_row(int filter, const guint8 *row, const guint8 *prior, std::size_t bytes, int bpp,
                    guint8 *out) {
  png_filter_row_at(vector_bytes(), filter, row, prior, bytes, bpp, out);
}

int png_cheapest_filter(const std::uint32_t costs[kPngFilters]) {
  int best = 0;
  for (int filter = 1; filter < kPngFilters; ++filter)
    if (costs[filter] < costs[best]) best = filter;
  return best;
}

int png_filter_best(const guint8 *row, const guint8 *prior, std::size_t bytes, int bpp,
                    guint8 *out) {
  std::uint32_t costs[kPngFilters];
  png_filter_costs(row, prior, bytes, bpp, costs);
  const int filter = png_cheapest_filter(costs);
  png_filter_row(filter, row, prior, bytes, bpp, out);
  return filter;
}

}  // namespace hostsim
