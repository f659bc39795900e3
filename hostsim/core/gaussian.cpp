// Gaussian blur in blocks of lines: the lines of a pass are gathered side by side into a block
// (16 or 12 values per position), so the filter's inner loops run across the lines and the
// recursion of one line never waits on itself; the edges are settled before and after the
// loops, never inside them.
#include "hostsim/core/gaussian.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace hostsim {
namespace {

constexpr int kStrip = 128;  // values of a column strip; rows are padded to a multiple of it
// Below this deviation a direct convolution is both cheaper and closer than the recursion.
constexpr double kDirectSigma = 2.0;

// Weights of a gaussian cut at 4 deviations (what lies beyond weighs under 1e-4 in all),
// index 0 the centre, normalised.
struct Direct {
  int half = 0;
  double weights[17] = {};
};

Direct direct_for(double sigma) {
  Direct direct;
  direct.half = std::min(int(std::ceil(4.0 * sigma)), 16);
  double sum = 0.0;
  for (int k = 0; k <= direct.half; ++k) {
    direct.weights[k] = std::exp(-(double(k) * k) / (2.0 * sigma * sigma));
    sum += k == 0 ? direct.weights[0] : 2.0 * direct.weights[k];
  }
  for (int k = 0; k <= direct.half; ++k) direct.weights[k] /= sum;
  return direct;
}

// Deriche's fourth-order fit of the gaussian: for n >= 0 the kernel is
//   h(n) = sum over k of (a[k] cos(w[k] n / sigma) + b[k] sin(w[k] n / sigma)) e^(-l[k] n / sigma),
// h(-n) = h(n), within 6e-4 of the gaussian in all (absolute differences summed, unit area).
// As h(n) = Re sum over k of c[k] p[k]^n with c = a - i b and the pole p = e^((-l + i w) /
// sigma), each half of the kernel is two complex first-order recursions, which stay accurate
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
    const std::complex<double> pole = std::exp(std::complex<double>(-kDericheL[k], kDericheW[k]) / sigma);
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

// How one direction is blurred.
struct Plan {
  enum { none, direct, recursive } kind = none;
  Direct direct_weights;
  Recursive recursion;
};

Plan plan_for(double sigma) {
  Plan plan;
  if (!(sigma > 0.0)) return plan;
  if (sigma < kDirectSigma) {
    plan.kind = Plan::direct;
    plan.direct_weights = direct_for(sigma);
  } else {
    plan.kind = Plan::recursive;
    plan.recursion = recursive_for(sigma);
  }
  return plan;
}

// A block: `length` positions of Lanes values, with `pad` positions before and after for the
// edges. Position i (0 to length - 1) starts at at(i).
template <int Lanes>
struct Block {
  int length = 0, pad = 0;
  std::vector<float> values;
  Block(int length_, int pad_) : length(length_), pad(pad_), values(std::size_t(length_ + 2 * pad_) * Lanes) {}
  float *at(int i) { return values.data() + std::ptrdiff_t(i + pad) * Lanes; }
};

// Fills the pad positions with what lies beyond the edges.
template <int Lanes>
void pad_edges(Block<Lanes> &block, GaussEdge edge) {
  for (int p = 1; p <= block.pad; ++p) {
    float *before = block.at(-p), *after = block.at(block.length - 1 + p);
    if (edge == GaussEdge::zero) {
      std::fill(before, before + Lanes, 0.0f);
      std::fill(after, after + Lanes, 0.0f);
    } else {
      std::copy(block.at(0), block.at(0) + Lanes, before);
      std::copy(block.at(block.length - 1), block.at(block.length - 1) + Lanes, after);
    }
  }
}

// Four floats side by side; the block loops run on these.
using Floats = float __attribute__((vector_size(16)));

Floats load(const float *from) {
  Floats v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

void store(float *to, Floats v) { std::memcpy(to, &v, sizeof v); }

template <int Lanes>
void run_direct(Block<Lanes> &block, Block<Lanes> &out, const Direct &d) {
  constexpr int kVectors = Lanes / 4;
  for (int i = 0; i < block.length; ++i) {
    Floats sum[kVectors];
    for (int v = 0; v < kVectors; ++v) sum[v] = float(d.weights[0]) * load(block.at(i) + 4 * v);
    for (int k = 1; k <= d.half; ++k) {
      const float w = float(d.weights[k]);
      const float *before = block.at(i - k), *after = block.at(i + k);
      for (int v = 0; v < kVectors; ++v) sum[v] += w * (load(before + 4 * v) + load(after + 4 * v));
    }
    for (int v = 0; v < kVectors; ++v) store(out.at(i) + 4 * v, sum[v]);
  }
}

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
  auto halves = [&](int v) { return a0 * re[0][v] + b0 * im[0][v] + a1 * re[1][v] + b1 * im[1][v]; };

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
      const Floats r0 = value + pr0 * re[0][v] - pi0 * im[0][v], i0 = pr0 * im[0][v] + pi0 * re[0][v];
      const Floats r1 = value + pr1 * re[1][v] - pi1 * im[1][v], i1 = pr1 * im[1][v] + pi1 * re[1][v];
      re[0][v] = r0, im[0][v] = i0, re[1][v] = r1, im[1][v] = i1;
      store(in_out + 4 * v, (halves(v) + load(backward + 4 * v)) * scale);
    }
  }
}

