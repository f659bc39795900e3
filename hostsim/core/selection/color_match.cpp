// Matching pixels by colour, and the region of them joined to a point.
#include "hostsim/core/selection/color_match.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "hostsim/composite.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/drawable_ops.h"

namespace hostsim {
namespace {

// One pixel of `bpp` bytes as red, green, blue, alpha.
void to_rgba(const guint8 *in, int bpp, bool gray, bool indexed, bool alpha,
             const std::vector<guint8> &colormap, guint8 *out) {
  if (indexed) {
    // Each entry takes three bytes, so index 5 reads bytes 15 to 17. An index whose entry does not
    // lie wholly within the colormap gives black.
    const std::size_t at = std::size_t(in[0]) * 3;
    for (int c = 0; c < 3; ++c) out[c] = at + 2 < colormap.size() ? colormap[at + c] : 0;
  } else if (gray) {
    out[0] = out[1] = out[2] = in[0];
  } else {
    std::memcpy(out, in, 3);
  }
  // Alpha is the last byte of a pixel: byte 1 of a two-byte gray one, byte 3 of a four-byte RGB
  // one.
  out[3] = alpha ? in[bpp - 1] : 255;
}

// Hue in degrees (0 for grays), saturation and value 0 to 255 of an RGB pixel.
void hsv(const guint8 *p, double &hue, double &saturation, double &value) {
  const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
  const double span = high - low;
  value = high;
  // Black would divide by zero, so it gets 0. For (200, 100, 50) the span is 150, the saturation
  // 150 * 255 / 200 = 191.25 and the hue 60 * 50 / 150 = 20.
  saturation = high == 0 ? 0.0 : span * 255.0 / high;
  if (span == 0.0) {
    hue = 0.0;
    return;
  }
  // Where two channels tie for the highest, either formula gives the same hue: (200, 200, 0) is 60
  // by the red and by the green one.
  if (high == p[0])
    hue = 60.0 * (p[1] - p[2]) / span;
  else if (high == p[1])
    hue = 60.0 * (p[2] - p[0]) / span + 120.0;
  else
    hue = 60.0 * (p[0] - p[1]) / span + 240.0;
  // Only the red formula can go below zero: (200, 0, 100) gives -30, which becomes 330.
  if (hue < 0.0) hue += 360.0;
}

}  // namespace

ColorSource color_source(const Drawable &drawable, const Image &image, bool merged) {
  ColorSource source;
  const std::vector<guint8> &colormap = image.colormap;
  const bool indexed_image = image.base_type == int(ImageBaseType::indexed);
  if (merged) {
    source.area = Rect{0, 0, image.width, image.height};
    Canvas canvas = canvas_for(image, source.area);
    std::vector<const Drawable *> layers;
    // The cast is needed because the image is const here; the layers are kept as pointers to
    // const, so this function does not change them.
    for (Drawable *layer : stack_layers(const_cast<Image &>(image), true)) layers.push_back(layer);
    composite_layers(canvas, layers);
    source.alpha = true;
    source.gray = canvas.channels == 1 && !canvas.indexed;
    // Sized before the rows are shared out, so that each thread writes its own part of the buffer
    // without a lock.
    source.rgba.assign(std::size_t(image.width) * image.height * 4, 0);
    const int size = canvas.pixel_size();
    parallel_rows(image.height, [&](int y0, int y1) {
      for (std::size_t p = std::size_t(y0) * image.width; p < std::size_t(y1) * image.width; ++p)
        to_rgba(&canvas.data[p * size], size, source.gray, canvas.indexed, true, colormap,
                &source.rgba[p * 4]);
    });
    return source;
  }
  source.area = image_area(drawable);
  const bool channel = drawable.is_channel_kind();
  // Channels and masks hold gray values even in an indexed image, so their bytes must not be
  // looked up in the colormap.
  const bool indexed = !channel && indexed_image;
  source.alpha = !channel && drawable.has_alpha();
  source.gray = channel || drawable.type == 2 || drawable.type == 3;
  const int width = drawable.width, bpp = drawable.pixels.bpp();
  source.rgba.assign(std::size_t(width) * drawable.height * 4, 0);
  parallel_rows(drawable.height, [&](int y0, int y1) {
    // Made inside the callback, so no two threads share a row buffer.
    std::vector<guint8> row(std::size_t(width) * bpp);
    for (int y = y0; y < y1; ++y) {
      drawable.pixels.read_row(0, y, width, row.data());
      guint8 *out = source.rgba.data() + std::size_t(y) * width * 4;
      for (int x = 0; x < width; ++x)
        to_rgba(&row[std::size_t(x) * bpp], bpp, source.gray, indexed, source.alpha, colormap,
                out + std::size_t(x) * 4);
    }
  });
  return source;
}

void source_color(const ColorSource &source, const RGBColor &color, guint8 rgba[4]) {
  guint8 pixel[4] = {0, 0, 0, 0};
  if (source.gray) {
    // Type 3 yields two bytes, gray and alpha. They are spread over four, the layout to_rgba gives
    // gray pixels, so that color_distance compares like with like.
    color_to_pixel(color, 3, {}, pixel);
    rgba[0] = rgba[1] = rgba[2] = pixel[0];
    rgba[3] = pixel[1];
  } else {
    color_to_pixel(color, 1, {}, rgba);
  }
}

bool check_criterion(int criterion) {
  if (criterion >= kCriterionComposite && criterion <= kCriterionAlpha) return true;
  return refuse("select-criterion " + std::to_string(criterion) +
                " is not one of 0 (composite), 1 (red), 2 (green), 3 (blue), 4 (hue), "
                "5 (saturation), 6 (value), 7 (alpha)");
}

bool check_threshold(double threshold) {
  if (threshold >= 0.0 && threshold <= 255.0) return true;  // NaN fails
  return refuse("threshold must be from 0 to 255, not " + number_text(threshold));
}

double color_distance(const guint8 *pixel, const guint8 *color, int criterion, bool alpha) {
  auto difference = [&](int c) { return double(std::abs(int(pixel[c]) - int(color[c]))); };
  switch (criterion) {
    case kCriterionComposite: {
      double d = std::max({difference(0), difference(1), difference(2)});
      return alpha ? std::max(d, difference(3)) : d;
    }
    case kCriterionRed:
    case kCriterionGreen:
    case kCriterionBlue:
      // Red, green and blue follow one another in the enum, so the subtraction gives byte 0, 1 or
      // 2.
      return difference(criterion - kCriterionRed);
    case kCriterionAlpha:
      return difference(3);
    // Hue, saturation and value. A criterion outside the enum would also land here and be measured
    // as hue, so check_criterion has to come first.
    default: {
      double h1, s1, v1, h2, s2, v2;
      hsv(pixel, h1, s1, v1);
      hsv(color, h2, s2, v2);
      if (criterion == kCriterionSaturation) return std::fabs(s1 - s2);
      if (criterion == kCriterionValue) return std::fabs(v1 - v2);
      // Takes the shorter way round: hues 350 and 10 differ by 340 one way and 20 the other, which
      // gives 20 * 255 / 180, about 28.3.
      const double turn = std::fabs(h1 - h2);
      return std::min(turn, 360.0 - turn) * 255.0 / 180.0;
    }
  }
}

Mask match_mask(const ColorSource &source, const guint8 *color, double threshold, int criterion,
                bool antialias) {
  Mask mask(source.area.width, source.area.height);
  parallel_rows(mask.height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      guint8 *out = mask.row(y);
      for (int x = 0; x < mask.width; ++x) {
        const double d = color_distance(source.pixel(x, y), color, criterion, source.alpha);
        if (d > threshold) continue;
        // The added 1 avoids a division by zero at threshold 0 and keeps a pixel right at the
        // threshold selected: with d and threshold both 15, 255 * (1 - 15 / 16) + 0.5 is cut to
        // 16. Even at 255 the result is 1, so a match never becomes 0, which keep_contiguous reads
        // as unselected.
        out[x] = antialias ? guint8(255.0 * (1.0 - d / (threshold + 1.0)) + 0.5) : 255;
      }
    }
  });
  return mask;
}

