// Pixel filters offered as procedures: invert, desaturate and gaussian blur. Each works on
// the drawable's pixels in the store, inside the image's selection when it has one (partly
// selected pixels are blended by the selection's value), on the whole drawable otherwise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/core/filters/gaussian.h"
#include "hostsim/core/selection/selection_coverage.h"
#include "hostsim/layers.h"
#include "hostsim/pdb.h"
#include "hostsim/png_io.h"
#include "hostsim/progress.h"
#include "hostsim/store.h"

namespace hostsim {
namespace {

// Names an object in the error messages, as in "drawable (ID 7)".
std::string id_text(const char *kind, gint32 id) {
  return std::string(kind) + " (ID " + std::to_string(id) + ")";
}

// Describes one pixel. The colours come before the alpha, so a loop from 0 to colors() leaves
// alpha alone: 4 bytes with alpha have 3 colours, 2 with alpha have 1, and a single byte without
// alpha has 1.
struct Layout {
  int bpp = 0;
  bool alpha = false;  // the last byte of a pixel is alpha
  int colors() const { return alpha ? bpp - 1 : bpp; }
};

using Filter = std::function<void(PixelBuffer &pixels, const Layout &layout)>;

// Runs `filter` on a copy of the drawable's pixels and writes back what the selection lets
// through. An alpha-locked layer keeps its alpha.
MorvStatus filter_drawable(ProcCall &call, gint32 drawable_id, const Filter &filter) {
  const std::string &name = call.procedure().name;
  Drawable *drawable = Registry::instance().drawable(drawable_id);
  if (!drawable)
    return call.fail(name + ": " + id_text("drawable", drawable_id) + " does not exist",
                     STATUS_CALLING_ERROR);
  bool channel = drawable->is_channel_kind();
  // Types 4 and 5 are the indexed ones, whose bytes are numbers of palette entries and not
  // intensities to calculate with. Channels skip the test.
  if (!channel && (drawable->type == 4 || drawable->type == 5))
    return call.fail(name + ": " + id_text("drawable", drawable_id) +
                     " is indexed; only RGB and gray drawables can be filtered");
  Layout layout{drawable->pixels.bpp(), !channel && drawable->has_alpha()};
  // Past this point bpp, width and height are at least 1. The filters rely on it: their loops step
  // by bpp and would not end with 0.
  if (layout.bpp < 1 || drawable->width < 1 || drawable->height < 1)
    return call.fail(name + ": " + id_text("drawable", drawable_id) + " has no pixels");

  Rect all{0, 0, drawable->width, drawable->height};
  // Two copies are held at once: the filter changes result in place, and original stays untouched
  // for the blend with the selection below.
  PixelBuffer original(drawable->width, drawable->height, layout.bpp);
  drawable->pixels.read_rect(all, original.data.data());
  PixelBuffer result = original;
  progress_begin(call.procedure().blurb.c_str(), false);  // ends with this run
  filter(result, layout);
  progress_set_value(1.0);

  // Mixes the originals back into result before anything is stored, with one coverage value for
  // each pixel of the drawable. Without a selected part the filter's result is written whole.
  if (selected_part(*drawable))
    blend_by_coverage(original.data.data(), result.data.data(),
                      selection_coverage(*drawable, all).data(),
                      std::size_t(drawable->width) * drawable->height, layout.bpp);
  // The lock is made before the write, while the store still holds the old alpha, and restored
  // after it. Swapping these steps would leave the filtered alpha in a locked layer.
  AlphaLock lock(*drawable);
  drawable->pixels.write_rect(all, result.data.data());
  lock.restore();
  mark_changed(*drawable);
  return STATUS_SUCCESS;
}

// The plug-in form of a filter names the image too; the drawable must be one of its own.
bool drawable_in_image(ProcCall &call, gint32 image_id, gint32 drawable_id, MorvStatus &status) {
  // An ID that is no drawable gets the same error as a drawable of another image. The status is
  // written only when the answer is false, so callers return it only then.
  const Drawable *drawable = Registry::instance().drawable(drawable_id);
  if (drawable && drawable->image_id == image_id) return true;
  status = call.fail(call.procedure().name + ": " + id_text("drawable", drawable_id) +
                         " does not belong to " + id_text("image", image_id),
                     STATUS_CALLING_ERROR);
  return false;
}

void invert(PixelBuffer &pixels, const Layout &layout) {
  // Works in place and is its own inverse: 200 becomes 55 and 55 becomes 200 again.
  for (std::size_t p = 0; p < pixels.data.size(); p += std::size_t(layout.bpp))
    for (int c = 0; c < layout.colors(); ++c)
      pixels.data[p + std::size_t(c)] = guint8(255 - pixels.data[p + std::size_t(c)]);
}

// The numbers are those callers pass as desaturate-mode, so changing them changes the procedure's
// interface.
enum DesaturateMode { lightness = 0, luminosity = 1, average = 2 };

// Gray and channel pixels have no colour to take away and stay as they are.
void desaturate(PixelBuffer &pixels, const Layout &layout, int mode) {
  // Tests the colours and not the bytes of a pixel, so gray with alpha is left alone too.
  if (layout.colors() < 3) return;
  for (std::size_t p = 0; p < pixels.data.size(); p += std::size_t(layout.bpp)) {
    guint8 *px = &pixels.data[p];
    int r = px[0], g = px[1], b = px[2];
    int gray;
    // For the pixel 200, 100, 40 luminosity gives 42 + 72 + 2.8 = 116.8, so 117; average gives 340
    // / 3, so 113; lightness gives (200 + 40 + 1) / 2 = 120.
    switch (mode) {
      case luminosity:
        gray = int(std::lround(0.21 * r + 0.72 * g + 0.07 * b));
        break;
      case average:
        gray = int(std::lround((r + g + b) / 3.0));
        break;
      default:
        // Lightness, and also any mode outside the enum, which is why the procedure checks the
        // mode first. The 1 rounds halves up: 200 and 51 give 126.
        gray = (std::max({r, g, b}) + std::min({r, g, b}) + 1) / 2;
        break;
    }
    px[0] = px[1] = px[2] = guint8(std::clamp(gray, 0, 255));
  }
}

// The deviation of the gaussian whose tail falls to 1/255 of its centre at the radius plus one
// pixel; 0 for a radius that blurs nothing.
double gauss_sigma(double radius) {
  // Solves exp(-d^2 / (2 sigma^2)) = 1/255 for sigma at d = radius + 1: radius 5 gives 6 / 3.33,
  // about 1.8. Radius 0 needs its own case, as the formula would give about 0.3 and still blur a
  // little.
  return radius > 0.0 ? (radius + 1.0) / std::sqrt(2.0 * std::log(255.0)) : 0.0;
}

// Clamps first, since converting a float outside the range of a byte is undefined; 0.5 then makes
// the truncation round to nearest.
guint8 to_byte(float value) { return guint8(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

// alpha / 255 for every alpha byte: the colour weights.
struct AlphaWeights {
  float of[256];
  // Being constexpr, the table is filled at compile time and a weight costs a lookup instead of a
  // division. Entry 255 is exactly 1, so opaque colours pass unchanged.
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
    // Scales the three colours and keeps alpha as it is: 200, 100, 50 with alpha 128 becomes about
    // 100.4, 50.2, 25.1 and 128. The copies through memcpy spare the rows any need of alignment
    // for vectors.
    values *= Floats{weight, weight, weight, 1.0f};
    std::memcpy(out, &values, sizeof values);
  }
}

Bytes4 unweigh(Floats values, float unweight) {
  // Undoes weigh_rgba for one pixel; alpha is multiplied by 1 and only clamped and rounded.
  values *= Floats{unweight, unweight, unweight, 1.0f};
  // The comparisons choose lane by lane. Both bounds are applied before the conversion, so after
  // adding 0.5 the truncated integers fit a byte.
  values = values > 255.0f ? Floats{} + 255.0f : values;
  values = values > 0.0f ? values : Floats{};
  return __builtin_convertvector(__builtin_convertvector(values + 0.5f, Ints), Bytes4);
}

// Four pixels at a time, one division for their four alphas.
void unweigh_rgba(const float *in, guint8 *out, int width) {
  int x = 0;
  // Whole groups of four only, so nothing past the row is read or written; a width of 10 takes two
  // rounds here and leaves two pixels to the loop below.
  for (; x + 4 <= width; x += 4, in += 16, out += 16) {
    Floats values[4];
    std::memcpy(values, in, sizeof values);
    const Floats alphas{values[0][3], values[1][3], values[2][3], values[3][3]};
    // Both sides of a vector choice are computed, so lanes with alpha 0 divide by 1 instead of 0
    // and then get the factor 0. Such pixels come out with colour 0; alpha 128 gives a factor of
    // about 1.99.
    const Floats unweights =
        alphas > 0.0f ? 255.0f / (alphas > 0.0f ? alphas : Floats{} + 1.0f) : Floats{};
    Bytes4 bytes[4];
    for (int p = 0; p < 4; ++p) bytes[p] = unweigh(values[p], unweights[p]);
    std::memcpy(out, bytes, sizeof bytes);
  }
  // The same arithmetic for the last width % 4 pixels, one at a time.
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
  // Returning here keeps the bytes exact. The trip through the weights alone would already set the
  // colours of fully transparent pixels to 0.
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
    // The other layouts: gray, gray with alpha, and pixels without alpha, whose colours go in with
    // weight 1.
    for (int i = 0; i < width * bpp; i += bpp) {
      const float weight = layout.alpha ? kAlphaWeights.of[in[i + colors]] : 1.0f;
      for (int c = 0; c < colors; ++c) out[i + c] = in[i + c] * weight;
      if (layout.alpha) out[i + colors] = in[i + colors];
    }
  }
  // Blurs weighted colours and alpha alike, in place. Alpha must take the same blur, because the
  // division below relies on the two having been mixed in the same proportions.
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
      // Opaque red 255 mixed half and half with a transparent pixel is 127.5 at alpha 127.5; the
      // factor 2 restores 255, where an unweighted mix would take in the hidden colour. The factor
      // uses the blurred alpha before it is rounded.
      const float unweight = alpha > 0.0f ? 255.0f / alpha : 0.0f;
      for (int c = 0; c < colors; ++c)
        out[i + c] = to_byte(layout.alpha ? in[i + c] * unweight : in[i + c]);
      if (layout.alpha) out[i + colors] = to_byte(alpha);
    }
  }
}

