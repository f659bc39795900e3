// The tools that work in hue, saturation and lightness, pixel by pixel on RGB drawables:
// morv-drawable-hue-saturation, morv-drawable-colorize and morv-drawable-color-balance.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "hostsim/core/color/color_tool.h"
#include "hostsim/core/color/hsl.h"

namespace hostsim {
namespace {

// Recolours RGB pixels in batches of floats from 0 to 1, by turning hues, by imposing one hue or
// by shifting colours according to lightness. Each registered procedure checks its arguments,
// scales them to the units of a small parameter struct and gives that struct with its pixel
// function to run_rgb, which applies it through filter_drawable. The pixel functions overwrite
// each batch in place and leave alpha to for_rgb_batches. Their loops select between computed
// values instead of branching, so they can be vectorised.
struct HueSaturation {
  int range;
  float offset, lightness, saturation, overlap;  // degrees; -1..1; -1..1; degrees of fade
};

// How much of the change a hue (0..1) of saturation s takes: all of it for every range, else
// all within 30 degrees of the range's centre (red at 0, then every 60 degrees), fading to none
// over `overlap` degrees beyond; grays belong to no colour range. Selects between values, no
// branches (with no overlap the fade's division gives -infinity, or NaN right on the edge where
// the range's own 1 is taken).
HOSTSIM_INLINE float range_weight(const HueSaturation &p, float everything, float h, float s) {
  // Range 0 yields a centre of -60, which means nothing; `everything` is then 1 and overrides the
  // weight, which is never above 1.
  const float centre = float(p.range - 1) * 60.0f;
  float distance = std::fabs(h * 360.0f - centre);
  // Takes the shorter way round the circle: a hue of 350 degrees is 10 from red, not 350.
  distance = smaller(distance, 360.0f - distance);
  // With an overlap of 30 degrees, a hue 45 degrees from the centre gets 1 - 15 / 30 = 0.5; from
  // 60 degrees on it gets 0.
  const float faded = larger(0.0f, 1.0f - (distance - 30.0f) / p.overlap);
  const float weight = distance <= 30.0f ? 1.0f : faded;
  return larger(everything, s > 0.0f ? weight : 0.0f);
}

HOSTSIM_VECTOR_CLONES void hue_saturation(guint8 *pixels, std::size_t count, bool alpha,
                                          const HueSaturation &given) {
  const HueSaturation p = given;  // not read again after each store
  // Worked out once per call, as a float, so that range_weight can merge it with `larger`.
  const float everything = p.range == range_all ? 1.0f : 0.0f;
  for_rgb_batches(pixels, count, alpha, [&](FloatBatch &batch) HOSTSIM_INLINE_LAMBDA {
    for (int i = 0; i < kBatch; ++i) {
      float h, s, l, r, g, b;
      rgb_to_hsl(batch.r[i], batch.g[i], batch.b[i], h, s, l);
      const float w = range_weight(p, everything, h, s);
      // The hue may leave 0..1 here, since hue_share wraps it: red turned by -90 degrees becomes
      // -0.25 and is read as 0.75.
      h += w * p.offset / 360.0f;
      // The change is a factor, so a gray, with s 0, stays gray. A saturation of 0.8 raised by 50%
      // would be 1.2 and is held at 1.
      s = larger(0.0f, smaller(s * (1.0f + w * p.saturation), 1.0f));
      // One weight scales all three changes, so a colour in the fading zone is turned, saturated
      // and lightened by the same part of the full amount.
      hsl_to_rgb(h, s, moved_lightness(l, w * p.lightness), r, g, b);
      // Untouched pixels keep their bytes exactly.
      batch.r[i] = w > 0.0f ? r : batch.r[i];
      batch.g[i] = w > 0.0f ? g : batch.g[i];
      batch.b[i] = w > 0.0f ? b : batch.b[i];
    }
  });
}

struct Colorize {
  // Every pixel gets the same hue, so its shares are worked out once by the procedure and not in
  // the loop.
  HueShares hue;
  float saturation, lightness;  // 0..1, -1..1
};

HOSTSIM_VECTOR_CLONES void colorize(guint8 *pixels, std::size_t count, bool alpha,
                                    const Colorize &given) {
  const Colorize p = given;  // not read again after each store
  for_rgb_batches(pixels, count, alpha, [&p](FloatBatch &batch) HOSTSIM_INLINE_LAMBDA {
    for (int i = 0; i < kBatch; ++i) {
      // Luminance takes the place of lightness here. It has to be finished before the next call,
      // which writes its results over the channels it was made from.
      const float y = 0.2126f * batch.r[i] + 0.7152f * batch.g[i] + 0.0722f * batch.b[i];
      // A y of 0.4 with lightness 0.5 becomes 0.4 + 0.5 * 0.6 = 0.7.
      hsl_to_rgb(p.hue, p.saturation, moved_lightness(y, p.lightness), batch.r[i], batch.g[i],
                 batch.b[i]);
    }
  });
}

struct ColorBalance {
  int range;
  bool preserve;
  // From -0.5 to 0.5, as the procedure divides its arguments by 200.
  float shift[3];  // added to red, green, blue at the range's full weight
};

// The weight of a lightness l in a range, as w0 + w1 l + w2 l^2: shadows (1 - l)^2, midtones
// 4 l (1 - l), highlights l^2; each 1 where it is strongest.
struct TransferWeight {
  float w0, w1, w2;
};
// Any value other than shadows or midtones gets the highlights curve; the procedure's range check
// keeps others out. One polynomial for the three ranges spares the pixel loop a choice.
TransferWeight transfer_weight(int range) {
  return range == shadows    ? TransferWeight{1.0f, -2.0f, 1.0f}
         : range == midtones ? TransferWeight{0.0f, 4.0f, -4.0f}
                             : TransferWeight{0.0f, 0.0f, 1.0f};
}

HOSTSIM_VECTOR_CLONES void color_balance(guint8 *pixels, std::size_t count, bool alpha,
                                         const ColorBalance &given) {
  const ColorBalance p = given;  // not read again after each store
  const TransferWeight t = transfer_weight(p.range);
  for_rgb_batches(pixels, count, alpha, [&](FloatBatch &batch) HOSTSIM_INLINE_LAMBDA {
    float lightness[kBatch];
    for (int i = 0; i < kBatch; ++i) {
      const float r = batch.r[i], g = batch.g[i], b = batch.b[i];
      // Taken from the colours before the shift and kept for the whole batch, because the second
      // loop needs it after the batch has been overwritten.
      const float l = lightness[i] = 0.5f * (larger(r, larger(g, b)) + smaller(r, smaller(g, b)));
      // Midtones at l 0.5 give (4 - 4 * 0.5) * 0.5 = 1; shadows at 0.25 give 1 + (-2 + 0.25) *
      // 0.25 = 0.5625, which is 0.75 squared.
      const float w = t.w0 + (t.w1 + t.w2 * l) * l;
      // The clamp also keeps the input of rgb_to_hsl below within 0..1: 0.9 shifted by 0.5 at full
      // weight would be 1.4 and becomes 1.
      batch.r[i] = larger(0.0f, smaller(r + w * p.shift[0], 1.0f));
      batch.g[i] = larger(0.0f, smaller(g + w * p.shift[1], 1.0f));
      batch.b[i] = larger(0.0f, smaller(b + w * p.shift[2], 1.0f));
    }
    // Leaves only the lambda, for this batch; later batches are still processed.
    if (!p.preserve) return;
    for (int i = 0; i < kBatch; ++i) {  // the shifted hue and saturation, the first lightness
      float h, s, shifted, r, g, b;
      rgb_to_hsl(batch.r[i], batch.g[i], batch.b[i], h, s, shifted);
      // `shifted`, the lightness after the shift, is dropped in favour of the saved one.
      hsl_to_rgb(h, s, lightness[i], r, g, b);
      batch.r[i] = r, batch.g[i] = g, batch.b[i] = b;
    }
  });
}

// Runs one of the functions above on the drawable (RGB, checked before).
template <typename Params>
MorvStatus run_rgb(ProcCall &call, void (*tool)(guint8 *, std::size_t, bool, const Params &),
                   const Params &params) {
  // Adapts a pixel function to filter_drawable's callback: of the layout only the alpha flag is
  // passed on, so the tools rely on the caller's check that the pixels are RGB.
  return filter_drawable(call, call.id(0),
                         [&](guint8 *pixels, std::size_t count, const Layout &layout) {
                           tool(pixels, count, layout.alpha, params);
                         });
}

const BuiltinRegistrar hue_saturation_procedure{
    {"morv-drawable-hue-saturation",
     "Turns the hue and changes the lightness and saturation of a range of colours.",
     "Each pixel inside the selection, in hue, saturation and lightness (lightness (max + "
     "min) / 2): its hue turned by hue-offset degrees, its saturation s becomes s * (1 + "
     "saturation / 100) clamped to 0..1, its lightness l with v = lightness / 100 becomes "
     "l * (1 + v) for v below 0, l + v * (1 - l) above; then back to RGB, rounded half up. "
     "hue-range 0 (all) changes every pixel; 1 red, 2 yellow, 3 green, 4 cyan, 5 blue, 6 "
     "magenta (centred at 0, 60, ... 300 degrees) changes fully the colours within 30 "
     "degrees of the range's centre, and in part those up to overlap% of 60 degrees beyond, "
     "the change fading to none there; grays belong to no colour range. Only RGB drawables; "
     "alpha stays.",
     {filter_drawable_param,
      {PARAM_INT32, "hue-range",
       "0 all, 1 red, 2 yellow, 3 green, 4 cyan, 5 blue, 6 magenta (HUE_RANGE_*)"},
      {PARAM_FLOAT, "hue-offset", "The turn of the hue in degrees, -180 to 180"},
      {PARAM_FLOAT, "lightness", "The change of lightness, -100 to 100"},
      {PARAM_FLOAT, "saturation", "The change of saturation, -100 to 100"},
      {PARAM_FLOAT, "overlap", "How far beyond its range the change fades, 0 to 100 (%)"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       int range = 0;
       double offset = 0, lightness = 0, saturation = 0, overlap = 0;
       // The chain stops at the first check that fails, and check.status() then gives the answer.
       // The integer check needs range_all and range_magenta to be the ends of the range
       // constants.
       if (!check.rgb(0) || !check.integer(1, "hue-range", range_all, range_magenta, range) ||
           !check.number(2, "hue-offset", -180.0, 180.0, offset) ||
           !check.number(3, "lightness", -100.0, 100.0, lightness) ||
           !check.number(4, "saturation", -100.0, 100.0, saturation) ||
           !check.number(5, "overlap", 0.0, 100.0, overlap))
         return check.status();
       // Percentages become fractions and overlap becomes degrees: 50% is 30 degrees. A saturation
       // of -100 becomes -1, which makes the factor 0 and the colours gray.
       return run_rgb(call, hue_saturation,
                      HueSaturation{range, float(offset), float(lightness / 100.0),
                                    float(saturation / 100.0), float(overlap / 100.0 * 60.0)});
     }}};

const BuiltinRegistrar colorize_procedure{
    {"morv-drawable-colorize",
     "Gives a drawable one hue and saturation, keeping its lights and darks.",
     "Each pixel inside the selection becomes the colour of the given hue and saturation "
     "whose lightness is the pixel's luminance y = 0.2126 R + 0.7152 G + 0.0722 B (0..1), "
     "with v = lightness / 100 turned into y * (1 - v) + v for v above 0, y * (1 + v) below; "
     "rounded half up. Only RGB drawables; alpha stays.",
     {filter_drawable_param,
      {PARAM_FLOAT, "hue", "The hue in degrees, 0 to 360"},
      {PARAM_FLOAT, "saturation", "The saturation, 0 to 100"},
      {PARAM_FLOAT, "lightness", "The change of lightness, -100 to 100"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       double hue = 0, saturation = 0, lightness = 0;
       if (!check.rgb(0) || !check.number(1, "hue", 0.0, 360.0, hue) ||
           !check.number(2, "saturation", 0.0, 100.0, saturation) ||
           !check.number(3, "lightness", -100.0, 100.0, lightness))
         return check.status();
       // A hue of 360 becomes 1.0, which hue_share wraps to 0, so it gives the same red as 0.
       return run_rgb(call, colorize,
                      Colorize{hue_shares(float(hue / 360.0)), float(saturation / 100.0),
                               float(lightness / 100.0)});
     }}};

const BuiltinRegistrar color_balance_procedure{
    {"morv-drawable-color-balance",
     "Shifts the colours of the shadows, midtones or highlights.",
     "Inside the selection, each pixel of lightness l ((max + min) / 2, 0..1) has red, green "
     "and blue moved by cyan-red / 200, magenta-green / 200 and yellow-blue / 200 times the "
     "weight of l in the transfer range: shadows (1 - l)^2, midtones 4 l (1 - l), highlights "
     "l^2; clamped to 0..1. With preserve-lum the result then takes back the pixel's "
     "lightness l (its hue and saturation kept). Rounded half up. Only RGB drawables; alpha "
     "stays.",
     {filter_drawable_param,
      {PARAM_INT32, "transfer-mode", "0 shadows, 1 midtones, 2 highlights (TRANSFER_*)"},
      {PARAM_INT32, "preserve-lum", "1: keep each pixel's lightness"},
      {PARAM_FLOAT, "cyan-red", "Toward cyan (below 0) or red (above), -100 to 100"},
      {PARAM_FLOAT, "magenta-green", "Toward magenta (below 0) or green (above), -100 to 100"},
      {PARAM_FLOAT, "yellow-blue", "Toward yellow (below 0) or blue (above), -100 to 100"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       int range = 0;
       bool preserve = false;
       double shift[3] = {0, 0, 0};
       // The bounds must be the first and last transfer constants, as transfer_weight does not
       // reject other values.
       if (!check.rgb(0) || !check.integer(1, "transfer-mode", shadows, highlights, range) ||
           !check.flag(2, "preserve-lum", preserve) ||
           !check.number(3, "cyan-red", -100.0, 100.0, shift[0]) ||
           !check.number(4, "magenta-green", -100.0, 100.0, shift[1]) ||
           !check.number(5, "yellow-blue", -100.0, 100.0, shift[2]))
         return check.status();
       // Dividing by 200 makes the largest argument, 100, a shift of 0.5, half the channel's span,
       // where the weight is 1.
       return run_rgb(call, color_balance,
                      ColorBalance{range,
                                   preserve,
                                   {float(shift[0] / 200.0), float(shift[1] / 200.0),
                                    float(shift[2] / 200.0)}});
     }}};

}  // namespace
}  // namespace hostsim
