// Gaussian blur many lines at a time: the filter's inner loops run across lines side by side
// (strips of 128 values of the rows for the columns, 16 or 12 values of rows gathered into a
// block for the rows), so the recursion of one line never waits on itself; the edges are
// settled before and after the loops, never inside them.
#include "hostsim/core/filters/gaussian.h"

#include "hostsim/vector_width.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

// Vectors of sixteen floats stay inside this file's functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace hostsim {
namespace {

constexpr int kStrip = 128;  // values of a column strip; rows are padded to a multiple of it

// Deriche's fourth-order fit of the gaussian: for n >= 0 the kernel is
//   h(n) = sum over k of (a[k] cos(w[k] n / sigma) + b[k] sin(w[k] n / sigma)) e^(-l[k] n / sigma),
// h(-n) = h(n), within 9e-4 of the gaussian in all (absolute differences summed, unit area)
// at any sigma. As h(n) = Re sum over k of c[k] p[k]^n with c = a - i b and the pole p = e^((-l + i
// w) / sigma), each half of the kernel is two complex first-order recursions, which stay accurate
// in float at any sigma.
constexpr double kDericheA[2] = {1.6800, -0.6803}, kDericheB[2] = {3.7350, -0.2598};
constexpr double kDericheW[2] = {0.6318, 1.9970}, kDericheL[2] = {1.7830, 1.7230};

struct Recursive {
  double pole_re[2] = {}, pole_im[2] = {};
  double a[2] = {}, b[2] = {};  // Re(c s) = a Re(s) + b Im(s)
  double scale = 1.0;           // 1 / the kernel's sum
  // Steady states for an input that is u for ever: u / (1 - p) before the start (forwards),
  // u p / (1 - p) past the end (backwards), as complex numbers.
  std::complex<double> before[2], after[2];
};

Recursive recursive_for(double sigma) {
  Recursive r;
  double sum = -(kDericheA[0] + kDericheA[1]);  // h(0) is counted once
  for (int k = 0; k < 2; ++k) {
    const std::complex<double> pole =
        std::exp(std::complex<double>(-kDericheL[k], kDericheW[k]) / sigma);
    const std::complex<double> c(kDericheA[k], -kDericheB[k]);
    r.pole_re[k] = pole.real();
    r.pole_im[k] = pole.imag();
    r.a[k] = kDericheA[k];
    r.b[k] = kDericheB[k];
    r.before[k] = 1.0 / (1.0 - pole);
    r.after[k] = pole / (1.0 - pole);
    sum += 2.0 * (c * r.before[k]).real();
  }
  r.scale = 1.0 / sum;
  return r;
}

// `length` positions of Lanes values side by side; position i starts at at(i).
template <int Lanes>
struct Block {
  int length = 0;
  std::vector<float> values;
  float *data;
  explicit Block(int length_)
      : length(length_), values(std::size_t(length_) * Lanes), data(values.data()) {}
  Block(int length_, float *memory) : length(length_), data(memory) {}
  float *at(int i) { return data + std::size_t(i) * Lanes; }
};

// Four floats side by side; the block loops run on these.
using Floats = float __attribute__((vector_size(16)));

Floats load(const float *from) {
  Floats v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

void store(float *to, Floats v) { std::memcpy(to, &v, sizeof v); }

// The two halves of the kernel over Lanes lines, in place: position i of the lines is at
// data + i * step. Backwards y-[n] = Re sum c t[n], t[n] = p (x[n + 1] + t[n + 1]) goes into
// `work` first; then forwards y+[n] = Re sum c s[n], s[n] = x[n] + p s[n - 1] reads x[n] just
// before it replaces it by (y+[n] + y-[n]) / sum. The edges give the starting states.
template <int Lanes>
void run_recursive(float *data, std::size_t step, int n, Block<Lanes> &work, const Recursive &r,
                   GaussEdge edge) {
  constexpr int kVectors = Lanes / 4;
  auto x = [&](int i) { return data + std::size_t(i) * step; };
  Floats re[2][kVectors], im[2][kVectors];  // s or t of each pole
  auto start = [&](const std::complex<double> steady[2], const float *edge_values) {
    for (int k = 0; k < 2; ++k)
      for (int v = 0; v < kVectors; ++v) {
        const Floats u = edge == GaussEdge::repeat ? load(edge_values + 4 * v) : Floats{};
        re[k][v] = float(steady[k].real()) * u;
        im[k][v] = float(steady[k].imag()) * u;
      }
  };
  const float pr0 = float(r.pole_re[0]), pi0 = float(r.pole_im[0]);
  const float pr1 = float(r.pole_re[1]), pi1 = float(r.pole_im[1]);
  const float a0 = float(r.a[0]), b0 = float(r.b[0]), a1 = float(r.a[1]), b1 = float(r.b[1]);
  const float scale = float(r.scale);
  auto halves = [&](int v) {
    return a0 * re[0][v] + b0 * im[0][v] + a1 * re[1][v] + b1 * im[1][v];
  };

  start(r.after, x(n - 1));
  for (int v = 0; v < kVectors; ++v) store(work.at(n - 1) + 4 * v, halves(v));
  for (int i = n - 2; i >= 0; --i) {
    const float *in = x(i + 1);
    float *out = work.at(i);
    for (int v = 0; v < kVectors; ++v) {
      const Floats value = load(in + 4 * v);
      const Floats s0 = value + re[0][v], s1 = value + re[1][v];
      const Floats r0 = pr0 * s0 - pi0 * im[0][v], i0 = pr0 * im[0][v] + pi0 * s0;
      const Floats r1 = pr1 * s1 - pi1 * im[1][v], i1 = pr1 * im[1][v] + pi1 * s1;
      re[0][v] = r0, im[0][v] = i0, re[1][v] = r1, im[1][v] = i1;
      store(out + 4 * v, halves(v));
    }
  }
  start(r.before, x(0));
  for (int i = 0; i < n; ++i) {
    float *in_out = x(i);
    const float *backward = work.at(i);
    for (int v = 0; v < kVectors; ++v) {
      const Floats value = load(in_out + 4 * v);
      const Floats r0 = value + pr0 * re[0][v] - pi0 * im[0][v],
                   i0 = pr0 * im[0][v] + pi0 * re[0][v];
      const Floats r1 = value + pr1 * re[1][v] - pi1 * im[1][v],
                   i1 = pr1 * im[1][v] + pi1 * re[1][v];
      re[0][v] = r0, im[0][v] = i0, re[1][v] = r1, im[1][v] = i1;
      store(in_out + 4 * v, (halves(v) + load(backward + 4 * v)) * scale);
    }
  }
}

// Columns, kStrip values of each row at a time, where they are.
void blur_columns(FloatPixels &pixels, const Recursive &recursion, GaussEdge edge) {
  Block<kStrip> work(pixels.height);
  for (std::size_t strip = 0; strip < pixels.stride; strip += kStrip)
    run_recursive(pixels.row(0) + strip, pixels.stride, pixels.height, work, recursion, edge);
}

// Rows, Lanes / C rows at a time, their pixels side by side in a block.
template <int C, int Lanes>
void blur_rows_of(FloatPixels &pixels, const Recursive &recursion, GaussEdge edge) {
  constexpr int kRows = Lanes / C;
  Block<Lanes> block(pixels.width), work(pixels.width);
  for (int top = 0; top < pixels.height; top += kRows) {
    const int rows = std::min(kRows, pixels.height - top);
    for (int r = 0; r < kRows; ++r) {  // a short last group repeats its last row
      const float *from = pixels.row(top + std::min(r, rows - 1));
      for (int x = 0; x < pixels.width; ++x) {
        if constexpr (C == 4)
          store(block.at(x) + r * 4, load(from + x * 4));
        else
          for (int c = 0; c < C; ++c) block.at(x)[r * C + c] = from[x * C + c];
      }
    }
    run_recursive(block.at(0), Lanes, pixels.width, work, recursion, edge);
    for (int r = 0; r < rows; ++r) {
      float *to = pixels.row(top + r);
      for (int x = 0; x < pixels.width; ++x) {
        if constexpr (C == 4)
          store(to + x * 4, load(block.at(x) + r * 4));
        else
          for (int c = 0; c < C; ++c) to[x * C + c] = block.at(x)[r * C + c];
      }
    }
  }
}

// Rows of a band as blur_rows_of, in blocks of the caller's memory.
template <int C, int Lanes>
void rows_of(float *rows, std::size_t stride, int count, int width, const Recursive &recursion,
             float *memory) {
  constexpr int kRows = Lanes / C;
  Block<Lanes> block(width, memory), work(width, memory + std::size_t(width) * Lanes);
  for (int top = 0; top < count; top += kRows) {
    const int group = std::min(kRows, count - top);
    for (int r = 0; r < kRows; ++r) {  // a short last group repeats its last row
      const float *from = rows + std::size_t(top + std::min(r, group - 1)) * stride;
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < C; ++c) block.at(x)[r * C + c] = from[x * C + c];
    }
    run_recursive(block.at(0), Lanes, width, work, recursion, GaussEdge::repeat);
    for (int r = 0; r < group; ++r) {
      float *to = rows + std::size_t(top + r) * stride;
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < C; ++c) to[x * C + c] = block.at(x)[r * C + c];
    }
  }
}

