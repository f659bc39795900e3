// The resampling kernels: scales and transforms held to the arithmetic the host had before its
// kernels took weight tables (a plain implementation of it below, weights worked out per tap in
// doubles and floats), the same bytes whatever the number of threads, stores of one colour
// scaled without resampling, and the memory a scale or a transform holds beside its pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/control.h"
#include "hostsim/core/pdb/operation.h"
#include "hostsim/core/pixels/resample.h"
#include "hostsim/core/pixels/transform.h"
#include "hostsim/drawable_ops.h"
#include "hostsim/layers.h"
#include "hostsim/pixel_budget.h"
#include "procedure_runs.h"

namespace {

using hostsim::Drawable;
using hostsim::Image;
using hostsim::Matrix3;
using hostsim::Rect;
using hostsim::Registry;
using hostsim::TileStore;
using namespace hostsim_test;
using Pixels = std::vector<guint8>;

// Interpolation codes as the tested calls take them. kNone has a branch of its own in the plain
// arithmetic below, and the others choose a kernel by way of resampling_kernel.
constexpr int kNone = 0, kLinear = 1, kCubic = 2, kLanczos = 3;
constexpr int kInterpolations[] = {kNone, kLinear, kCubic, kLanczos};
// kForward and kAdjust share the value 0 but go into different arguments of the transform calls,
// so they are not interchangeable in meaning.
constexpr int kForward = 0, kAdjust = 0, kClip = 1;
// Layer types: the odd ones are the types with alpha, and 4 and 5 hold colormap indexes instead of
// colours.
constexpr int kRgb = 0, kRgba = 1, kGray = 2, kGraya = 3, kIndexed = 4, kIndexedA = 5;

// ---- The former arithmetic ----

namespace former {

// One source pixel's share in an output pixel along one axis. The index is already clamped into
// the source, so users read through it without a bounds check.
struct Tap {
  int index;
  float weight;
};

// Works out, for each output position along one axis, the source positions it draws on, with
// weights that add up to 1 but for rounding. scale() calls it once for columns and once for rows,
// which is enough because the filter is separable. Both sizes must be at least 1.
std::vector<std::vector<Tap>> axis_taps(int in, int out, int interpolation) {
  std::vector<std::vector<Tap>> taps(out);
  // Source pixels per output pixel: above 1 when shrinking, below 1 when growing.
  const double scale = double(in) / out;
  // Takes the pixel under the output pixel's centre. From 5 to 2 the scale is 2.5, so the centres
  // fall at 1.25 and 3.75 and pixels 1 and 3 are taken.
  if (interpolation == kNone) {
    for (int o = 0; o < out; ++o)
      taps[o].push_back({std::clamp(int(std::floor((o + 0.5) * scale)), 0, in - 1), 1.0f});
    return taps;
  }
  const hostsim::ResamplingKernel filter = hostsim::resampling_kernel(interpolation);
  // A shrink widens the kernel by the scale so that source pixels between two output centres still
  // count; growth leaves it at its own width. From 200 to 67 the kernel reaches about 2.99 times
  // as far.
  const double stretch = std::max(1.0, scale);
  for (int o = 0; o < out; ++o) {
    // The centre is measured with source pixel i at i, hence the half taken off. From 70 to 131
    // the first centre is about -0.23, so taps can fall before the source and need the clamp
    // below.
    const double center = (o + 0.5) * scale - 0.5;
    const int first = int(std::ceil(center - filter.support * stretch));
    const int last = int(std::floor(center + filter.support * stretch));
    double total = 0.0;
    std::vector<Tap> &list = taps[o];
    for (int i = first; i <= last; ++i) {
      double weight = filter.weight((i - center) / stretch);
      // Zero weights make no tap, so the list can end up empty; the fallback after the loop covers
      // that.
      if (weight == 0.0) continue;
      int index = std::clamp(i, 0, in - 1);
      // Taps beyond the edge are clamped onto the edge pixel and merged: positions -2, -1 and 0
      // become one tap at 0 with their weights added. Positions rise by one, so equal indexes are
      // neighbours and comparing with the last tap is enough.
      if (!list.empty() && list.back().index == index)
        list.back().weight += float(weight);
      else
        list.push_back({index, float(weight)});
      total += weight;
    }
    // With no tap, or weights that cancel out, dividing by the total would be impossible, so the
    // pixel nearest to the centre takes the whole weight.
    if (list.empty() || total == 0.0) {
      list.assign(1, {std::clamp(int(std::lround(center)), 0, in - 1), 1.0f});
      continue;
    }
    // Dividing by the total keeps a flat area at its value even where the sampled kernel does not
    // add up to exactly 1.
    for (Tap &tap : list) tap.weight = float(tap.weight / total);
  }
  return taps;
}

// Packed rows scaled as the host scaled them.
Pixels scale(const Pixels &in, int in_w, int in_h, int bpp, bool alpha, int width, int height,
             int interpolation) {
  // Alpha, where there is one, is the last byte of a pixel, after the colours.
  const int colors = alpha ? bpp - 1 : bpp;
  const auto columns = axis_taps(in_w, width, interpolation);
  const auto rows = axis_taps(in_h, height, interpolation);
  // First pass: every source row is scaled across into floats, giving in_h rows of the new width.
  // The vector starts at zero, which the additions below rely on.
  std::vector<float> across(std::size_t(width) * in_h * bpp);
  for (int y = 0; y < in_h; ++y) {
    const guint8 *row = &in[std::size_t(y) * in_w * bpp];
    float *out = &across[std::size_t(y) * width * bpp];
    for (int x = 0; x < width; ++x, out += bpp)
      for (const Tap &tap : columns[x]) {
        const guint8 *pixel = row + std::size_t(tap.index) * bpp;
        if (alpha) {
          float a = pixel[bpp - 1];
          // Colour is weighted by its alpha so that transparent pixels do not tint their
          // neighbours. An opaque 200 averaged with a transparent 0 gives colour 100 and alpha
          // 127.5, and the second pass divides back to 100 * 255 / 127.5 = 200.
          for (int c = 0; c < colors; ++c) out[c] += tap.weight * pixel[c] * a / 255.0f;
          out[bpp - 1] += tap.weight * a;
        } else {
          for (int c = 0; c < bpp; ++c) out[c] += tap.weight * pixel[c];
        }
      }
  }
  // Second pass: the float rows are combined downwards, and rounding to bytes happens just once,
  // here.
  Pixels result(std::size_t(width) * height * bpp);
  std::vector<float> sum(bpp);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The sums are shared by all output pixels, so they must be cleared before each one.
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (const Tap &tap : rows[y]) {
        const float *pixel = &across[(std::size_t(tap.index) * width + x) * bpp];
        for (int c = 0; c < bpp; ++c) sum[c] += tap.weight * pixel[c];
      }
      guint8 *out = &result[(std::size_t(y) * width + x) * bpp];
      if (alpha) {
        // Kernels with negative weights can push a sum below 0 or above 255. Alpha is limited
        // first because the colours are divided by it.
        float a = std::clamp(sum[bpp - 1], 0.0f, 255.0f);
        out[bpp - 1] = guint8(std::lround(a));
        // The division uses alpha before rounding, so an alpha of 0.3 is stored as 0 while its
        // colour is still worked out. With alpha exactly 0 there is nothing to divide by and the
        // colour becomes 0.
        for (int c = 0; c < colors; ++c)
          out[c] =
              a > 0.0f ? guint8(std::lround(std::clamp(sum[c] * 255.0f / a, 0.0f, 255.0f))) : 0;
      } else {
        for (int c = 0; c < bpp; ++c)
          out[c] = guint8(std::lround(std::clamp(sum[c], 0.0f, 255.0f)));
      }
    }
  return result;
}

// Packed rows resampled through a matrix as the host resampled them: the source at `area`,
// `outside` beyond it.
Pixels transform(const Pixels &in, int width, int height, int bpp, bool alpha,
                 const guint8 *outside, const Rect &area, const Matrix3 &matrix, const Rect &out,
                 int interpolation, bool supersample, int recursion_level) {
  // The matrix maps source to output, but the loop goes over output pixels and needs the way back.
  // The inverse is taken without a check, so callers must pass an invertible matrix.
  const Matrix3 inverse = *matrix.inverse();
  const auto &inv = inverse.m;
  const int colors = alpha ? bpp - 1 : bpp;
  const bool nearest = interpolation == kNone;
  const hostsim::ResamplingKernel kernel = hostsim::resampling_kernel(interpolation);
  // Taps per axis. The index and weight arrays in `add` have room for 6, so a kernel's support may
  // be at most 3.
  const int taps = 2 * int(kernel.support);
  // Adds one source pixel as colour times alpha, with the alpha itself in the slot after the
  // colours. Layouts without alpha count as 255, so the final division is the same for both; with
  // at most three colours, four slots are enough.
  auto add_pixel = [&](int x, int y, double weight, double *sum) {
    const guint8 *p = &in[(std::size_t(y) * width + x) * bpp];
    const double a = weight * (alpha ? p[bpp - 1] : 255.0);
    for (int c = 0; c < colors; ++c) sum[c] += a * p[c];
    sum[colors] += a;
  };
  // Finds the taps around a position on one axis. Unlike axis_taps it does not widen the kernel
  // for a reduction: the number of taps is fixed, and it is supersampling that takes in more of
  // the source.
  auto axis = [&](double position, int size, int *index, double *weight) {
    // With 4 taps and position 10.3 the first is 10 - 2 + 1 = 9, so pixels 9 to 12 are read, two
    // on either side.
    const int first = int(std::floor(position)) - taps / 2 + 1;
    double total = 0.0;
    for (int k = 0; k < taps; ++k) {
      weight[k] = kernel.weight((first + k) - position);
      index[k] = std::clamp(first + k, 0, size - 1);
      total += weight[k];
    }
    for (int k = 0; k < taps; ++k) weight[k] /= total;
  };
  // Adds one sample to the sums and returns true, or returns false with the sums untouched when
  // the position is off the source, so that the caller can add the outside colour instead.
  auto add = [&](double x, double y, double *sum) {
    // Pixel centres are at whole numbers, so the source runs from -0.5 up to size - 0.5. The test
    // is written as a negated conjunction so that a NaN position also counts as outside.
    if (!(x >= -0.5 && x < width - 0.5 && y >= -0.5 && y < height - 0.5)) return false;
    if (nearest) {
      // Adding 0.5 just below the far edge can round up to the size itself; the minimum keeps the
      // index on the last pixel.
      add_pixel(std::min(int(std::floor(x + 0.5)), width - 1),
                std::min(int(std::floor(y + 0.5)), height - 1), 1.0, sum);
      return true;
    }
    int xi[6], yi[6];
    double xw[6], yw[6];
    axis(x, width, xi, xw);
    axis(y, height, yi, yw);
    // Each sample is summed apart from the running total so that its overshoot can be cut off
    // before it joins the others.
    double local[4] = {0, 0, 0, 0};
    for (int j = 0; j < taps; ++j)
      for (int i = 0; i < taps; ++i) add_pixel(xi[i], yi[j], xw[i] * yw[j], local);
    const double a = std::clamp(local[colors], 0.0, 255.0);
    // The colours here are already multiplied by alpha, so their upper limit is 255 times the
    // sample's own alpha, not 255.
    for (int c = 0; c < colors; ++c) sum[c] += std::clamp(local[c], 0.0, 255.0 * a);
    sum[colors] += a;
    return true;
  };
  const double outside_alpha = alpha ? outside[bpp - 1] : 255.0;
  // Samples per side of an output pixel: level 3 gives 4, so 16 samples, and higher levels give no
  // more. Without supersampling the level is ignored.
  const int grid = supersample ? 1 + std::clamp(recursion_level, 0, 3) : 1;
  const int samples = grid * grid;
  Pixels result(std::size_t(out.width) * out.height * bpp);
  for (int row = 0; row < out.height; ++row)
    for (int column = 0; column < out.width; ++column) {
      double sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < samples; ++k) {
        // k counts the samples row by row, and each sits in the middle of its cell. With a grid of
        // 2 the offsets are 0.25 and 0.75; with a grid of 1 the single sample is the pixel's
        // centre, at 0.5.
        const double x = out.x + column + (k % grid + 0.5) / grid;
        const double y = out.y + row + (k / grid + 0.5) / grid;
        double p[3];
        for (int r = 0; r < 3; ++r) p[r] = inv[r][0] * x + inv[r][1] * y + inv[r][2];
        // Dividing by p[2] carries perspective; then the area's origin and half a pixel come off
        // to reach the source's own coordinates, where pixel 0 has its centre at 0.
        const double sx = p[0] / p[2] - area.x - 0.5, sy = p[1] / p[2] - area.y - 0.5;
        // A point whose p[2] is zero or negative has no valid place on the source. That test comes
        // first, so the quotients worked out above are not used for it.
        if (!(p[2] > 0.0 && add(sx, sy, sum))) {
          for (int c = 0; c < colors; ++c) sum[c] += outside_alpha * outside[c];
          sum[colors] += outside_alpha;
        }
      }
      guint8 *pixel = &result[(std::size_t(row) * out.width + column) * bpp];
      // Colour is the mean weighted by alpha, so fully transparent samples do not change it, while
      // alpha below is the plain mean over the number of samples.
      for (int c = 0; c < colors; ++c)
        pixel[c] = sum[colors] > 0.0
                       ? guint8(std::lround(std::clamp(sum[c] / sum[colors], 0.0, 255.0)))
                       : 0;
      if (alpha) pixel[colors] = guint8(std::lround(std::clamp(sum[colors] / samples, 0.0, 255.0)));
    }
  return result;
}

