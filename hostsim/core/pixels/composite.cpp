// Layer compositing by mode, opacity and mask, a row at a time in integers. The colour modes
// (hue, saturation, colour, value) go through HSV/HSL in doubles; everything else is integer.
#include "hostsim/composite.h"

#include "hostsim/thread_pool.h"
#include "hostsim/vector_width.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

// The vector helpers return vectors, which for 64-byte vectors outside an AVX-512 function GCC
// warns changes the calling convention; they are always inlined into the versions, so no call
// ever crosses that convention.
#pragma GCC diagnostic ignored "-Wpsabi"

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

// over_channel where its quotient is an exact half. Never inlined: the versions of the row loops
// built for wider vectors (vector_width.h) may fuse a multiply and an add, which rounds once
// where the weights always rounded twice.
[[gnu::noinline]] int over_channel_half(int top, int bottom, int top_alpha, int alpha) {
  const double ratio = double(top_alpha) / alpha;
  return round_positive(top * ratio + bottom * (1.0 - ratio));
}

// A colour channel of `top` (weight top_alpha) over `bottom`, their alpha together `alpha`,
// 0 < top_alpha < alpha: (top * top_alpha + bottom * (alpha - top_alpha)) / alpha rounded. The
// quotient is never within 1 / 510 of a half but for an exact half; there the rounding of the
// floating-point weights decides, as it always has.
inline int over_channel(int top, int bottom, int top_alpha, int alpha) {
  const unsigned twice =
      2u * unsigned(top * top_alpha + bottom * (alpha - top_alpha)) + unsigned(alpha);
  const unsigned rounded = unsigned((twice * kHalfReciprocals.of[alpha]) >> 40);
  if (rounded * 2u * unsigned(alpha) != twice) return int(rounded);
  return over_channel_half(top, bottom, top_alpha, alpha);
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

// Normal compositing where the canvas is opaque (a flatten's always is) runs on vectors of W
// bytes, W / (C + 1) pixels at a time, bit for bit as over<C>: each byte of colour is mixed in
// 16-bit lanes, the even bytes of each pair of bytes apart from the odd ones, so no byte moves
// between lanes; the alpha comes out 255. A group whose canvas pixels are not all opaque goes
// pixel by pixel.
template <int W>
struct Lanes {
  typedef std::uint16_t Words __attribute__((vector_size(W)));
  typedef std::uint32_t Longs __attribute__((vector_size(W)));
  typedef std::uint64_t Quads __attribute__((vector_size(W)));
  typedef float Floats __attribute__((vector_size(W)));
};

template <typename V>
[[gnu::always_inline]] inline V load_vector(const guint8 *from) {
  V v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

// (x / 255) rounded in 16-bit lanes, x up to 255 * 255, as divide_255.
template <typename Words>
[[gnu::always_inline]] inline Words divide_255_lanes(const Words &x) {
  const Words t = x + 0x80;
  return (t + (t >> 8)) >> 8;
}

template <typename Quads>
[[gnu::always_inline]] inline bool all_zero(const Quads &lanes) {
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < sizeof lanes / 8; ++i) any |= lanes[i];
  return any == 0;
}

// over<C> of one pixel in each 32-bit lane: its colour (in the byte `shift` / 8 of the lane's
// pixel, C 1, or the bytes 0 to 2, C 3) and alpha (`alpha_shift`) below and above. The result
// is the lane's pixel; `exact` says which lanes met an exact half of over_channel (whose
// rounding the double weights decide, pixel by pixel after).
//
// One formula covers all of over's cases: (2 (t w + b (A' - w)) + A') / 2 A' truncated, with
// A' the new alpha, gives the layer's colour where w is A' (a transparent pixel below), the
// pixel below's where w is 0, and mix's rounding where the pixel below is opaque (no exact half
// there: the sum is odd and 2 A' even); only a pixel that stays transparent is left as it was.
// Its sums stay below 2^18, so the quotient in floats truncates to the integer one.
template <typename Longs, typename Floats, int C>
[[gnu::always_inline]] inline Longs over_lanes(const Longs &canvas, const Longs &layer,
                                               int alpha_shift, int opacity, Longs &exact) {
  const Longs below_alpha = (canvas >> alpha_shift) & 0xff;
  const Longs weight = divide_255_lanes((layer >> alpha_shift & 0xff) * std::uint32_t(opacity));
  const Longs alpha = below_alpha + divide_255_lanes((255 - below_alpha) * weight);
  const Longs stays = Longs(alpha == 0);  // transparent, and so nothing above either
  const Floats twice_alpha = __builtin_convertvector(stays ? Longs{} + 1 : 2 * alpha, Floats);
  Longs out = alpha << alpha_shift, halves = Longs{};
  for (int channel = 0; channel < C; ++channel) {
    const int shift = alpha_shift - 8 * (C - channel);
    const Longs top = (layer >> shift) & 0xff, bottom = (canvas >> shift) & 0xff;
    const Longs twice = 2 * (top * weight + bottom * (alpha - weight)) + alpha;
    const Longs rounded =
        __builtin_convertvector(__builtin_convertvector(twice, Floats) / twice_alpha, Longs);
    halves |= Longs(rounded * 2 * alpha == twice);
    out |= rounded << shift;
  }
  // over_channel decides only where the pixel below is neither transparent nor opaque and the
  // layer's weight is neither 0 nor the new alpha.
  exact = halves & Longs(below_alpha != 255) & Longs(weight != 0) & Longs(weight != alpha) & ~stays;
  return stays ? canvas : out;
}

// Normal compositing of W bytes of pixels below of any alpha: in lanes as over_lanes says, and
// where a lane met an exact half, that pixel again as over<C> does it.
template <int W, int C>
[[gnu::always_inline]] inline void normal_group(guint8 *__restrict below,
                                                const guint8 *__restrict above, int opacity) {
  using Longs = typename Lanes<W>::Longs;
  using Floats = typename Lanes<W>::Floats;
  using Quads = typename Lanes<W>::Quads;
  guint8 before[W];
  std::memcpy(before, below, W);
  const Longs canvas = load_vector<Longs>(below), layer = load_vector<Longs>(above);
  Longs out, exact[2];
  if constexpr (C == 3) {
    out = over_lanes<Longs, Floats, 3>(canvas, layer, 24, opacity, exact[0]);
    exact[1] = Longs{};
  } else {  // two pixels a lane: each half on its own
    const Longs low =
        over_lanes<Longs, Floats, 1>(canvas & 0xffff, layer & 0xffff, 8, opacity, exact[0]);
    const Longs high =
        over_lanes<Longs, Floats, 1>(canvas >> 16, layer >> 16, 8, opacity, exact[1]);
    out = (low & 0xffff) | (high << 16);
  }
  std::memcpy(below, &out, W);
  if (all_zero(Quads(exact[0] | exact[1]))) return;
  for (int lane = 0; lane < W / 4; ++lane)
    for (int half = 0; half < (C == 3 ? 1 : 2); ++half) {
      if (!exact[half][lane]) continue;
      const int at = C == 3 ? 4 * lane : 4 * lane + 2 * half;
      std::memcpy(below + at, before + at, C + 1);
      over<C>(below + at, above + at, multiply_bytes(above[at + C], opacity));
    }
}

template <int W, int C>
[[gnu::always_inline]] inline void normal_opaque_row(guint8 *__restrict below,
                                                     const guint8 *__restrict above, int opacity,
                                                     int count) {
  using Words = typename Lanes<W>::Words;
  using Longs = typename Lanes<W>::Longs;
  using Quads = typename Lanes<W>::Quads;
  constexpr int kPixels = W / (C + 1);
  int i = 0;
  for (; i + kPixels <= count; i += kPixels, below += W, above += W) {
    const Words canvas = load_vector<Words>(below), layer = load_vector<Words>(above);
    Words weights;
    if constexpr (C == 3) {
      const Longs pixels = Longs(canvas);
      if (!all_zero(Quads(pixels < 0xff000000u))) {
        normal_group<W, C>(below, above, opacity);
        continue;
      }
      const Longs alphas = Longs(layer) >> 24;
      const Longs weight = Longs(divide_255_lanes(Words(alphas * std::uint32_t(opacity))));
      weights = Words(weight | (weight << 16));
    } else {
      if (!all_zero(Quads(canvas < 0xff00))) {
        normal_group<W, C>(below, above, opacity);
        continue;
      }
      weights = divide_255_lanes(Words((layer >> 8) * std::uint16_t(opacity)));
    }
    const Words rest = 255 - weights;
    const Words low = divide_255_lanes(Words((layer & 0xff) * weights + (canvas & 0xff) * rest));
    Words out = low;
    if constexpr (C == 3) {
      const Words high = divide_255_lanes(Words((layer >> 8) * weights + (canvas >> 8) * rest));
      out = Words(Longs(low | (high << 8)) | 0xff000000u);
    } else {
      out = low | 0xff00;
    }
    std::memcpy(below, &out, W);
  }
  for (; i < count; ++i, below += C + 1, above += C + 1)
    over<C>(below, above, multiply_bytes(above[C], opacity));
}

// The versions, one per width of vector (vector_width.h).
#define HOSTSIM_NORMAL_ROW(W, C)                                                                 \
  HOSTSIM_VECTORS_##W void normal_row_##W##_##C(guint8 *below, const guint8 *above, int opacity, \
                                                int count) {                                     \
    normal_opaque_row<W, C>(below, above, opacity, count);                                       \
  }
