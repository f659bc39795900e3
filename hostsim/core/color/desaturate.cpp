// Grays from colours: morv-desaturate (by lightness) and morv-desaturate-full (by a chosen
// formula).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "hostsim/core/filters/drawable_filter.h"
#include "hostsim/vector_clones.h"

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

template <int Bpp, int Mode>
HOSTSIM_INLINE void desaturate_pixels(guint8 *pixels, std::size_t count) {
  guint8 grays[256];
  for (std::size_t start = 0; start < count; start += 256) {
    const int block = int(std::min<std::size_t>(256, count - start));
    guint8 *px = pixels + start * Bpp;
    grays_of<Bpp, Mode>(px, grays, block);
    for (int p = 0; p < block; ++p) px[p * Bpp] = px[p * Bpp + 1] = px[p * Bpp + 2] = grays[p];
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
     {drawable_param},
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
     {drawable_param, {PARAM_INT32, "desaturate-mode", "0 lightness, 1 luminosity, 2 average"}},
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