// Output pixels one of whose samples lies within 1e-6 of the source's edge, or without
// interpolation of the edge between two pixels: which side they fall on is rounding's choice.
std::vector<bool> undecided(int width, int height, const Rect &area, const Matrix3 &matrix,
                            const Rect &out, int interpolation, bool supersample,
                            int recursion_level) {
  // The positions below are worked out just as in transform(). If one of the two changes, the
  // other must follow, or the mask will point at the wrong pixels.
  const Matrix3 inverse = *matrix.inverse();
  const auto &inv = inverse.m;
  const int grid = supersample ? 1 + std::clamp(recursion_level, 0, 3) : 1;
  auto near = [](double v, double edge) { return std::fabs(v - edge) < 1e-6; };
  // The outer edges at -0.5 and size - 0.5 decide between source and outside for every
  // interpolation. Without interpolation the borders between pixels matter too: at 4.5, v + 0.5 is
  // the whole number 5, and the choice between pixels 4 and 5 hangs on the last bit.
  auto on_edge = [&](double v, int size) {
    if (near(v, -0.5) || near(v, size - 0.5)) return true;
    return interpolation == kNone && near(v + 0.5, std::round(v + 0.5));
  };
  std::vector<bool> mask(std::size_t(out.width) * out.height);
  for (int row = 0; row < out.height; ++row)
    for (int column = 0; column < out.width; ++column)
      for (int k = 0; k < grid * grid; ++k) {
        const double x = out.x + column + (k % grid + 0.5) / grid;
        const double y = out.y + row + (k / grid + 0.5) / grid;
        double p[3];
        for (int r = 0; r < 3; ++r) p[r] = inv[r][0] * x + inv[r][1] * y + inv[r][2];
        const double sx = p[0] / p[2] - area.x - 0.5, sy = p[1] / p[2] - area.y - 0.5;
        // One undecided sample is enough to leave out the whole output pixel, since it takes part
        // in that pixel's mean.
        if (on_edge(sx, width) || on_edge(sy, height))
          mask[std::size_t(row) * out.width + column] = true;
      }
  return mask;
}

}  // namespace former

