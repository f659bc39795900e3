// Sharpening: plug-in-unsharp-mask (the difference from the host's gaussian, direct_kernel.h or
// gaussian.h, added back by an amount where it passes a threshold) and plug-in-sharpen (a 3 x 3
// kernel).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "hostsim/core/filters/direct_kernel.h"
#include "hostsim/core/filters/effects.h"
#include "hostsim/core/filters/float_vectors.h"
#include "hostsim/core/filters/gaussian.h"
#include "hostsim/thread_pool.h"

namespace hostsim {
namespace {

struct UnsharpParams {
  double amount = 0.5;
  int threshold = 0;
};

// Every colour value v of a row with its blurred value b (Stride floats a pixel, its colours
// first): v + amount * (v - b) where |v - b| reaches the threshold, else v; alpha stays.
template <int Bpp, int Colors, int Stride>
HOSTSIM_INLINE void unsharp_pixels(const guint8 *__restrict original,
                                   const float *__restrict blurred, guint8 *__restrict out,
                                   int width, float amount, float threshold) {
  auto sharpened = [&](float value, float blur) HOSTSIM_INLINE_LAMBDA {
    const float difference = value - blur;
    const float change = std::fabs(difference) >= threshold ? amount * difference : 0.0f;
    return guint8(std::clamp(value + change, 0.0f, 255.0f) + 0.5f);
  };
  if constexpr (Stride == Bpp) {  // every byte in a run, alpha's put back after
    const int count = width * Bpp;
    int i = 0;
    for (; i + 16 <= count; i += 16) {  // the same operations as one by one, 16 at a time
      Bytes16 bytes;
      std::memcpy(&bytes, original + i, 16);
      const Floats16 value = bytes_to_floats(bytes), difference = value - load16(blurred + i);
      const Floats16 magnitude = difference < 0.0f ? -difference : difference;
      const Floats16 change = magnitude >= threshold ? amount * difference : Floats16{};
      Floats16 result = value + change;
      result = result < 0.0f ? Floats16{} : result;
      result = result > 255.0f ? Floats16{} + 255.0f : result;
      bytes = floats_to_bytes(result + 0.5f);
      std::memcpy(out + i, &bytes, 16);
    }
    for (; i < count; ++i) out[i] = sharpened(original[i], blurred[i]);
    if (Bpp > Colors)
      for (int p = 0; p < width; ++p) out[p * Bpp + Bpp - 1] = original[p * Bpp + Bpp - 1];
    return;
  }
  for (int p = 0; p < width; ++p) {
    for (int c = 0; c < Colors; ++c)
      out[p * Bpp + c] = sharpened(original[p * Bpp + c], blurred[p * Stride + c]);
    if (Bpp > Colors) out[p * Bpp + Bpp - 1] = original[p * Bpp + Bpp - 1];
  }
}

// `whole`: the blurred values hold every byte of a pixel, alpha's too (else its colours alone).
HOSTSIM_VECTOR_CLONES void unsharp_row(const guint8 *original, const float *blurred, guint8 *out,
                                       int width, const Layout &layout, bool whole,
                                       const UnsharpParams &params) {
  const float amount = float(params.amount), threshold = float(params.threshold);
  switch (layout.bpp * 4 + layout.alpha * 2 + (layout.alpha && whole)) {
    case 4:
      return unsharp_pixels<1, 1, 1>(original, blurred, out, width, amount, threshold);
    case 10:
      return unsharp_pixels<2, 1, 1>(original, blurred, out, width, amount, threshold);
    case 11:
      return unsharp_pixels<2, 1, 2>(original, blurred, out, width, amount, threshold);
    case 12:
      return unsharp_pixels<3, 3, 3>(original, blurred, out, width, amount, threshold);
    case 18:
      return unsharp_pixels<4, 3, 3>(original, blurred, out, width, amount, threshold);
    default:
      return unsharp_pixels<4, 3, 4>(original, blurred, out, width, amount, threshold);
  }
}

// The colour bytes of `pixels` pixels as floats, `colors` a pixel.
void colours_of(const guint8 *bytes, int pixels, const Layout &layout, float *to) {
  const int bpp = layout.bpp, colors = layout.colors();
  for (int p = 0; p < pixels; ++p)
    for (int c = 0; c < colors; ++c) to[p * colors + c] = bytes[p * bpp + c];
}

// The recursive gaussian band by band (as plug-in-gauss runs it on large radii, gaussian.h),
// on the colours alone: a first sweep up the columns keeps the backward half's state at the
// foot of every band; then each band's rows down their columns in strips across the pool's
// threads, then along its rows in groups over the threads, which sharpen and write their rows
// as they finish them.
constexpr int kBandRows = 128;
constexpr int kStripPixels = TileStore::kTileWidth;

void unsharp_mask(FilterRun &run, double sigma, const UnsharpParams &params) {
  const Layout &layout = run.layout();
  const int width = run.width(), height = run.height(), bpp = layout.bpp;
  const int colors = layout.colors();
  const std::size_t values = std::size_t(width) * bpp, floats = std::size_t(width) * colors;
  const int bands = (height + kBandRows - 1) / kBandRows, band_rows = std::min(kBandRows, height);
  const int strips = (width + kStripPixels - 1) / kStripPixels;
  const Recursion recursion = recursion_for(sigma);
  const int threads = pixel_threads();
  PixelVector<guint8> original(std::size_t(band_rows) * values), out(original.size());
  PixelVector<float> band(std::size_t(band_rows) * floats), backward(band.size());
  PixelVector<float> kept(std::size_t(bands) * 4 * floats), forward(4 * floats);
  PixelVector<float> row_work(std::size_t(threads) * recursive_rows_work(width));
  auto kept_states = [&](int b, std::size_t offset) {
    return LineStates{kept.data() + std::size_t(b) * 4 * floats + offset, floats};
  };
  auto for_strips = [&](const std::function<void(int x, int pixels)> &strip_work) {
    parallel_for(std::size_t(strips), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t strip = begin; strip < end; ++strip) {
        const int x = int(strip) * kStripPixels;
        strip_work(x, std::min(kStripPixels, width - x));
      }
    });
  };
  std::vector<int> last(static_cast<std::size_t>(bands));  // bottom first
  for (int i = 0; i < bands; ++i)
    last[std::size_t(i)] = std::min(height, (bands - i) * kBandRows) - 1;
  for_strips([&](int x, int pixels) {
    const std::size_t offset = std::size_t(x) * colors;
    std::vector<LineStates> states(std::size_t(bands), LineStates{nullptr, 0});
    for (int i = 0; i < bands; ++i) states[std::size_t(i)] = kept_states(bands - 1 - i, offset);
    guint8 bytes[kStripPixels * 4];
    float line[kStripPixels * 4];
    backward_states(
        recursion, height, std::size_t(pixels) * colors,
        [&](int y, float *to) {
          run.input().read_row(x, y, pixels, bytes);
          colours_of(bytes, pixels, layout, to);
        },
        last.data(), bands, states.data(), line);
  });
  for (int b = 0; b < bands; ++b) {
    const int top = b * kBandRows, count = std::min(kBandRows, height - top);
    if (top >= run.end_row()) break;  // the forward half goes down only: nothing below counts
    for_strips([&](int x, int pixels) {
      const std::size_t offset = std::size_t(x) * colors;
      for (int r = 0; r < count; ++r) {
        guint8 *bytes = original.data() + std::size_t(r) * values + std::size_t(x) * bpp;
        run.input().read_row(x, top + r, pixels, bytes);
        colours_of(bytes, pixels, layout, band.data() + std::size_t(r) * floats + offset);
      }
      columns_of_band(recursion, band.data() + offset, floats, count, std::size_t(pixels) * colors,
                      kept_states(b, offset), LineStates{forward.data() + offset, floats}, b == 0,
                      backward.data() + offset);
    });
    if (top + count <= run.first_row()) continue;
    run.prepare_rows(top, count);
    const std::size_t grain = std::size_t((count + threads - 1) / threads);
    parallel_chunks(
        std::size_t(count), grain, [&](std::size_t chunk, std::size_t begin, std::size_t end) {
          recursive_rows(recursion, band.data() + begin * floats, floats, int(end - begin), width,
                         colors, row_work.data() + chunk * recursive_rows_work(width));
          for (std::size_t r = begin; r < end; ++r)
            unsharp_row(original.data() + r * values, band.data() + r * floats,
                        out.data() + r * values, width, layout, false, params);
          run.write_rows(top + int(begin), int(end - begin), out.data() + begin * values, values);
        });
    if (b + 1 < bands && top + count < run.end_row()) run.report(double(top + count) / height);
  }
}

