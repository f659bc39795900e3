// morv-drawable-color-to-alpha: one colour becomes transparency, the others un-mixed from it.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "hostsim/core/color/color_tool.h"
#include "hostsim/core/color/hsl.h"

namespace hostsim {
namespace {

// How opaque a value p must be over the colour's value k to show p: the least alpha for which
// some value from 0 to 1 composited over k gives p.
HOSTSIM_INLINE float needed_alpha(float p, float k) {
  // Neither division can be by zero while both values lie from 0 to 1: p above k means k is below
  // 1, and p below k means k is above 0. For p 0.8 over k 0.6 this gives 0.2 / 0.4 = 0.5, and half
  // of 1 plus half of 0.6 is 0.8 again.
  return p > k ? (p - k) / (1.0f - k) : (p < k ? (k - p) / k : 0.0f);
}

HOSTSIM_VECTOR_CLONES void color_to_alpha(guint8 *pixels, std::size_t count, const float *given) {
  const float color[3] = {given[0], given[1], given[2]};  // not read again after each store
  for_rgb_batches(pixels, count, true, [&color](FloatBatch &batch) HOSTSIM_INLINE_LAMBDA {
    for (int i = 0; i < kBatch; ++i) {
      const float r = batch.r[i], g = batch.g[i], b = batch.b[i];
      // One alpha has to serve all three channels, so the most demanding one decides; a smaller
      // alpha would push that channel's un-mixed value outside 0 to 1.
      const float alpha = larger(needed_alpha(r, color[0]),
                                 larger(needed_alpha(g, color[1]), needed_alpha(b, color[2])));
      // Alpha is 0 only when all three channels equal the colour; dividing by 1 then leaves the
      // pixel's colour as it is instead of computing 0 / 0.
      const float divisor = alpha > 0.0f ? alpha : 1.0f;
      // With white as the colour, a pixel of 0.5, 1, 1 needs alpha 0.5, and its red becomes -0.5 /
      // 0.5 + 1 = 0 while green and blue stay 1.
      batch.r[i] = (r - color[0]) / divisor + color[0];
      batch.g[i] = (g - color[1]) / divisor + color[1];
      batch.b[i] = (b - color[2]) / divisor + color[2];
      // Multiplying keeps transparency the pixel already had: 0.5 with a needed alpha of 0.5 ends
      // at 0.25.
      batch.a[i] *= alpha;
    }
  });
}

const BuiltinRegistrar color_to_alpha_procedure{
    {"morv-drawable-color-to-alpha",
     "Makes a colour transparent, and the others partly so as they hold less of it.",
     "Inside the selection, each pixel p (red, green, blue from 0 to 1) is taken as a colour "
     "over the given one k, with the least opacity that can show it: for each channel (p - "
     "k) / (1 - k) where p is above k, (k - p) / k where below, 0 where equal, and alpha the "
     "largest of the three. The colour becomes (p - k) / alpha + k (p itself where alpha is "
     "0) and the pixel's alpha is multiplied by alpha; so the colour k becomes fully "
     "transparent and the result over k gives the pixel back. Rounded half up. Only RGB "
     "drawables with alpha.",
     {filter_drawable_param, {PARAM_COLOR, "color", "The colour to make transparent"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       if (!check.rgb(0)) return check.status();
       const std::optional<Layout> layout = tool_layout(call.id(0));
       // An empty layout passes this test and goes on to filter_drawable.
       if (layout && !layout->alpha) {
         check.refuse("drawable (ID " + std::to_string(call.id(0)) +
                      ") has no alpha channel; add one first");
         return check.status();
       }
       const RGBColor &given = call.arg(1).data.d_color;
       float color[3];
       const double values[3] = {given.r, given.g, given.b};
       for (int c = 0; c < 3; ++c) {
         // Written as a negated range test so that NaN, which fails every comparison, is refused
         // too.
         if (!(values[c] >= 0.0 && values[c] <= 1.0)) {
           check.refuse("color must have red, green and blue from 0 to 1");
           return check.status();
         }
         // Through bytes, as the pixels are.
         color[c] = float(table_byte(values[c] * 255.0)) / 255.0f;
       }
       return filter_drawable(call, call.id(0),
                              [&](guint8 *pixels, std::size_t count, const Layout &) {
                                color_to_alpha(pixels, count, color);
                              });
     }}};

}  // namespace
}  // namespace hostsim