// ---- Pictures ----

// A picture with a photograph's mix of smooth gradients, hard edges and fine texture; where the
// layout has alpha it runs from transparent through every value to opaque across the picture.
Pixels picture(int width, int height, int bpp, bool alpha, unsigned seed = 1) {
  Pixels pixels(std::size_t(width) * height * bpp);
  unsigned state = seed * 2654435761u + 12345u;
  // A small generator with fixed constants instead of a random source: the same arguments give the
  // same picture, which the comparisons between runs depend on. Its unsigned arithmetic wraps by
  // definition.
  auto noise = [&] {
    state = state * 1664525u + 1013904223u;
    return int(state >> 27);  // 0 to 31
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guint8 *p = &pixels[(std::size_t(y) * width + x) * bpp];
      // The squared distance is compared with a tenth of the picture's area, so a 150 x 97 picture
      // gets a disc with a radius of about 38 pixels, whose rim is a hard edge.
      const bool inside_disc =
          (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
          (width * height) / 10;
      for (int c = 0; c < bpp; ++c) {
        // At most 223 + 31 = 254, so the sum stays within a byte before the disc inverts it.
        int v = (c * 67 + x * (3 + c) + y * (5 - c)) % 224 + noise();
        if (inside_disc) v = 255 - v;
        // Blocks of 7 by 5 pixels on every ninth diagonal are set to near black or near white by
        // channel, which gives kernels with negative weights something to overshoot on.
        if ((x / 7 + y / 5) % 9 == 0) v = c % 2 ? 250 : 5;
        p[c] = guint8(std::clamp(v, 0, 255));
      }
      if (alpha) {
        // The ramp goes from -32 to 288 and is clamped, so there are stretches of full
        // transparency and full opacity at the sides. At width 150, columns 0 to 15 have alpha 0,
        // except on every eleventh row, where 40 is added. The maximum keeps a width of 1 from
        // dividing by zero.
        const int ramp =
            (x * 320) / std::max(1, width - 1) - 32;  // 0 on the left, 255 on the right
        p[bpp - 1] = guint8(std::clamp(ramp + (y % 11 == 0 ? 40 : 0), 0, 255));
      }
    }
  return pixels;
}

TileStore store_of(const Pixels &pixels, int width, int height, int bpp) {
  TileStore store(width, height, bpp);
  store.write_rect(Rect{0, 0, width, height}, pixels.data());
  return store;
}

// The reverse of store_of: packed rows without padding, in the order the plain arithmetic
// produces, so the two can be compared byte by byte.
Pixels bytes_of(const TileStore &store) {
  Pixels out(std::size_t(store.width()) * store.height() * store.bpp());
  store.read_rect(Rect{0, 0, store.width(), store.height()}, out.data());
  return out;
}

// How far two results of the same layout are apart: the largest difference of alpha, of colour
// where both alphas are at least `seen` (everywhere without alpha), and of colour times alpha
// (over 255) where they are not: how much it shows.
struct Difference {
  int alpha = 0, color = 0, hidden_color = 0;
};

// Both buffers must have the same size and layout. `skipped` has one entry per pixel, not per
// byte; left empty, every pixel is compared.
Difference difference(const Pixels &a, const Pixels &b, int bpp, bool alpha, int seen,
                      const std::vector<bool> &skipped = {}) {
  Difference d;
  for (std::size_t i = 0; i < a.size(); i += bpp) {
    if (!skipped.empty() && skipped[i / bpp]) continue;
    const bool visible = !alpha || (a[i + bpp - 1] >= seen && b[i + bpp - 1] >= seen);
    // Where colour hardly shows, the products with alpha are compared and the result is rounded
    // up. Colours 200 and 150, both under alpha 4, give 800 - 600 = 200, which counts as 1 instead
    // of 50.
    for (int c = 0; c < bpp; ++c) {
      const int delta = std::abs(int(a[i + c]) - int(b[i + c]));
      if (alpha && c == bpp - 1)
        d.alpha = std::max(d.alpha, delta);
      else if (visible)
        d.color = std::max(d.color, delta);
      else
        d.hidden_color = std::max(
            d.hidden_color,
            (std::abs(int(a[i + c]) * a[i + bpp - 1] - int(b[i + c]) * b[i + bpp - 1]) + 254) /
                255);
    }
  }
  return d;
}

struct Layout {
  const char *name;
  int bpp;
  bool alpha;
};
// Here bpp is even exactly where there is alpha; tests further down use that to work out whether a
// type has alpha.
constexpr Layout kLayouts[] = {
    {"gray", 1, false}, {"gray with alpha", 2, true}, {"RGB", 3, false}, {"RGBA", 4, true}};

// ---- Scaling against the former arithmetic ----

TEST(ResampleScale, MatchesTheFormerArithmetic) {
  struct Size {
    int in_w, in_h, width, height;
  };
  // Growing and shrinking each way, past tile (64) and band edges; one axis alone; shrinks
  // whose taps span few rows (kept as floats) and many (summed row by row), and a large shrink
  // across with growth down.
  const Size sizes[] = {{70, 45, 131, 97}, {131, 97, 70, 45}, {200, 130, 67, 50},
                        {64, 64, 64, 200}, {97, 33, 300, 20}, {33, 150, 20, 151},
                        {40, 300, 30, 7},  {300, 40, 7, 90},  {1, 1, 5, 3},
                        {5, 1, 2, 7}};
  for (const Layout &layout : kLayouts)
    for (const Size &size : sizes)
      for (int interpolation : kInterpolations) {
        SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(size.in_w) + "x" +
                     std::to_string(size.in_h) + " to " + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + " interpolation " +
                     std::to_string(interpolation));
        const Pixels in = picture(size.in_w, size.in_h, layout.bpp, layout.alpha);
        std::optional<TileStore> scaled =
            hostsim::scale_store(store_of(in, size.in_w, size.in_h, layout.bpp), layout.alpha,
                                 size.width, size.height, interpolation);
        ASSERT_TRUE(scaled);
        const Pixels former = former::scale(in, size.in_w, size.in_h, layout.bpp, layout.alpha,
                                            size.width, size.height, interpolation);
        const Difference d = difference(bytes_of(*scaled), former, layout.bpp, layout.alpha, 8);
        // A single pixel of weight 1 leaves no room for rounding differences, so the bytes must be
        // equal. Colour under alpha 0 is expected as 0, not as the source had it.
        if (interpolation == kNone) {
          EXPECT_EQ(bytes_of(*scaled), former) << "the pixel under the centre, exactly";
          continue;
        }
        // One step either way allows for a sum close to a half that rounds differently when the
        // weights are worked out another way.
        EXPECT_LE(d.alpha, 1);
        EXPECT_LE(d.color, 1);
        // Under alpha below 8 of 255 colour is a quotient of small sums: what shows of it.
        EXPECT_LE(d.hidden_color, 2);
      }
}