// These three must stay above the registrars: objects of one file are initialised in order of
// definition, and the registrars read them while being constructed.
const ParamSpec run_mode_param{PARAM_INT32, "run-mode",
                               "The run mode (ignored: filters ask nothing)"};
const ParamSpec image_param{PARAM_IMAGE, "image", "The image the drawable belongs to"};
const ParamSpec drawable_param{PARAM_DRAWABLE, "drawable", "The drawable to work on"};

const BuiltinRegistrar invert_procedure{
    {"morv-invert",
     "Inverts the colours of a drawable.",
     "Replaces every colour value v by 255 - v inside the selection (the whole drawable when "
     "nothing is selected); alpha stays. Indexed drawables are refused.",
     {drawable_param},
     {},
     [](ProcCall &call) { return filter_drawable(call, call.id(0), invert); }}};

const BuiltinRegistrar invert_plugin_procedure{
    {"plug-in-invert",
     "Inverts the colours of a drawable.",
     "The plug-in form of morv-invert.",
     {run_mode_param, image_param, drawable_param},
     {},
     [](ProcCall &call) {
       MorvStatus status;
       // The drawable is argument 2 here, against 0 in morv-invert, and it must belong to the
       // image of argument 1 before any pixel is read.
       if (!drawable_in_image(call, call.id(1), call.id(2), status)) return status;
       return filter_drawable(call, call.id(2), invert);
     }}};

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
       // Checked before the run, because desaturate would quietly treat an unknown number as
       // lightness.
       if (mode < lightness || mode > average)
         return call.fail(
             "morv-desaturate-full: desaturate-mode " + std::to_string(mode) + " is not 0, 1 or 2",
             STATUS_CALLING_ERROR);
       return filter_drawable(call, call.id(0), [mode](PixelBuffer &pixels, const Layout &layout) {
         desaturate(pixels, layout, mode);
       });
     }}};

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
       // Written as a negated range so that a NaN, which fails every comparison, is refused as
       // well. Both ends are allowed.
       if (!(horizontal >= 0.0 && horizontal <= kMaxImageSize) ||
           !(vertical >= 0.0 && vertical <= kMaxImageSize))
         return call.fail(
             "plug-in-gauss: the radii must be from 0 to " + std::to_string(kMaxImageSize),
             STATUS_CALLING_ERROR);
       // The method is only checked, not handed on: gauss_blur gets the two radii alone, so 0 and
       // 1 run the same code.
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
