// Pixels converted between drawable types, a band of tile rows at a time on the host's threads.
#include "hostsim/core/edit/pixel_convert.h"

#include <array>
#include <cstring>

#include "hostsim/drawable_ops.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

// Codes 0 and 1 are RGB, 2 and 3 gray, the odd code of each pair carrying alpha; 5 has alpha too
// and is neither RGB nor gray here.
bool is_rgb_type(int type) { return type == 0 || type == 1; }
bool is_gray_type(int type) { return type == 2 || type == 3; }
bool type_has_alpha(int type) { return type == 1 || type == 3 || type == 5; }

// The weights add up to 1, so the result fits a byte. Pure red gives 54.213 and becomes 54; for
// white, a sum that floating point leaves just under 255 still rounds up to 255.
guint8 luminance(const guint8 *rgb) {
  const double value = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  const int whole = int(value);
  return guint8(whole + (value - whole >= 0.5 ? 1 : 0));
}

// The target index of every source colour an indexed target can meet, worked out once: for
// an RGB or indexed source, per distinct colour as met; here simply for every gray value and
// every source colormap entry.
struct IndexedTarget {
  std::array<guint8, 256> of_gray{}, of_entry{};
  // nearest() would give two equal entries one index, so copying the index is what keeps duplicate
  // colours of a shared colormap apart.
  bool same_colormap = false;
};

guint8 nearest(const std::vector<guint8> &colormap, const guint8 *rgb) {
  const RGBColor color{rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0};
  guint8 pixel[2] = {0, 0};
  color_to_pixel(color, 4, colormap, pixel);
  return pixel[0];
}

}  // namespace

TileStore convert_pixels(const TypedPixels &source, int type, const std::vector<guint8> &colormap) {
  const TileStore &in = source.pixels;
  TileStore out(in.width(), in.height(), drawable_type_bpp(type));
  const int from = source.type, width = in.width();
  const bool from_alpha = type_has_alpha(from), to_alpha = type_has_alpha(type);
  const int in_bpp = in.bpp(), out_bpp = out.bpp();
  const int in_colors = from_alpha ? in_bpp - 1 : in_bpp,
            out_colors = to_alpha ? out_bpp - 1 : out_bpp;
  IndexedTarget indexed;
  if (is_indexed_type(type)) {
    indexed.same_colormap = is_indexed_type(from) && source.colormap == colormap;
    // Both tables are filled before the threads start and only read by them. A gray or indexed
    // source then costs a lookup per pixel; RGB has too many colours for a table and is searched
    // per pixel in convert().
    for (int v = 0; v < 256; ++v) {
      const guint8 gray[3] = {guint8(v), guint8(v), guint8(v)};
      indexed.of_gray[v] = nearest(colormap, gray);
      const std::size_t at = std::size_t(v) * 3;
      const guint8 black[3] = {0, 0, 0};
      // All three bytes must lie inside the colormap: with 30 bytes, entry 9 starts at 27 and is
      // read, while entry 10 becomes black. to_rgb() treats a short colormap the same way.
      indexed.of_entry[v] =
          nearest(colormap, at + 2 < source.colormap.size() ? &source.colormap[at] : black);
    }
  }
  // Each pixel as RGB, through the source colormap for indexed ones.
  auto to_rgb = [&](const guint8 *pixel, guint8 *rgb) {
    if (is_rgb_type(from)) {
      std::memcpy(rgb, pixel, 3);
    } else if (is_gray_type(from)) {
      rgb[0] = rgb[1] = rgb[2] = pixel[0];
    } else {
      const std::size_t at = std::size_t(pixel[0]) * 3;
      if (at + 2 < source.colormap.size())
        std::memcpy(rgb, &source.colormap[at], 3);
      else
        rgb[0] = rgb[1] = rgb[2] = 0;
    }
  };
  auto convert = [&](const guint8 *pixel, guint8 *result) {
    guint8 rgb[3];
    if (is_rgb_type(type)) {
      to_rgb(pixel, result);
    } else if (is_gray_type(type)) {
      if (is_gray_type(from)) {
        result[0] = pixel[0];
      } else {
        to_rgb(pixel, rgb);
        result[0] = luminance(rgb);
      }
    } else if (is_indexed_type(from)) {
      result[0] = indexed.same_colormap ? pixel[0] : indexed.of_entry[pixel[0]];
    } else if (is_gray_type(from)) {
      result[0] = indexed.of_gray[pixel[0]];
    } else {
      result[0] = nearest(colormap, pixel);
    }
    // Alpha is a pixel's last byte, so the count of colour bytes is also its offset: from gray
    // with alpha to RGB with alpha, pixel[1] goes to result[3].
    if (to_alpha) result[out_colors] = from_alpha ? pixel[in_colors] : 255;
  };
  const int band = TileStore::kTileHeight;
  parallel_for(std::size_t(in.height()), std::size_t(band),
               [&](std::size_t begin, std::size_t end) {
                 // Each range has its own row buffers and writes only its own rows, so threads
                 // share no buffer here.
                 std::vector<guint8> in_row(std::size_t(width) * in_bpp),
                     out_row(std::size_t(width) * out_bpp);
                 for (std::size_t y = begin; y < end; ++y) {
                   in.read_row(0, int(y), width, in_row.data());
                   for (int x = 0; x < width; ++x)
                     convert(&in_row[std::size_t(x) * in_bpp], &out_row[std::size_t(x) * out_bpp]);
                   out.write_row(0, int(y), width, out_row.data());
                 }
               });
  return out;
}

}  // namespace hostsim
