// The gaussian blur offered as a procedure, plug-in-gauss: colours weighted by alpha, blurred
// in floats by the recursive gaussian (gaussian.h) and inside the selection.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/core/filters/drawable_filter.h"
#include "hostsim/core/filters/gaussian.h"

namespace hostsim {
namespace {

// The deviation of the gaussian whose tail falls to 1/255 of its centre at the radius plus one
// pixel; 0 for a radius that blurs nothing.
double gauss_sigma(double radius) {
  return radius > 0.0 ? (radius + 1.0) / std::sqrt(2.0 * std::log(255.0)) : 0.0;
}

guint8 to_byte(float value) { return guint8(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

// alpha / 255 for every alpha byte: the colour weights.
struct AlphaWeights {
  float of[256];
  constexpr AlphaWeights() : of() {
    for (int a = 0; a < 256; ++a) of[a] = float(a) / 255.0f;
  }
};
constexpr AlphaWeights kAlphaWeights;

// RGBA pixels four values at a time.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
using Bytes4 = guint8 __attribute__((vector_size(4)));

void weigh_rgba(const guint8 *in, float *out, int width) {
  for (int x = 0; x < width; ++x, in += 4, out += 4) {
    Bytes4 bytes;
    std::memcpy(&bytes, in, 4);
    Floats values = __builtin_convertvector(bytes, Floats);
    const float weight = kAlphaWeights.of[in[3]];
    values *= Floats{weight, weight, weight, 1.0f};
    std::memcpy(out, &values, sizeof values);
  }
}

Bytes4 unweigh(Floats values, float unweight) {
  values *= Floats{unweight, unweight, unweight, 1.0f};
  values = values > 255.0f ? Floats{} + 255.0f : values;
  values = values > 0.0f ? values : Floats{};
  return __builtin_convertvector(__builtin_convertvector(values + 0.5f, Ints), Bytes4);
}

// Four pixels at a time, one division for their four alphas.
void unweigh_rgba(const float *in, guint8 *out, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4, in += 16, out += 16) {
    Floats values[4];
    std::memcpy(values, in, sizeof values);
    const Floats alphas{values[0][3], values[1][3], values[2][3], values[3][3]};
    const Floats unweights =
        alphas > 0.0f ? 255.0f / (alphas > 0.0f ? alphas : Floats{} + 1.0f) : Floats{};
    Bytes4 bytes[4];
    for (int p = 0; p < 4; ++p) bytes[p] = unweigh(values[p], unweights[p]);
    std::memcpy(out, bytes, sizeof bytes);
  }
  for (; x < width; ++x, in += 4, out += 4) {
    Floats values;
    std::memcpy(&values, in, sizeof values);
    const Bytes4 bytes = unweigh(values, values[3] > 0.0f ? 255.0f / values[3] : 0.0f);
    std::memcpy(out, &bytes, 4);
  }
}

// Colours are blurred weighted by their alpha, so that transparent pixels lend no colour.
void gauss_blur(PixelBuffer &pixels, const Layout &layout, double horizontal, double vertical) {
  const double sigma_x = gauss_sigma(horizontal), sigma_y = gauss_sigma(vertical);
  if (sigma_x == 0.0 && sigma_y == 0.0) return;
  const int bpp = layout.bpp, colors = layout.colors(), width = pixels.width;
  const bool rgba = layout.alpha && bpp == 4;
  FloatPixels values(width, pixels.height, bpp);
  for (int y = 0; y < pixels.height; ++y) {
    const guint8 *in = pixels.pixel(0, y);
    float *out = values.row(y);
    if (rgba) {
      weigh_rgba(in, out, width);
      continue;
    }
    for (int i = 0; i < width * bpp; i += bpp) {
      const float weight = layout.alpha ? kAlphaWeights.of[in[i + colors]] : 1.0f;
      for (int c = 0; c < colors; ++c) out[i + c] = in[i + c] * weight;
      if (layout.alpha) out[i + colors] = in[i + colors];
    }
  }
  gaussian_blur(values, sigma_x, sigma_y, GaussEdge::repeat);
  for (int y = 0; y < pixels.height; ++y) {
    const float *in = values.row(y);
    guint8 *out = pixels.pixel(0, y);
    if (rgba) {
      unweigh_rgba(in, out, width);
      continue;
    }
    for (int i = 0; i < width * bpp; i += bpp) {
      const float alpha = layout.alpha ? in[i + colors] : 255.0f;
      const float unweight = alpha > 0.0f ? 255.0f / alpha : 0.0f;
      for (int c = 0; c < colors; ++c)
        out[i + c] = to_byte(layout.alpha ? in[i + c] * unweight : in[i + c]);
      if (layout.alpha) out[i + colors] = to_byte(alpha);
    }
  }
}

const BuiltinRegistrar gauss_procedure{
    {"plug-in-gauss",
     "Blurs a drawable with a gaussian.",
     "Blurs horizontally and vertically by the two radii in pixels (0 leaves that direction "
     "alone), inside the selection (the whole drawable when nothing is selected). Pixels beyond "
     "the edges repeat the edge; colours are weighted by alpha. Both methods give the same "
     "result, within 0.2 (of 255) of the exact convolution at any radius. Indexed drawables are "
     "refused.",
     {run_mode_param,
      image_param,
      drawable_param,
      {PARAM_FLOAT, "horizontal", "Horizontal radius in pixels, 0 or more"},
      {PARAM_FLOAT, "vertical", "Vertical radius in pixels, 0 or more"},
      {PARAM_INT32, "method", "0 IIR, 1 RLE"}},
     {},
     [](ProcCall &call) {
       MorvStatus status;
       if (!drawable_in_image(call, call.id(1), call.id(2), status)) return status;
       double horizontal = call.float_(3), vertical = call.float_(4);
       int method = call.int32(5);
       if (!(horizontal >= 0.0 && horizontal <= kMaxImageSize) ||
           !(vertical >= 0.0 && vertical <= kMaxImageSize))
         return call.fail(
             "plug-in-gauss: the radii must be from 0 to " + std::to_string(kMaxImageSize),
             STATUS_CALLING_ERROR);
       if (method != 0 && method != 1)
         return call.fail(
             "plug-in-gauss: method " + std::to_string(method) + " is not 0 (IIR) or 1 (RLE)",
             STATUS_CALLING_ERROR);
       return filter_drawable(call, call.id(2), [=](PixelBuffer &pixels, const Layout &layout) {
         gauss_blur(pixels, layout, horizontal, vertical);
       });
     }}};

}  // namespace
}  // namespace hostsim
