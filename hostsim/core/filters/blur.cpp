// The gaussian blur offered as a procedure, plug-in-gauss: colours weighted by alpha, blurred in
// floats inside the selection, by a direct kernel band by band over the pool's threads, or by
// the recursive gaussian (gaussian.h) for deviations past what a direct kernel reads well.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/core/filters/direct_kernel.h"
#include "hostsim/core/filters/drawable_filter.h"
#include "hostsim/core/filters/float_vectors.h"
#include "hostsim/core/filters/gaussian.h"
#include "hostsim/thread_pool.h"
#include "hostsim/vector_width.h"

namespace hostsim {
namespace {

// The deviation of the gaussian whose tail falls to 1/255 of its centre at the radius plus one
// pixel; 0 for a radius that blurs nothing.
double gauss_sigma(double radius) {
  return radius > 0.0 ? (radius + 1.0) / std::sqrt(2.0 * std::log(255.0)) : 0.0;
}

HOSTSIM_INLINE guint8 to_byte(float value) {
  return guint8(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

// alpha / 255 for every alpha byte: the colour weights.
struct AlphaWeights {
  float of[256];
  constexpr AlphaWeights() : of() {
    for (int a = 0; a < 256; ++a) of[a] = float(a) / 255.0f;
  }
};
constexpr AlphaWeights kAlphaWeights;

// The lanes of sixteen values of pixels of Bpp bytes that hold alpha, and which lane holds the
// alpha of each lane's pixel.
template <int Bpp>
struct AlphaLanes {
  Ints16 is_alpha{}, of{};
  AlphaLanes() {
    for (int i = 0; i < 16; ++i) {
      is_alpha[i] = i % Bpp == Bpp - 1 ? -1 : 0;
      of[i] = i - i % Bpp + Bpp - 1;
    }
  }
};

// Colours weighted by alpha (colour * alpha / 255, the alpha as it is), or the values as they
// are without alpha: sixteen values at a time, the same floats as one by one.
template <int Bpp, bool Alpha>
HOSTSIM_INLINE void weigh_values(const guint8 *__restrict in, float *__restrict out, int count) {
  const AlphaLanes<Bpp> lanes;
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    Bytes16 bytes;
    std::memcpy(&bytes, in + i, 16);
    Floats16 values = bytes_to_floats(bytes);
    if constexpr (Alpha) {
      const Floats16 weights = __builtin_shuffle(values, lanes.of) / 255.0f;
      values = lanes.is_alpha ? values : values * weights;
    }
    store16(out + i, values);
  }
  for (; i < count; ++i) {
    const float value = float(in[i]);
    const int c = i % Bpp;
    out[i] = !Alpha || c == Bpp - 1 ? value : value * kAlphaWeights.of[in[i - c + Bpp - 1]];
  }
}

HOSTSIM_VECTOR_CLONES void weigh(const guint8 *in, float *out, int pixels, const Layout &layout) {
  if (!layout.alpha) return weigh_values<1, false>(in, out, pixels * layout.bpp);
  if (layout.bpp == 4) return weigh_values<4, true>(in, out, pixels * 4);
  return weigh_values<2, true>(in, out, pixels * 2);
}

// Colours back from their weights: colour * 255 / alpha (0 where alpha is 0), as bytes.
template <int Bpp, bool Alpha>
HOSTSIM_INLINE void unweigh_values(const float *__restrict in, guint8 *__restrict out, int count) {
  const AlphaLanes<Bpp> lanes;
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    Floats16 values = load16(in + i);
    if constexpr (Alpha) {
      const Floats16 alphas = __builtin_shuffle(values, lanes.of);
      const Floats16 safe = alphas > 0.0f ? alphas : Floats16{} + 1.0f;
      const Floats16 unweights = alphas > 0.0f ? 255.0f / safe : Floats16{};
      values = lanes.is_alpha ? values : values * unweights;
    }
    values = values < 0.0f ? Floats16{} : values;
    values = values > 255.0f ? Floats16{} + 255.0f : values;
    const Bytes16 bytes = floats_to_bytes(values + 0.5f);
    std::memcpy(out + i, &bytes, 16);
  }
  for (; i < count; ++i) {
    const int c = i % Bpp;
    if (!Alpha || c == Bpp - 1) {
      out[i] = to_byte(in[i]);
      continue;
    }
    const float alpha = in[i - c + Bpp - 1];
    out[i] = to_byte(in[i] * (alpha > 0.0f ? 255.0f / alpha : 0.0f));
  }
}

HOSTSIM_VECTOR_CLONES void unweigh(const float *in, guint8 *out, int pixels, const Layout &layout) {
  if (!layout.alpha) return unweigh_values<1, false>(in, out, pixels * layout.bpp);
  if (layout.bpp == 4) return unweigh_values<4, true>(in, out, pixels * 4);
  return unweigh_values<2, true>(in, out, pixels * 2);
}

// out[i] = the kernel over values `step` apart around in[i], for `count` values: the taps k and
// -k are added before they are weighed, and the taps summed from the centre out, the same way
// for every value: 64 values at a time (four sums side by side), then 16, then one.
HOSTSIM_VECTOR_CLONES void convolve(const float *in, std::ptrdiff_t step, const float *weight,
                                    int reach, float *out, int count) {
  const float centre = weight[0];
  int i = 0;
  for (; i + 64 <= count; i += 64) {
    const float *at = in + i;
    Floats16 a = centre * load16(at), b = centre * load16(at + 16);
    Floats16 c = centre * load16(at + 32), d = centre * load16(at + 48);
    for (int k = 1; k <= reach; ++k) {
      const float w = weight[k];
      const float *before = at - k * step, *after = at + k * step;
      a += w * (load16(before) + load16(after));
      b += w * (load16(before + 16) + load16(after + 16));
      c += w * (load16(before + 32) + load16(after + 32));
      d += w * (load16(before + 48) + load16(after + 48));
    }
    store16(out + i, a);
    store16(out + i + 16, b);
    store16(out + i + 32, c);
    store16(out + i + 48, d);
  }
  for (; i + 16 <= count; i += 16) {
    const float *at = in + i;
    Floats16 a = centre * load16(at);
    for (int k = 1; k <= reach; ++k)
      a += weight[k] * (load16(at - k * step) + load16(at + k * step));
    store16(out + i, a);
  }
  for (; i < count; ++i) {
    const float *at = in + i;
    float sum = centre * at[0];
    for (int k = 1; k <= reach; ++k) sum += weight[k] * (at[-k * step] + at[k * step]);
    out[i] = sum;
  }
}

// The direct kernel as the neighbourhood form, a band of rows (a row of tiles) at a time in
// strips of columns small enough to stay in the core's cache: the strip's weighed input rows,
// widened by the kernel's reach on each side (the edge pixels repeated beyond the drawable),
// then for each output row the columns down the strip into a line, and the line along its
// length into the output. Every value is made the same way whatever the strip it falls in.
class DirectBlur {
 public:
  static constexpr int kRows = TileStore::kTileHeight;