void blur_rows(FloatPixels &pixels, const Recursive &recursion, GaussEdge edge) {
  switch (pixels.channels) {
    case 1:
      return blur_rows_of<1, 16>(pixels, recursion, edge);
    case 2:
      return blur_rows_of<2, 16>(pixels, recursion, edge);
    case 3:
      return blur_rows_of<3, 12>(pixels, recursion, edge);
    default:
      return blur_rows_of<4, 16>(pixels, recursion, edge);
  }
}

// Lines side by side a sweep up the columns takes at most at a time.
constexpr std::size_t kMostLines = 1024;

// The recursions of two poles over lines side by side, as run_recursive's, one row at a time.
struct Poles {
  float pr[2], pi[2], a[2], b[2];
  explicit Poles(const Recursion &r) {
    for (int k = 0; k < 2; ++k)
      pr[k] = r.pole_re[k], pi[k] = r.pole_im[k], a[k] = r.a[k], b[k] = r.b[k];
  }
};

// t = p (x + t) for each pole and line.
HOSTSIM_VECTOR_CLONES void backward_row(const Poles &p, const float *x, float *re0, float *im0,
                                        float *re1, float *im1, std::size_t count) {
  const float pr0 = p.pr[0], pi0 = p.pi[0], pr1 = p.pr[1], pi1 = p.pi[1];
  for (std::size_t i = 0; i < count; ++i) {
    const float s0 = x[i] + re0[i], s1 = x[i] + re1[i];
    const float r0 = pr0 * s0 - pi0 * im0[i], i0 = pr0 * im0[i] + pi0 * s0;
    const float r1 = pr1 * s1 - pi1 * im1[i], i1 = pr1 * im1[i] + pi1 * s1;
    re0[i] = r0, im0[i] = i0, re1[i] = r1, im1[i] = i1;
  }
}

