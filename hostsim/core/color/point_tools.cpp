// The simple point tools, each a table of 256 bytes: morv-drawable-brightness-contrast,
// morv-drawable-posterize and morv-drawable-threshold.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "hostsim/core/color/color_tool.h"

namespace hostsim {
namespace {

// On v = value / 255: brightness b below 0 scales v by 1 + b, above 0 moves it toward 1 by
// b * (1 - v); then contrast c turns the line about 0.5 to the slope tan((c + 1) * pi / 4)
// (1 at c = 0, flat at -1, a step at 1). Rounded half up.
Table brightness_contrast_table(double brightness, double contrast) {
  // Contrast 0 gives tan(pi / 4) = 1 and 0.5 gives about 2.41. At contrast 1, pi / 2 has no exact
  // double, so the tangent is a huge finite number, not infinity: an x of exactly 0.5 still gives
  // 0 * slope = 0 below rather than NaN.
  const double slope = std::tan((contrast + 1.0) * M_PI / 4.0);
  Table table;
  for (int v = 0; v < 256; ++v) {
    double x = v / 255.0;
    // For v = 51, x is 0.2: brightness -0.5 makes it 0.1, brightness 0.5 makes it 0.2 + 0.8 * 0.5
    // = 0.6. With brightness from -1 to 1 the result stays in 0..1, so only the contrast step can
    // leave that range.
    x = brightness < 0.0 ? x * (1.0 + brightness) : x + (1.0 - x) * brightness;
    x = (x - 0.5) * slope + 0.5;
    // A slope above 1 throws the ends out of range: v = 230 at contrast 0.5 comes to about 1.47,
    // which has to be cut to 1 before it is scaled to a byte.
    table[std::size_t(v)] = table_byte(std::clamp(x, 0.0, 1.0) * 255.0);
  }
  return table;
}

// v to the nearest of `levels` evenly spaced values from 0 to 255.
Table posterize_table(int levels) {
  Table table;
  for (int v = 0; v < 256; ++v) {
    // The index of the nearest level, then its byte. With 4 levels, v = 127 gives 1.49 + 0.5,
    // floored to 1, so 85; v = 128 gives 1.51 + 0.5, floored to 2, so 170. Both lines divide or
    // scale by levels - 1, so fewer than 2 levels must not get here.
    const double step = std::floor(v / 255.0 * (levels - 1) + 0.5);
    table[std::size_t(v)] = table_byte(step / (levels - 1) * 255.0);
  }
  return table;
}

// The colour bytes of each pixel set to table[its value]: the largest colour byte for the value
// channel, else the channel's own byte.
template <int Bpp>
HOSTSIM_INLINE void threshold_pixels(guint8 *__restrict pixels, std::size_t count, int colors,
                                     int source, const Table &table) {
  for (std::size_t p = 0; p < count; ++p) {
    guint8 *px = pixels + p * Bpp;
    // The deciding byte is read before the loop below overwrites the colour bytes, which may
    // include it. A negative source means the value channel.
    const guint8 value =
        source >= 0 ? px[source] : (colors == 3 ? std::max({px[0], px[1], px[2]}) : px[0]);
    const guint8 out = table[value];
    // Stops at the colour bytes, so alpha keeps its value even when alpha was the byte tested.
    for (int c = 0; c < colors; ++c) px[c] = out;
  }
}

// Turns the pixel size known at run time into the template's constant, so that each loop runs with
// a fixed stride.
HOSTSIM_VECTOR_CLONES void threshold(guint8 *pixels, std::size_t count, const Layout &layout,
                                     int source, const Table &table) {
  switch (layout.bpp) {
    case 1:
      // With one colour byte the value channel is that byte itself, so a negative source becomes 0
      // and the largest-of-three choice is never needed.
      return threshold_pixels<1>(pixels, count, 1, source < 0 ? 0 : source, table);
    case 2:
      return threshold_pixels<2>(pixels, count, 1, source < 0 ? 0 : source, table);
    case 3:
      return threshold_pixels<3>(pixels, count, 3, source, table);
    default:
      return threshold_pixels<4>(pixels, count, 3, source, table);
  }
}

const BuiltinRegistrar brightness_contrast_procedure{
    {"morv-drawable-brightness-contrast",
     "Changes the brightness and the contrast of a drawable.",
     "On each colour value v / 255 inside the selection: brightness b below 0 scales it by 1 + "
     "b, above 0 moves it toward 1 by b * (1 - v); then contrast c turns it about 0.5 to the "
     "slope tan((c + 1) * pi / 4) (0: unchanged, -1: all 0.5, 1: a step at 0.5); clamped to "
     "0..1, times 255, rounded half up. Alpha stays; indexed drawables are refused.",
     {filter_drawable_param,
      {PARAM_FLOAT, "brightness", "The brightness, -1 to 1 (0: unchanged)"},
      {PARAM_FLOAT, "contrast", "The contrast, -1 to 1 (0: unchanged)"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       double brightness = 0.0, contrast = 0.0;
       // The table relies on these ranges: a contrast past 1 would take the tangent beyond pi / 2,
       // where it turns negative and would invert the picture.
       if (!check.number(1, "brightness", -1.0, 1.0, brightness) ||
           !check.number(2, "contrast", -1.0, 1.0, contrast))
         return check.status();
       return run_color_table(call, call.id(0), brightness_contrast_table(brightness, contrast));
     }}};

const BuiltinRegistrar posterize_procedure{
    {"morv-drawable-posterize",
     "Reduces each colour channel to a few values.",
     "Each colour value v inside the selection becomes the nearest of `levels` values spread "
     "evenly from 0 to 255: round(round(v / 255 * (levels - 1)) / (levels - 1) * 255), rounded "
     "half up. Alpha stays; indexed drawables are refused.",
     {filter_drawable_param,
      {PARAM_INT32, "levels", "The number of values of each channel, 2 to 255"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       int levels = 0;
       // The lower bound of 2 keeps levels - 1, the divisor in posterize_table, from being 0.
       if (!check.integer(1, "levels", 2, 255, levels)) return check.status();
       return run_color_table(call, call.id(0), posterize_table(levels));
     }}};

const BuiltinRegistrar threshold_procedure{
    {"morv-drawable-threshold",
     "Turns a drawable into black and white by a range of values.",
     "Each pixel inside the selection becomes white (every colour value 255) when its value "
     "in the channel lies from low-threshold to high-threshold, both included, else black (0). "
     "The value channel is the largest of red, green and blue (the gray of a gray drawable). "
     "Alpha stays; indexed drawables are refused.",
     {filter_drawable_param,
      tool_channel_param,
      {PARAM_INT32, "low-threshold", "The lowest value made white, 0 to 255"},
      {PARAM_INT32, "high-threshold", "The highest value made white, 0 to 255, at least low"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       int channel = 0, low = 0, high = 0;
       // The checks run left to right and stop at the first that fails, so the two thresholds are
       // compared only once both have been read. Equal thresholds pass and make just one value
       // white.
       if (!check.channel(0, 1, channel) || !check.integer(2, "low-threshold", 0, 255, low) ||
           !check.integer(3, "high-threshold", 0, 255, high) ||
           !check.ordered("low-threshold", low, "high-threshold", high, false))
         return check.status();
       Table table;
       for (int v = 0; v < 256; ++v) table[std::size_t(v)] = v >= low && v <= high ? 255 : 0;
       // A table applied byte by byte could not do this, since one value taken from the pixel
       // decides all of its colour bytes. The function passed in borrows channel and table by
       // reference, so both must outlive its use.
       return filter_drawable(call, call.id(0),
                              [&](guint8 *pixels, std::size_t count, const Layout &layout) {
                                // From channel code to byte offset: -1 asks for the value channel,
                                // alpha is the last byte of the pixel, and the remaining codes
                                // count from 1, so code 1 reads byte 0. It is worked out here
                                // because the pixel size is known only from the layout.
                                const int source = channel == channel_value   ? -1
                                                   : channel == channel_alpha ? layout.bpp - 1
                                                                              : channel - 1;
                                threshold(pixels, count, layout, source, table);
                              });
     }}};

}  // namespace
}  // namespace hostsim