// ---- Transforms against the former arithmetic ----

// About the centre of `area`.
Matrix3 about_centre(const Rect &area, const Matrix3 &matrix) {
  // The matrices apply from right to left: the centre is moved to the origin, the matrix acts
  // there, and the centre is moved back. For the area at 3, -2 of 90 x 70 the centre is 48, 33.
  const double x = area.x + area.width / 2.0, y = area.y + area.height / 2.0;
  return Matrix3::translation(x, y) * matrix * Matrix3::translation(-x, -y);
}

struct NamedMatrix {
  const char *name;
  Matrix3 matrix;
};

// The corners for the perspective go top left, top right, bottom left, bottom right. For the area
// used below they are (7, -4), (102, 3), (0, 69) and (75, 89), an uneven shape, so p[2] varies
// across the result. The perspective matrix first maps the area onto the unit square and then the
// square onto these corners.
std::vector<NamedMatrix> transforms_of(const Rect &area) {
  const double xs[4] = {area.x + 4.0, area.x + area.width + 9.0, area.x - 3.0,
                        area.x + area.width * 0.8};
  const double ys[4] = {area.y - 2.0, area.y + 5.0, area.y + area.height + 1.0,
                        area.y + area.height * 1.3};
  Matrix3 shear;
  // Moves x by 0.35 for each row down, which is 24.5 pixels over a height of 70.
  shear.m[0][1] = 0.35;
  return {
      {"rotation by 30 degrees", about_centre(area, Matrix3::rotation(M_PI / 6))},
      {"perspective",
       *hostsim::unit_square_to(xs, ys) *
           Matrix3::rect_to_rect(area.x, area.y, area.width, area.height, 0, 0, 1, 1)},
      {"enlargement by 1.7 and 1.3", about_centre(area, Matrix3::scaling(1.7, 1.3))},
      {"reduction by 0.45", about_centre(area, Matrix3::scaling(0.45, 0.45))},
      {"shear", about_centre(area, shear)},
      {"move by a fraction", Matrix3::translation(0.3, -0.7)},
  };
}