// The states of the edge, steady * u, for each pole.
void edge_states(const float steady_re[2], const float steady_im[2], const float *u,
                 const LineStates &states, std::size_t count) {
  for (int k = 0; k < 2; ++k)
    for (std::size_t i = 0; i < count; ++i) {
      states.state(2 * k)[i] = steady_re[k] * u[i];
      states.state(2 * k + 1)[i] = steady_im[k] * u[i];
    }
}

}  // namespace

Recursion recursion_for(double sigma) {
  const Recursive r = recursive_for(sigma);
  Recursion out{};
  out.sigma = sigma;
  for (int k = 0; k < 2; ++k) {
    out.pole_re[k] = float(r.pole_re[k]);
    out.pole_im[k] = float(r.pole_im[k]);
    out.a[k] = float(r.a[k]);
    out.b[k] = float(r.b[k]);
    out.before_re[k] = float(r.before[k].real());
    out.before_im[k] = float(r.before[k].imag());
    out.after_re[k] = float(r.after[k].real());
    out.after_im[k] = float(r.after[k].imag());
  }
  out.scale = float(r.scale);
  return out;
}

void backward_states(const Recursion &recursion, int height, std::size_t count,
                     const std::function<void(int row, float *values)> &row, const int *last,
                     int bands, const LineStates *kept, float *values) {
  if (height < 1 || count == 0 || count > kMostLines) return;
  const Poles poles(recursion);
  float states[4][kMostLines];
  const LineStates here{states[0], kMostLines};
  row(height - 1, values);
  edge_states(recursion.after_re, recursion.after_im, values, here, count);
  int band = 0;
  auto keep = [&](int y) {
    if (band < bands && last[band] == y) {
      for (int k = 0; k < 4; ++k) std::copy(states[k], states[k] + count, kept[band].state(k));
      ++band;
    }
  };
  keep(height - 1);
  for (int y = height - 2; y >= 0; --y) {
    backward_row(poles, values, states[0], states[1], states[2], states[3], count);
    keep(y);
    if (y > 0) row(y, values);
  }
}

