// The padded bands and random numbers of the effect filters.
#include "hostsim/core/filters/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace hostsim {
namespace {

// splitmix64's finaliser: every bit of the input moves every bit of the output.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

FilterShape filter_shape(gint32 drawable_id) {
  FilterShape shape;
  const Drawable *drawable = Registry::instance().drawable(drawable_id);
  if (!drawable) return shape;
  shape.layout =
      Layout{drawable->pixels.bpp(), !drawable->is_channel_kind() && drawable->has_alpha()};
  shape.width = drawable->width;
  shape.height = drawable->height;
  return shape;
}

void PaddedBand::read(const RowReader &input, int y, int count, guint8 *band) const {
  for (int r = -reach_; r < count + reach_; ++r) {
    guint8 *line = band + std::size_t(r + reach_) * stride();
    guint8 *first = line + std::size_t(pad_) * bpp_;
    input.read(y + r, 0, width_, first);
    guint8 *last = first + std::size_t(width_ - 1) * bpp_;
    for (int p = 1; p <= pad_; ++p) {
      std::memcpy(first - std::size_t(p) * bpp_, first, std::size_t(bpp_));
      std::memcpy(last + std::size_t(p) * bpp_, last, std::size_t(bpp_));
    }
  }
}

RowFilter padded_filter(const FilterShape &shape, int reach, int pad, std::size_t work_bytes,
                        BandRows rows) {
  const PaddedBand band(shape, reach, pad);
  const std::size_t band_bytes = (band.bytes(TileStore::kTileHeight) + 63) / 64 * 64;
  RowFilter filter;
  filter.reach = reach;
  filter.scratch_bytes = band_bytes + work_bytes;
  // strip 0: every piece is the band's whole width, so x is 0 and width the drawable's.
  filter.rows = [band, band_bytes, rows](const RowReader &input, int y, int count, int, int,
                                         guint8 *out, std::size_t stride, guint8 *scratch) {
    band.read(input, y, count, scratch);
    rows(band, scratch, y, count, out, stride, scratch + band_bytes);
  };
  return filter;
}

std::uint64_t pixel_random(gint32 seed, int x, int y, int stream) {
  std::uint64_t key = mix(std::uint64_t(std::uint32_t(seed)) << 8 | std::uint64_t(stream & 0xff));
  key = mix(key ^ std::uint64_t(std::uint32_t(x)));
  return mix(key ^ std::uint64_t(std::uint32_t(y)) << 32);
}

double uniform_of(std::uint64_t bits) { return double(bits >> 11) * 0x1.0p-53; }

// Box and Muller's transform of two uniform values.
double normal_of(gint32 seed, int x, int y, int stream) {
  const std::uint64_t first = pixel_random(seed, x, y, stream);
  const double u1 = 1.0 - uniform_of(first);  // in (0, 1]: its logarithm is finite
  const double u2 = uniform_of(mix(first));
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

}  // namespace hostsim