TEST(ResampleTransform, MatchesTheFormerArithmetic) {
  // The origin is not at 0, 0 and is negative on one axis, so a mistake in subtracting the area's
  // position shows up.
  const Rect area{3, -2, 90, 70};
  struct Sampling {
    bool supersample;
    // These give grids of 1, 2 and 4. The first has a level of 3 with supersampling off, which
    // must have no effect.
    int recursion_level;
  } samplings[] = {{false, 3}, {true, 1}, {true, 3}};
  for (const Layout &layout : kLayouts) {
    const Pixels in = picture(area.width, area.height, layout.bpp, layout.alpha, 3);
    const TileStore store = store_of(in, area.width, area.height, layout.bpp);
    // Layouts with alpha have transparency beyond the source, the others an opaque background, of
    // which the first bpp bytes are read.
    const guint8 background[4] = {200, 150, 100, 0}, transparent[4] = {0, 0, 0, 0};
    const guint8 *outside = layout.alpha ? transparent : background;
    for (const NamedMatrix &transform : transforms_of(area)) {
      std::optional<Rect> bounds = hostsim::transformed_bounds(transform.matrix, area, kAdjust);
      ASSERT_TRUE(bounds) << transform.name;
      for (int interpolation : kInterpolations)
        for (const Sampling &sampling : samplings) {
          SCOPED_TRACE(std::string(layout.name) + ", " + transform.name + ", interpolation " +
                       std::to_string(interpolation) + ", grid " +
                       std::to_string(sampling.supersample ? 1 + sampling.recursion_level : 1));
          std::optional<TileStore> result = hostsim::resample(
              hostsim::SampleSource{&store, area, layout.alpha, outside}, transform.matrix, *bounds,
              interpolation, sampling.supersample, sampling.recursion_level);
          ASSERT_TRUE(result);
          const Pixels former =
              former::transform(in, area.width, area.height, layout.bpp, layout.alpha, outside,
                                area, transform.matrix, *bounds, interpolation,
                                sampling.supersample, sampling.recursion_level);
          // Pixels on an edge may rightly differ by a whole colour, so they are left out instead
          // of loosening the limits for all the others.
          const std::vector<bool> skipped =
              former::undecided(area.width, area.height, area, transform.matrix, *bounds,
                                interpolation, sampling.supersample, sampling.recursion_level);
          const Difference d =
              difference(bytes_of(*result), former, layout.bpp, layout.alpha, 8, skipped);
          EXPECT_LE(d.alpha, 1);
          EXPECT_LE(d.color, 1);
          EXPECT_LE(d.hidden_color, 2);
        }
    }
  }
}

