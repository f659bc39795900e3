// Grays from colours: morv-desaturate (by lightness) and morv-desaturate-full (by a chosen
// formula).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hostsim/core/filters/drawable_filter.h"
#include "hostsim/vector_clones.h"

// The vectors of sixteen lanes below live inside this file's functions only.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace hostsim {
namespace {

enum DesaturateMode { lightness = 0, luminosity = 1, average = 2 };

// The grays of `count` pixels of Bpp bytes by the mode's formula, in integers: lightness
// (max + min + 1) / 2; average round((r + g + b) / 3), which is never a tie, (r + g + b + 1) / 3;
// luminosity round(0.21 r + 0.72 g + 0.07 b), that is (21 r + 72 g + 7 b + 50) / 100 but where
// the sum ends in 50: there the doubles of the formula, which fall on either side of the half,
// decide as they always have.
template <int Bpp, int Mode>
HOSTSIM_INLINE void grays_of(const guint8 *__restrict pixels, guint8 *__restrict grays, int count) {
  if constexpr (Mode == luminosity) {
    unsigned short sums[256];
    int ties = 0;
    for (int p = 0; p < count; ++p) {
      const guint8 *px = pixels + p * Bpp;
      const unsigned sum = 21u * px[0] + 72u * px[1] + 7u * px[2];
      sums[p] = static_cast<unsigned short>(sum);
      grays[p] = guint8((sum + 50u) / 100u);
      ties += sum % 100u == 50u;
    }
    if (ties)
      for (int p = 0; p < count; ++p)
        if (sums[p] % 100u == 50u) {
          const guint8 *px = pixels + p * Bpp;
          const int r = px[0], g = px[1], b = px[2];
          grays[p] = guint8(std::clamp(int(std::lround(0.21 * r + 0.72 * g + 0.07 * b)), 0, 255));
        }
  } else {
    for (int p = 0; p < count; ++p) {
      const guint8 *px = pixels + p * Bpp;
      const unsigned r = px[0], g = px[1], b = px[2];
      if constexpr (Mode == average)
        grays[p] = guint8((r + g + b + 1u) / 3u);
      else
        grays[p] = guint8((std::max({r, g, b}) + std::min({r, g, b}) + 1u) / 2u);
    }
  }
}

// Sixteen pixels at a time, each in a 32-bit lane (r, g, b in its low bytes).
using Lanes32 = std::uint32_t __attribute__((vector_size(64)));
using Bytes64 = guint8 __attribute__((vector_size(64)));

// The formula's luminosity of one pixel, for the ties.
guint8 luminosity_of(unsigned r, unsigned g, unsigned b) {
  return guint8(
      std::clamp(int(std::lround(0.21 * int(r) + 0.72 * int(g) + 0.07 * int(b))), 0, 255));
}

template <int Mode>
HOSTSIM_INLINE Lanes32 grays_of_lanes(Lanes32 pixels) {
  const Lanes32 r = pixels & 0xffu, g = (pixels >> 8) & 0xffu, b = (pixels >> 16) & 0xffu;
  if constexpr (Mode == luminosity) {
    const Lanes32 sum = 21u * r + 72u * g + 7u * b;
    Lanes32 grays = (sum + 50u) / 100u;
    const Lanes32 ties = sum - grays * 100u == 50u - 100u;  // ends in 50: rounded up above
    std::uint64_t words[8], any = 0;
    std::memcpy(words, &ties, sizeof words);
    for (std::uint64_t word : words) any |= word;
    if (any)
      for (int i = 0; i < 16; ++i)
        if (ties[i]) grays[i] = luminosity_of(r[i], g[i], b[i]);
    return grays;
  } else if constexpr (Mode == average) {
    return (r + g + b + 1u) / 3u;
  } else {
    const Lanes32 high = r > g ? r : g, low = r < g ? r : g;
    return ((high > b ? high : b) + (low < b ? low : b) + 1u) >> 1;
  }
}

// The 16 pixels of 3 bytes at `pixels` spread into lanes, and back; the lanes' top bytes are
// whatever they are.
HOSTSIM_INLINE Lanes32 spread_rgb(const guint8 *pixels) {
  Bytes64 bytes;
  for (int part = 0; part < 4; ++part) std::memcpy(&bytes[16 * part], pixels + 12 * part, 16);
  // Pixel j of each 16 bytes (four pixels in its first 12) to lane j of 4 bytes.
  constexpr Bytes64 order = {0,  1,  2,  3,  3,  4,  5,  6,  6,  7,  8,  9,  9,  10, 11, 11,
                             16, 17, 18, 19, 19, 20, 21, 22, 22, 23, 24, 25, 25, 26, 27, 27,
                             32, 33, 34, 35, 35, 36, 37, 38, 38, 39, 40, 41, 41, 42, 43, 43,
                             48, 49, 50, 51, 51, 52, 53, 54, 54, 55, 56, 57, 57, 58, 59, 59};
  Lanes32 lanes;
  const Bytes64 spread = __builtin_shuffle(bytes, order);
  std::memcpy(&lanes, &spread, sizeof lanes);
  return lanes;
}

HOSTSIM_INLINE void gather_rgb(Lanes32 lanes, guint8 *pixels) {
  Bytes64 bytes;
  std::memcpy(&bytes, &lanes, sizeof bytes);
  // The three low bytes of each lane packed, 12 bytes in each 16.
  constexpr Bytes64 order = {0,  1,  2,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 20,
                             16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30, 32, 33, 34, 36,
                             32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52,
                             48, 49, 50, 52, 53, 54, 56, 57, 58, 60, 61, 62, 64, 65, 66, 68};
  const Bytes64 packed = __builtin_shuffle(bytes, order);
  for (int part = 0; part < 4; ++part) std::memcpy(pixels + 12 * part, &packed[16 * part], 12);
}

template <int Bpp, int Mode>
HOSTSIM_INLINE void desaturate_pixels(guint8 *pixels, std::size_t count) {
  std::size_t p = 0;
  if constexpr (Bpp == 4) {
    for (; p + 16 <= count; p += 16) {
      Lanes32 lanes;
      std::memcpy(&lanes, pixels + p * 4, sizeof lanes);
      lanes = grays_of_lanes<Mode>(lanes) * 0x010101u | (lanes & 0xff000000u);
      std::memcpy(pixels + p * 4, &lanes, sizeof lanes);
    }
  } else {
    // The last four bytes read lie past the 16 pixels: only where the pixels go on.
    for (; p + 18 <= count; p += 16)
      gather_rgb(grays_of_lanes<Mode>(spread_rgb(pixels + p * 3)) * 0x010101u, pixels + p * 3);
  }
  guint8 grays[16];
  const int rest = int(count - p);
  grays_of<Bpp, Mode>(pixels + p * Bpp, grays, rest);
  for (int i = 0; i < rest; ++i) {
    guint8 *px = pixels + (p + std::size_t(i)) * Bpp;
    px[0] = px[1] = px[2] = grays[i];
  }
}

template <int Mode>
HOSTSIM_VECTOR_CLONES void desaturate_by(guint8 *pixels, std::size_t count, int bpp) {
  if (bpp == 4)
    desaturate_pixels<4, Mode>(pixels, count);
  else
    desaturate_pixels<3, Mode>(pixels, count);
}

// Gray and channel pixels have no colour to take away and stay as they are.
void desaturate(guint8 *pixels, std::size_t count, const Layout &layout, int mode) {
  if (layout.colors() < 3) return;
  switch (mode) {
    case luminosity:
      return desaturate_by<luminosity>(pixels, count, layout.bpp);
    case average:
      return desaturate_by<average>(pixels, count, layout.bpp);
    default:
      return desaturate_by<lightness>(pixels, count, layout.bpp);
  }
}

const BuiltinRegistrar desaturate_procedure{
    {"morv-desaturate",
     "Turns the colours of a drawable into grays.",
     "Sets red, green and blue to the pixel's lightness, (max + min) / 2, inside the selection "
     "(the whole drawable when nothing is selected). Gray drawables stay as they are; indexed "
     "drawables are refused.",
     {filter_drawable_param},
     {},
     [](ProcCall &call) {
       return filter_drawable(call, call.id(0),
                              [](guint8 *pixels, std::size_t count, const Layout &layout) {
                                desaturate(pixels, count, layout, lightness);
                              });
     }}};

const BuiltinRegistrar desaturate_full_procedure{
    {"morv-desaturate-full",
     "Turns the colours of a drawable into grays by a chosen formula.",
     "As morv-desaturate, with the gray taken by desaturate-mode: 0 lightness "
     "(max + min) / 2, 1 luminosity 0.21 R + 0.72 G + 0.07 B, 2 average (R + G + B) / 3.",
     {filter_drawable_param,
      {PARAM_INT32, "desaturate-mode", "0 lightness, 1 luminosity, 2 average"}},
     {},
     [](ProcCall &call) {
       int mode = call.int32(1);
       if (mode < lightness || mode > average)
         return call.fail(
             "morv-desaturate-full: desaturate-mode " + std::to_string(mode) + " is not 0, 1 or 2",
             STATUS_CALLING_ERROR);
       return filter_drawable(call, call.id(0),
                              [mode](guint8 *pixels, std::size_t count, const Layout &layout) {
                                desaturate(pixels, count, layout, mode);
                              });
     }}};

}  // namespace
}  // namespace hostsim
