// Edges and relief from the 3 x 3 Sobel gradients: plug-in-sobel (the gradient of every colour
// channel) and plug-in-emboss (the gray of the drawable lit as a surface).
#include <algorithm>
#include <cmath>

#include "hostsim/core/filters/effects.h"

namespace hostsim {
namespace {

// The gradients of the value at i of the middle row of three, `step` values between pixels:
// along the row (right minus left) and down the column (below minus above), each smoothed
// 1 2 1 across.
template <typename Value>
HOSTSIM_INLINE void sobel_at(const Value *above, const Value *at, const Value *below,
                             std::ptrdiff_t i, std::ptrdiff_t step, float &across, float &down) {
  // Bytes are subtracted as int before the conversion to float, so a falling edge goes negative
  // without wrapping and each gradient of bytes is exact, from -1020 to 1020. At the first and
  // last pixel of a row i - step and i + step fall outside it, so all three rows need a pixel of
  // padding on either side.
  across = float(above[i + step] - above[i - step]) + 2.0f * float(at[i + step] - at[i - step]) +
           float(below[i + step] - below[i - step]);
  // The same weights turned by a quarter: a row of 10 below and a row of 0 above give 10 + 20 + 10
  // - 0 = 40, four times their difference.
  down = float(below[i - step] + 2 * below[i] + below[i + step]) -
         float(above[i - step] + 2 * above[i] + above[i + step]);
}

// The procedure lets only some combinations through: at least one direction, and with keep_sign
// exactly one, because sobel_values adds the two weighted gradients into a single signed sum.
struct SobelParams {
  bool horizontal = true, vertical = true, keep_sign = false;
};

// Magnitude: sqrt(across^2 + down^2) / 4 of the chosen gradients (a step from 0 to 255 gives
// 255); keeping the sign of one gradient: 128 + gradient / 8. Alpha is put back after.
template <int Step, bool KeepSign>
HOSTSIM_INLINE void sobel_values(const guint8 *__restrict above, const guint8 *__restrict at,
                                 const guint8 *__restrict below, guint8 *__restrict out, int values,
                                 float across_weight, float down_weight) {
  // Counts values, not pixels, so neighbours of the same channel lie Step apart: with Step 3,
  // value 4 (the second channel of pixel 1) reads values 1 and 7. Alpha goes through the gradient
  // like a colour.
  for (int i = 0; i < values; ++i) {
    float across, down;
    sobel_at(above, at, below, i, Step, across, down);
    // The weights are 0 or 1, so a direction is dropped by arithmetic instead of a test in the
    // loop, and weighting the square equals squaring the weighted gradient. Two gradients of 765
    // at a corner give about 270, which the clamp brings to 255; a signed gradient of -1020 gives
    // 0.5, stored as 1.
    const float result =
        KeepSign ? 128.0f + (across * across_weight + down * down_weight) / 8.0f
                 : std::sqrt(across_weight * across * across + down_weight * down * down) / 4.0f;
    // Clamped before the 0.5 is added: the largest sum is 255.5, which the cast cuts to 255, so
    // the conversion stays within a byte.
    out[i] = guint8(std::clamp(result, 0.0f, 255.0f) + 0.5f);
  }
}

template <int Step>
HOSTSIM_INLINE void sobel_step(const guint8 *above, const guint8 *at, const guint8 *below,
                               guint8 *out, int values, const SobelParams &params) {
  // Turns the run-time flags into the weights of sobel_values and its KeepSign constant, so the
  // choice of formula is made once a row and not once a value.
  const float across = params.horizontal ? 1.0f : 0.0f, down = params.vertical ? 1.0f : 0.0f;
  if (params.keep_sign)
    sobel_values<Step, true>(above, at, below, out, values, across, down);
  else
    sobel_values<Step, false>(above, at, below, out, values, across, down);
}

HOSTSIM_VECTOR_CLONES void sobel_row(const guint8 *above, const guint8 *at, const guint8 *below,
                                     guint8 *out, int values, int bpp, const SobelParams &params) {
  // Turns the pixel size into a compile-time Step, so the inner loop is built for a fixed distance
  // between neighbours. Any size other than 1, 2 or 3 is taken as 4.
  switch (bpp) {
    case 1:
      return sobel_step<1>(above, at, below, out, values, params);
    case 2:
      return sobel_step<2>(above, at, below, out, values, params);
    case 3:
      return sobel_step<3>(above, at, below, out, values, params);
    default:
      return sobel_step<4>(above, at, below, out, values, params);
  }
}

void keep_alpha(const guint8 *from, guint8 *to, int width, const Layout &layout) {
  // Has to run after sobel_row, which has written a gradient into the alpha bytes as well. Alpha
  // is the last byte of a pixel: with 4 bytes a pixel, that of pixel 2 is byte 11.
  if (!layout.alpha) return;
  for (int p = 0; p < width; ++p)
    to[p * layout.bpp + layout.bpp - 1] = from[p * layout.bpp + layout.bpp - 1];
}

const BuiltinRegistrar sobel_procedure{
    {"plug-in-sobel",
     "Finds edges by the Sobel gradients.",
     "For every colour channel, the gradients along the rows (right minus left) and down the "
     "columns (below minus above), each the 3 x 3 Sobel kernel (1 2 1 across the difference), "
     "the edges repeated. The value is the magnitude sqrt(gx^2 + gy^2) / 4 of the chosen "
     "directions (the other taken as 0), or with keep-sign (one direction only) 128 + g / 8, "
     "rounded and clamped to 0 to 255; alpha stays. Inside the selection (the whole drawable "
     "when nothing is selected). Indexed drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_INT32, "horizontal", "1: the gradient along the rows counts (vertical edges), 0: not"},
      {PARAM_INT32, "vertical",
       "1: the gradient down the columns counts (horizontal edges), 0: not"},
      {PARAM_INT32, "keep-sign",
       "1: the signed gradient of the one direction about 128, 0: magnitude"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         SobelParams params;
         // The indices follow the parameter list above, after run-mode, image and drawable. The
         // chain stops at the first bad argument, whose error is then in status.
         if (!flag_argument(call, 3, "horizontal", params.horizontal, status) ||
             !flag_argument(call, 4, "vertical", params.vertical, status) ||
             !flag_argument(call, 5, "keep-sign", params.keep_sign, status))
           return status;
         const std::string &name = call.procedure().name;
         if (!params.horizontal && !params.vertical)
           return call.fail(name + ": horizontal or vertical must be 1", STATUS_CALLING_ERROR);
         // With both directions the signed sum would mix a rise along the row with one down the
         // column, and opposite gradients would cancel out.
         if (params.keep_sign && params.horizontal && params.vertical)
           return call.fail(name + ": keep-sign needs one direction, not both",
                            STATUS_CALLING_ERROR);
         const FilterShape shape = filter_shape(call.id(2));
         return filter_drawable_rows(
             call, call.id(2),
             padded_filter(shape, 1, 1, 0,
                           [&](const PaddedBand &band, const guint8 *rows, int, int count,
                               guint8 *out, std::size_t stride, guint8 *) {
                             // Row -1 and row count of the band are its halo, so the first and
                             // last output rows need no case of their own.
                             for (int r = 0; r < count; ++r) {
                               guint8 *to = out + std::size_t(r) * stride;
                               sobel_row(band.row(rows, r - 1), band.row(rows, r),
                                         band.row(rows, r + 1), to, shape.width * shape.layout.bpp,
                                         shape.layout.bpp, params);
                               keep_alpha(band.row(rows, r), to, shape.width, shape.layout);
                             }
                           }));
       });
     }}};