  DirectBlur(const Layout &layout, int width, const Kernel &across, const Kernel &down)
      : layout_(layout), width_(width), across_(across), down_(down) {
    // Strips of 512 pixels, or 256 where the weighed rows of 512 would pass 640 KB.
    const std::size_t rows = std::size_t(kRows + 2 * down.reach) * layout.bpp * sizeof(float);
    strip_ = (512 + 2 * std::size_t(across.reach)) * rows <= (640u << 10) ? 512 : 256;
    strip_ = std::min(strip_, std::max(width, 1));
    wide_values_ = (std::size_t(strip_) + 2 * std::size_t(across.reach)) * layout.bpp;
  }

  int strip() const { return strip_; }
  std::size_t scratch_bytes() const {
    const std::size_t floats = std::size_t(kRows + 2 * down_.reach) * wide_values_ + wide_values_ +
                               std::size_t(strip_) * layout_.bpp;
    return floats * sizeof(float) + wide_values_;
  }

  void rows(const RowReader &input, int y, int count, int x0, int columns, guint8 *out,
            std::size_t stride, guint8 *scratch) const {
    const int bpp = layout_.bpp, reach_y = down_.reach, reach_x = across_.reach;
    float *strip = reinterpret_cast<float *>(scratch);
    float *line = strip + std::size_t(kRows + 2 * reach_y) * wide_values_;
    float *along = line + wide_values_;
    guint8 *bytes = reinterpret_cast<guint8 *>(along + std::size_t(strip_) * bpp);
    for (int top = y; top < y + count; top += kRows) {
      const int rows = std::min(kRows, y + count - top);
      for (int x = x0; x < x0 + columns; x += strip_) {
        const int pixels = std::min(strip_, x0 + columns - x);
        const WideStrip wide(x, pixels, reach_x, width_);
        const std::size_t values = std::size_t(wide.inside()) * bpp;
        const std::ptrdiff_t step = std::ptrdiff_t(wide_values_);
        for (int r = 0; r < rows + 2 * reach_y; ++r) {
          input.read(top - reach_y + r, wide.first, wide.inside(), bytes);
          weigh(bytes, strip + std::size_t(r) * wide_values_ + std::size_t(wide.lead) * bpp,
                wide.inside(), layout_);
        }
        for (int r = 0; r < rows; ++r) {
          convolve(strip + std::size_t(r + reach_y) * wide_values_ + std::size_t(wide.lead) * bpp,
                   step, down_.weight.data(), reach_y, line + std::size_t(wide.lead) * bpp,
                   int(values));
          repeat_edges(line, wide, bpp);
          convolve(line + std::size_t(reach_x) * bpp, bpp, across_.weight.data(), reach_x, along,
                   pixels * bpp);
          unweigh(along, out + std::size_t(top - y + r) * stride + std::size_t(x) * bpp, pixels,
                  layout_);
        }
      }
    }
  }