namespace {

// Lanes of sixteen floats, N of them side by side, down a band: the states of both halves stay
// in registers for the whole band. The operations are backward_row's, halves_row's and
// forward_row's, in their order, so any split of the lines gives the same values.
using Lanes16 = float __attribute__((vector_size(64)));

template <typename T>
HOSTSIM_INLINE T load_lanes(const float *from) {
  T v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
template <typename T>
HOSTSIM_INLINE void store_lanes(float *to, T v) {
  std::memcpy(to, &v, sizeof v);
}

template <typename T, int N>
HOSTSIM_INLINE void band_lanes(const Poles &p, const Recursion &recursion, float *band,
                               std::size_t stride, int rows, const LineStates &backward,
                               const LineStates &forward, bool top, float *work, std::size_t i) {
  constexpr std::size_t kWidth = sizeof(T) / sizeof(float);
  const float pr0 = p.pr[0], pi0 = p.pi[0], pr1 = p.pr[1], pi1 = p.pi[1];
  const float a0 = p.a[0], b0 = p.b[0], a1 = p.a[1], b1 = p.b[1];
  T re0[N], im0[N], re1[N], im1[N];
  for (int v = 0; v < N; ++v) {
    const std::size_t at = i + v * kWidth;
    re0[v] = load_lanes<T>(backward.state(0) + at);
    im0[v] = load_lanes<T>(backward.state(1) + at);
    re1[v] = load_lanes<T>(backward.state(2) + at);
    im1[v] = load_lanes<T>(backward.state(3) + at);
    store_lanes(work + std::size_t(rows - 1) * stride + at,
                a0 * re0[v] + b0 * im0[v] + a1 * re1[v] + b1 * im1[v]);
  }
  for (int r = rows - 2; r >= 0; --r)
    for (int v = 0; v < N; ++v) {
      const std::size_t at = i + v * kWidth;
      const T x = load_lanes<T>(band + std::size_t(r + 1) * stride + at);
      const T s0 = x + re0[v], s1 = x + re1[v];
      const T r0 = pr0 * s0 - pi0 * im0[v], i0 = pr0 * im0[v] + pi0 * s0;
      const T r1 = pr1 * s1 - pi1 * im1[v], i1 = pr1 * im1[v] + pi1 * s1;
      re0[v] = r0, im0[v] = i0, re1[v] = r1, im1[v] = i1;
      store_lanes(work + std::size_t(r) * stride + at, a0 * r0 + b0 * i0 + a1 * r1 + b1 * i1);
    }
  for (int v = 0; v < N; ++v) {
    const std::size_t at = i + v * kWidth;
    if (top) {
      const T u = load_lanes<T>(band + at);
      re0[v] = recursion.before_re[0] * u, im0[v] = recursion.before_im[0] * u;
      re1[v] = recursion.before_re[1] * u, im1[v] = recursion.before_im[1] * u;
    } else {
      re0[v] = load_lanes<T>(forward.state(0) + at);
      im0[v] = load_lanes<T>(forward.state(1) + at);
      re1[v] = load_lanes<T>(forward.state(2) + at);
      im1[v] = load_lanes<T>(forward.state(3) + at);
    }
  }
  const float scale = recursion.scale;
  for (int r = 0; r < rows; ++r)
    for (int v = 0; v < N; ++v) {
      const std::size_t at = i + v * kWidth;
      float *x_at = band + std::size_t(r) * stride + at;
      const T value = load_lanes<T>(x_at);
      const T r0 = value + pr0 * re0[v] - pi0 * im0[v], i0 = pr0 * im0[v] + pi0 * re0[v];
      const T r1 = value + pr1 * re1[v] - pi1 * im1[v], i1 = pr1 * im1[v] + pi1 * re1[v];
      re0[v] = r0, im0[v] = i0, re1[v] = r1, im1[v] = i1;
      store_lanes(x_at, (a0 * r0 + b0 * i0 + a1 * r1 + b1 * i1 +
                         load_lanes<T>(work + std::size_t(r) * stride + at)) *
                            scale);
    }
  for (int v = 0; v < N; ++v) {
    const std::size_t at = i + v * kWidth;
    store_lanes(forward.state(0) + at, re0[v]);
    store_lanes(forward.state(1) + at, im0[v]);
    store_lanes(forward.state(2) + at, re1[v]);
    store_lanes(forward.state(3) + at, im1[v]);
  }
}

HOSTSIM_VECTOR_CLONES void band_columns(const Recursion &recursion, float *band, std::size_t stride,
                                        int rows, std::size_t count, const LineStates &backward,
                                        const LineStates &forward, bool top, float *work) {
  const Poles poles(recursion);
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64)
    band_lanes<Lanes16, 4>(poles, recursion, band, stride, rows, backward, forward, top, work, i);
  for (; i + 16 <= count; i += 16)
    band_lanes<Lanes16, 1>(poles, recursion, band, stride, rows, backward, forward, top, work, i);
  for (; i < count; ++i)
    band_lanes<float, 1>(poles, recursion, band, stride, rows, backward, forward, top, work, i);
}

}  // namespace

