// Layer compositing by mode, opacity and mask.
#include "hostsim/composite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace hostsim {
namespace {

// Merges layers into a canvas of 8-bit pixels, each holding one or three colour channels followed
// by alpha. composite_layers walks the layers from bottom to top; composite_layer clips each to
// the canvas, applies its mask and opacity, and hands every covered pixel to composite_pixel.
// There the mode picks plain covering through over(), or blend_colors followed by over().
// canvas_to_pixels finally copies the result into a tile store.
int clamp_byte(int value) { return std::clamp(value, 0, 255); }

struct Hsv {
  double h, s, v;  // h in [0, 6), s and v in [0, 1]
};

Hsv to_hsv(const guint8 *rgb) {
  double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
  // Black has a maximum of 0, so its saturation is set to 0 instead of dividing by it. Grays keep
  // hue 0.
  Hsv hsv{0.0, max > 0.0 ? delta / max : 0.0, max};
  if (delta > 0.0) {
    // Adding 6 before the remainder keeps hues on the blue side of red from going negative:
    // magenta (255, 0, 255) gives (0 - 1) / 1 + 6 = 5.
    if (max == r)
      hsv.h = std::fmod((g - b) / delta + 6.0, 6.0);
    else if (max == g)
      hsv.h = (b - r) / delta + 2.0;
    else
      hsv.h = (r - g) / delta + 4.0;
  }
  return hsv;
}

void from_hsv(const Hsv &hsv, guint8 *rgb) {
  // c is the spread between largest and smallest component, x the middle one above the smallest,
  // and m the smallest, added to all three at the end. Hue 5 with s and v at 1 gives c = 1, x = 1,
  // m = 0, which is magenta again.
  double c = hsv.v * hsv.s, x = c * (1.0 - std::fabs(std::fmod(hsv.h, 2.0) - 1.0)), m = hsv.v - c;
  double r = 0, g = 0, b = 0;
  switch (int(hsv.h) % 6) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  rgb[0] = guint8(std::lround((r + m) * 255.0));
  rgb[1] = guint8(std::lround((g + m) * 255.0));
  rgb[2] = guint8(std::lround((b + m) * 255.0));
}

struct Hsl {
  double h, s, l;
};

Hsl to_hsl(const guint8 *rgb) {
  Hsv hsv = to_hsv(rgb);
  double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  double max = std::max({r, g, b}), min = std::min({r, g, b});
  double l = (max + min) / 2.0;
  // Equal components cover black and white, where the divisor would be 0.
  double s = max == min ? 0.0 : (max - min) / (1.0 - std::fabs(2.0 * l - 1.0));
  return {hsv.h, s, l};
}

void from_hsl(const Hsl &hsl, guint8 *rgb) {
  double c = (1.0 - std::fabs(2.0 * hsl.l - 1.0)) * hsl.s;
  // The largest component lies half the spread above the lightness: l = 0.5 and s = 1 give c = 1
  // and v = 1. Black gives v = 0, for which the saturation is set to 0 without a division.
  double v = hsl.l + c / 2.0;
  from_hsv({hsl.h, v > 0.0 ? c / v : 0.0, v}, rgb);
}

// a is the value below and b the layer's value, both 0 to 255; the result stays in that range so
// that it fits a byte.
int blend_channel(int mode, int a, int b) {
  switch (mode) {
    case kModeMultiply: return multiply_bytes(a, b);
    case kModeScreen: return 255 - multiply_bytes(255 - a, 255 - b);
    case kModeOverlay: return clamp_byte(multiply_bytes(a, a + multiply_bytes(2 * b, 255 - a)));
    case kModeDifference: return std::abs(a - b);
    case kModeAddition: return std::min(a + b, 255);
    case kModeSubtract: return std::max(a - b, 0);
    case kModeDarkenOnly: return std::min(a, b);
    case kModeLightenOnly: return std::max(a, b);
    // Adding 1 avoids a division by zero: a = 100 gives 100 at b = 255 and is capped at 255 at b =
    // 0.
    case kModeDivide: return std::min(a * 256 / (b + 1), 255);
    // The divisor runs from 256 down to 1, so b = 255 does not divide by zero.
    case kModeDodge: return std::min(a * 256 / (256 - b), 255);
    // The quotient can pass 255: a = 100 and b = 127 give 155 * 256 / 128 = 310, and 255 - 310 is
    // clamped to 0.
    case kModeBurn: return clamp_byte(255 - (255 - a) * 256 / (b + 1));
    case kModeHardLight:
      // The two halves meet at b = 128, which takes the branch below and gives a * 256 >> 8,
      // leaving a unchanged.
      if (b > 128) return clamp_byte(255 - (((255 - a) * (255 - ((b - 128) << 1))) >> 8));
      return std::min((a * (b << 1)) >> 8, 255);
    case kModeSoftLight: {
      int screen = 255 - multiply_bytes(255 - a, 255 - b);
      // Mixes the product and the screen of both values, leaning to the product where a is dark
      // and to the screen where it is light.
      return clamp_byte(multiply_bytes(255 - a, multiply_bytes(a, b)) + multiply_bytes(a, screen));
    }
    // Equal values give 128, the value that leaves a unchanged in the grain merge below.
    case kModeGrainExtract: return clamp_byte(a - b + 128);
    case kModeGrainMerge: return clamp_byte(a + b - 128);
    default: return b;
  }
}

// A fixed noise value per position, 0 to 254, for dissolve.
int dissolve_noise(int x, int y) {
  // Unsigned arithmetic wraps on overflow, so large and negative coordinates also give a defined
  // result.
  guint32 h = guint32(x) * 73856093u ^ guint32(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return int(h % 255u);
}

// Normal compositing of `top` (alpha top_alpha) over `bottom` (alpha bottom_alpha) into `out`.
int over(int channels, const guint8 *bottom, int bottom_alpha, const guint8 *top, int top_alpha,
         guint8 *out) {
  int alpha = bottom_alpha + multiply_bytes(255 - bottom_alpha, top_alpha);
  // Nothing is written to `out` here, so callers must test for 0 before using it; the division
  // below would also fail.
  if (alpha == 0) return 0;
  // The top's share of the combined alpha: 64 of 128 gives 0.5, so 200 over 100 becomes 150.
  double ratio = double(top_alpha) / alpha;
  for (int c = 0; c < channels; ++c)
    out[c] = guint8(std::lround(top[c] * ratio + bottom[c] * (1.0 - ratio)));
  return alpha;
}

// A layer's pixel (of drawable `type`) in canvas form: colour channels and then alpha.
void to_canvas_pixel(const guint8 *pixel, int type, int channels, guint8 *out) {
  const bool alpha = type == 1 || type == 3 || type == 5;
  const int source_channels = (type == 0 || type == 1) ? 3 : 1;
  // Equal counts are copied unchanged, which also carries a palette index into an indexed canvas.
  if (source_channels == channels) {
    std::memcpy(out, pixel, std::size_t(channels));
  } else if (channels == 1) {  // RGB into a gray canvas
    out[0] = guint8(std::lround(0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2]));
  } else {  // gray into an RGB canvas
    out[0] = out[1] = out[2] = pixel[0];
  }
  // `out` needs channels + 1 bytes; a layer without alpha counts as opaque.
  out[channels] = alpha ? pixel[source_channels] : 255;
}

}  // namespace

