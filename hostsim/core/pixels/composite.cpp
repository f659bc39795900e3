// Layer compositing by mode, opacity and mask, a row at a time in integers. The colour modes
// (hue, saturation, colour, value) go through HSV/HSL in doubles; everything else is integer.
#include "hostsim/composite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace hostsim {
namespace {

int clamp_byte(int value) { return std::clamp(value, 0, 255); }

// std::lround of a value >= 0 (half away from zero), without the library call: value - whole
// is exact for these magnitudes.
int round_positive(double value) {
  const int whole = int(value);
  return whole + (value - whole >= 0.5 ? 1 : 0);
}

// (x / 255) rounded, x up to 255 * 255.
int divide_255(int x) { return multiply_bytes(x, 1); }

struct Hsv {
  double h, s, v;  // h in [0, 6), s and v in [0, 1]
};

Hsv to_hsv(const guint8 *rgb) {
  double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
  Hsv hsv{0.0, max > 0.0 ? delta / max : 0.0, max};
  if (delta > 0.0) {
    if (max == r) {
      hsv.h = (g - b) / delta + 6.0;  // 5 to 7, brought into [0, 6) exactly
      if (hsv.h >= 6.0) hsv.h -= 6.0;
    } else if (max == g) {
      hsv.h = (b - r) / delta + 2.0;
    } else {
      hsv.h = (r - g) / delta + 4.0;
    }
  }
  return hsv;
}

// h modulo 2 for h in [0, 6], exactly as std::fmod gives it.
double hue_mod_2(double h) { return h >= 4.0 ? h - 4.0 : h >= 2.0 ? h - 2.0 : h; }

void from_hsv(const Hsv &hsv, guint8 *rgb) {
  double c = hsv.v * hsv.s, x = c * (1.0 - std::fabs(hue_mod_2(hsv.h) - 1.0)), m = hsv.v - c;
  double r = 0, g = 0, b = 0;
  switch (int(hsv.h) % 6) {
    case 0:
      r = c, g = x;
      break;
    case 1:
      r = x, g = c;
      break;
    case 2:
      g = c, b = x;
      break;
    case 3:
      g = x, b = c;
      break;
    case 4:
      r = x, b = c;
      break;
    default:
      r = c, b = x;
      break;
  }
  rgb[0] = guint8(round_positive((r + m) * 255.0));
  rgb[1] = guint8(round_positive((g + m) * 255.0));
  rgb[2] = guint8(round_positive((b + m) * 255.0));
}

struct Hsl {
  double h, s, l;
};

Hsl to_hsl(const guint8 *rgb) {
  Hsv hsv = to_hsv(rgb);
  double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  double max = std::max({r, g, b}), min = std::min({r, g, b});
  double l = (max + min) / 2.0;
  double s = max == min ? 0.0 : (max - min) / (1.0 - std::fabs(2.0 * l - 1.0));
  return {hsv.h, s, l};
}

void from_hsl(const Hsl &hsl, guint8 *rgb) {
  double c = (1.0 - std::fabs(2.0 * hsl.l - 1.0)) * hsl.s;
  double v = hsl.l + c / 2.0;
  from_hsv({hsl.h, v > 0.0 ? c / v : 0.0, v}, rgb);
}

bool is_colour_mode(int mode) { return mode >= kModeHue && mode <= kModeValue; }

void blend_colour_mode(int mode, int channels, const guint8 *below, const guint8 *above,
                       guint8 *out) {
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
  if (mode == kModeHue && layer.s > 0.0) base.h = layer.h;
  if (mode == kModeSaturation) base.s = layer.s;
  if (mode == kModeValue) base.v = layer.v;
  from_hsv(base, out);
}

// One channel of a per-channel mode; Mode is a constant, so the switch folds away.
template <int Mode>
int blend_channel(int a, int b) {
  switch (Mode) {
    case kModeMultiply:
      return multiply_bytes(a, b);
    case kModeScreen:
      return 255 - multiply_bytes(255 - a, 255 - b);
    case kModeOverlay:
      return clamp_byte(multiply_bytes(a, a + multiply_bytes(2 * b, 255 - a)));
    case kModeDifference:
      return std::abs(a - b);
    case kModeAddition:
      return std::min(a + b, 255);
    case kModeSubtract:
      return std::max(a - b, 0);
    case kModeDarkenOnly:
      return std::min(a, b);
    case kModeLightenOnly:
      return std::max(a, b);
    case kModeDivide:
      return std::min(a * 256 / (b + 1), 255);
    case kModeDodge:
      return std::min(a * 256 / (256 - b), 255);
    case kModeBurn:
      return clamp_byte(255 - (255 - a) * 256 / (b + 1));
    case kModeHardLight:
      if (b > 128) return clamp_byte(255 - (((255 - a) * (255 - ((b - 128) << 1))) >> 8));
      return std::min((a * (b << 1)) >> 8, 255);
    case kModeSoftLight: {
      int screen = 255 - multiply_bytes(255 - a, 255 - b);
      return clamp_byte(multiply_bytes(255 - a, multiply_bytes(a, b)) + multiply_bytes(a, screen));
    }
    case kModeGrainExtract:
      return clamp_byte(a - b + 128);
    case kModeGrainMerge:
      return clamp_byte(a + b - 128);
    default:
      return b;
  }
}

// A fixed noise value per position, 0 to 254, for dissolve.
int dissolve_noise(int x, int y) {
  guint32 h = guint32(x) * 73856093u ^ guint32(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return int(h % 255u);
}

// 2^40 / (2 a) rounded up, for exact division by 2 a of numbers below 2^17 by multiplying.
struct HalfReciprocals {
  std::uint64_t of[256];
  constexpr HalfReciprocals() : of() {
    for (int a = 1; a < 256; ++a) of[a] = ((std::uint64_t(1) << 40) + 2 * a - 1) / (2 * a);
  }
};
constexpr HalfReciprocals kHalfReciprocals;

// A colour channel of `top` (weight top_alpha) over `bottom`, their alpha together `alpha`,
// 0 < top_alpha < alpha: (top * top_alpha + bottom * (alpha - top_alpha)) / alpha rounded. The
// quotient is never within 1 / 510 of a half but for an exact half; there the rounding of the
// floating-point weights decides, as it always has.
inline int over_channel(int top, int bottom, int top_alpha, int alpha) {
  const unsigned twice =
      2u * unsigned(top * top_alpha + bottom * (alpha - top_alpha)) + unsigned(alpha);
  const unsigned rounded = unsigned((twice * kHalfReciprocals.of[alpha]) >> 40);
  if (rounded * 2u * unsigned(alpha) != twice) return int(rounded);
  const double ratio = double(top_alpha) / alpha;
  return round_positive(top * ratio + bottom * (1.0 - ratio));
}

template <int C>
inline void copy_colour(guint8 *__restrict to, const guint8 *__restrict from) {
  to[0] = from[0];
  if constexpr (C == 3) to[1] = from[1], to[2] = from[2];
}

// The colour of `top` mixed into the colour of `below` by `weight` (0 to 255), in place; the
// alpha is left alone. Weight 0 leaves the colour as it is.
template <int C>
[[gnu::always_inline]] inline void mix(guint8 *__restrict below, const guint8 *__restrict top,
                                       int weight) {
  const int rest = 255 - weight;
  below[0] = guint8(divide_255(top[0] * weight + below[0] * rest));
  if constexpr (C == 3) {
    below[1] = guint8(divide_255(top[1] * weight + below[1] * rest));
    below[2] = guint8(divide_255(top[2] * weight + below[2] * rest));
  }
}

// Normal compositing of `top` (alpha top_alpha) over the canvas pixel `below`, in place.
template <int C>
[[gnu::always_inline]] inline void over(guint8 *__restrict below, const guint8 *__restrict top,
                                        int top_alpha) {
  const int below_alpha = below[C];
  if (below_alpha == 255) {  // stays opaque
    mix<C>(below, top, top_alpha);
    return;
  }
  if (top_alpha == 0) return;  // leaves the pixel as it is
  const int alpha = below_alpha + multiply_bytes(255 - below_alpha, top_alpha);
  if (top_alpha == alpha) {
    copy_colour<C>(below, top);
  } else {
    below[0] = guint8(over_channel(top[0], below[0], top_alpha, alpha));
    if constexpr (C == 3) {
      below[1] = guint8(over_channel(top[1], below[1], top_alpha, alpha));
      below[2] = guint8(over_channel(top[2], below[2], top_alpha, alpha));
    }
  }
  below[C] = guint8(alpha);
}

// `above` under `below`: the canvas pixel composited over the layer's, result in `below`.
template <int C>
[[gnu::always_inline]] inline void behind(guint8 *below, const guint8 *above, int above_alpha) {
  guint8 result[C + 1];
  copy_colour<C>(result, above);
  result[C] = guint8(above_alpha);
  over<C>(result, below, below[C]);
  if (result[C] == 0) return;
  copy_colour<C>(below, result);
  below[C] = result[C];
}

// The row loops. `below` is the canvas row, `above` the layer row in canvas form (C colour
// bytes and alpha per pixel, mask applied); (x, y) is the first pixel's place.
// Four pixels at a time for an RGB canvas: 16 bytes of canvas and layer in vector registers.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Words8 = std::uint16_t __attribute__((vector_size(16)));

Words8 divide_255(Words8 x) {
  x += std::uint16_t(0x80);
  return (x + (x >> 8)) >> 8;
}

Words8 low_words(Bytes16 bytes) {
  return __builtin_convertvector(__builtin_shufflevector(bytes, bytes, 0, 1, 2, 3, 4, 5, 6, 7),
                                 Words8);
}

Words8 high_words(Bytes16 bytes) {
  return __builtin_convertvector(
      __builtin_shufflevector(bytes, bytes, 8, 9, 10, 11, 12, 13, 14, 15), Words8);
}

// over<3> on four pixels whose canvas alphas are all 255, bit for bit.
void over_opaque_4(guint8 *__restrict below, const guint8 *__restrict above, int opacity) {
  Bytes16 canvas, layer;
  std::memcpy(&canvas, below, 16);
  std::memcpy(&layer, above, 16);
  const Bytes16 alphas =
      __builtin_shufflevector(layer, layer, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  const Words8 weights[2] = {divide_255(low_words(alphas) * std::uint16_t(opacity)),
                             divide_255(high_words(alphas) * std::uint16_t(opacity))};
  const Words8 tops[2] = {low_words(layer), high_words(layer)};
  const Words8 bottoms[2] = {low_words(canvas), high_words(canvas)};
  Bytes8 halves[2];
  for (int h = 0; h < 2; ++h)
    halves[h] = __builtin_convertvector(
        divide_255(tops[h] * weights[h] + bottoms[h] * (std::uint16_t(255) - weights[h])), Bytes8);
  Bytes16 out = __builtin_shufflevector(halves[0], halves[1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                        12, 13, 14, 15);
  out |= Bytes16{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};  // stays opaque
  std::memcpy(below, &out, 16);
}

bool opaque_4(const guint8 *rgba) {
  std::uint64_t halves[2];
  std::memcpy(halves, rgba, 16);
  const std::uint64_t alphas = 0xff000000ff000000u;  // little and big endian alike: bytes 3, 7
  return ((halves[0] & halves[1]) & alphas) == alphas;
}

template <int C>
void normal_row(guint8 *__restrict below, const guint8 *__restrict above, int opacity, int count) {
  int i = 0;
  if constexpr (C == 3) {
    for (; i + 4 <= count; i += 4, below += 16, above += 16) {
      if (opaque_4(below)) {
        over_opaque_4(below, above, opacity);
      } else {
        for (int p = 0; p < 16; p += 4)
          over<C>(below + p, above + p, multiply_bytes(above[p + 3], opacity));
      }
    }
  }
  for (; i < count; ++i, below += C + 1, above += C + 1)
    over<C>(below, above, multiply_bytes(above[C], opacity));
}

template <int C>
void dissolve_row(guint8 *below, const guint8 *above, int opacity, int x, int y, int count) {
  for (int i = 0; i < count; ++i, below += C + 1, above += C + 1)
    over<C>(below, above, dissolve_noise(x + i, y) < multiply_bytes(above[C], opacity) ? 255 : 0);
}

template <int C>
void behind_row(guint8 *below, const guint8 *above, int opacity, int count) {
  for (int i = 0; i < count; ++i, below += C + 1, above += C + 1)
    behind<C>(below, above, multiply_bytes(above[C], opacity));
}

// Blending modes mix the blended colour into the canvas pixel by the smaller of the two alphas
// and keep the canvas pixel's alpha: transparent areas stay transparent, a partly transparent
// pixel stays as transparent as it was, and a neutral layer changes nothing.
template <int C, int Mode>
void blend_row(guint8 *below, const guint8 *above, int opacity, int, int, int count) {
  guint8 blended[C];
  for (int i = 0; i < count; ++i, below += C + 1, above += C + 1) {
    const int weight = multiply_bytes(std::min(int(below[C]), int(above[C])), opacity);
    if (weight == 0) continue;
    if (is_colour_mode(Mode))
      blend_colour_mode(Mode, C, below, above, blended);
    else
      for (int c = 0; c < C; ++c) blended[c] = guint8(blend_channel<Mode>(below[c], above[c]));
    mix<C>(below, blended, weight);
  }
}

template <int C>
void indexed_row(int mode, guint8 *__restrict below, const guint8 *__restrict above, int opacity,
                 int x, int y, int count) {
  for (int i = 0; i < count; ++i, below += C + 1, above += C + 1) {
    int alpha = multiply_bytes(above[C], opacity);
    if (mode == kModeDissolve) alpha = dissolve_noise(x + i, y) < alpha ? 255 : 0;
    if (alpha >= 128) {
      copy_colour<C>(below, above);
      below[C] = 255;
    }
  }
}

template <int C, int Mode>
void mode_row(guint8 *below, const guint8 *above, int opacity, int x, int y, int count) {
  if constexpr (Mode == kModeNormal)
    normal_row<C>(below, above, opacity, count);
  else if constexpr (Mode == kModeDissolve)
    dissolve_row<C>(below, above, opacity, x, y, count);
  else if constexpr (Mode == kModeBehind)
    behind_row<C>(below, above, opacity, count);
  else
    blend_row<C, Mode>(below, above, opacity, x, y, count);
}

// Tables indexed by mode; a mode number outside them blends as "take the layer's colour".
constexpr int kModeCount = kModeGrainMerge + 1;
using RowFunction = void (*)(guint8 *, const guint8 *, int, int, int, int);
using ChannelFunction = int (*)(int, int);

template <int C, int... Modes>
constexpr std::array<RowFunction, kModeCount> row_table(std::integer_sequence<int, Modes...>) {
  return {&mode_row<C, Modes>...};
}
template <int... Modes>
constexpr std::array<ChannelFunction, kModeCount> channel_table(
    std::integer_sequence<int, Modes...>) {
  return {&blend_channel<Modes>...};
}
constexpr auto kRgbRows = row_table<3>(std::make_integer_sequence<int, kModeCount>{});
constexpr auto kGrayRows = row_table<1>(std::make_integer_sequence<int, kModeCount>{});
constexpr auto kBlendChannel = channel_table(std::make_integer_sequence<int, kModeCount>{});

bool known_mode(int mode) { return mode >= 0 && mode < kModeCount; }

// A row of a layer's pixels (of drawable `type`) in the form of a canvas of C colour channels:
// colour, then alpha.
template <int C>
void to_canvas_row(const guint8 *__restrict pixels, int type, int count, guint8 *__restrict out) {
  const bool alpha = type == 1 || type == 3 || type == 5;
  const int source_channels = (type == 0 || type == 1) ? 3 : 1;
  const int bpp = source_channels + (alpha ? 1 : 0);
  for (int i = 0; i < count; ++i, pixels += bpp, out += C + 1) {
    if (source_channels == C) {
      copy_colour<C>(out, pixels);
    } else if constexpr (C == 1) {  // RGB into a gray canvas
      out[0] = guint8(round_positive(0.2126 * pixels[0] + 0.7152 * pixels[1] + 0.0722 * pixels[2]));
    } else {  // gray into an RGB canvas
      out[0] = out[1] = out[2] = pixels[0];
    }
    out[C] = alpha ? pixels[source_channels] : 255;
  }
}

}  // namespace

void blend_colors(int mode, int channels, const guint8 *below, const guint8 *above, guint8 *out) {
  if (is_colour_mode(mode)) return blend_colour_mode(mode, channels, below, above, out);
  const ChannelFunction blend =
      known_mode(mode) ? kBlendChannel[std::size_t(mode)] : &blend_channel<-1>;
  for (int c = 0; c < channels; ++c) out[c] = guint8(blend(below[c], above[c]));
}

void composite_row(int mode, int channels, bool indexed, guint8 *below, const guint8 *above,
                   int opacity, int x, int y, int count) {
  const bool rgb = channels == 3;
  if (indexed)
    return (rgb ? indexed_row<3> : indexed_row<1>)(mode, below, above, opacity, x, y, count);
  RowFunction row = known_mode(mode) ? (rgb ? kRgbRows : kGrayRows)[std::size_t(mode)]
                                     : (rgb ? &blend_row<3, -1> : &blend_row<1, -1>);
  row(below, above, opacity, x, y, count);
}

void composite_pixel(int mode, int channels, bool indexed, guint8 *below, const guint8 *above,
                     int opacity, int x, int y) {
  composite_row(mode, channels, indexed, below, above, opacity, x, y, 1);
}

Canvas::Canvas(Rect area_, int channels_, bool indexed_)
    : area(area_),
      channels(channels_),
      indexed(indexed_),
      reserved(std::size_t(std::max(area_.width, 0)) * std::max(area_.height, 0) * (channels_ + 1)),
      data(reserved.bytes()) {}

void Canvas::fill(const guint8 *pixel) {
  if (data.empty()) return;
  const std::size_t row = std::size_t(area.width) * pixel_size();
  for (std::size_t i = 0; i < row; i += std::size_t(pixel_size()))
    std::memcpy(&data[i], pixel, std::size_t(pixel_size()));
  for (std::size_t i = row; i < data.size(); i += row) std::memcpy(&data[i], data.data(), row);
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
  if (x0 >= x1 || y0 >= y1) return;
  const int span = int(x1 - x0);

  const Drawable *mask = nullptr;
  if (layer.mask_id >= 0 && layer.apply_mask) {
    mask = Registry::instance().drawable(layer.mask_id);
    if (mask && (mask->width != layer.width || mask->height != layer.height)) mask = nullptr;
  }
  int mode = layer.mode;
  if (as_bottom && mode != kModeDissolve) mode = kModeNormal;
  const int opacity = int(std::lround(std::clamp(layer.opacity, 0.0, 100.0) * 255.0 / 100.0));
  const int channels = canvas.channels, pixel_size = canvas.pixel_size();
  // A layer with alpha and the canvas's colour channels is in canvas form as it is read.
  const bool canvas_form = layer.has_alpha() && layer.pixels.bpp() == pixel_size;
  std::vector<guint8> row(std::size_t(span) * layer.pixels.bpp()), mask_row(mask ? span : 0);
  std::vector<guint8> converted(canvas_form ? 0 : std::size_t(span) * pixel_size);
  guint8 *above = canvas_form ? row.data() : converted.data();
  for (std::int64_t y = y0; y < y1; ++y) {
    const int layer_x = int(x0 - layer.offset_x), layer_y = int(y - layer.offset_y);
    layer.pixels.read_row(layer_x, layer_y, span, row.data());
    if (!canvas_form)
      (channels == 3 ? to_canvas_row<3> : to_canvas_row<1>)(row.data(), layer.type, span, above);
    if (mask) {
      mask->pixels.read_row(layer_x, layer_y, span, mask_row.data());
      for (int i = 0; i < span; ++i) {
        guint8 &alpha = above[std::size_t(i) * pixel_size + channels];
        alpha = guint8(multiply_bytes(alpha, mask_row[std::size_t(i)]));
      }
    }
    composite_row(mode, channels, canvas.indexed, canvas.pixel(int(x0), int(y)), above, opacity,
                  int(x0), int(y), span);
  }
}

void composite_layers(Canvas &canvas, const std::vector<const Drawable *> &layers) {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it)
    composite_layer(canvas, **it, it == layers.rbegin());
}

void canvas_to_pixels(const Canvas &canvas, TileStore &pixels, bool with_alpha) {
  const Rect all{0, 0, canvas.area.width, canvas.area.height};
  if (with_alpha) {
    pixels.write_rect(all, canvas.data.data());
    return;
  }
  const int channels = canvas.channels, pixel_size = canvas.pixel_size();
  std::vector<guint8> row(std::size_t(canvas.area.width) * channels);
  for (int y = 0; y < canvas.area.height; ++y) {
    const guint8 *in = &canvas.data[std::size_t(y) * canvas.area.width * pixel_size];
    guint8 *out = row.data();
    if (channels == 3) {
      for (int x = 0; x < canvas.area.width; ++x, in += 4, out += 3)
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
    } else {
      for (int x = 0; x < canvas.area.width; ++x, in += 2) *out++ = in[0];
    }
    pixels.write_row(0, y, canvas.area.width, row.data());
  }
}

}  // namespace hostsim
