// morv-drawable-channel-mixer: each colour channel made anew from a mix of red, green and blue.
#include <cstddef>
#include <string>

#include "hostsim/core/color/color_tool.h"

namespace hostsim {
namespace {

// Registers a procedure that replaces red, green and blue by weighted sums of the three. The
// implementation checks its arguments and builds the complete matrix first, with both options
// already worked into it. filter_drawable then hands over runs of pixels, and mix applies the same
// matrix to them batch by batch, so the pixel loop needs no branches for the options.
struct Mixer {
  float m[3][3];  // output red, green, blue from input red, green, blue
};

HOSTSIM_VECTOR_CLONES void mix(guint8 *pixels, std::size_t count, bool alpha, const Mixer &given) {
  const Mixer p = given;  // not read again after each store
  for_rgb_batches(pixels, count, alpha, [&p](FloatBatch &batch) HOSTSIM_INLINE_LAMBDA {
    for (int i = 0; i < kBatch; ++i) {
      // All three inputs are read before any is overwritten, since each output needs the old
      // values.
      const float r = batch.r[i], g = batch.g[i], b = batch.b[i];
      // A sum can leave 0..1 here: a row of 2, 0, 0 turns a red of 0.8 into 1.6.
      const float red = p.m[0][0] * r + p.m[0][1] * g + p.m[0][2] * b;
      const float green = p.m[1][0] * r + p.m[1][1] * g + p.m[1][2] * b;
      const float blue = p.m[2][0] * r + p.m[2][1] * g + p.m[2][2] * b;
      batch.r[i] = red, batch.g[i] = green, batch.b[i] = blue;
    }
  });
}

const BuiltinRegistrar channel_mixer_procedure{
    {"morv-drawable-channel-mixer",
     "Makes each colour channel from a mix of red, green and blue.",
     "Inside the selection, red, green and blue (0..1) become the product of the 3 x 3 matrix "
     "and (R, G, B): coefficients row by row, the first row the new red (rr, rg, rb), then "
     "green, then blue; each from -2 to 2. With monochrome, all three become the first row's "
     "mix (a gray). With preserve-lum, each row used is divided by the sum of its coefficients "
     "(unless that is 0), so that a gray stays that gray. Clamped to 0..1, rounded half up. "
     "Only RGB drawables; alpha stays.",
     {filter_drawable_param,
      {PARAM_INT32, "monochrome", "1: every channel from the first row (a gray)"},
      {PARAM_INT32, "preserve-lum", "1: each row divided by the sum of its coefficients"},
      {PARAM_INT32, "num-coefficients", "The number of coefficients: 9"},
      {PARAM_FLOATARRAY, "coefficients", "rr, rg, rb, gr, gg, gb, br, bg, bb: -2 to 2 each"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       bool monochrome = false, preserve = false;
       // The checks stop at the first that fails, and check.status() reports it.
       if (!check.rgb(0) || !check.flag(1, "monochrome", monochrome) ||
           !check.flag(2, "preserve-lum", preserve))
         return check.status();
       // The loops below read exactly nine elements, so the count must be settled before the array
       // is touched.
       if (call.int32(3) != 9) {
         check.refuse("coefficients must have 9 values, not " + std::to_string(call.int32(3)));
         return check.status();
       }
       const gdouble *given = call.arg(4).data.d_floatarray;
       Mixer mixer{};
       for (int row = 0; row < 3; ++row) {
         double sum = 0.0;
         for (int col = 0; col < 3; ++col) {
           const double value = given[row * 3 + col];
           // Written as a negated range so that NaN, for which both comparisons are false, is
           // refused too.
           if (!(value >= -2.0 && value <= 2.0)) {
             check.refuse("coefficients: value " + std::to_string(row * 3 + col) +
                          " must be from -2 to 2");
             return check.status();
           }
           sum += value;
         }
         // A second pass, because dividing needs the full sum. With preserve-lum a row of 1, 0.5,
         // 0.5 has the sum 2 and becomes 0.5, 0.25, 0.25, so a gray of 0.6 stays 0.6. A row of 1,
         // -1, 0 sums to 0 and is left as given.
         for (int col = 0; col < 3; ++col)
           mixer.m[row][col] =
               float(preserve && sum != 0.0 ? given[row * 3 + col] / sum : given[row * 3 + col]);
       }
       // Done after the loop, so the copied row is already divided, and bad values in the unused
       // rows have still been refused.
       if (monochrome)  // every channel the first row's mix
         for (int row = 1; row < 3; ++row)
           for (int col = 0; col < 3; ++col) mixer.m[row][col] = mixer.m[0][col];
       return filter_drawable(call, call.id(0),
                              [&](guint8 *pixels, std::size_t count, const Layout &layout) {
                                mix(pixels, count, layout.alpha, mixer);
                              });
     }}};

}  // namespace
}  // namespace hostsim