// ---- The same bytes whatever the number of threads ----

class ResampleThreads : public HostTest {
 protected:
  // An ASSERT in a helper leaves just the helper, so the test goes on after a refused setting, but
  // it is still reported as failed.
  void use_threads(int count) {
    ASSERT_EQ(hostsim::set_setting("threads", std::int64_t(count)), hostsim::SettingResult::ok);
  }

  // Every drawable of the image: its place, size and bytes, the selection last.
  static std::vector<Pixels> state_of(const Image &image) {
    // Gives two entries per drawable, 16 bytes of geometry and then the pixels, so a wrong offset
    // or size is caught even when the pixels agree.
    Registry &registry = Registry::instance();
    // A copy, so that adding the selection does not change the image's own list of layers.
    std::vector<gint32> ids = image.layers;
    ids.push_back(image.selection);
    std::vector<Pixels> state;
    for (gint32 id : ids) {
      const Drawable &drawable = *registry.drawable(id);
      // Each number is stored as four bytes, lowest first. Offsets can be negative; the conversion
      // to unsigned is defined for them and keeps different values different.
      Pixels geometry;
      for (int v : {drawable.offset_x, drawable.offset_y, drawable.width, drawable.height})
        for (int shift : {0, 8, 16, 24}) geometry.push_back(guint8(unsigned(v) >> shift));
      state.push_back(geometry);
      state.push_back(pixels_of(drawable));
    }
    return state;
  }
};