void columns_of_band(const Recursion &recursion, float *band, std::size_t stride, int rows,
                     std::size_t count, const LineStates &backward, const LineStates &forward,
                     bool top, float *work) {
  if (rows < 1 || count == 0) return;
  band_columns(recursion, band, stride, rows, count, backward, forward, top, work);
}

std::size_t recursive_rows_work(int width) { return std::size_t(std::max(width, 0)) * 16 * 2; }

void recursive_rows(const Recursion &recursion, float *rows, std::size_t stride, int count,
                    int width, int channels, float *work) {
  if (count < 1 || width < 1 || recursion.sigma <= 0.0) return;
  const Recursive r = recursive_for(recursion.sigma);
  switch (channels) {
    case 1:
      return rows_of<1, 16>(rows, stride, count, width, r, work);
    case 2:
      return rows_of<2, 16>(rows, stride, count, width, r, work);
    case 3:
      return rows_of<3, 12>(rows, stride, count, width, r, work);
    default:
      return rows_of<4, 16>(rows, stride, count, width, r, work);
  }
}

FloatPixels::FloatPixels(int width_, int height_, int channels_)
    : width(std::max(width_, 0)),
      height(std::max(height_, 0)),
      channels(std::max(channels_, 0)),
      stride((std::size_t(width) * channels + kStrip - 1) / kStrip * kStrip),
      reserved(pixel_bytes(stride * std::size_t(height), sizeof(float))),
      values(new float[stride * std::size_t(height)]) {
  const std::size_t used = std::size_t(width) * channels;
  for (int y = 0; y < height; ++y) std::fill(row(y) + used, row(y) + stride, 0.0f);
}

void gaussian_blur(FloatPixels &pixels, double sigma_x, double sigma_y, GaussEdge edge) {
  if (pixels.width < 1 || pixels.height < 1 || pixels.channels < 1 || pixels.channels > 4) return;
  if (sigma_x > 0.0) blur_rows(pixels, recursive_for(sigma_x), edge);
  if (sigma_y > 0.0) blur_columns(pixels, recursive_for(sigma_y), edge);
}

}  // namespace hostsim
