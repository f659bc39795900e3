// Noise from a seed: plug-in-rgb-noise (gaussian noise added to every channel) and plug-in-spread
// (every pixel taken from a random one near it). Each pixel's random numbers come from the seed
// and its coordinates (pixel_random, effects.h), so the pixels are the same whatever the threads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "hostsim/core/filters/effects.h"

namespace hostsim {
namespace {

struct NoiseParams {
  bool independent = true;
  // Fractions of 128 levels. Alpha keeps slot 3 whatever the number of channels.
  double amount[4] = {};  // red (or gray), green, blue, alpha
  gint32 seed = 0;
};

// The amount and random stream of channel c: gray takes red's amount, its alpha alpha's; the
// colours share one stream unless independent.
void noise_rows(const PaddedBand &band, const guint8 *rows, int y, int count, guint8 *out,
                std::size_t stride, const FilterShape &shape, const NoiseParams &params) {
  const Layout &layout = shape.layout;
  const int bpp = layout.bpp, colors = layout.colors();
  for (int r = 0; r < count; ++r) {
    const guint8 *from = band.row(rows, r);
    guint8 *to = out + std::size_t(r) * stride;
    for (int x = 0; x < shape.width; ++x)
      for (int c = 0; c < bpp; ++c) {
        // Alpha is the channel after the colours. In gray with alpha it is channel 1, which must
        // use slot 3 and not green's amount in slot 1.
        const bool alpha = c >= colors;
        const double amount = params.amount[alpha ? 3 : c];
        const int i = x * bpp + c;
        // A zero amount copies the byte exactly. Skipping the draw changes no other channel,
        // because the numbers are looked up by seed, place and stream and not taken from a running
        // sequence.
        if (amount == 0.0) {
          to[i] = from[i];
          continue;
        }
        // When not independent, the colours read the same number from stream 0, but each still
        // scales it by its own amount, so unequal amounts shift the hue. Alpha has its own stream
        // in both modes.
        const int stream = alpha ? 3 : params.independent ? c : 0;
        // With amount 0.25 and a drawn number of -1.5 the change is 0.25 * 128 * -1.5 = -48, so
        // 100 becomes 52. The row passed is y + r, the row in the drawable, so the result does not
        // depend on where a band starts.
        to[i] = round_byte(from[i] + amount * 128.0 * normal_of(params.seed, x, y + r, stream));
      }
  }
}

const BuiltinRegistrar rgb_noise_procedure{
    {"plug-in-rgb-noise",
     "Adds gaussian noise to every channel.",
     "Adds to every channel value a gaussian number of standard deviation amount * 128 (of "
     "255), rounded and clamped to 0 to 255: the red, green and blue amounts for the colours "
     "(red's for gray), alpha's for alpha. Independent: each colour channel its own number; else "
     "one number a pixel for all of its colours. The numbers come from the seed and the pixel's "
     "place in the drawable alone: the same seed gives the same pixels. Inside the selection "
     "(the whole drawable when nothing is selected). Indexed drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_INT32, "independent", "1: a number for each colour channel, 0: one for all of them"},
      {PARAM_FLOAT, "red", "Amount of the red (or gray) channel, 0 to 1"},
      {PARAM_FLOAT, "green", "Amount of the green channel, 0 to 1"},
      {PARAM_FLOAT, "blue", "Amount of the blue channel, 0 to 1"},
      {PARAM_FLOAT, "alpha", "Amount of the alpha channel, 0 to 1"},
      {PARAM_INT32, "seed", "Seed of the random numbers"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         NoiseParams params;
         if (!flag_argument(call, 3, "independent", params.independent, status)) return status;
         // The order matters: entry c is read from argument 4 + c into amount[c], which puts alpha
         // in the slot noise_rows expects.
         const char *names[] = {"red", "green", "blue", "alpha"};
         for (int c = 0; c < 4; ++c)
           if (!float_argument(call, 4 + c, names[c], 0.0, 1.0, params.amount[c], status))
             return status;
         // Taken without a range check, as any 32-bit value can serve as a seed.
         params.seed = call.int32(8);
         const FilterShape shape = filter_shape(call.id(2));
         // No padding and no work memory are requested, because each output pixel depends only on
         // the input pixel at the same place.
         return filter_drawable_rows(
             call, call.id(2),
             padded_filter(shape, 0, 0, 0,
                           [&](const PaddedBand &band, const guint8 *rows, int y, int count,
                               guint8 *out, std::size_t stride, guint8 *) {
                             noise_rows(band, rows, y, count, out, stride, shape, params);
                           }));
       });
     }}};