void blend_colors(int mode, int channels, const guint8 *below, const guint8 *above, guint8 *out) {
  if (mode >= kModeHue && mode <= kModeValue) {
    // One channel has no hue or saturation, so only value mode takes the layer's pixel and the
    // others keep the one below.
    if (channels != 3) {
      out[0] = mode == kModeValue ? above[0] : below[0];
      return;
    }
    if (mode == kModeColor) {
      Hsl base = to_hsl(below), layer = to_hsl(above);
      from_hsl({layer.h, layer.s, base.l}, out);
      return;
    }
    Hsv base = to_hsv(below), layer = to_hsv(above);
    // to_hsv reports hue 0 for grays, which would read as red, so a gray layer leaves the hue
    // below alone.
    if (mode == kModeHue && layer.s > 0.0) base.h = layer.h;
    if (mode == kModeSaturation) base.s = layer.s;
    if (mode == kModeValue) base.v = layer.v;
    from_hsv(base, out);
    return;
  }
  for (int c = 0; c < channels; ++c) out[c] = guint8(blend_channel(mode, below[c], above[c]));
}

void composite_pixel(int mode, int channels, bool indexed, guint8 *below, const guint8 *above,
                     int opacity, int x, int y) {
  const int below_alpha = below[channels];
  int above_alpha = multiply_bytes(above[channels], opacity);
  // The noise never reaches 255, so full alpha always shows and alpha 0 never does; in between,
  // the pixel is wholly on or off.
  if (mode == kModeDissolve) above_alpha = dissolve_noise(x, y) < above_alpha ? 255 : 0;
  // Palette indices cannot be mixed, so the layer's index replaces the one below or is dropped,
  // and the mode no longer matters.
  if (indexed) {
    if (above_alpha >= 128) {
      std::memcpy(below, above, std::size_t(channels));
      below[channels] = 255;
    }
    return;
  }
  guint8 result[3];
  int alpha;
  switch (mode) {
    case kModeNormal:
    case kModeDissolve:
      alpha = over(channels, below, below_alpha, above, above_alpha, result);
      break;
    case kModeBehind:
      // The roles are swapped: the existing pixel is laid over the new one.
      alpha = over(channels, above, above_alpha, below, below_alpha, result);
      break;
    default: {
      guint8 blended[3];
      blend_colors(mode, channels, below, above, blended);
      // The blend counts only where both pixels have alpha. Over a transparent pixel it adds
      // nothing, which is why composite_layer switches the bottom layer to normal mode.
      int blend_alpha = multiply_bytes(std::min(below_alpha, int(above[channels])), opacity);
      alpha = over(channels, below, below_alpha, blended, blend_alpha, result);
      break;
    }
  }
  // over() left `result` unset in this case, so the canvas pixel must stay as it is.
  if (alpha == 0) return;
  std::memcpy(below, result, std::size_t(channels));
  below[channels] = guint8(alpha);
}