// Every resampling operation, every interpolation, every type of layer, with and without part
// of the image selected, at 1, 2, 3 and many threads: the same bytes. The layer is 150 x 97,
// results up to 211 x 301: they cross tile edges (64) and band edges (32 rows) both ways.
TEST_F(ResampleThreads, EveryThreadCountGivesTheSameBytes) {
  struct Operation {
    const char *name;
    // Returns whether the call succeeded. The scale calls report failure with 0 and the transforms
    // with -1, so each entry makes its own comparison.
    std::function<bool(Drawable &layer, int interpolation)> run;
  };
  const double corners[8] = {10, -4, 170, 12, -6, 101, 140, 120};
  const Operation operations[] = {
      {"layer scale up",
       [](Drawable &l, int i) { return morv_layer_scale_full(l.id, 211, 133, TRUE, i) != 0; }},
      {"layer scale down",
       [](Drawable &l, int i) { return morv_layer_scale_full(l.id, 61, 40, FALSE, i) != 0; }},
      {"layer scale down a long way",
       [](Drawable &l, int i) { return morv_layer_scale_full(l.id, 13, 3, FALSE, i) != 0; }},
      {"image scale",
       [](Drawable &l, int i) { return morv_image_scale_full(l.image_id, 173, 301, i) != 0; }},
      {"rotate",
       [](Drawable &l, int i) {
         return morv_drawable_transform_rotate(l.id, 0.52, TRUE, 0, 0, kForward, i, FALSE, 3,
                                               kAdjust) != -1;
       }},
      {"rotate supersampled",
       [](Drawable &l, int i) {
         return morv_drawable_transform_rotate(l.id, -1.1, TRUE, 0, 0, kForward, i, TRUE, 2,
                                               kClip) != -1;
       }},
      {"perspective",
       [&](Drawable &l, int i) {
         return morv_drawable_transform_perspective(
                    l.id, corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                    corners[6], corners[7], kForward, i, FALSE, 3, kAdjust) != -1;
       }},
      {"shrink by a matrix",
       [](Drawable &l, int i) {
         return morv_drawable_transform_matrix(l.id, 0.4, 0.1, 3, -0.05, 0.45, 7, 0, 0, 1, kForward,
                                               i, FALSE, 3, kAdjust) != -1;
       }},
      {"quarter turn",
       [](Drawable &l, int) {
         // A quarter turn takes no interpolation, so the four rounds of it repeat the same work.
         return morv_drawable_transform_rotate_simple(l.id, 0, TRUE, 0, 0, kAdjust) != -1;
       }},
  };
  struct Type {
    const char *name;
    int type;
  } types[] = {{"RGB", kRgb},         {"RGBA", kRgba},
               {"gray", kGray},       {"gray with alpha", kGraya},
               {"indexed", kIndexed}, {"indexed with alpha", kIndexedA}};
  const int thread_counts[] = {1, 2, 3, 7, 16};
  for (const Operation &operation : operations)
    for (const Type &type : types)
      for (bool selected : {false, true})
        for (int interpolation : kInterpolations) {
          SCOPED_TRACE(std::string(operation.name) + ", " + type.name +
                       (selected ? ", part selected" : "") + ", interpolation " +
                       std::to_string(interpolation));
          // One state per thread count, in the order of thread_counts; the first, from a single
          // thread, is the reference.
          std::vector<std::vector<Pixels>> results;
          for (int threads : thread_counts) {
            // The operation changes the layer it is given, so each thread count starts again from
            // a newly made layer and image with the same pixels.
            hostsim::reset();
            use_threads(threads);
            const int bpp = hostsim::drawable_type_bpp(type.type);
            // For indexed types the picture is made without its alpha ramp, so where they have an
            // alpha byte it is filled with the same texture as the index.
            Drawable &layer =
                make_layer(150, 97, type.type,
                           picture(150, 97, bpp,
                                   hostsim::is_indexed_type(type.type) ? false : bpp % 2 == 0, 7));
            Image &image = *Registry::instance().image(layer.image_id);
            // Base type 2 is an indexed image, which gets a colormap of three colours, three bytes
            // each.
            if (image.base_type == 2) image.colormap = {0, 0, 0, 255, 255, 255, 90, 30, 200};
            if (selected) {  // a soft-edged rectangle
              Drawable &selection = *Registry::instance().drawable(image.selection);
              // The value is 40 times the distance to the nearest side: 0 on column 20, 120 on
              // column 23, and 255 from column 27 on, since 7 * 40 = 280 is clamped. The partly
              // selected border makes blending take part in the comparison.
              Pixels mask(std::size_t(150) * 97);
              for (int y = 0; y < 97; ++y)
                for (int x = 0; x < 150; ++x)
                  mask[std::size_t(y) * 150 + x] =
                      guint8(std::clamp(std::min({x - 20, 130 - x, y - 10, 80 - y}) * 40, 0, 255));
              selection.pixels.write_rect({0, 0, 150, 97}, mask.data());
            }
            ASSERT_TRUE(operation.run(layer, interpolation)) << hostsim::refusal();
            results.push_back(state_of(image));
          }
          // Comparing inside EXPECT_TRUE keeps the pixel bytes out of the failure message, which
          // names the thread count instead.
          for (std::size_t i = 1; i < results.size(); ++i)
            EXPECT_TRUE(results[i] == results[0]) << thread_counts[i] << " threads";
        }
}

// ---- One colour, and memory ----

class ResampleImage : public HostTest {
 protected:
  Registry &registry = Registry::instance();

  void set_budget(std::int64_t bytes) {
    ASSERT_EQ(hostsim::set_setting("memory_budget", bytes), hostsim::SettingResult::ok);
  }
};

// An image scale keeps an empty selection empty (no tile of it takes memory) and a full one
// full, at the new size, as resampling them would.
TEST_F(ResampleImage, EmptyAndFullSelectionsStayAsTheyAre) {
  struct Case {
    const char *name;
    guint8 value;
  } cases[] = {{"empty", 0}, {"full", 255}};
  for (const Case &c : cases)
    for (int interpolation : kInterpolations) {
      SCOPED_TRACE(std::string(c.name) + ", interpolation " + std::to_string(interpolation));
      hostsim::reset();
      Drawable &layer = make_layer(150, 97, kRgba, picture(150, 97, 4, true));
      Image &image = *registry.image(layer.image_id);
      Drawable &selection = *registry.drawable(image.selection);
      // A new image's selection is left as it is for the empty case; writing zeros could give it
      // tiles and defeat the check on memory below.
      if (c.value) selection.pixels.fill(&c.value);
      ASSERT_TRUE(morv_image_scale_full(image.id, 173, 301, interpolation));
      // The selection keeps its identity through the scale: the reference taken before it is read
      // again here for the new size.
      EXPECT_EQ(selection.width, 173);
      EXPECT_EQ(selection.height, 301);
      EXPECT_EQ(pixels_of(selection), Pixels(std::size_t(173) * 301, c.value));
      if (!c.value) {
        EXPECT_EQ(selection.pixels.tiles_in_memory(), 0);
      }
    }
}

