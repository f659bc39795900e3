// Grays from colours: morv-desaturate (by lightness) and morv-desaturate-full (by a chosen
// formula).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "hostsim/core/filters/drawable_filter.h"

namespace hostsim {
namespace {

enum DesaturateMode { lightness = 0, luminosity = 1, average = 2 };

// Gray and channel pixels have no colour to take away and stay as they are.
void desaturate(PixelBuffer &pixels, const Layout &layout, int mode) {
  if (layout.colors() < 3) return;
  for (std::size_t p = 0; p < pixels.data.size(); p += std::size_t(layout.bpp)) {
    guint8 *px = &pixels.data[p];
    int r = px[0], g = px[1], b = px[2];
    int gray;
    switch (mode) {
      case luminosity:
        gray = int(std::lround(0.21 * r + 0.72 * g + 0.07 * b));
        break;
      case average:
        gray = int(std::lround((r + g + b) / 3.0));
        break;
      default:
        gray = (std::max({r, g, b}) + std::min({r, g, b}) + 1) / 2;
        break;
    }
    px[0] = px[1] = px[2] = guint8(std::clamp(gray, 0, 255));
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
       return filter_drawable(call, call.id(0), [](PixelBuffer &pixels, const Layout &layout) {
         desaturate(pixels, layout, lightness);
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
       return filter_drawable(call, call.id(0), [mode](PixelBuffer &pixels, const Layout &layout) {
         desaturate(pixels, layout, mode);
       });
     }}};

}  // namespace
}  // namespace hostsim