// A negative width or height counts as 0 and gives an empty canvas. Otherwise the bytes start at
// zero, which is transparent.
Canvas::Canvas(Rect area_, int channels_, bool indexed_)
    : area(area_), channels(channels_), indexed(indexed_),
      data(std::size_t(std::max(area_.width, 0)) * std::max(area_.height, 0) * (channels_ + 1)) {}

void Canvas::fill(const guint8 *pixel) {
  for (std::size_t i = 0; i < data.size(); i += pixel_size())
    std::memcpy(&data[i], pixel, std::size_t(pixel_size()));
}

Canvas canvas_for(const Image &image, Rect area) {
  return Canvas(area, image.base_type == 0 ? 3 : 1, image.base_type == 2);
}

void composite_layer(Canvas &canvas, const Drawable &layer, bool as_bottom) {
  // The part of the canvas the layer covers, in image coordinates (64-bit: offsets may be far).
  std::int64_t x0 = std::max<std::int64_t>(canvas.area.x, layer.offset_x);
  std::int64_t y0 = std::max<std::int64_t>(canvas.area.y, layer.offset_y);
  std::int64_t x1 = std::min<std::int64_t>(std::int64_t(canvas.area.x) + canvas.area.width,
                                           std::int64_t(layer.offset_x) + layer.width);
  std::int64_t y1 = std::min<std::int64_t>(std::int64_t(canvas.area.y) + canvas.area.height,
                                           std::int64_t(layer.offset_y) + layer.height);
  // No overlap, nothing to do. A canvas from 0 to 100 and a layer at 80 with width 50 give x0 =
  // 80, x1 = 100 and a span of 20.
  if (x0 >= x1 || y0 >= y1) return;
  const int span = int(x1 - x0);

  const Drawable *mask = nullptr;
  if (layer.mask_id >= 0 && layer.apply_mask) {
    mask = Registry::instance().drawable(layer.mask_id);
    // The mask is read at the layer's own coordinates, so one of another size is ignored.
    if (mask && (mask->width != layer.width || mask->height != layer.height)) mask = nullptr;
  }
  int mode = layer.mode;
  if (as_bottom && mode != kModeDissolve) mode = kModeNormal;
  // Percent becomes 0 to 255: 50 gives 127.5, rounded to 128.
  const int opacity = int(std::lround(std::clamp(layer.opacity, 0.0, 100.0) * 255.0 / 100.0));
  const int bpp = layer.pixels.bpp();
  std::vector<guint8> row(std::size_t(span) * bpp), mask_row(mask ? span : 0);
  guint8 above[4];
  for (std::int64_t y = y0; y < y1; ++y) {
    const int layer_x = int(x0 - layer.offset_x), layer_y = int(y - layer.offset_y);
    layer.pixels.read_row(layer_x, layer_y, span, row.data());
    // mask_row has one byte per pixel, so the mask's store must have that format as well.
    if (mask) mask->pixels.read_row(layer_x, layer_y, span, mask_row.data());
    for (int i = 0; i < span; ++i) {
      to_canvas_pixel(&row[std::size_t(i) * bpp], layer.type, canvas.channels, above);
      // The mask scales alpha before compositing, so the dissolve and indexed thresholds take it
      // into account.
      if (mask) above[canvas.channels] = guint8(multiply_bytes(above[canvas.channels], mask_row[i]));
      const int x = int(x0) + i;
      // Image coordinates are passed on, so the dissolve pattern stays the same whichever part of
      // the image the canvas covers.
      composite_pixel(mode, canvas.channels, canvas.indexed, canvas.pixel(x, int(y)), above,
                      opacity, x, int(y));
    }
  }
}

void composite_layers(Canvas &canvas, const std::vector<const Drawable *> &layers) {
  // The first entry of the list is the top layer, so the walk runs backwards and the last entry is
  // marked as the bottom.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it)
    composite_layer(canvas, **it, it == layers.rbegin());
}

void canvas_to_pixels(const Canvas &canvas, TileStore &pixels, bool with_alpha) {
  // Without alpha the last byte of each pixel is dropped and the colours are copied as they are,
  // not blended with a background.
  const int bpp = canvas.channels + (with_alpha ? 1 : 0);
  std::vector<guint8> row(std::size_t(canvas.area.width) * bpp);
  for (int y = 0; y < canvas.area.height; ++y) {
    const guint8 *in = &canvas.data[std::size_t(y) * canvas.area.width * canvas.pixel_size()];
    for (int x = 0; x < canvas.area.width; ++x)
      std::memcpy(&row[std::size_t(x) * bpp], in + std::size_t(x) * canvas.pixel_size(),
                  std::size_t(bpp));
    // Rows are written from (0, 0), so the store's origin corresponds to the canvas area's corner,
    // not the image's.
    pixels.write_row(0, y, canvas.area.width, row.data());
  }
}

}  // namespace hostsim