// Small deviations by the direct fixed-point kernel (direct_kernel.h) as the neighbourhood
// form, on every byte of a pixel (alpha's blurred value unused), each row of a strip sharpened
// as it comes out; false when the deviation is past what it reads well.
bool direct_unsharp_mask(ProcCall &call, gint32 drawable_id, double sigma,
                         const UnsharpParams &params, MorvStatus &status) {
  const Kernel kernel = kernel_for(sigma);
  FixedKernel fixed;
  if (kernel.reach > kMostDirectReach || !fixed_kernel_for(kernel, fixed)) return false;
  const FilterShape shape = filter_shape(drawable_id);
  const Layout layout = shape.layout;
  const FixedBlur blur(
      shape.layout, shape.width, fixed, fixed,
      [&](const RowReader &input, int y, int x, int pixels, const float *blurred, guint8 *out) {
        guint8 original[FixedBlur::kStrip * 4];
        input.read(y, x, pixels, original);
        unsharp_row(original, blurred, out, pixels, layout, true, params);
      });
  status = filter_drawable_rows(call, drawable_id, blur.filter());
  return true;
}

const BuiltinRegistrar unsharp_mask_procedure{
    {"plug-in-unsharp-mask",
     "Sharpens a drawable by an unsharp mask.",
     "Blurs the drawable by a gaussian of standard deviation `radius` pixels (the host's "
     "gaussian, the edges repeated), then moves every colour value v away from its "
     "blurred value b: v + amount * (v - b), where |v - b| is at least `threshold`, else v; "
     "alpha stays. Inside the selection (the whole drawable when nothing is selected). Indexed "
     "drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_FLOAT, "radius",
       "Standard deviation of the blur in pixels, 0 to 500 (0 changes nothing)"},
      {PARAM_FLOAT, "amount", "How much of the difference is added, 0 to 10 (0.5: half of it)"},
      {PARAM_INT32, "threshold", "Smallest difference that is sharpened, 0 to 255"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         double radius;
         UnsharpParams params;
         if (!float_argument(call, 3, "radius", 0.0, 500.0, radius, status) ||
             !float_argument(call, 4, "amount", 0.0, 10.0, params.amount, status) ||
             !int_argument(call, 5, "threshold", 0, 255, params.threshold, status))
           return status;
         if (radius > 0.0 && params.amount > 0.0 &&
             direct_unsharp_mask(call, call.id(2), radius, params, status))
           return status;
         return filter_drawable_passes(call, call.id(2), [&](FilterRun &run) {
           if (radius > 0.0 && params.amount > 0.0) unsharp_mask(run, radius, params);
         });
       });
     }}};