HOSTSIM_NORMAL_ROW(16, 1)
HOSTSIM_NORMAL_ROW(16, 3)
#if HOSTSIM_WIDE_VECTORS
HOSTSIM_NORMAL_ROW(32, 1)
HOSTSIM_NORMAL_ROW(32, 3)
HOSTSIM_NORMAL_ROW(64, 1)
HOSTSIM_NORMAL_ROW(64, 3)
#endif
#undef HOSTSIM_NORMAL_ROW

// Normal compositing of a row on vectors of `width` bytes, C 3 or 1.
void normal_row_at(int width, int channels, guint8 *below, const guint8 *above, int opacity,
                   int count) {
  const bool rgb = channels == 3;
#if HOSTSIM_WIDE_VECTORS
  if (width == 64) return (rgb ? normal_row_64_3 : normal_row_64_1)(below, above, opacity, count);
  if (width == 32) return (rgb ? normal_row_32_3 : normal_row_32_1)(below, above, opacity, count);
#endif
  (void)width;
  (rgb ? normal_row_16_3 : normal_row_16_1)(below, above, opacity, count);
}

template <int C>
void normal_row(guint8 *below, const guint8 *above, int opacity, int count) {
  normal_row_at(vector_bytes(), C, below, above, opacity, count);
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

void composite_row_at(int width, int mode, int channels, bool indexed, guint8 *below,
                      const guint8 *above, int opacity, int x, int y, int count) {
  const bool rgb = channels == 3;
  if (indexed)
    return (rgb ? indexed_row<3> : indexed_row<1>)(mode, below, above, opacity, x, y, count);
  if (mode == kModeNormal) return normal_row_at(width, channels, below, above, opacity, count);
  RowFunction row = known_mode(mode) ? (rgb ? kRgbRows : kGrayRows)[std::size_t(mode)]
                                     : (rgb ? &blend_row<3, -1> : &blend_row<1, -1>);
  row(below, above, opacity, x, y, count);
}

void composite_row(int mode, int channels, bool indexed, guint8 *below, const guint8 *above,
                   int opacity, int x, int y, int count) {
  composite_row_at(vector_bytes(), mode, channels, indexed, below, above, opacity, x, y, count);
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

namespace {

// Rows of canvas a chunk of the host's threads works on: about 128 KiB of them, which stay in
// the cache while every layer is composited onto them in turn.
int band_rows(const Canvas &canvas) {
  const std::size_t row = std::size_t(std::max(canvas.area.width, 1)) * canvas.pixel_size();
  return int(std::max<std::size_t>(1, (std::size_t(128) << 10) / row));
}

// A layer's part in a composite, worked out on the calling thread: where it covers the canvas
// (image coordinates), its mode, opacity and applied mask.
struct LayerPass {
  const Drawable *layer = nullptr;
  const Drawable *mask = nullptr;
  int mode = kModeNormal, opacity = 255;
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool canvas_form = false;  // read as it is: alpha, and the canvas's colour channels
};

// The pass of `layer` onto `canvas`; false when it covers none of it.
bool pass_of(const Canvas &canvas, const Drawable &layer, bool as_bottom, LayerPass &pass) {
  // The part of the canvas the layer covers, in image coordinates (64-bit: offsets may be far).
  pass.x0 = std::max<std::int64_t>(canvas.area.x, layer.offset_x);
  pass.y0 = std::max<std::int64_t>(canvas.area.y, layer.offset_y);
  pass.x1 = std::min<std::int64_t>(std::int64_t(canvas.area.x) + canvas.area.width,
                                   std::int64_t(layer.offset_x) + layer.width);
  pass.y1 = std::min<std::int64_t>(std::int64_t(canvas.area.y) + canvas.area.height,
                                   std::int64_t(layer.offset_y) + layer.height);
  if (pass.x0 >= pass.x1 || pass.y0 >= pass.y1) return false;
  pass.layer = &layer;
  if (layer.mask_id >= 0 && layer.apply_mask) {
    pass.mask = Registry::instance().drawable(layer.mask_id);
    if (pass.mask && (pass.mask->width != layer.width || pass.mask->height != layer.height))
      pass.mask = nullptr;
  }
  pass.mode = layer.mode;
  if (as_bottom && pass.mode != kModeDissolve) pass.mode = kModeNormal;
  pass.opacity = int(std::lround(std::clamp(layer.opacity, 0.0, 100.0) * 255.0 / 100.0));
  pass.canvas_form = layer.has_alpha() && layer.pixels.bpp() == canvas.pixel_size();
  return true;
}

// What a chunk reads a layer's rows into.
struct RowBuffers {
  std::vector<guint8> row, mask_row, converted;
};

// The pass over the canvas rows [from, to) (image coordinates) that it covers.
void composite_rows(Canvas &canvas, const LayerPass &pass, std::int64_t from, std::int64_t to,
                    RowBuffers &buffers) {
  const std::int64_t y0 = std::max(from, pass.y0), y1 = std::min(to, pass.y1);
  if (y0 >= y1) return;
  const Drawable &layer = *pass.layer;
  const int span = int(pass.x1 - pass.x0);
  const int channels = canvas.channels, pixel_size = canvas.pixel_size();
  buffers.row.resize(std::size_t(span) * layer.pixels.bpp());
  if (pass.mask) buffers.mask_row.resize(std::size_t(span));
  if (!pass.canvas_form) buffers.converted.resize(std::size_t(span) * pixel_size);
  guint8 *above = pass.canvas_form ? buffers.row.data() : buffers.converted.data();
  for (std::int64_t y = y0; y < y1; ++y) {
    const int layer_x = int(pass.x0 - layer.offset_x), layer_y = int(y - layer.offset_y);
    layer.pixels.read_row(layer_x, layer_y, span, buffers.row.data());
    if (!pass.canvas_form)
      (channels == 3 ? to_canvas_row<3> : to_canvas_row<1>)(buffers.row.data(), layer.type, span,
                                                            above);
    if (pass.mask) {
      pass.mask->pixels.read_row(layer_x, layer_y, span, buffers.mask_row.data());
      for (int i = 0; i < span; ++i) {
        guint8 &alpha = above[std::size_t(i) * pixel_size + channels];
        alpha = guint8(multiply_bytes(alpha, buffers.mask_row[std::size_t(i)]));
      }
    }
    composite_row(pass.mode, channels, canvas.indexed, canvas.pixel(int(pass.x0), int(y)), above,
                  pass.opacity, int(pass.x0), int(y), span);
  }
}

// The passes, bottom first, over the canvas a band of rows at a time on the host's threads:
// every pixel meets the layers in the same order whatever the thread count.
void composite_passes(Canvas &canvas, const std::vector<LayerPass> &passes) {
  if (passes.empty()) return;
  parallel_for(std::size_t(canvas.area.height), std::size_t(band_rows(canvas)),
               [&](std::size_t begin, std::size_t end) {
                 RowBuffers buffers;
                 for (const LayerPass &pass : passes)
                   composite_rows(canvas, pass, canvas.area.y + std::int64_t(begin),
                                  canvas.area.y + std::int64_t(end), buffers);
               });
}

}  // namespace

void Canvas::fill(const guint8 *pixel) {
  if (data.empty()) return;
  const std::size_t row = std::size_t(area.width) * pixel_size();
  for (std::size_t i = 0; i < row; i += std::size_t(pixel_size()))
    std::memcpy(&data[i], pixel, std::size_t(pixel_size()));
  parallel_for(std::size_t(area.height), std::size_t(band_rows(*this)),
               [&](std::size_t begin, std::size_t end) {
                 for (std::size_t y = std::max<std::size_t>(begin, 1); y < end; ++y)
                   std::memcpy(&data[y * row], data.data(), row);
               });
}

Canvas canvas_for(const Image &image, Rect area) {
  return Canvas(area, image.base_type == 0 ? 3 : 1, image.base_type == 2);
}

void composite_layer(Canvas &canvas, const Drawable &layer, bool as_bottom) {
  std::vector<LayerPass> passes(1);
  if (pass_of(canvas, layer, as_bottom, passes[0])) composite_passes(canvas, passes);
}

void composite_layers(Canvas &canvas, const std::vector<const Drawable *> &layers) {
  std::vector<LayerPass> passes;
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    LayerPass pass;
    if (pass_of(canvas, **it, it == layers.rbegin(), pass)) passes.push_back(pass);
  }
  composite_passes(canvas, passes);
}

void canvas_to_pixels(const Canvas &canvas, TileStore &pixels, bool with_alpha) {
  // A band of tile rows a chunk, so that each tile is written by one thread.
  const int channels = canvas.channels, pixel_size = canvas.pixel_size();
  const std::size_t width = std::size_t(canvas.area.width);
  parallel_for(std::size_t(canvas.area.height), std::size_t(TileStore::kTileHeight),
               [&](std::size_t begin, std::size_t end) {
                 const guint8 *in = &canvas.data[begin * width * pixel_size];
                 if (with_alpha) {
                   pixels.write_rect({0, int(begin), int(width), int(end - begin)}, in);
                   return;
                 }
                 std::vector<guint8> row(width * channels);
                 for (std::size_t y = begin; y < end; ++y) {
                   guint8 *out = row.data();
                   if (channels == 3) {
                     for (std::size_t x = 0; x < width; ++x, in += 4, out += 3)
                       out[0] = in[0], out[1] = in[1], out[2] = in[2];
                   } else {
                     for (std::size_t x = 0; x < width; ++x, in += 2) *out++ = in[0];
                   }
                   pixels.write_row(0, int(y), int(width), row.data());
                 }
               });
}

}  // namespace hostsim