 private:
  Layout layout_;
  int width_;
  Kernel across_, down_;
  int strip_ = 1;
  std::size_t wide_values_ = 0;
};

// The recursive filter (gaussian.h) as the pass form: a first sweep up the columns keeps the
// backward half's state at the foot of every band; then band by band, top to bottom, the band's
// weighed rows down their columns in strips of a tile's width across the pool's threads, then
// along its rows in groups over the threads, which write their rows as they finish them.
constexpr int kBandRows = 128;
constexpr int kStripPixels = TileStore::kTileWidth;
constexpr std::size_t kRowGroup = 16;  // a whole group of gray rows, four of RGB

void recursive_blur(FilterRun &run, double sigma_x, double sigma_y) {
  const Layout &layout = run.layout();
  const int width = run.width(), height = run.height(), bpp = layout.bpp;
  const std::size_t values = std::size_t(width) * bpp;
  const int bands = (height + kBandRows - 1) / kBandRows, band_rows = std::min(kBandRows, height);
  const int strips = (width + kStripPixels - 1) / kStripPixels;
  const bool down = sigma_y > 0.0, across = sigma_x > 0.0;
  const Recursion columns = recursion_for(sigma_y), rows = recursion_for(sigma_x);
  const int threads = pixel_threads();
  PixelScratch<guint8> out(std::size_t(band_rows) * values);
  PixelScratch<float> band(std::size_t(band_rows) * values);
  PixelScratch<float> backward(down ? band.size() : 0);
  PixelScratch<float> kept(down ? std::size_t(bands) * 4 * values : 0);
  PixelScratch<float> forward(down ? 4 * values : 0);
  PixelScratch<float> row_work(across ? std::size_t(threads) * recursive_rows_work(width) : 0);
  WorkSpaces row_spaces(threads);
  auto kept_states = [&](int b, std::size_t offset) {
    return LineStates{kept.data() + std::size_t(b) * 4 * values + offset, values};
  };
  auto strip_of = [&](int strip, int &x, int &pixels) {
    x = strip * kStripPixels;
    pixels = std::min(kStripPixels, width - x);
  };
  if (down) {
    std::vector<int> last(static_cast<std::size_t>(bands));  // bottom first
    for (int i = 0; i < bands; ++i)
      last[std::size_t(i)] = std::min(height, (bands - i) * kBandRows) - 1;
    parallel_for(std::size_t(strips), 1, [&](std::size_t begin, std::size_t end) {
      std::vector<LineStates> states(std::size_t(bands), LineStates{nullptr, 0});
      for (std::size_t strip = begin; strip < end; ++strip) {
        int x, pixels;
        strip_of(int(strip), x, pixels);
        const std::size_t offset = std::size_t(x) * bpp;
        for (int i = 0; i < bands; ++i) states[std::size_t(i)] = kept_states(bands - 1 - i, offset);
        guint8 bytes[kStripPixels * 4];
        float line[kStripPixels * 4];
        backward_states(
            columns, height, std::size_t(pixels) * bpp,
            [&](int y, float *to) {
              run.input().read_row(x, y, pixels, bytes);
              weigh(bytes, to, pixels, layout);
            },
            last.data(), bands, states.data(), line);
      }
    });
  }
  const std::size_t row_bytes = values;
  for (int b = 0; b < bands; ++b) {
    const int top = b * kBandRows, count = std::min(kBandRows, height - top);
    if (top >= run.end_row()) break;  // the forward half goes down only: nothing below counts
    parallel_for(std::size_t(strips), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t strip = begin; strip < end; ++strip) {
        int x, pixels;
        strip_of(int(strip), x, pixels);
        const std::size_t offset = std::size_t(x) * bpp;
        guint8 bytes[kStripPixels * 4];
        for (int r = 0; r < count; ++r) {
          run.input().read_row(x, top + r, pixels, bytes);
          weigh(bytes, band.data() + std::size_t(r) * values + offset, pixels, layout);
        }
        if (down)
          columns_of_band(columns, band.data() + offset, values, count, std::size_t(pixels) * bpp,
                          kept_states(b, offset), LineStates{forward.data() + offset, values},
                          b == 0, backward.data() + offset);
      }
    });
    if (top + count <= run.first_row()) continue;
    run.prepare_rows(top, count);
    // Groups of rows, more than threads, that the threads take as they come free.
    parallel_for(std::size_t(count), kRowGroup, [&](std::size_t begin, std::size_t end) {
      float *first = band.data() + begin * values;
      if (across) {
        const int space = row_spaces.take();
        recursive_rows(rows, first, values, int(end - begin), width, bpp,
                       row_work.data() + std::size_t(space) * recursive_rows_work(width));
        row_spaces.give_back(space);
      }
      for (std::size_t r = begin; r < end; ++r)
        unweigh(band.data() + r * values, out.data() + r * row_bytes, width, layout);
      run.write_rows(top + int(begin), int(end - begin), out.data() + begin * row_bytes, row_bytes);
    });
    if (b + 1 < bands && top + count < run.end_row()) run.report(double(top + count) / height);
  }
}

