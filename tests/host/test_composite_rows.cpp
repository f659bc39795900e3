// The row compositing against the per-pixel floating-point formulas it replaced (kept here as
// the reference): every mode, opacity, mask and layer type on random pixels must give the
// same bytes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "host_fixture.h"
#include "hostsim/composite.h"
#include "hostsim/vector_width.h"

using namespace hostsim;

namespace reference {

// Recomputes compositing one pixel at a time with plain formulas and demands the same bytes from
// the row code. In the reference half, composite_layer turns each stored pixel into canvas form,
// applies the mask and calls composite_pixel, which either weighs two colours by alpha or mixes in
// the result of blend_colors. The tests draw random pixels from Bytes, copy the lower row before
// either side writes to it, run both sides on the same input and compare. The noise for dissolve
// depends on the position, so both sides must be given the same x and y.
int clamp_byte(int value) { return std::clamp(value, 0, 255); }

// h counts sixths of the colour circle, from 0 up to but not including 6; s and v run from 0 to 1.
struct Hsv {
  double h, s, v;
};

Hsv to_hsv(const guint8 *rgb) {
  double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
  // Black has a maximum of 0, so its saturation is set to 0 instead of dividing by zero. A gray
  // keeps hue 0, which is also red's hue, so callers must look at s to tell them apart.
  Hsv hsv{0.0, max > 0.0 ? delta / max : 0.0, max};
  if (delta > 0.0) {
    // The hue is measured from the largest channel. When red leads, g - b can be negative, so 6 is
    // added and the result wrapped: (200, 0, 100) gives -0.5 + 6 = 5.5.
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
  // c is the spread between the largest and smallest channel, x the middle channel's height above
  // the smallest, and m the smallest, added back to all three at the end. For hue 5.5, s 1 and v
  // 200 / 255, x is half of c, which gives back (200, 0, 100).
  double c = hsv.v * hsv.s, x = c * (1.0 - std::fabs(std::fmod(hsv.h, 2.0) - 1.0)), m = hsv.v - c;
  double r = 0, g = 0, b = 0;
  // The whole part of the hue picks which channel is largest and which is in the middle; the
  // remainder keeps a hue of 6 in range.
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
  rgb[0] = guint8(std::lround((r + m) * 255.0));
  rgb[1] = guint8(std::lround((g + m) * 255.0));
  rgb[2] = guint8(std::lround((b + m) * 255.0));
}

// The hue is the same as in Hsv, but l is the midpoint of the largest and smallest channel and s
// is scaled to the spread possible at that l.
struct Hsl {
  double h, s, l;
};

Hsl to_hsl(const guint8 *rgb) {
  Hsv hsv = to_hsv(rgb);
  double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
  double max = std::max({r, g, b}), min = std::min({r, g, b});
  double l = (max + min) / 2.0;
  // Black and white would make the divisor 0, so equal channels give saturation 0 before the
  // division. For (200, 100, 50), l is 125 / 255 and s is 150 / 250 = 0.6.
  double s = max == min ? 0.0 : (max - min) / (1.0 - std::fabs(2.0 * l - 1.0));
  return {hsv.h, s, l};
}

void from_hsl(const Hsl &hsl, guint8 *rgb) {
  // Goes back by way of HSV, where the largest channel is l plus half the spread. With l 125 / 255
  // and s 0.6, c is 150 / 255, v is 200 / 255 and the HSV saturation 0.75. The test on v keeps
  // black from dividing by zero.
  double c = (1.0 - std::fabs(2.0 * hsl.l - 1.0)) * hsl.s;
  double v = hsl.l + c / 2.0;
  from_hsv({hsl.h, v > 0.0 ? c / v : 0.0, v}, rgb);
}

// a is the byte below and b the layer's byte. Everything is integer arithmetic, so where a
// division or shift truncates is part of the expected result.
int blend_channel(int mode, int a, int b) {
  switch (mode) {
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
      // The + 1 keeps a layer byte of 0 from dividing by zero; dodge gets the same from 256 - b,
      // which is at least 1.
      return std::min(a * 256 / (b + 1), 255);
    case kModeDodge:
      return std::min(a * 256 / (256 - b), 255);
    case kModeBurn:
      // The quotient can pass 255, so the difference needs the clamp: a = 100, b = 128 gives 255 -
      // 307, hence 0, while a = 200 gives 255 - 109 = 146.
      return clamp_byte(255 - (255 - a) * 256 / (b + 1));
    case kModeHardLight:
      // At b = 128 the lower formula gives (a * 256) >> 8 = a, so 128 leaves the pixel as it is;
      // larger values lighten by a screen.
      if (b > 128) return clamp_byte(255 - (((255 - a) * (255 - ((b - 128) << 1))) >> 8));
      return std::min((a * (b << 1)) >> 8, 255);
    case kModeSoftLight: {
      // The product and the screen are mixed, with a itself as the weight of the screen. For a =
      // 100, b = 200 these are 78 and 222, which give 47 + 87 = 134.
      int screen = 255 - multiply_bytes(255 - a, 255 - b);
      return clamp_byte(multiply_bytes(255 - a, multiply_bytes(a, b)) + multiply_bytes(a, screen));
    }
    case kModeGrainExtract:
      return clamp_byte(a - b + 128);
    case kModeGrainMerge:
      return clamp_byte(a + b - 128);
    // Normal mode and numbers with no formula of their own return the layer's byte.
    default:
      return b;
  }
}

int dissolve_noise(int x, int y) {
  // The unsigned casts make the products wrap instead of overflowing, so the same position gives
  // the same noise on each run.
  guint32 h = guint32(x) * 73856093u ^ guint32(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // The result is 0 to 254. Tested as noise < alpha, it lets alpha 255 through at every position
  // and alpha 0 at none.
  return int(h % 255u);
}

int over(int channels, const guint8 *bottom, int bottom_alpha, const guint8 *top, int top_alpha,
         guint8 *out) {
  int alpha = bottom_alpha + multiply_bytes(255 - bottom_alpha, top_alpha);
  // Two fully transparent pixels would divide by zero below. out is then left unwritten, so the
  // caller must not copy it.
  if (alpha == 0) return 0;
  // Colours are stored unmultiplied, so the top's share is its alpha over the combined one: 128
  // over 128 makes 192, and the top weighs 2 / 3.
  double ratio = double(top_alpha) / alpha;
  for (int c = 0; c < channels; ++c)
    out[c] = guint8(std::lround(top[c] * ratio + bottom[c] * (1.0 - ratio)));
  return alpha;
}

// out must have room for channels + 1 bytes, as the alpha is written after the colour whether or
// not the type stores one.
void to_canvas_pixel(const guint8 *pixel, int type, int channels, guint8 *out) {
  const bool alpha = type == 1 || type == 3 || type == 5;
  const int source_channels = (type == 0 || type == 1) ? 3 : 1;
  if (source_channels == channels) {
    std::memcpy(out, pixel, std::size_t(channels));
  } else if (channels == 1) {
    // The three weights add up to 1, so a gray written as equal red, green and blue keeps its
    // value.
    out[0] = guint8(std::lround(0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2]));
  } else {
    out[0] = out[1] = out[2] = pixel[0];
  }
  // In types with alpha it follows the colour bytes of the source, so the index is the source's
  // channel count, not the canvas's.
  out[channels] = alpha ? pixel[source_channels] : 255;
}

void blend_colors(int mode, int channels, const guint8 *below, const guint8 *above, guint8 *out) {
  // The range test relies on the hue, saturation, colour and value modes having neighbouring
  // numbers.
  if (mode >= kModeHue && mode <= kModeValue) {
    if (channels != 3) {
      out[0] = mode == kModeValue ? above[0] : below[0];
      return;
    }
    if (mode == kModeColor) {
      Hsl base = to_hsl(below), layer = to_hsl(above);
      // The layer gives hue and saturation while the lightness below stays, which is why this mode
      // alone goes through HSL.
      from_hsl({layer.h, layer.s, base.l}, out);
      return;
    }
    Hsv base = to_hsv(below), layer = to_hsv(above);
    // A gray layer reports hue 0, which would turn the pixel red; the saturation test keeps the
    // hue below.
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
  // Opacity scales the alpha first, so dissolve and the indexed cutoff both see the layer as it
  // will be shown.
  int above_alpha = multiply_bytes(above[channels], opacity);
  if (mode == kModeDissolve) above_alpha = dissolve_noise(x, y) < above_alpha ? 255 : 0;
  if (indexed) {
    // Indexes cannot be mixed: the layer's index replaces the one below from alpha 128 up and the
    // pixel becomes opaque, otherwise nothing changes.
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
      // Same formula with the roles exchanged: the layer goes underneath and shows only as far as
      // the lower pixel is transparent.
      alpha = over(channels, above, above_alpha, below, below_alpha, result);
      break;
    default: {  // the blend mixed in by the smaller alpha; the alpha below stays
      guint8 blended[3];
      blend_colors(mode, channels, below, above, blended);
      // The layer's own alpha is compared before opacity is applied. With 50 below, 200 above and
      // opacity 128 the weight is 50 * 128 / 255 = 25; comparing the already scaled alpha of 100
      // would give 50.
      int blend_alpha = multiply_bytes(std::min(below_alpha, int(above[channels])), opacity);
      double ratio = blend_alpha / 255.0;
      for (int c = 0; c < channels; ++c)
        result[c] = guint8(std::lround(blended[c] * ratio + below[c] * (1.0 - ratio)));
      alpha = below_alpha;
      break;
    }
  }
  // result was never filled in this case, or the lower alpha is 0, so the pixel keeps its bytes,
  // hidden colour included.
  if (alpha == 0) return;
  std::memcpy(below, result, std::size_t(channels));
  below[channels] = guint8(alpha);
}

// The whole layer at offset (0, 0) onto a canvas at (0, 0) of the same size.
void composite_layer(Canvas &canvas, const Drawable &layer, const Drawable *mask, int mode,
                     int opacity) {
  const int bpp = layer.pixels.bpp();
  std::vector<guint8> pixel(static_cast<std::size_t>(bpp));
  guint8 above[4], mask_value = 255;
  for (int y = 0; y < layer.height; ++y)
    for (int x = 0; x < layer.width; ++x) {
      layer.pixels.read_pixel(x, y, pixel.data());
      to_canvas_pixel(pixel.data(), layer.type, canvas.channels, above);
      if (mask) {
        mask->pixels.read_pixel(x, y, &mask_value);
        // The mask goes into the pixel's alpha before composite_pixel applies opacity; the two
        // roundings must happen in this order to match byte for byte.
        above[canvas.channels] = guint8(multiply_bytes(above[canvas.channels], mask_value));
      }
      composite_pixel(mode, canvas.channels, canvas.indexed, canvas.pixel(x, y), above, opacity, x,
                      y);
    }
}

}  // namespace reference

namespace {

// One past the last mode number tested. The loops run up to and including it.
constexpr int kModes = kModeGrainMerge + 1;

// Random bytes with a good share of the values the code treats apart: 0, 255 and, for alpha,
// the values around half.
class Bytes {
 public:
  int any() { return int(engine_() % 256u); }
  int alpha() {
    // Out of eight draws, one gives 0, one 255 and one 127 to 129 on average; the other five take
    // any byte.
    switch (engine_() % 8u) {
      case 0:
        return 0;
      case 1:
        return 255;
      case 2:
        return 127 + int(engine_() % 3u);
      default:
        return any();
    }
  }
  // Colour bytes come first, then alpha if asked for. With 0 channels and alpha set it yields a
  // row of alpha values, which is how mask bytes are made.
  std::vector<guint8> pixels(std::size_t count, int channels, bool alpha) {
    std::vector<guint8> out;
    for (std::size_t i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) out.push_back(guint8(any()));
      // The parameter hides the method of the same name, hence this->.
      if (alpha) out.push_back(guint8(this->alpha()));
    }
    return out;
  }

 private:
  // The seed is fixed, so a failure repeats. An extra draw anywhere in a test shifts the pixels
  // that follow it.
  std::mt19937 engine_{20261221};
};

TEST(CompositeRows, EveryModeMatchesThePerPixelFormulas) {
  Bytes bytes;
  const int count = 4000;
  for (int channels : {3, 1}) {
    for (int mode = 0; mode <= kModes; ++mode) {  // kModes itself: a number past the modes
      for (int opacity : {255, 0, 128, 1, 254, bytes.any()}) {
        for (bool opaque : {false, true}) {  // the canvas of a flatten is opaque
          SCOPED_TRACE(testing::Message() << "channels " << channels << " mode " << mode
                                          << " opacity " << opacity << " opaque " << opaque);
          std::vector<guint8> below = bytes.pixels(count, channels, true);
          if (opaque)
            for (std::size_t p = std::size_t(channels); p < below.size();
                 p += std::size_t(channels + 1))
              below[p] = 255;
          const std::vector<guint8> above = bytes.pixels(count, channels, true);
          std::vector<guint8> expected = below;
          // A start away from 0 shows whether the row code adds the pixel's index to x and passes
          // y on, which dissolve's noise depends on.
          const int x = 17, y = 5;
          for (int i = 0; i < count; ++i)
            reference::composite_pixel(mode, channels, false,
                                       &expected[std::size_t(i) * (channels + 1)],
                                       &above[std::size_t(i) * (channels + 1)], opacity, x + i, y);
          composite_row(mode, channels, false, below.data(), above.data(), opacity, x, y, count);
          ASSERT_EQ(below, expected);
        }
      }
    }
  }
}

// Normal compositing on every width of vector the processor runs, across the widths' groups of
// pixels: onto an opaque canvas (a flatten's), one opaque but for a pixel here and there (which
// sends its group pixel by pixel), and one of any alpha.
TEST(CompositeRows, NormalModeOnEveryWidthMatchesThePerPixelFormulas) {
  Bytes bytes;
  // The counts lie on and around 4, 8, 16, 32 and 64, so a row ends exactly on a group, one short
  // of it or one past it, and the leftover pixels are tested too.
  const int counts[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 4000};
  enum Canvas { kOpaque, kMostlyOpaque, kAnyAlpha };
  for (int width : vector_widths()) {
    for (int channels : {3, 1}) {
      for (int count : counts) {
        for (int opacity : {255, 0, 128, 1, 254, bytes.any()}) {
          for (Canvas canvas : {kOpaque, kMostlyOpaque, kAnyAlpha}) {
            SCOPED_TRACE(testing::Message()
                         << "width " << width << " channels " << channels << " count " << count
                         << " opacity " << opacity << " canvas " << canvas);
            std::vector<guint8> below = bytes.pixels(std::size_t(count), channels, true);
            // In the mostly opaque canvas the pixels 5, 42, 79 and so on keep their random alpha.
            // Rows of up to 5 pixels have none of these and are fully opaque.
            for (int i = 0; canvas != kAnyAlpha && i < count; ++i)
              if (canvas == kOpaque || i % 37 != 5)
                below[std::size_t(i) * (channels + 1) + channels] = 255;
            const std::vector<guint8> above = bytes.pixels(std::size_t(count), channels, true);
            std::vector<guint8> expected = below;
            for (int i = 0; i < count; ++i)
              reference::composite_pixel(kModeNormal, channels, false,
                                         &expected[std::size_t(i) * (channels + 1)],
                                         &above[std::size_t(i) * (channels + 1)], opacity, i, 0);
            composite_row_at(width, kModeNormal, channels, false, below.data(), above.data(),
                             opacity, 0, 0, count);
            ASSERT_EQ(below, expected);
          }
        }
      }
    }
  }
}

// Rows of the pixels whose colour comes out at an exact half, which the floating-point weights
// round (see below), among others, on every width of vector.
TEST(CompositeRows, ExactHalvesRoundTheSameOnEveryWidth) {
  // Each entry is a lower pixel and a layer pixel. The last has alpha 0 on both sides, so its
  // lower bytes must stay, even in the middle of a vector.
  const guint8 halves[][2][4] = {{{1, 0, 0, 5}, {28, 1, 0, 1}},
                                 {{2, 0, 0, 5}, {59, 0, 0, 1}},
                                 {{0, 0, 0, 1}, {1, 3, 5, 1}},
                                 {{9, 9, 9, 255}, {200, 100, 0, 128}},
                                 {{7, 8, 9, 0}, {1, 2, 3, 0}}};
  for (int width : vector_widths()) {
    for (int count : {16, 33, 64, 200}) {
      std::vector<guint8> below, above;
      for (int i = 0; i < count; ++i) {
        // Each run of five pixels holds every pair once, and the order shifts by one from run to
        // run: 0, 2, 4, 1, 3, then 1, 3, 0, 2, 4. So a pair does not stay at one place in a
        // vector.
        const auto &pair = halves[(i * 7 + i / 5) % 5];
        below.insert(below.end(), pair[0], pair[0] + 4);
        above.insert(above.end(), pair[1], pair[1] + 4);
      }
      std::vector<guint8> expected = below;
      for (int i = 0; i < count; ++i)
        reference::composite_pixel(kModeNormal, 3, false, &expected[std::size_t(i) * 4],
                                   &above[std::size_t(i) * 4], 255, i, 0);
      composite_row_at(width, kModeNormal, 3, false, below.data(), above.data(), 255, 0, 0, count);
      EXPECT_EQ(below, expected) << "width " << width << " count " << count;
    }
  }
}

TEST(CompositeRows, ExactHalvesRoundAsTheFloatingPointWeightsDo) {
  // Alpha 5 below and 1 above make 6: red (28 + 5 * 1) / 6 is exactly 5.5 and (59 + 5 * 2) / 6
  // is 11.5, which the floating-point weights put just below the half; 1 over 0 at alpha 1 of
  // 2 is 0.5 and rounds up.
  struct Case {
    guint8 below[4], above[4];
    int red;
  } cases[] = {{{1, 0, 0, 5}, {28, 1, 0, 1}, 5},
               {{2, 0, 0, 5}, {59, 0, 0, 1}, 11},
               {{0, 0, 0, 1}, {1, 3, 5, 1}, 1}};
  for (const Case &c : cases) {
    guint8 got[4], expected[4];
    std::memcpy(got, c.below, 4);
    std::memcpy(expected, c.below, 4);
    composite_pixel(kModeNormal, 3, false, got, c.above, 255, 0, 0);
    reference::composite_pixel(kModeNormal, 3, false, expected, c.above, 255, 0, 0);
    EXPECT_EQ(std::vector<int>(got, got + 4), std::vector<int>(expected, expected + 4));
    // The fixed number holds the reference to its rounding as well; comparing the two sides alone
    // would miss a change made to both.
    EXPECT_EQ(got[0], c.red);
  }
}

TEST(CompositeRows, IndexedPixelsMatch) {
  Bytes bytes;
  for (int mode : {kModeNormal, kModeDissolve, kModeMultiply}) {
    std::vector<guint8> below = bytes.pixels(500, 1, true);
    const std::vector<guint8> above = bytes.pixels(500, 1, true);
    std::vector<guint8> expected = below;
    // At opacity 200 a layer alpha of 255 becomes 200 and replaces the index, while 129 becomes
    // 101 and does not. In dissolve the noise decides instead, so x starts at 3 on both sides.
    for (int i = 0; i < 500; ++i)
      reference::composite_pixel(mode, 1, true, &expected[std::size_t(i) * 2],
                                 &above[std::size_t(i) * 2], 200, 3 + i, 9);
    composite_row(mode, 1, true, below.data(), above.data(), 200, 3, 9, 500);
    EXPECT_EQ(below, expected) << mode;
  }
}

TEST(CompositeRows, BlendColorsMatches) {
  Bytes bytes;
  for (int mode = 0; mode <= kModes; ++mode)
    for (int channels : {3, 1})
      for (int i = 0; i < 300; ++i) {
        const std::vector<guint8> below = bytes.pixels(1, channels, false),
                                  above = bytes.pixels(1, channels, false);
        guint8 got[3], expected[3];
        blend_colors(mode, channels, below.data(), above.data(), got);
        reference::blend_colors(mode, channels, below.data(), above.data(), expected);
        // Only the first channels bytes are compared, as the rest of got and expected is never set
        // for gray.
        ASSERT_EQ(std::vector<int>(got, got + channels),
                  std::vector<int>(expected, expected + channels))
            << "mode " << mode;
      }
}

class CompositeLayerRows : public HostTest {};

// Layers of every type, masked or not, onto RGB and gray canvases, against the per-pixel path.
TEST_F(CompositeLayerRows, LayersOfEveryTypeAndMaskMatch) {
  Bytes bytes;
  const int width = 37, height = 5;  // not a tile multiple
  // Base type 0 gives an RGB canvas and 1 a gray one, so layer types 0 to 3 cover copying, graying
  // and spreading one channel to three, each with and without alpha.
  for (int base_type : {0, 1}) {
    Image *image = Registry::instance().create_image(width, height, base_type);
    ASSERT_NE(image, nullptr);
    for (int type : {0, 1, 2, 3}) {
      // These modes take the different routes: plain weighing, the swapped order, a formula per
      // channel, the HSV conversion and the noise.
      for (int mode : {kModeNormal, kModeBehind, kModeScreen, kModeHue, kModeDissolve}) {
        for (bool masked : {false, true}) {
          SCOPED_TRACE(testing::Message() << "base " << base_type << " type " << type << " mode "
                                          << mode << " masked " << masked);
          Drawable *layer =
              Registry::instance().create_layer(*image, "l", width, height, type, 70.0, mode);
          ASSERT_NE(layer, nullptr);
          const bool alpha = type == 1 || type == 3;
          const std::vector<guint8> pixels =
              bytes.pixels(std::size_t(width) * height, type < 2 ? 3 : 1, alpha);
          layer->pixels.write_rect({0, 0, width, height}, pixels.data());
          Drawable *mask = nullptr;
          if (masked) {
            mask = Registry::instance().create_channel(*image, "mask", width, height, 100.0,
                                                       {0, 0, 0, 1});
            ASSERT_NE(mask, nullptr);
            mask->kind = DrawableKind::layer_mask;
            mask->layer_id = layer->id;
            // composite_layer is given no mask and has to find it through this id, while the
            // reference is handed the pointer.
            layer->mask_id = mask->id;
            const std::vector<guint8> values = bytes.pixels(std::size_t(width) * height, 0, true);
            mask->pixels.write_rect({0, 0, width, height}, values.data());
          }
          Canvas canvas = canvas_for(*image, Rect{0, 0, width, height});
          const std::vector<guint8> start =
              bytes.pixels(std::size_t(width) * height, canvas.channels, true);
          canvas.data = start;
          // The copy must be taken before drawing, so that both sides start from the same random
          // pixels.
          Canvas expected = canvas;
          composite_layer(canvas, *layer, false);
          reference::composite_layer(expected, *layer, mask, mode, 179);  // 70% of 255
          // Stops here on a difference, since the export check below reads the same canvas.
          ASSERT_EQ(canvas.data, expected.data);

          for (bool with_alpha : {true, false}) {
            TileStore out(width, height, canvas.channels + (with_alpha ? 1 : 0));
            canvas_to_pixels(canvas, out, with_alpha);
            std::vector<guint8> written(std::size_t(width) * height * out.bpp()), wanted;
            out.read_rect({0, 0, width, height}, written.data());
            // Builds the expected export by taking the first bpp bytes of each canvas pixel;
            // without alpha that drops the last byte and leaves the colour as it is.
            for (std::size_t p = 0; p < canvas.data.size(); p += std::size_t(canvas.pixel_size()))
              wanted.insert(wanted.end(), canvas.data.begin() + std::ptrdiff_t(p),
                            canvas.data.begin() + std::ptrdiff_t(p) + out.bpp());
            EXPECT_EQ(written, wanted) << "with alpha " << with_alpha;
          }
        }
      }
    }
  }
}

}  // namespace
