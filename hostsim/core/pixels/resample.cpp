// Resampling kernels: scaling a store (resample.h) and resampling it through a matrix
// (resample() of transform.h).
//
// Both work a band of output rows at a time on the host's threads, each band from the source's
// tiles through buffers of its own, and never hold the source or a whole image of floats. Colour
// is carried multiplied by alpha (c * a, exact in a float) and divided once per output pixel.
// Weights come from tables made before the bands start: per output column and row for a scale,
// per 1/1024 of a pixel for a transform. The hot loops are written with GCC's vector types and
// compiled for AVX-512, AVX2 and the baseline (chosen when the library loads); this file is built
// without fused multiply-adds so that every one of them computes the same bytes.
#include "hostsim/core/pixels/resample.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "hostsim/core/pixels/transform.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/pixel_budget.h"
#include "hostsim/thread_pool.h"
#include "hostsim/vector_width.h"

namespace hostsim {
namespace {

// Vectors of GCC's vector extension: on AVX-512 one register each, elsewhere a few.
typedef float f32x16 __attribute__((vector_size(64)));
typedef float f32x4 __attribute__((vector_size(16)));
typedef float f32x2 __attribute__((vector_size(8)));
typedef int i32x16 __attribute__((vector_size(64)));
typedef int i32x4 __attribute__((vector_size(16)));
typedef unsigned char u8x16 __attribute__((vector_size(16)));

template <typename Vector>
HOSTSIM_INLINE Vector load(const void *from) {
  Vector v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

template <typename Vector>
HOSTSIM_INLINE void store(void *to, Vector v) {
  std::memcpy(to, &v, sizeof v);
}

template <typename Vector>
HOSTSIM_INLINE Vector clamped(Vector v, float low, float high) {
  v = v < low ? Vector{} + low : v;
  return v > high ? Vector{} + high : v;
}

HOSTSIM_INLINE float clamped(float v, float low, float high) {
  return v < low ? low : (v > high ? high : v);
}

// Bytes of values already clamped to 0..255, rounded half up.
HOSTSIM_INLINE u8x16 rounded_bytes(f32x16 v) {
  return __builtin_convertvector(__builtin_convertvector(v + 0.5f, i32x16), u8x16);
}

HOSTSIM_INLINE guint8 rounded_byte(float v) { return guint8(int(v + 0.5f)); }

// The largest whole number not above v, for |v| < 2^62, without libm.
HOSTSIM_INLINE std::int64_t floor_int(double v) {
  const std::int64_t t = std::int64_t(v);
  return t - (double(t) > v);
}

// The pixel layouts the kernels know: bytes per pixel and whether the last byte is alpha. In
// floats a pixel takes Channels<Bpp> values: RGB is padded to four.
template <int Bpp>
constexpr int Channels = Bpp == 3 ? 4 : Bpp;

enum class Layout { gray, pair, gray_alpha, rgb, quad, rgba };

Layout layout_of(int bpp, bool alpha) {
  switch (bpp) {
    case 1:
      return Layout::gray;
    case 2:
      return alpha ? Layout::gray_alpha : Layout::pair;
    case 3:
      return Layout::rgb;
    default:
      return alpha ? Layout::rgba : Layout::quad;
  }
}

int channels_of(int bpp) { return bpp == 3 ? 4 : bpp; }

template <int Bpp, bool Alpha>
struct LayoutOf {
  static constexpr int bpp = Bpp;
  static constexpr bool alpha = Alpha;
};

// Calls body(LayoutOf<Bpp, Alpha>()) for the layout.
template <typename Body>
HOSTSIM_INLINE void with_layout(Layout layout, Body &&body) {
  switch (layout) {
    case Layout::gray:
      return body(LayoutOf<1, false>());
    case Layout::pair:
      return body(LayoutOf<2, false>());
    case Layout::gray_alpha:
      return body(LayoutOf<2, true>());
    case Layout::rgb:
      return body(LayoutOf<3, false>());
    case Layout::quad:
      return body(LayoutOf<4, false>());
    case Layout::rgba:
      return body(LayoutOf<4, true>());
  }
}

// ---- Scratch memory of the bands ----

// One buffer per band that can run at once, taken from the budget on the calling thread before
// the bands start; a band takes a free one and gives it back when it ends. All of them together
// hold at most a quarter of the larger of the operation's source and result (one at least): a
// band that finds none free waits for one.
class BandScratch {
 public:
  // Room for the bands of parallel_for(count, grain), `bytes` each, next to `pixel_bytes` of
  // source or result.
  BandScratch(std::size_t count, std::size_t grain, std::size_t bytes, ByteCount pixel_bytes)
      : bytes_(std::max<std::size_t>(64, (bytes + 63) / 64 * 64)) {
    std::size_t bands =
        std::min<std::size_t>(std::size_t(pixel_threads()), chunk_count(count, grain));
    bands = std::min<std::size_t>(bands, std::size_t(pixel_bytes / 4 / bytes_));
    bands = std::max<std::size_t>(bands, 1);
    memory_ = PixelVector<guint8>(bands * bytes_ + 64);
    free_.reserve(bands);
    for (std::size_t i = bands; i-- > 0;) free_.push_back(i);
  }

  class Lease {
   public:
    explicit Lease(BandScratch &scratch) : scratch_(scratch) {
      std::unique_lock<std::mutex> hold(scratch_.lock_);
      scratch_.freed_.wait(hold, [&] { return !scratch_.free_.empty(); });
      slot_ = scratch_.free_.back();
      scratch_.free_.pop_back();
    }
    ~Lease() {
      {
        std::lock_guard<std::mutex> hold(scratch_.lock_);
        scratch_.free_.push_back(slot_);
      }
      scratch_.freed_.notify_one();
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    guint8 *data() const { return scratch_.base() + slot_ * scratch_.bytes_; }

   private:
    BandScratch &scratch_;
    std::size_t slot_ = 0;
  };

 private:
  guint8 *base() {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(memory_.data());
    return memory_.data() + ((64 - at % 64) % 64);
  }

  std::size_t bytes_;
  PixelVector<guint8> memory_;
  std::mutex lock_;
  std::condition_variable freed_;
  std::vector<std::size_t> free_;
};

// Carves aligned arrays out of a band's scratch, in the order a band asks for them.
class Carver {
 public:
  explicit Carver(guint8 *memory) : next_(memory) {}
  template <typename T>
  T *take(std::size_t count) {
    T *at = reinterpret_cast<T *>(next_);
    next_ += (count * sizeof(T) + 63) / 64 * 64;
    return at;
  }
  // The bytes the same requests take.
  template <typename T>
  static std::size_t bytes(std::size_t count) {
    return (count * sizeof(T) + 63) / 64 * 64;
  }

 private:
  guint8 *next_;
};

// Gives a result's rows of tiles their memory as bands first reach them, on the band's thread:
// where two bands share a row of tiles, the first allocates it and the other waits for that.
class TileRowMemory {
 public:
  explicit TileRowMemory(TileStore &store)
      : store_(store), states_(new std::atomic<int>[std::size_t(store.tile_rows())]) {
    for (int row = 0; row < store.tile_rows(); ++row) states_[row] = kNone;
  }

  // Before a band writes its output rows [begin, end).
  void reach(int begin, int end) {
    for (int row = begin / TileStore::kTileHeight; row <= (end - 1) / TileStore::kTileHeight;
         ++row) {
      int none = kNone;
      if (states_[row].compare_exchange_strong(none, kMaking, std::memory_order_acquire)) {
        try {
          store_.allocate_tile_rows(row, row);
        } catch (...) {
          states_[row].store(kFailed, std::memory_order_release);
          throw;
        }
        states_[row].store(kMade, std::memory_order_release);
        continue;
      }
      for (int state; (state = states_[row].load(std::memory_order_acquire)) != kMade;) {
        if (state == kFailed) throw std::bad_alloc();
        std::this_thread::yield();
      }
    }
  }

 private:
  enum { kNone, kMaking, kMade, kFailed };
  TileStore &store_;
  std::unique_ptr<std::atomic<int>[]> states_;
};

// ---- Kernels of a separable scale ----

// One source row as floats: colour times alpha, then alpha, where there is alpha.
template <int Bpp, bool Alpha>
HOSTSIM_INLINE void convert_row_of(const guint8 *in, int count, float *out) {
  constexpr int C = Channels<Bpp>;
  int x = 0;
  if constexpr (Bpp == 4) {
    for (; x + 4 <= count; x += 4) {
      f32x16 v = __builtin_convertvector(load<u8x16>(in + 4 * x), f32x16);
      if constexpr (Alpha) {
        const f32x16 one = f32x16{} + 1.0f;
        v *= __builtin_shuffle(v, one,
                               i32x16{3, 3, 3, 16, 7, 7, 7, 16, 11, 11, 11, 16, 15, 15, 15, 16});
      }
      store(out + 4 * x, v);
    }
  } else if constexpr (Bpp == 3) {
    for (; x + 6 <= count; x += 4) {  // 16 bytes read, 12 of them these four pixels
      const u8x16 packed = load<u8x16>(in + 3 * x);
      const u8x16 spread = __builtin_shuffle(
          packed, u8x16{}, u8x16{0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11, 16});
      store(out + 4 * x, __builtin_convertvector(spread, f32x16));
    }
  } else {
    for (; x * Bpp + 16 <= count * Bpp; x += 16 / Bpp) {
      f32x16 v = __builtin_convertvector(load<u8x16>(in + Bpp * x), f32x16);
      if constexpr (Alpha) {
        const f32x16 one = f32x16{} + 1.0f;
        v *= __builtin_shuffle(v, one,
                               i32x16{1, 16, 3, 16, 5, 16, 7, 16, 9, 16, 11, 16, 13, 16, 15, 16});
      }
      store(out + Bpp * x, v);
    }
  }
  for (; x < count; ++x) {
    const guint8 *p = in + std::size_t(x) * Bpp;
    float *q = out + std::size_t(x) * C;
    const float a = Alpha ? float(p[Bpp - 1]) : 1.0f;
    for (int c = 0; c < Bpp; ++c) q[c] = float(p[c]) * (Alpha && c < Bpp - 1 ? a : 1.0f);
    for (int c = Bpp; c < C; ++c) q[c] = 0.0f;
  }
}

// out[i] = sum of weights[k] * rows[k][i] over k, for `count` floats, in the order of k.
template <int Taps>
HOSTSIM_INLINE void combine_rows_of(const float *const *rows, const float *weights, int taps,
                                    std::size_t count, float *out) {
  const int n = Taps > 0 ? Taps : taps;
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    f32x16 sum = load<f32x16>(rows[0] + i) * weights[0];
    for (int k = 1; k < n; ++k) sum += load<f32x16>(rows[k] + i) * weights[k];
    store(out + i, sum);
  }
  for (; i < count; ++i) {
    float sum = rows[0][i] * weights[0];
    for (int k = 1; k < n; ++k) sum += rows[k][i] * weights[k];
    out[i] = sum;
  }
}

HOSTSIM_VECTOR_CLONES void combine_rows(const float *const *rows, const float *weights, int taps,
                                        std::size_t count, float *out) {
  switch (taps) {
    case 1:
      return combine_rows_of<1>(rows, weights, taps, count, out);
    case 2:
      return combine_rows_of<2>(rows, weights, taps, count, out);
    case 4:
      return combine_rows_of<4>(rows, weights, taps, count, out);
    case 6:
      return combine_rows_of<6>(rows, weights, taps, count, out);
    default:
      return combine_rows_of<0>(rows, weights, taps, count, out);
  }
}

// sum (+)= weight * row, for `count` floats: one step of a vertical pass that goes tap by tap.
HOSTSIM_VECTOR_CLONES void add_row(const float *row, float weight, std::size_t count, float *sum,
                                   bool first) {
  std::size_t i = 0;
  if (first) {
    for (; i + 16 <= count; i += 16) store(sum + i, load<f32x16>(row + i) * weight);
    for (; i < count; ++i) sum[i] = row[i] * weight;
    return;
  }
  for (; i + 16 <= count; i += 16)
    store(sum + i, load<f32x16>(sum + i) + load<f32x16>(row + i) * weight);
  for (; i < count; ++i) sum[i] += row[i] * weight;
}

// The pixel type of C floats.
template <int C>
struct PixelOf;
template <>
struct PixelOf<1> {
  typedef float type;
};
template <>
struct PixelOf<2> {
  typedef f32x2 type;
};
template <>
struct PixelOf<4> {
  typedef f32x4 type;
};

// One horizontal pass: out pixel x = sum over k of weights[x * taps + k] * in pixel first[x] + k.
template <int C, int Taps>
HOSTSIM_INLINE void filter_row_of(const float *in, const int *first, const float *weights, int taps,
                                  int count, float *out) {
  typedef typename PixelOf<C>::type Pixel;
  const int n = Taps > 0 ? Taps : taps;
  for (int x = 0; x < count; ++x) {
    const float *p = in + std::size_t(first[x]) * C;
    const float *w = weights + std::size_t(x) * n;
    Pixel sum = load<Pixel>(p) * w[0];
    for (int k = 1; k < n; ++k) sum += load<Pixel>(p + k * C) * w[k];
    store(out + std::size_t(x) * C, sum);
  }
}

template <int C>
HOSTSIM_INLINE void filter_row_taps(const float *in, const int *first, const float *weights,
                                    int taps, int count, float *out) {
  switch (taps) {
    case 1:
      return filter_row_of<C, 1>(in, first, weights, taps, count, out);
    case 2:
      return filter_row_of<C, 2>(in, first, weights, taps, count, out);
    case 4:
      return filter_row_of<C, 4>(in, first, weights, taps, count, out);
    case 6:
      return filter_row_of<C, 6>(in, first, weights, taps, count, out);
    default:
      return filter_row_of<C, 0>(in, first, weights, taps, count, out);
  }
}

HOSTSIM_VECTOR_CLONES void filter_row(int channels, const float *in, const int *first,
                                      const float *weights, int taps, int count, float *out) {
  switch (channels) {
    case 1:
      return filter_row_taps<1>(in, first, weights, taps, count, out);
    case 2:
      return filter_row_taps<2>(in, first, weights, taps, count, out);
    default:
      return filter_row_taps<4>(in, first, weights, taps, count, out);
  }
}

// Sums of weighted pixels back to bytes: alpha clamped to 0..255, colour divided by it and
// clamped (none where alpha is 0), both rounded.
template <int Bpp, bool Alpha>
HOSTSIM_INLINE void finish_row_of(const float *in, int count, guint8 *out) {
  constexpr int C = Channels<Bpp>;
  int x = 0;
  if constexpr (Bpp == 4 || Bpp == 3) {
    for (; x + 4 <= count; x += 4) {
      f32x16 v = load<f32x16>(in + 4 * x);
      if constexpr (Alpha) {
        const f32x16 a = clamped(
            __builtin_shuffle(v, i32x16{3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15}),
            0.0f, 255.0f);
        const f32x16 color = clamped(v / a, 0.0f, 255.0f);
        const i32x16 alpha_lane = i32x16{0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1};
        v = alpha_lane ? a : (a > 0.0f ? color : f32x16{});
      } else {
        v = clamped(v, 0.0f, 255.0f);
      }
      const u8x16 bytes = rounded_bytes(v);
      if constexpr (Bpp == 4) {
        store(out + 4 * x, bytes);
      } else {
        const u8x16 packed =
            __builtin_shuffle(bytes, u8x16{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0});
        std::memcpy(out + 3 * x, &packed, 12);
      }
    }
  } else {
    for (; x * Bpp + 16 <= count * Bpp; x += 16 / Bpp) {
      f32x16 v = load<f32x16>(in + Bpp * x);
      if constexpr (Alpha) {
        const f32x16 a = clamped(
            __builtin_shuffle(v, i32x16{1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15}),
            0.0f, 255.0f);
        const f32x16 color = clamped(v / a, 0.0f, 255.0f);
        const i32x16 alpha_lane = i32x16{0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1};
        v = alpha_lane ? a : (a > 0.0f ? color : f32x16{});
      } else {
        v = clamped(v, 0.0f, 255.0f);
      }
      store(out + Bpp * x, rounded_bytes(v));
    }
  }
  for (; x < count; ++x) {
    const float *p = in + std::size_t(x) * C;
    guint8 *q = out + std::size_t(x) * Bpp;
    if constexpr (Alpha) {
      const float a = clamped(p[Bpp - 1], 0.0f, 255.0f);
      for (int c = 0; c < Bpp - 1; ++c)
        q[c] = a > 0.0f ? rounded_byte(clamped(p[c] / a, 0.0f, 255.0f)) : 0;
      q[Bpp - 1] = rounded_byte(a);
    } else {
      for (int c = 0; c < Bpp; ++c) q[c] = rounded_byte(clamped(p[c], 0.0f, 255.0f));
    }
  }
}

HOSTSIM_VECTOR_CLONES void convert_row(Layout layout, const guint8 *in, int count, float *out) {
  with_layout(layout, [&](auto kind) HOSTSIM_INLINE_LAMBDA {
    convert_row_of<decltype(kind)::bpp, decltype(kind)::alpha>(in, count, out);
  });
}

HOSTSIM_VECTOR_CLONES void finish_row(Layout layout, const float *in, int count, guint8 *out) {
  with_layout(layout, [&](auto kind) HOSTSIM_INLINE_LAMBDA {
    finish_row_of<decltype(kind)::bpp, decltype(kind)::alpha>(in, count, out);
  });
}

// ---- Scaling a store ----

// Output rows per band of a scale: a row of tiles, whose memory the band allocates.
constexpr std::size_t kScaleBand = TileStore::kTileHeight;

// One axis of a scale: for each output position the first source position of its window and the
// window's weights, `taps` of them (zeros where a window is narrower). The taps are those of the
// kernel at the output pixel's centre, widened by the factor of a shrink, clamped to the source
// (the edge pixels repeat) and summing to 1.
struct AxisWeights {
  int taps = 1;
  std::vector<int> first;
  std::vector<float> weights;
};

AxisWeights axis_weights(int in, int out, int interpolation) {
  const double scale = double(in) / out;
  const ResamplingKernel filter = resampling_kernel(interpolation);
  const double support = filter.support, stretch = std::max(1.0, scale);
  struct Tap {
    int index;
    double weight;
  };
  // Every position's taps in one list, each position's from starts[o].
  std::vector<Tap> taps;
  std::vector<std::size_t> starts(std::size_t(out) + 1);
  int widest = 1;
  for (int o = 0; o < out; ++o) {
    starts[o] = taps.size();
    const double center = (o + 0.5) * scale - 0.5;
    const int low = int(std::ceil(center - support * stretch));
    const int high = int(std::floor(center + support * stretch));
    double total = 0.0;
    for (int i = low; i <= high; ++i) {
      const double weight = filter.weight((i - center) / stretch);
      if (weight == 0.0) continue;
      const int index = std::clamp(i, 0, in - 1);
      if (taps.size() > starts[o] && taps.back().index == index)
        taps.back().weight += weight;
      else
        taps.push_back({index, weight});
      total += weight;
    }
    if (taps.size() == starts[o] || total == 0.0) {
      taps.resize(starts[o]);
      taps.push_back({std::clamp(int(std::lround(center)), 0, in - 1), 1.0});
      total = 1.0;
    }
    for (std::size_t t = starts[o]; t < taps.size(); ++t) taps[t].weight /= total;
    widest = std::max(widest, taps.back().index - taps[starts[o]].index + 1);
  }
  starts[out] = taps.size();
  AxisWeights axis;
  axis.taps = std::min(widest, in);
  axis.first.resize(out);
  axis.weights.assign(std::size_t(out) * axis.taps, 0.0f);
  for (int o = 0; o < out; ++o) {
    const int first = std::min(taps[starts[o]].index, in - axis.taps);
    axis.first[o] = first;
    for (std::size_t t = starts[o]; t < starts[o + 1]; ++t)
      axis.weights[std::size_t(o) * axis.taps + (taps[t].index - first)] += float(taps[t].weight);
  }
  return axis;
}

// The source position each output position takes without interpolation: the one under its
// centre.
std::vector<int> nearest_positions(int in, int out) {
  const double scale = double(in) / out;
  std::vector<int> positions(out);
  for (int o = 0; o < out; ++o)
    positions[o] = std::clamp(int(std::floor((o + 0.5) * scale)), 0, in - 1);
  return positions;
}

// A pixel whose alpha is 0 keeps no colour.
void drop_hidden_color(guint8 *pixels, int count, int bpp) {
  for (int x = 0; x < count; ++x, pixels += bpp)
    if (pixels[bpp - 1] == 0) std::memset(pixels, 0, std::size_t(bpp - 1));
}

// Every pixel of the new store the source pixel under its centre.
void scale_nearest(const TileStore &source, bool alpha, TileStore &result) {
  const int in_w = source.width(), width = result.width(), height = result.height();
  const int bpp = source.bpp();
  const std::vector<int> xs = nearest_positions(in_w, width);
  const std::vector<int> ys = nearest_positions(source.height(), height);
  const std::size_t row_bytes = Carver::bytes<guint8>(std::size_t(in_w) * bpp);
  const std::size_t line_bytes = Carver::bytes<guint8>(std::size_t(width) * bpp);
  BandScratch scratch(std::size_t(height), kScaleBand, row_bytes + line_bytes,
                      std::max(source.budget_bytes(), result.budget_bytes()));
  parallel_for(std::size_t(height), kScaleBand, [&](std::size_t begin, std::size_t end) {
    result.allocate_tile_rows(int(begin / kScaleBand), int((end - 1) / kScaleBand));
    BandScratch::Lease lease(scratch);
    Carver carve(lease.data());
    guint8 *row = carve.take<guint8>(std::size_t(in_w) * bpp);
    guint8 *line = carve.take<guint8>(std::size_t(width) * bpp);
    int made = -1;  // the source row `line` was made from
    for (std::size_t y = begin; y < end; ++y) {
      if (ys[y] != made) {
        made = ys[y];
        source.read_row(0, made, in_w, row);
        for (int x = 0; x < width; ++x)
          std::memcpy(line + std::size_t(x) * bpp, row + std::size_t(xs[x]) * bpp,
                      std::size_t(bpp));
        if (alpha) drop_hidden_color(line, width, bpp);
      }
      result.write_row(0, int(y), width, line);
    }
  });
}

// Source rows a shrink keeps as floats at most; a larger shrink converts them again for each
// output row they count in.
constexpr int kMostKeptRows = 16;

// Interpolated: horizontally then vertically when the height grows (each source row filtered
// once per band, kept in a ring of the rows the vertical taps span), vertically then
// horizontally when it shrinks (the source rows summed one by one into one row, so that a large
// shrink holds no more than a few rows; the converted rows kept in a ring while the taps span
// few).
void scale_filtered(const TileStore &source, bool alpha, int interpolation, TileStore &result) {
  const int in_w = source.width(), in_h = source.height();
  const int width = result.width(), height = result.height(), bpp = source.bpp();
  const int channels = channels_of(bpp);
  const Layout layout = layout_of(bpp, alpha);
  const AxisWeights xs = axis_weights(in_w, width, interpolation);
  const AxisWeights ys = axis_weights(in_h, height, interpolation);
  const bool across_first = height >= in_h;
  const std::size_t in_floats = std::size_t(in_w) * channels;
  const std::size_t out_floats = std::size_t(width) * channels;
  // The ring: filtered rows growing, converted source rows shrinking (or none but one).
  const int ring_rows = across_first || ys.taps <= kMostKeptRows ? ys.taps : 1;
  const std::size_t ring_floats = across_first ? out_floats : in_floats;
  // A band's buffers: the source row as bytes (and as floats growing), the ring, the sum of
  // source rows shrinking, the output row in floats and bytes, the ring's rows and slots.
  const std::size_t bytes = Carver::bytes<guint8>(std::size_t(in_w) * bpp) +
                            (across_first ? 2 : 1) * Carver::bytes<float>(in_floats) +
                            std::size_t(ring_rows) * Carver::bytes<float>(ring_floats) +
                            Carver::bytes<float>(out_floats) +
                            Carver::bytes<guint8>(std::size_t(width) * bpp) +
                            Carver::bytes<const float *>(std::size_t(ys.taps)) +
                            Carver::bytes<int>(std::size_t(ring_rows));
  BandScratch scratch(std::size_t(height), kScaleBand, bytes,
                      std::max(source.budget_bytes(), result.budget_bytes()));
  parallel_for(std::size_t(height), kScaleBand, [&](std::size_t begin, std::size_t end) {
    result.allocate_tile_rows(int(begin / kScaleBand), int((end - 1) / kScaleBand));
    BandScratch::Lease lease(scratch);
    Carver carve(lease.data());
    guint8 *row = carve.take<guint8>(std::size_t(in_w) * bpp);
    // Growing: a converted source row; shrinking: the sum of source rows.
    float *floats = carve.take<float>(in_floats);
    float *converted = across_first ? carve.take<float>(in_floats) : nullptr;
    float *line = carve.take<float>(out_floats);
    guint8 *bytes_out = carve.take<guint8>(std::size_t(width) * bpp);
    const float **rows = carve.take<const float *>(std::size_t(ys.taps));
    int *held = carve.take<int>(std::size_t(ring_rows));  // the source row in each ring slot
    float *ring = carve.take<float>(std::size_t(ring_rows) * ring_floats);
    std::fill(held, held + ring_rows, -1);
    // Source row r as the ring keeps it, made when it does not hold it.
    auto kept = [&](int r, auto make) {
      const int slot = r % ring_rows;
      float *at = ring + std::size_t(slot) * ring_floats;
      if (held[slot] != r) {
        source.read_row(0, r, in_w, row);
        make(at);
        held[slot] = r;
      }
      return at;
    };
    for (std::size_t y = begin; y < end; ++y) {
      const int first = ys.first[y];
      const float *weights = &ys.weights[y * ys.taps];
      if (across_first) {
        for (int k = 0; k < ys.taps; ++k)
          rows[k] = kept(first + k, [&](float *at) {
            convert_row(layout, row, in_w, converted);
            filter_row(channels, converted, xs.first.data(), xs.weights.data(), xs.taps, width, at);
          });
        combine_rows(rows, weights, ys.taps, out_floats, line);
      } else {
        bool started = false;
        for (int k = 0; k < ys.taps; ++k) {
          if (weights[k] == 0.0f) continue;  // a narrower window: adds nothing
          const float *source_row =
              kept(first + k, [&](float *at) { convert_row(layout, row, in_w, at); });
          add_row(source_row, weights[k], in_floats, floats, !started);
          started = true;
        }
        filter_row(channels, floats, xs.first.data(), xs.weights.data(), xs.taps, width, line);
      }
      finish_row(layout, line, width, bytes_out);
      result.write_row(0, int(y), width, bytes_out);
    }
  });
}

// ---- Resampling through a matrix ----

// Steps of a pixel the kernel tables of a transform hold: a position is rounded to the nearest.
constexpr int kFractionBits = 10;
constexpr int kFractions = 1 << kFractionBits;
// Output rows per band and the size of the blocks of a transform: a block's source fits a
// cache.
constexpr int kTransformBand = 32;
constexpr int kBlockWidth = 32, kBlockHeight = 32;
// The most source pixels a block's cache holds; a block whose source is larger is split.
constexpr std::size_t kMostCachePixels = 64 * 64;
constexpr int kMostSamples = 16;  // sub-samples of a pixel when supersampling, 4 x 4

// What a transform's bands share: the source, the inverse matrix, the kernel table, the
// sub-samples of a pixel and what the source gives outside itself.
struct TransformJob {
  const TileStore *pixels = nullptr;
  int width = 0, height = 0, bpp = 0, channels = 0;
  bool alpha = false;
  Layout layout = Layout::gray;
  double m[3][3];
  bool affine = false;
  bool stepping = false;  // affine, and every position stays within reach of fixed point
  Rect out;
  double origin_x = 0, origin_y = 0;  // the source's area, less half a pixel
  // Taps per axis: 1 for the pixel under the position, else the kernel's; the table holds the
  // weights of each fraction of a pixel, `taps` of them.
  int taps = 1;
  std::vector<float> table;
  bool copy_bytes = false;  // nearest, one sample: pixels are copied as they are
  int samples = 1;
  double offset_x[kMostSamples], offset_y[kMostSamples];
  f32x4 outside{};                         // one sample outside the source, as the sums hold it
  guint8 outside_pixel[4] = {0, 0, 0, 0};  // a pixel all of whose samples are outside
  std::size_t most_cache = 0;              // pixels the caches hold
};

// The weights of each 1/kFractions of a pixel for the taps of an interpolation, summing to 1.
std::vector<float> kernel_table(int interpolation, int taps) {
  const ResamplingKernel filter = resampling_kernel(interpolation);
  // Room after the last row for a wide load of it.
  std::vector<float> table(std::size_t(kFractions) * taps + 16);
  for (int f = 0; f < kFractions; ++f) {
    double weights[6], total = 0.0;
    for (int k = 0; k < taps; ++k) {
      weights[k] = filter.weight(double(k - taps / 2 + 1) - double(f) / kFractions);
      total += weights[k];
    }
    for (int k = 0; k < taps; ++k) table[std::size_t(f) * taps + k] = float(weights[k] / total);
  }
  return table;
}

// A source position (pixel centres at whole numbers) of an output position (image
// coordinates); not ahead when the transform sends it behind the plane (w <= 0).
struct SourcePoint {
  double x, y;
  bool ahead;
};

HOSTSIM_INLINE SourcePoint source_point(const TransformJob &job, double x, double y) {
  const auto &m = job.m;
  const double px = m[0][0] * x + m[0][1] * y + m[0][2];
  const double py = m[1][0] * x + m[1][1] * y + m[1][2];
  if (job.affine) return {px - job.origin_x, py - job.origin_y, true};
  const double w = m[2][0] * x + m[2][1] * y + m[2][2], r = 1.0 / w;
  return {px * r - job.origin_x, py * r - job.origin_y, w > 0.0};
}

// Source positions in fixed point, kPointBits of them below the pixel: an affine transform steps
// along a row by whole numbers, from the position of the row's first pixel, so that every pixel's
// position is the same however the row is cut into blocks.
constexpr int kPointBits = 32;
constexpr std::int64_t kPointOne = std::int64_t(1) << kPointBits;
constexpr std::int64_t kPointHalf = kPointOne / 2;
// Beyond this many pixels from the source a position is only outside.
constexpr double kPointReach = double(std::int64_t(1) << 20);

HOSTSIM_INLINE std::int64_t fixed_point(double v) {
  return floor_int(clamped(v, -kPointReach, kPointReach) * double(kPointOne) + 0.5);
}

struct FixedPoint {
  std::int64_t x, y;
  bool ahead;
};

HOSTSIM_INLINE FixedPoint fixed_point(const SourcePoint &p) {
  return {fixed_point(p.x), fixed_point(p.y), p.ahead};
}

// Where a sample's taps start and the weights they take: the fraction of a pixel rounded to
// 1/kFractions; without interpolation the one tap is the pixel under the position.
struct TapStart {
  int x, y;
  const float *wx, *wy;
};

// What the pixel loops read of a job, held where stores of output bytes cannot reach it.
struct Reach {
  std::int64_t low, high_x, high_y;  // positions inside: [low, high)
  int last_x, last_y, taps, back;
  const float *table;

  explicit Reach(const TransformJob &job)
      : low(-kPointHalf),
        high_x(std::int64_t(job.width) * kPointOne - kPointHalf),
        high_y(std::int64_t(job.height) * kPointOne - kPointHalf),
        last_x(job.width - 1),
        last_y(job.height - 1),
        taps(job.taps),
        back(job.taps / 2 - 1),
        table(job.table.data()) {}

  HOSTSIM_INLINE bool inside(const FixedPoint &p) const {
    return p.ahead && p.x >= low && p.x < high_x && p.y >= low && p.y < high_y;
  }

  HOSTSIM_INLINE TapStart start(const FixedPoint &p) const {
    static const float one = 1.0f;
    if (taps == 1)
      return {std::min(int((p.x + kPointHalf) >> kPointBits), last_x),
              std::min(int((p.y + kPointHalf) >> kPointBits), last_y), &one, &one};
    constexpr int shift = kPointBits - kFractionBits;
    const std::int64_t qx = (p.x + (std::int64_t(1) << (shift - 1))) >> shift;
    const std::int64_t qy = (p.y + (std::int64_t(1) << (shift - 1))) >> shift;
    return {int(qx >> kFractionBits) - back, int(qy >> kFractionBits) - back,
            table + std::size_t(qx & (kFractions - 1)) * taps,
            table + std::size_t(qy & (kFractions - 1)) * taps};
  }
};

// The positions of a row's samples: from each sample's position at the row's first pixel by
// whole steps where the job steps, else worked out pixel by pixel.
struct RowPoints {
  const TransformJob &job;
  double y;
  std::int64_t base_x[kMostSamples], base_y[kMostSamples];
  std::int64_t step_x = 0, step_y = 0;

  RowPoints(const TransformJob &job, int row) : job(job), y(double(job.out.y) + row) {
    if (!job.stepping) return;
    step_x = fixed_point(job.m[0][0]), step_y = fixed_point(job.m[1][0]);
    for (int k = 0; k < job.samples; ++k) {
      const FixedPoint p =
          fixed_point(source_point(job, double(job.out.x) + job.offset_x[k], y + job.offset_y[k]));
      base_x[k] = p.x, base_y[k] = p.y;
    }
  }

  // Sample k of the row's pixel `col` (counted from the output's left edge).
  HOSTSIM_INLINE FixedPoint at(int col, int k) const {
    if (job.stepping) return {base_x[k] + col * step_x, base_y[k] + col * step_y, true};
    return fixed_point(
        source_point(job, double(job.out.x) + col + job.offset_x[k], y + job.offset_y[k]));
  }

  // Sample k of `count` pixels from `col` on, as at() gives them; without steps eight at a
  // time in the same operations.
  HOSTSIM_INLINE void fill(int col, int count, int k, FixedPoint *points) const {
    int i = 0;
    if (!job.stepping && !job.affine) {
      typedef double f64x8 __attribute__((vector_size(64)));
      typedef long i64x8 __attribute__((vector_size(64)));
      const auto &m = job.m;
      const double sample_y = y + job.offset_y[k];
      const double row_x = m[0][1] * sample_y, row_y = m[1][1] * sample_y,
                   row_w = m[2][1] * sample_y;
      const f64x8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
      auto fixed = [](f64x8 v) HOSTSIM_INLINE_LAMBDA {
        v = v < -kPointReach ? f64x8{} - kPointReach : v;
        v = v > kPointReach ? f64x8{} + kPointReach : v;
        v = v * double(kPointOne) + 0.5;
        const i64x8 t = __builtin_convertvector(v, i64x8);
        return t + (__builtin_convertvector(t, f64x8) > v);  // a true lane is -1
      };
      for (; i + 8 <= count; i += 8) {
        const f64x8 x = (double(job.out.x) + (double(col + i) + lanes)) + job.offset_x[k];
        const f64x8 px = m[0][0] * x + row_x + m[0][2];
        const f64x8 py = m[1][0] * x + row_y + m[1][2];
        const f64x8 w = m[2][0] * x + row_w + m[2][2], r = 1.0 / w;
        const i64x8 qx = fixed(px * r - job.origin_x), qy = fixed(py * r - job.origin_y);
        const i64x8 ahead = w > 0.0;
        for (int lane = 0; lane < 8; ++lane)
          points[i + lane] = {qx[lane], qy[lane], ahead[lane] != 0};
      }
    }
    for (; i < count; ++i) points[i] = at(col + i, k);
  }
};

// Source pixels around a block as floats (colour times alpha, then alpha), `channels` a
// pixel, edge pixels repeated beyond the source.
struct Cache {
  int x = 0, y = 0, width = 0, height = 0;
  float *floats = nullptr;
  guint8 *bytes = nullptr;  // the source's part of it as bytes; the cache itself when copying
};

// The cache's rectangle for positions within [x0, x1] x [y0, y1] (already inside the source's
// reach): the taps of each, and a pixel more for rounding.
Rect cache_rect(const TransformJob &job, double x0, double y0, double x1, double y1) {
  const int back = job.taps == 1 ? 0 : job.taps / 2, ahead = job.taps == 1 ? 1 : job.taps / 2 + 1;
  int left = int(floor_int(x0)) - back - 1, top = int(floor_int(y0)) - back - 1;
  int right = int(floor_int(x1)) + ahead + 1, bottom = int(floor_int(y1)) + ahead + 1;
  if (job.taps == 1) {  // taps never leave the source
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, job.width), bottom = std::min(bottom, job.height);
  }
  return Rect{left, top, right - left, bottom - top};
}

// Reads the cache's pixels from the source; `rect` overlaps it.
HOSTSIM_VECTOR_CLONES void fill_cache(const TransformJob &job, const Rect &rect, Cache &cache) {
  cache.x = rect.x, cache.y = rect.y, cache.width = rect.width, cache.height = rect.height;
  const Rect part = job.pixels->clip(rect);
  const int bpp = job.bpp, c = job.channels;
  job.pixels->read_rect(part, cache.bytes);
  if (job.copy_bytes) return;  // the cache lies inside the source
  const std::size_t stride = std::size_t(rect.width) * c;
  const int left = part.x - rect.x, right = rect.x + rect.width - (part.x + part.width);
  for (int row = 0; row < rect.height; ++row) {
    const int from = std::clamp(rect.y + row, part.y, part.y + part.height - 1) - part.y;
    float *line = cache.floats + row * stride;
    convert_row(job.layout, cache.bytes + std::size_t(from) * part.width * bpp, part.width,
                line + std::size_t(left) * c);
    for (int x = 0; x < left; ++x)
      std::memcpy(line + std::size_t(x) * c, line + std::size_t(left) * c, sizeof(float) * c);
    const float *last = line + std::size_t(left + part.width - 1) * c;
    for (int x = 0; x < right; ++x)
      std::memcpy(line + std::size_t(left + part.width + x) * c, last, sizeof(float) * c);
  }
}

// Lane `lane` of v in every lane.
HOSTSIM_INLINE f32x4 spread_lane(f32x4 v, int lane) {
  return __builtin_shuffle(v, i32x4{lane, lane, lane, lane});
}

// The weighted taps of one sample, as the sums of an output pixel hold it: `at` is the cache's
// first tap, `stride` floats a cache row.
template <int C, int Taps, bool Alpha>
HOSTSIM_INLINE f32x4 sample_taps(const float *at, std::size_t stride, const float *wx,
                                 const float *wy) {
  f32x4 sum{};
  if constexpr (C == 4 && Taps == 4) {
    // Down the four rows first, then across: the sixteen products of weights are never made.
    f32x16 down = load<f32x16>(at) * wy[0];
    for (int j = 1; j < 4; ++j) down += load<f32x16>(at + j * stride) * wy[j];
    // The four weights across and the twelve floats after them (the table has room for them).
    const f32x16 across =
        __builtin_shuffle(load<f32x16>(wx), i32x16{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    const f32x16 total = down * across;
    typedef float f32x8 __attribute__((vector_size(32)));
    const f32x8 half = __builtin_shufflevector(total, total, 0, 1, 2, 3, 4, 5, 6, 7) +
                       __builtin_shufflevector(total, total, 8, 9, 10, 11, 12, 13, 14, 15);
    sum = __builtin_shufflevector(half, half, 0, 1, 2, 3) +
          __builtin_shufflevector(half, half, 4, 5, 6, 7);
  } else {
    for (int i = 0; i < Taps; ++i) {
      f32x4 down{};
      const float *p = at + i * C;
      for (int j = 0; j < Taps; ++j) {
        f32x4 pixel{};
        std::memcpy(&pixel, p + j * stride, sizeof(float) * C);
        down += pixel * wy[j];
      }
      sum += down * wx[i];
    }
  }
  // Cubic and lanczos overshoot: alpha stays in range and colour within it.
  if constexpr (Alpha) {
    const f32x4 a = clamped(spread_lane(sum, C - 1), 0.0f, 255.0f), most = a * 255.0f;
    sum = sum < 0.0f ? f32x4{} : sum;
    sum = sum > most ? most : sum;
    sum = i32x4{0, 1, 2, 3} == C - 1 ? a : sum;
  } else {
    sum = clamped(sum, 0.0f, 255.0f);
  }
  return sum;
}

// The sums of an output pixel's samples as its bytes.
template <int Bpp, bool Alpha>
HOSTSIM_INLINE void finish_pixel(f32x4 sum, int samples, guint8 *out) {
  constexpr int C = Channels<Bpp>;
  f32x4 v;
  if constexpr (Alpha) {
    const f32x4 a = spread_lane(sum, C - 1);
    const f32x4 color = a > 0.0f ? clamped(sum / a, 0.0f, 255.0f) : f32x4{};
    const f32x4 alpha = samples == 1 ? a : clamped(a / float(samples), 0.0f, 255.0f);
    v = i32x4{0, 1, 2, 3} == C - 1 ? alpha : color;
  } else {
    v = samples == 1 ? sum : clamped(sum / float(samples), 0.0f, 255.0f);
  }
  typedef unsigned char u8x4 __attribute__((vector_size(4)));
  const u8x4 bytes = __builtin_convertvector(__builtin_convertvector(v + 0.5f, i32x4), u8x4);
  std::memcpy(out, &bytes, Bpp);
}

// Output pixels of a block from a cache that holds every tap of their samples; Samples 1 or 0
// for as many as the job has.
template <int Bpp, bool Alpha, int Taps, int Samples>
HOSTSIM_INLINE void render_from_cache(const TransformJob &job, const Rect &block,
                                      const Cache &cache, guint8 *out, std::size_t out_stride) {
  constexpr int C = Channels<Bpp>;
  const Reach reach(job);
  const int samples = Samples > 0 ? Samples : job.samples;
  const f32x4 outside = job.outside;
  const float *floats = cache.floats;
  const int cache_x = cache.x, cache_y = cache.y;
  const int last_x = cache.width - Taps, last_y = cache.height - Taps;
  const std::size_t stride = std::size_t(cache.width) * C;
  FixedPoint points[kMostSamples][kBlockWidth];
  for (int row = 0; row < block.height; ++row) {
    const RowPoints row_points(job, block.y + row);
    for (int k = 0; k < samples; ++k) row_points.fill(block.x, block.width, k, points[k]);
    guint8 *pixel = out + row * out_stride;
    for (int col = 0; col < block.width; ++col, pixel += Bpp) {
      f32x4 sum{};
      for (int k = 0; k < samples; ++k) {
        const FixedPoint p = points[k][col];
        if (!reach.inside(p)) {
          sum += outside;
          continue;
        }
        const TapStart t = reach.start(p);
        // Every tap lies in the cache; clamped all the same, so that no rounding can reach
        // past it.
        const int x = std::clamp(t.x - cache_x, 0, last_x),
                  y = std::clamp(t.y - cache_y, 0, last_y);
        const float *at = floats + std::size_t(y) * stride + std::size_t(x) * C;
        sum += sample_taps<C, Taps, Alpha>(at, stride, t.wx, t.wy);
      }
      finish_pixel<Bpp, Alpha>(sum, samples, pixel);
    }
  }
}

// Output pixels of a block without interpolation, one sample each: the pixel under each
// position as it is (colour dropped where alpha is 0).
template <int Bpp, bool Alpha>
HOSTSIM_INLINE void copy_from_cache(const TransformJob &job, const Rect &block, const Cache &cache,
                                    guint8 *out, std::size_t out_stride) {
  const Reach reach(job);
  guint8 outside[4];
  std::memcpy(outside, job.outside_pixel, sizeof outside);
  const guint8 *bytes = cache.bytes;
  const int cache_x = cache.x, cache_y = cache.y;
  const int last_x = cache.width - 1, last_y = cache.height - 1;
  const std::size_t stride = std::size_t(cache.width) * Bpp;
  FixedPoint points[kBlockWidth];
  for (int row = 0; row < block.height; ++row) {
    RowPoints(job, block.y + row).fill(block.x, block.width, 0, points);
    guint8 *pixel = out + row * out_stride;
    for (int col = 0; col < block.width; ++col, pixel += Bpp) {
      const FixedPoint p = points[col];
      if (!reach.inside(p)) {
        std::memcpy(pixel, outside, Bpp);
        continue;
      }
      const TapStart t = reach.start(p);
      const int x = std::clamp(t.x - cache_x, 0, last_x), y = std::clamp(t.y - cache_y, 0, last_y);
      std::memcpy(pixel, bytes + std::size_t(y) * stride + std::size_t(x) * Bpp, Bpp);
      if (Alpha && pixel[Bpp - 1] == 0) std::memset(pixel, 0, Bpp - 1);
    }
  }
}

HOSTSIM_VECTOR_CLONES void render_block(const TransformJob &job, const Rect &block,
                                        const Cache &cache, guint8 *out, std::size_t out_stride) {
  with_layout(job.layout, [&](auto kind) HOSTSIM_INLINE_LAMBDA {
    constexpr int Bpp = decltype(kind)::bpp;
    constexpr bool Alpha = decltype(kind)::alpha;
    if (job.copy_bytes) return copy_from_cache<Bpp, Alpha>(job, block, cache, out, out_stride);
    const bool one = job.samples == 1;
    switch (job.taps) {
      case 1:
        return render_from_cache<Bpp, Alpha, 1, 0>(job, block, cache, out, out_stride);
      case 2:
        return one ? render_from_cache<Bpp, Alpha, 2, 1>(job, block, cache, out, out_stride)
                   : render_from_cache<Bpp, Alpha, 2, 0>(job, block, cache, out, out_stride);
      case 4:
        return one ? render_from_cache<Bpp, Alpha, 4, 1>(job, block, cache, out, out_stride)
                   : render_from_cache<Bpp, Alpha, 4, 0>(job, block, cache, out, out_stride);
      default:
        return one ? render_from_cache<Bpp, Alpha, 6, 1>(job, block, cache, out, out_stride)
                   : render_from_cache<Bpp, Alpha, 6, 0>(job, block, cache, out, out_stride);
    }
  });
}

// One sample inside the source from a cache that holds its taps, as the sums of an output
// pixel hold it.
f32x4 sample_from_cache(const TransformJob &job, const Cache &cache, const FixedPoint &p) {
  f32x4 sum{};
  with_layout(job.layout, [&](auto kind) HOSTSIM_INLINE_LAMBDA {
    constexpr int C = Channels<decltype(kind)::bpp>;
    constexpr bool Alpha = decltype(kind)::alpha;
    const TapStart t = Reach(job).start(p);
    const std::size_t stride = std::size_t(cache.width) * C;
    const float *at =
        cache.floats + std::size_t(t.y - cache.y) * stride + std::size_t(t.x - cache.x) * C;
    switch (job.taps) {
      case 1:
        sum = sample_taps<C, 1, Alpha>(at, stride, t.wx, t.wy);
        break;
      case 2:
        sum = sample_taps<C, 2, Alpha>(at, stride, t.wx, t.wy);
        break;
      case 4:
        sum = sample_taps<C, 4, Alpha>(at, stride, t.wx, t.wy);
        break;
      default:
        sum = sample_taps<C, 6, Alpha>(at, stride, t.wx, t.wy);
        break;
    }
  });
  return sum;
}

// One output pixel whose samples spread further than a cache holds, or that the plane at
// infinity crosses: each sample from a cache of its own taps.
void render_pixel_alone(const TransformJob &job, int col, int row, Cache &cache, guint8 *out) {
  const RowPoints points(job, row);
  const Reach reach(job);
  f32x4 sum{};
  for (int k = 0; k < job.samples; ++k) {
    const FixedPoint p = points.at(col, k);
    if (!reach.inside(p)) {
      sum += job.outside;
      continue;
    }
    const double x = double(p.x) / double(kPointOne), y = double(p.y) / double(kPointOne);
    fill_cache(job, cache_rect(job, x, y, x, y), cache);
    if (job.copy_bytes) {  // one sample: the pixel under it
      const TapStart t = reach.start(p);
      const guint8 *from =
          cache.bytes + (std::size_t(t.y - cache.y) * cache.width + (t.x - cache.x)) * job.bpp;
      std::memcpy(out, from, std::size_t(job.bpp));
      if (job.alpha && out[job.bpp - 1] == 0) std::memset(out, 0, std::size_t(job.bpp - 1));
      return;
    }
    sum += sample_from_cache(job, cache, p);
  }
  if (job.copy_bytes) {
    std::memcpy(out, job.outside_pixel, std::size_t(job.bpp));
    return;
  }
  with_layout(job.layout, [&](auto kind) HOSTSIM_INLINE_LAMBDA {
    finish_pixel<decltype(kind)::bpp, decltype(kind)::alpha>(sum, job.samples, out);
  });
}

// Renders a block of output pixels into `out` (the block's rows, packed) from a cache of the
// source pixels its samples reach, split in two while that is more than a cache holds.
void render(const TransformJob &job, const Rect &block, Cache &cache, guint8 *out,
            std::size_t out_stride) {
  // The positions of the block's first and last samples at its four corners.
  const double x0 = double(job.out.x) + block.x + job.offset_x[0];
  const double x1 = double(job.out.x) + block.x + block.width - 1 + job.offset_x[job.samples - 1];
  const double y0 = double(job.out.y) + block.y + job.offset_y[0];
  const double y1 = double(job.out.y) + block.y + block.height - 1 + job.offset_y[job.samples - 1];
  const SourcePoint corners[4] = {source_point(job, x0, y0), source_point(job, x1, y0),
                                  source_point(job, x0, y1), source_point(job, x1, y1)};
  int ahead = 0;
  bool finite = true;
  double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
  for (const SourcePoint &p : corners) {
    ahead += p.ahead;
    finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  // Rounding may put a sample a little beyond the corners: a pixel's margin.
  left = std::max(left - 1, -0.5), right = std::min(right + 1, job.width - 0.5);
  top = std::max(top - 1, -0.5), bottom = std::min(bottom + 1, job.height - 0.5);
  const bool split = (ahead != 0 && ahead != 4) || (ahead == 4 && !finite);
  Rect cached;
  if (!split && (ahead == 0 || left > right || top > bottom)) {
    // No sample reaches the source (w, affine in the position, is <= 0 at every corner, or the
    // block maps beside the source).
    for (int row = 0; row < block.height; ++row)
      for (int col = 0; col < block.width; ++col)
        std::memcpy(out + row * out_stride + std::size_t(col) * job.bpp, job.outside_pixel,
                    std::size_t(job.bpp));
    return;
  }
  if (!split) {
    cached = cache_rect(job, left, top, right, bottom);
    if (std::size_t(cached.width) * std::size_t(cached.height) > job.most_cache) cached = Rect{};
  }
  if (cached.empty()) {
    if (block.width == 1 && block.height == 1) {
      render_pixel_alone(job, block.x, block.y, cache, out);
      return;
    }
    Rect first = block, second = block;
    if (block.width >= block.height) {
      first.width = block.width / 2;
      second.x += first.width, second.width -= first.width;
    } else {
      first.height = block.height / 2;
      second.y += first.height, second.height -= first.height;
    }
    render(job, first, cache, out, out_stride);
    render(job, second, cache,
           out + std::size_t(second.y - block.y) * out_stride +
               std::size_t(second.x - block.x) * job.bpp,
           out_stride);
    return;
  }
  fill_cache(job, cached, cache);
  render_block(job, block, cache, out, out_stride);
}

// The transform's band of output rows [begin, end), block by block: each rendered into `pixels`
// and written to the result.
void render_band(const TransformJob &job, int begin, int end, Cache &cache, guint8 *pixels,
                 TileStore &result) {
  for (int y = begin; y < end; y += kBlockHeight)
    for (int x = 0; x < job.out.width; x += kBlockWidth) {
      const Rect block{x, y, std::min(kBlockWidth, job.out.width - x),
                       std::min(kBlockHeight, end - y)};
      const std::size_t stride = std::size_t(block.width) * job.bpp;
      render(job, block, cache, pixels, stride);
      result.write_rect(block, pixels, stride);
    }
}

}  // namespace

std::optional<TileStore> resample(const SampleSource &source, const Matrix3 &matrix,
                                  const Rect &out, int interpolation, bool supersample,
                                  int recursion_level) {
  std::optional<Matrix3> inverse = matrix.inverse();
  const TileStore &pixels = *source.pixels;
  const int width = pixels.width(), height = pixels.height(), bpp = pixels.bpp();
  if (!inverse || width < 1 || out.empty()) return std::nullopt;
  try {
    TileStore result(out.width, out.height, bpp);
    if (result.width() == 0) return std::nullopt;
    TransformJob job;
    job.pixels = &pixels;
    job.width = width, job.height = height, job.bpp = bpp, job.channels = channels_of(bpp);
    job.alpha = source.alpha && bpp > 1;
    job.layout = layout_of(bpp, job.alpha);
    std::memcpy(job.m, inverse->m, sizeof job.m);
    job.affine = job.m[2][0] == 0.0 && job.m[2][1] == 0.0 && job.m[2][2] == 1.0;
    job.out = out;
    job.origin_x = source.area.x + 0.5, job.origin_y = source.area.y + 0.5;
    if (job.affine) {  // positions are affine in the pixel's: the farthest are at the corners
      job.stepping = true;
      for (double x : {double(out.x), double(out.x) + out.width})
        for (double y : {double(out.y), double(out.y) + out.height}) {
          const SourcePoint p = source_point(job, x, y);
          if (!(std::fabs(p.x) < kPointReach / 2 && std::fabs(p.y) < kPointReach / 2))
            job.stepping = false;
        }
    }
    const int taps[] = {1, 2, 4, 6};
    job.taps = taps[std::clamp(interpolation, int(kInterpolationNone), int(kInterpolationLanczos))];
    if (job.taps > 1) job.table = kernel_table(interpolation, job.taps);
    // Sub-samples inside an output pixel, from its top left corner.
    const int grid = supersample ? 1 + std::clamp(recursion_level, 0, 3) : 1;
    job.samples = grid * grid;
    for (int k = 0; k < job.samples; ++k) {
      job.offset_x[k] = (k % grid + 0.5) / grid;
      job.offset_y[k] = (k / grid + 0.5) / grid;
    }
    job.copy_bytes = job.taps == 1 && job.samples == 1;
    // Outside the source: its colour (as much as its alpha says), or transparency.
    const float outside_alpha = job.alpha ? float(source.outside[bpp - 1]) : 1.0f;
    for (int c = 0; c < bpp; ++c)
      job.outside[c] = float(source.outside[c]) * (job.alpha && c < bpp - 1 ? outside_alpha : 1.0f);
    with_layout(job.layout, [&](auto kind) HOSTSIM_INLINE_LAMBDA {
      finish_pixel<decltype(kind)::bpp, decltype(kind)::alpha>(job.outside, 1, job.outside_pixel);
    });
    if (job.copy_bytes) {  // the source's colour as it is, none where its alpha is 0
      std::memcpy(job.outside_pixel, source.outside, std::size_t(bpp));
      if (job.alpha && job.outside_pixel[bpp - 1] == 0)
        std::memset(job.outside_pixel, 0, std::size_t(bpp - 1));
    }
    // A cache never needs more than the source and the taps around it.
    job.most_cache = std::min<std::size_t>(
        kMostCachePixels, std::size_t(width + 2 * job.taps + 4) * (height + 2 * job.taps + 4));
    const std::size_t block = std::size_t(kBlockWidth) * kBlockHeight * bpp;
    const std::size_t bytes = Carver::bytes<guint8>(block) +
                              Carver::bytes<guint8>(job.most_cache * bpp) +
                              (job.copy_bytes ? 0 : Carver::bytes<float>(job.most_cache * 4));
    const std::size_t bands = chunk_count(std::size_t(out.height), kTransformBand);
    BandScratch scratch(bands, 1, bytes, std::max(pixels.budget_bytes(), result.budget_bytes()));
    TileRowMemory memory(result);
    parallel_for(bands, 1, [&](std::size_t first, std::size_t last) {
      memory.reach(int(first) * kTransformBand, std::min(out.height, int(last) * kTransformBand));
      BandScratch::Lease lease(scratch);
      Carver carve(lease.data());
      guint8 *pixels_out = carve.take<guint8>(block);
      Cache cache;
      cache.bytes = carve.take<guint8>(job.most_cache * bpp);
      if (!job.copy_bytes) cache.floats = carve.take<float>(job.most_cache * 4);
      for (std::size_t band = first; band < last; ++band) {
        const int begin = int(band) * kTransformBand;
        render_band(job, begin, std::min(out.height, begin + kTransformBand), cache, pixels_out,
                    result);
      }
    });
    return result;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

std::optional<TileStore> scale_store(const TileStore &source, bool alpha, int width, int height,
                                     int interpolation) {
  const int bpp = source.bpp();
  if (source.width() < 1 || width < 1 || height < 1) return std::nullopt;
  alpha = alpha && bpp > 1;
  try {
    TileStore result(width, height, bpp);
    if (result.width() == 0) return std::nullopt;
    guint8 pixel[4];
    if (source.uniform(pixel)) {
      // Every kernel's weights sum to 1: one colour stays that colour, and without alpha none.
      if (alpha && pixel[bpp - 1] == 0) std::memset(pixel, 0, std::size_t(bpp));
      result.fill(pixel);
      return result;
    }
    if (interpolation == kInterpolationNone)
      scale_nearest(source, alpha, result);
    else
      scale_filtered(source, alpha, interpolation, result);
    return result;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

}  // namespace hostsim