// Blurs groups of Lanes lines of `length` positions. The recursion runs on the pixels where
// they are when group_data(g, step) gives where group g starts and step (positions apart);
// otherwise gather(g, block) copies a group into block.at(0 .. length - 1) and scatter(g,
// block) writes it back.
template <int Lanes, typename Data, typename Gather, typename Scatter>
void blur_groups(int groups, int length, const Plan &plan, GaussEdge edge, Data group_data,
                 Gather gather, Scatter scatter) {
  if (plan.kind == Plan::direct) {
    Block<Lanes> block(length, plan.direct_weights.half), out(length, 0);
    for (int g = 0; g < groups; ++g) {
      gather(g, block);
      pad_edges(block, edge);
      run_direct(block, out, plan.direct_weights);
      scatter(g, out);
    }
    return;
  }
  Block<Lanes> work(length, 0), block(0, 0);
  for (int g = 0; g < groups; ++g) {
    std::size_t step = Lanes;
    if (float *data = group_data(g, step)) {
      run_recursive(data, step, length, work, plan.recursion, edge);
    } else {
      if (block.length != length) block = Block<Lanes>(length, 0);
      gather(g, block);
      run_recursive(block.at(0), Lanes, length, work, plan.recursion, edge);
      scatter(g, block);
    }
  }
}

template <int Lanes>
void copy_lanes(const float *from, float *to) {
  for (int v = 0; v < Lanes; v += 4) store(to + v, load(from + v));
}

// Columns, kStrip values of each row at a time, where they are.
void blur_columns(FloatPixels &pixels, const Plan &plan, GaussEdge edge) {
  const int strips = int(pixels.stride / kStrip);
  blur_groups<kStrip>(
      strips, pixels.height, plan, edge,
      [&](int s, std::size_t &step) {
        step = pixels.stride;
        return pixels.row(0) + std::size_t(s) * kStrip;
      },
      [&](int s, Block<kStrip> &block) {
        for (int y = 0; y < pixels.height; ++y)
          copy_lanes<kStrip>(pixels.row(y) + std::size_t(s) * kStrip, block.at(y));
      },
      [&](int s, Block<kStrip> &block) {
        for (int y = 0; y < pixels.height; ++y)
          copy_lanes<kStrip>(block.at(y), pixels.row(y) + std::size_t(s) * kStrip);
      });
}

// Rows, Lanes / C rows at a time, their pixels side by side in a block.
template <int C, int Lanes>
void blur_rows_of(FloatPixels &pixels, const Plan &plan, GaussEdge edge) {
  constexpr int kRows = Lanes / C;
  const int groups = (pixels.height + kRows - 1) / kRows;
  auto rows_in = [&](int g) { return std::min(kRows, pixels.height - g * kRows); };
  blur_groups<Lanes>(
      groups, pixels.width, plan, edge, [](int, std::size_t &) -> float * { return nullptr; },
      [&](int g, Block<Lanes> &block) {
        const int rows = rows_in(g);
        for (int r = 0; r < kRows; ++r) {
          const float *from = pixels.row(g * kRows + std::min(r, rows - 1));
          for (int x = 0; x < pixels.width; ++x) {
            if constexpr (C == 4)
              store(block.at(x) + r * 4, load(from + x * 4));
            else
              for (int c = 0; c < C; ++c) block.at(x)[r * C + c] = from[x * C + c];
          }
        }
      },
      [&](int g, Block<Lanes> &block) {
        const int rows = rows_in(g);
        for (int r = 0; r < rows; ++r) {
          float *to = pixels.row(g * kRows + r);
          for (int x = 0; x < pixels.width; ++x) {
            if constexpr (C == 4)
              store(to + x * 4, load(block.at(x) + r * 4));
            else
              for (int c = 0; c < C; ++c) to[x * C + c] = block.at(x)[r * C + c];
          }
        }
      });
}

void blur_rows(FloatPixels &pixels, const Plan &plan, GaussEdge edge) {
  switch (pixels.channels) {
    case 1: return blur_rows_of<1, 16>(pixels, plan, edge);
    case 2: return blur_rows_of<2, 16>(pixels, plan, edge);
    case 3: return blur_rows_of<3, 12>(pixels, plan, edge);
    default: return blur_rows_of<4, 16>(pixels, plan, edge);
  }
}

}  // namespace

FloatPixels::FloatPixels(int width_, int height_, int channels_)
    : width(width_), height(height_), channels(channels_),
      stride((std::size_t(std::max(width_, 0)) * std::max(channels_, 0) + kStrip - 1) / kStrip * kStrip),
      values(stride * std::size_t(std::max(height_, 0))) {}

void gaussian_blur(FloatPixels &pixels, double sigma_x, double sigma_y, GaussEdge edge) {
  if (pixels.width < 1 || pixels.height < 1 || pixels.channels < 1 || pixels.channels > 4) return;
  const Plan rows = plan_for(sigma_x), columns = plan_for(sigma_y);
  if (rows.kind != Plan::none) blur_rows(pixels, rows, edge);
  if (columns.kind != Plan::none) blur_columns(pixels, columns, edge);
}

}  // namespace hostsim