// Every pixel becomes the one (dx, dy) from it, each a whole number drawn evenly from -amount
// to amount, the edges repeated.
void spread_rows(const PaddedBand &band, const guint8 *rows, int y, int count, guint8 *out,
                 std::size_t stride, const FilterShape &shape, int across, int down, gint32 seed) {
  // Whole pixels are moved, alpha included, so no colour is mixed and no alpha weighting is
  // needed.
  const int bpp = shape.layout.bpp;
  for (int r = 0; r < count; ++r) {
    guint8 *to = out + std::size_t(r) * stride;
    for (int x = 0; x < shape.width; ++x) {
      // The uniform value is below 1, so the product truncates to a whole number from 0 to 2 *
      // across, each equally likely, and the subtraction centres it. With across = 2, 0.5 gives
      // int(2.5) - 2 = 0 and 0.99 gives int(4.95) - 2 = 2. An amount of 0 gives 0.
      const int dx = int(uniform_of(pixel_random(seed, x, y + r, 0)) * (2 * across + 1)) - across;
      // A separate stream keeps the vertical move independent of the horizontal one; sharing
      // stream 0 would line the moves up along a diagonal.
      const int dy = int(uniform_of(pixel_random(seed, x, y + r, 1)) * (2 * down + 1)) - down;
      // Clamping here repeats the edge columns, so the band needs no padding at its sides.
      const int from_x = std::clamp(x + dx, 0, shape.width - 1);
      // The row is clamped in drawable coordinates and then made relative to the band, where it
      // may be negative: y = 64, r = 0 and dy = -3 give 61 - 64 = -3, a row of the padding above.
      // Clamping only brings it nearer to r, so it stays within `down` rows of it.
      const int from_y = std::clamp(y + r + dy, 0, shape.height - 1) - y;
      std::memcpy(to + std::size_t(x) * bpp, band.row(rows, from_y) + std::size_t(from_x) * bpp,
                  std::size_t(bpp));
    }
  }
}

const BuiltinRegistrar spread_procedure{
    {"plug-in-spread",
     "Scatters the pixels of a drawable.",
     "Every pixel takes the one (dx, dy) from it, dx a whole number drawn evenly from "
     "-amount-x to amount-x, dy from -amount-y to amount-y, clamped to the drawable. The numbers "
     "come from the seed and the pixel's place in the drawable alone: the same seed gives the "
     "same pixels. Inside the selection (the whole drawable when nothing is selected). Indexed "
     "drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_INT32, "amount-x", "Farthest horizontal move in pixels, 0 to 1024"},
      {PARAM_INT32, "amount-y", "Farthest vertical move in pixels, 0 to 1024"},
      {PARAM_INT32, "seed", "Seed of the random numbers"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         int across, down;
         // Both amounts are checked before use; on a failure the status filled in by int_argument
         // is returned and no pixel is touched.
         if (!int_argument(call, 3, "amount-x", 0, 1024, across, status) ||
             !int_argument(call, 4, "amount-y", 0, 1024, down, status))
           return status;
         const gint32 seed = call.int32(5);
         const FilterShape shape = filter_shape(call.id(2));
         // Only `down` rows of vertical padding are requested, the farthest spread_rows can reach.
         // The horizontal padding is 0 however large `across` is, since columns are clamped there.
         return filter_drawable_rows(
             call, call.id(2),
             padded_filter(shape, down, 0, 0,
                           [&](const PaddedBand &band, const guint8 *rows, int y, int count,
                               guint8 *out, std::size_t stride, guint8 *) {
                             spread_rows(band, rows, y, count, out, stride, shape, across, down,
                                         seed);
                           }));
       });
     }}};

}  // namespace
}  // namespace hostsim