// The 3 x 3 kernel of `strength` k: the centre 1 + 8k, its eight neighbours -k (the edges
// repeated); alpha stays.
void sharpen_rows(const PaddedBand &band, const guint8 *rows, int count, guint8 *out,
                  std::size_t stride, const Layout &layout, int width, float strength) {
  const int bpp = layout.bpp, colors = layout.colors();
  const std::ptrdiff_t step = bpp;
  for (int r = 0; r < count; ++r) {
    const guint8 *above = band.row(rows, r - 1), *at = band.row(rows, r),
                 *below = band.row(rows, r + 1);
    guint8 *to = out + std::size_t(r) * stride;
    for (int p = 0; p < width; ++p)
      for (int c = 0; c < bpp; ++c) {
        const std::ptrdiff_t i = std::ptrdiff_t(p) * bpp + c;
        if (c >= colors) {
          to[i] = at[i];
          continue;
        }
        const int around = above[i - step] + above[i] + above[i + step] + at[i - step] +
                           at[i + step] + below[i - step] + below[i] + below[i + step];
        to[i] =
            round_byte(double(float(at[i]) * (1.0f + 8.0f * strength) - strength * float(around)));
      }
  }
}

const BuiltinRegistrar sharpen_procedure{
    {"plug-in-sharpen",
     "Sharpens a drawable by a 3 x 3 kernel.",
     "Every colour value becomes (1 + 8k) times itself less k times each of its eight "
     "neighbours, k = percent / 100 (the edges repeated), rounded and clamped to 0 to 255; alpha "
     "stays. Inside the selection (the whole drawable when nothing is selected). Indexed "
     "drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_INT32, "percent", "Strength of the sharpening, 0 to 100 (0 changes nothing)"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         int percent;
         if (!int_argument(call, 3, "percent", 0, 100, percent, status)) return status;
         const FilterShape shape = filter_shape(call.id(2));
         const float strength = float(percent) / 100.0f;
         return filter_drawable_rows(
             call, call.id(2),
             padded_filter(shape, 1, 1, 0,
                           [&](const PaddedBand &band, const guint8 *rows, int, int count,
                               guint8 *out, std::size_t stride, guint8 *) {
                             sharpen_rows(band, rows, count, out, stride, shape.layout, shape.width,
                                          strength);
                           }));
       });
     }}};

}  // namespace
}  // namespace hostsim