// A layer of one colour stays that colour at any size; one that is wholly transparent keeps no
// colour, as resampling it always gave.
TEST_F(ResampleImage, OneColourStaysThatColour) {
  struct Case {
    int type;
    // The pixel that fills the layer and the one expected after scaling. They differ where alpha
    // is 0: {9, 8, 7, 0} becomes four zeros, and for an indexed layer the index becomes 0 as well.
    Pixels pixel, scaled;
  } cases[] = {{kRgba, {30, 60, 90, 255}, {30, 60, 90, 255}},
               {kRgba, {9, 8, 7, 0}, {0, 0, 0, 0}},
               {kRgb, {1, 2, 3}, {1, 2, 3}},
               {kGraya, {77, 128}, {77, 128}},
               {kIndexedA, {2, 0}, {0, 0}}};
  for (const Case &c : cases)
    for (int interpolation : kInterpolations) {
      SCOPED_TRACE(std::to_string(c.type) + ", interpolation " + std::to_string(interpolation));
      const int bpp = int(c.pixel.size());
      Pixels pixels;
      for (int i = 0; i < 70 * 40; ++i) pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
      Drawable &layer = make_layer(70, 40, c.type, pixels);
      ASSERT_TRUE(morv_layer_scale_full(layer.id, 131, 17, TRUE, interpolation));
      Pixels expected;
      for (int i = 0; i < 131 * 17; ++i)
        expected.insert(expected.end(), c.scaled.begin(), c.scaled.end());
      EXPECT_EQ(pixels_of(layer), expected);
      // The plain arithmetic averages byte values, which has no meaning for colormap indexes, so
      // indexed layers are checked against the expected pixel alone.
      if (!hostsim::is_indexed_type(c.type)) {  // the former arithmetic agrees
        EXPECT_EQ(former::scale(pixels, 70, 40, bpp, bpp % 2 == 0, 131, 17, interpolation),
                  expected);
      }
    }
}

// Beside the source and the result a scale or a transform holds at most a quarter of the larger
// of them (its bands' buffers), at any number of threads: each fits a budget with just that room.
TEST_F(ResampleImage, OperationsHoldAQuarterOfTheirPixelsBeside) {
  struct Case {
    const char *name;
    int width, height;  // of the result
    std::function<bool(gint32 layer)> run;
  } cases[] = {
      {"scale up", 1024, 768,
       [](gint32 layer) { return morv_layer_scale_full(layer, 1024, 768, TRUE, kCubic) != 0; }},
      {"scale down", 101, 77,
       [](gint32 layer) { return morv_layer_scale_full(layer, 101, 77, TRUE, kLanczos) != 0; }},
      {"rotate", 512, 384,
       [](gint32 layer) {
         return morv_drawable_transform_rotate(layer, 0.5, TRUE, 0, 0, kForward, kCubic, FALSE, 3,
                                               kClip) != -1;
       }},
      {"rotate supersampled", 512, 384,
       [](gint32 layer) {
         return morv_drawable_transform_rotate(layer, 0.5, TRUE, 0, 0, kForward, kLinear, TRUE, 3,
                                               kClip) != -1;
       }},
  };
  // 786432 bytes. For the enlargement the result is the larger store, 3145728 bytes, so the extra
  // room is 786432; for the reduction the source is the larger and the room is 196608.
  const std::int64_t in_bytes = 512 * 384 * 4;
  for (const Case &c : cases)
    for (int threads : {1, 4, 16}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      hostsim::reset();
      ASSERT_EQ(hostsim::set_setting("threads", std::int64_t(threads)), hostsim::SettingResult::ok);
      Drawable &layer = make_layer(512, 384, kRgba, picture(512, 384, 4, true));
      const std::int64_t out_bytes = std::int64_t(c.width) * c.height * 4;
      // The budget is set after the layer is made, so in_use() already counts the source. On top
      // come the result, a quarter of the larger store and 64 bytes to spare; an operation that
      // holds more is refused and the check below fails.
      set_budget(std::int64_t(hostsim::PixelBudget::in_use()) + out_bytes +
                 std::max(in_bytes, out_bytes) / 4 + 64);
      EXPECT_TRUE(c.run(layer.id)) << hostsim::pdb_error();
      // For the rotations this also shows that clipping kept the layer's own width.
      EXPECT_EQ(layer.width, c.width);
    }
}

}  // namespace