void keep_contiguous(Mask &mask, int x, int y) {
  const int width = mask.width, height = mask.height;
  // Marks the pixels reached. The mask is changed only at the end, so antialiased values inside
  // the region survive.
  PixelVector<guint8> joined(mask.values.size(), 0);
  // Scanline fill: each run of selected pixels is taken whole, the rows above and below it
  // looked at for runs that touch it.
  std::vector<std::pair<int, int>> pending;
  // The point must lie inside the mask. If it is not selected itself, nothing is joined and the
  // whole mask is cleared.
  if (mask.row(y)[x]) pending.push_back({x, y});
  while (!pending.empty()) {
    auto [px, py] = pending.back();
    pending.pop_back();
    const guint8 *row = mask.row(py);
    guint8 *taken = joined.data() + std::size_t(py) * width;
    // A run can be queued more than once, from the rows on both sides of it; later entries stop
    // here.
    if (taken[px]) continue;
    int left = px, right = px;
    while (left > 0 && row[left - 1] && !taken[left - 1]) --left;
    while (right + 1 < width && row[right + 1] && !taken[right + 1]) ++right;
    std::fill(taken + left, taken + right + 1, 1);
    for (int ny : {py - 1, py + 1}) {
      if (ny < 0 || ny >= height) continue;
      const guint8 *next = mask.row(ny), *next_taken = joined.data() + std::size_t(ny) * width;
      // Queues one pixel for each run touching the span, the first after a gap. At the left end a
      // pixel is queued even if its run began farther left, since the fill widens it both ways
      // once it is popped.
      for (int nx = left; nx <= right; ++nx)
        if (next[nx] && !next_taken[nx] && (nx == left || !next[nx - 1] || next_taken[nx - 1]))
          pending.push_back({nx, ny});
    }
  }
  for (std::size_t p = 0; p < mask.values.size(); ++p)
    if (!joined[p]) mask.values[p] = 0;
}

std::optional<std::pair<int, int>> drawable_point(const Drawable &drawable, double x, double y) {
  const double fx = std::floor(x), fy = std::floor(y);
  // Written as a negated test so that NaN, for which each comparison is false, is refused too. It
  // comes before the conversion to int, which is undefined for values out of range. A coordinate
  // of -0.5 floors to -1 and is refused, where a plain cast would have made it 0.
  if (!(fx >= 0.0 && fy >= 0.0 && fx < drawable.width && fy < drawable.height)) {
    refuse("point (" + number_text(x) + ", " + number_text(y) + ") is outside drawable " +
           id_text(drawable.id) + " (" + std::to_string(drawable.width) + "x" +
           std::to_string(drawable.height) + ")");
    return std::nullopt;
  }
  return std::make_pair(int(fx), int(fy));
}

}  // namespace hostsim