// The light of emboss: from the azimuth (degrees counter-clockwise from the right, 90 from
// above) and the elevation over the drawable (90 straight above).
struct Light {
  // A unit vector towards the light: x to the right, y down the rows, z out of the drawable.
  float x, y, z;
};

Light light_of(double azimuth, double elevation) {
  // The minus on y is there because rows count downwards: azimuth 90 at elevation 0 gives about
  // (0, -1, 0), light from the top edge. Azimuth 0 at elevation 45 gives about (0.71, 0, 0.71).
  const double a = azimuth * M_PI / 180.0, e = elevation * M_PI / 180.0;
  return Light{float(std::cos(a) * std::cos(e)), float(-std::sin(a) * std::cos(e)),
               float(std::sin(e))};
}

// The gray of a padded row: the mean of the colour channels of each pixel, `pad` pixels of it
// before the first.
void gray_row(const guint8 *row, int pixels, const Layout &layout, float *gray) {
  const int colors = layout.colors();
  for (int p = 0; p < pixels; ++p) {
    int sum = 0;
    for (int c = 0; c < colors; ++c) sum += row[p * layout.bpp + c];
    // The mean keeps its fraction (10, 20 and 31 give 20.33), so the slopes are not stepped by
    // rounding.
    gray[p] = float(sum) / float(colors);
  }
}