// Colours are blurred weighted by their alpha, so that transparent pixels lend no colour.
MorvStatus gauss_blur(ProcCall &call, gint32 drawable_id, double horizontal, double vertical) {
  const double sigma_x = gauss_sigma(horizontal), sigma_y = gauss_sigma(vertical);
  const Kernel across = kernel_for(sigma_x), down = kernel_for(sigma_y);
  if (across.reach > kMostDirectReach || down.reach > kMostDirectReach)
    return filter_drawable_passes(call, drawable_id,
                                  [&](FilterRun &run) { recursive_blur(run, sigma_x, sigma_y); });
  const Drawable *drawable = Registry::instance().drawable(drawable_id);
  Layout layout;
  if (drawable)
    layout = Layout{drawable->pixels.bpp(), !drawable->is_channel_kind() && drawable->has_alpha()};
  const int width = drawable ? drawable->width : 0;
  FixedKernel fixed_across, fixed_down;
  const bool fixed =
      !layout.alpha && fixed_kernel_for(across, fixed_across) && fixed_kernel_for(down, fixed_down);
  const FixedBlur fixed_blur(layout, width, fixed_across, fixed_down);
  const DirectBlur blur(layout, width, across, down);
  RowFilter filter;
  filter.reach = down.reach;
  filter.scratch_bytes = fixed ? fixed_blur.scratch_bytes() : blur.scratch_bytes();
  filter.strip = fixed ? fixed_blur.strip() : blur.strip();
  filter.rows = [&](const RowReader &input, int y, int count, int x, int columns, guint8 *out,
                    std::size_t stride, guint8 *scratch) {
    if (fixed)
      fixed_blur.rows(input, y, count, x, columns, out, stride, scratch);
    else
      blur.rows(input, y, count, x, columns, out, stride, scratch);
  };
  if (sigma_x == 0.0 && sigma_y == 0.0)
    return filter_drawable_passes(call, drawable_id, [](FilterRun &) {});
  return filter_drawable_rows(call, drawable_id, filter);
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
      filter_image_param,
      filter_drawable_param,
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
       return gauss_blur(call, call.id(2), horizontal, vertical);
     }}};

}  // namespace
}  // namespace hostsim