// The surface's height is depth * gray / 255 pixels; its slopes the Sobel gradients / 8, its
// normal (-slope across, -slope down, 1); the shade is 255 * max(0, normal . light) / |normal|,
// the same in every colour channel; alpha stays.
void emboss_rows(const PaddedBand &band, const guint8 *rows, int count, guint8 *out,
                 std::size_t stride, int width, const Layout &layout, const Light &light,
                 float depth, float *work) {
  // One float for each pixel and for the padding pixel on either side. The work space holds three
  // such lines, and its size in the procedure below must agree with this.
  const std::size_t padded = std::size_t(width) + 2;
  for (int r = 0; r < count; ++r) {
    float *lines[3];
    for (int k = 0; k < 3; ++k) {
      // Each line points one float past its start, so that index -1 is the left padding pixel and
      // index width the right one. At width 100, lines[1] is work + 103.
      lines[k] = work + std::size_t(k) * padded + 1;
      gray_row(band.row(rows, r + k - 1) - layout.bpp, width + 2, layout, lines[k] - 1);
    }
    const guint8 *at = band.row(rows, r);
    guint8 *to = out + std::size_t(r) * stride;
    // Joins the height of a gray level, depth / 255, with the 1 / 8 of the slopes. A full step has
    // a gradient of 1020, so at depth 1 its slope is 1020 / 2040 = 0.5.
    const float scale = depth / (255.0f * 8.0f);
    for (int x = 0; x < width; ++x) {
      float across, down;
      sobel_at(lines[0], lines[1], lines[2], x, 1, across, down);
      const float nx = -across * scale, ny = -down * scale;
      const float lit = nx * light.x + ny * light.y + light.z;
      // The root is at least 1, so the division needs no guard; surfaces turned away from the
      // light become 0. On flat gray the shade is just light.z. A slope of 0.5 lit from straight
      // above gives 1 / sqrt(1.25), about 0.894, stored as 228.
      const float shade = std::max(lit, 0.0f) / std::sqrt(nx * nx + ny * ny + 1.0f);
      const guint8 value = guint8(std::min(255.0f * shade, 255.0f) + 0.5f);
      for (int c = 0; c < layout.colors(); ++c) to[x * layout.bpp + c] = value;
      if (layout.alpha) to[x * layout.bpp + layout.bpp - 1] = at[x * layout.bpp + layout.bpp - 1];
    }
  }
}

const BuiltinRegistrar emboss_procedure{
    {"plug-in-emboss",
     "Embosses a drawable: its gray lit as a relief.",
     "Takes the gray of every pixel (the mean of its colour channels) as the height of a "
     "surface, depth * gray / 255 pixels, whose slopes are the 3 x 3 Sobel gradients / 8 (the "
     "edges repeated), and lights it from the azimuth and elevation: every colour channel "
     "becomes 255 * max(0, N . L) / |N|, N = (-slope along the rows, -slope down the columns, "
     "1), L = (cos a cos e, -sin a cos e, sin e) with rows going down; alpha stays. Inside the "
     "selection (the whole drawable when nothing is selected). Indexed drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_FLOAT, "azimuth",
       "Direction of the light in degrees, 0 to 360 (0 from the right, 90 from above)"},
      {PARAM_FLOAT, "elevation", "Height of the light in degrees, 0 to 90 (90 straight above)"},
      {PARAM_INT32, "depth", "Height of the relief of a full step of gray in pixels, 1 to 100"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         double azimuth, elevation;
         int depth;
         // The first argument out of range ends the chain with its error in status, before the
         // light is computed.
         if (!float_argument(call, 3, "azimuth", 0.0, 360.0, azimuth, status) ||
             !float_argument(call, 4, "elevation", 0.0, 90.0, elevation, status) ||
             !int_argument(call, 5, "depth", 1, 100, depth, status))
           return status;
         const FilterShape shape = filter_shape(call.id(2));
         const Light light = light_of(azimuth, elevation);
         return filter_drawable_rows(
             call, call.id(2),
             padded_filter(shape, 1, 1, 3 * (std::size_t(shape.width) + 2) * sizeof(float),
                           [&](const PaddedBand &band, const guint8 *rows, int, int count,
                               guint8 *out, std::size_t stride, guint8 *work) {
                             emboss_rows(band, rows, count, out, stride, shape.width, shape.layout,
                                         light, float(depth), reinterpret_cast<float *>(work));
                           }));
       });
     }}};

}  // namespace
}  // namespace hostsim
