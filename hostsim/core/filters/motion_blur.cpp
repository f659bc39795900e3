// plug-in-motion-blur: the mean of samples along a line through every pixel, colours weighted
// by alpha.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "hostsim/core/filters/effects.h"

namespace hostsim {
namespace {

// One tap of the blur's kernel: the weight of the pixel (dx, dy) away.
struct Tap {
  // Offsets from the output pixel to the pixel read: dx counts columns to the right and dy rows
  // downwards, so a negative dy reads from above.
  int dx, dy;
  float weight;
};

// `length` samples one pixel apart, centred on the pixel, along the angle (degrees counter-
// clockwise from the right, rows going down), each read bilinearly: the four pixels around
// every sample weighed by their nearness, summed over the samples into one kernel.
std::vector<Tap> motion_taps(int length, double angle) {
  // Neighbouring samples share corner pixels, so the map adds their shares together and each pixel
  // ends up as one tap. A new entry starts at 0.0.
  std::map<std::pair<int, int>, double> weights;  // by (dy, dx): the same order every run
  // The sine is negated because rows go down: at 90 degrees cy is -1, so a positive t moves up the
  // image.
  const double a = angle * M_PI / 180.0, cx = std::cos(a), cy = -std::sin(a);
  for (int k = 0; k < length; ++k) {
    // Positions are symmetrical about the pixel: length 3 gives t = -1, 0, 1 and length 4 gives
    // -1.5, -0.5, 0.5, 1.5. Length 1 gives t = 0 alone, a single tap of weight 1 that leaves the
    // pixel as it is.
    const double t = k - (length - 1) / 2.0;
    const double sx = t * cx, sy = t * cy;
    // Rounding down, not towards zero, keeps the fractions in [0, 1) left of and above the pixel
    // too: -0.5 becomes pixel -1 with fraction 0.5.
    const double fx0 = std::floor(sx), fy0 = std::floor(sy);
    const double fx = sx - fx0, fy = sy - fy0;
    const int ix = int(fx0), iy = int(fy0);
    const double corner[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    // Bit 0 of j picks the column and j / 2 the row. The four corners sum to 1, so dividing by
    // `length` makes the whole kernel sum to 1. Length 2 at angle 0 samples at -0.5 and 0.5 and
    // gives weights 0.25, 0.5, 0.25 for dx = -1, 0, 1. Corners of zero weight are left out, so
    // they neither cost a pass nor widen the reach.
    for (int j = 0; j < 4; ++j)
      if (corner[j] > 0.0) weights[{iy + j / 2, ix + j % 2}] += corner[j] / length;
  }
  std::vector<Tap> taps;
  for (const auto &entry : weights)
    taps.push_back(Tap{entry.first.second, entry.first.first, float(entry.second)});
  return taps;
}

// The largest offset on either axis, used as the padding on all four sides. A horizontal line of
// 256 samples ends at 127.5 pixels from the centre, so its reach is 128.
int taps_reach(const std::vector<Tap> &taps) {
  int reach = 0;
  for (const Tap &tap : taps) reach = std::max({reach, std::abs(tap.dx), std::abs(tap.dy)});
  return reach;
}

// Colours times alpha / 255 (alpha as it is), as floats.
void weigh_row(const guint8 *row, int pixels, const Layout &layout, float *to) {
  const int bpp = layout.bpp;
  for (int p = 0; p < pixels; ++p)
    for (int c = 0; c < bpp; ++c) {
      // Alpha itself is stored unscaled, because its blurred sum is the divisor that unweigh_row
      // needs. A colour of 200 at alpha 51 is stored as 40.
      const float value = row[p * bpp + c];
      to[p * bpp + c] =
          layout.alpha && c < bpp - 1 ? value * float(row[p * bpp + bpp - 1]) / 255.0f : value;
    }
}

void unweigh_row(const float *row, int pixels, const Layout &layout, guint8 *to) {
  const int bpp = layout.bpp;
  for (int p = 0; p < pixels; ++p)
    for (int c = 0; c < bpp; ++c) {
      float value = row[p * bpp + c];
      if (layout.alpha && c < bpp - 1) {
        // This is the blurred alpha, so the division undoes the weighting. An opaque 200 averaged
        // evenly with a clear pixel gives colour 100 and alpha 127.5, and 100 * 255 / 127.5 is 200
        // again: the clear pixel does not darken it. Where alpha sums to 0 the colour is set to 0,
        // which avoids dividing by zero.
        const float alpha = row[p * bpp + bpp - 1];
        value = alpha > 0.0f ? value * 255.0f / alpha : 0.0f;
      }
      // Clamping comes before the half is added, so the largest value is 255.5, which truncates to
      // 255 and cannot wrap the byte.
      to[p * bpp + c] = guint8(std::clamp(value, 0.0f, 255.0f) + 0.5f);
    }
}

// Adds one tap for a whole row of values, which keeps the inner loop to one weight over
// consecutive floats. It accumulates, so the caller must clear `to` before the first tap.
HOSTSIM_VECTOR_CLONES void add_tap(const float *from, float weight, float *to, int values) {
  for (int i = 0; i < values; ++i) to[i] += weight * from[i];
}

// Holds the kernel and the sizes derived from it. rows() is const and writes only to `out` and
// `work`, so calls with separate buffers do not disturb each other.
class MotionBlur {
 public:
  MotionBlur(const FilterShape &shape, std::vector<Tap> taps)
      : shape_(shape), taps_(std::move(taps)), reach_(taps_reach(taps_)) {}
  int reach() const { return reach_; }
  // Floats in one weighed row with reach_ extra pixels at both ends: width 100, 4 channels and
  // reach 3 give 106 * 4 = 424.
  std::size_t padded_values() const {
    return std::size_t(shape_.width + 2 * reach_) * shape_.layout.bpp;
  }
  std::size_t work_bytes() const {
    // Sized for a band of kTileHeight output rows plus the padding above and below, with one
    // output row of sums after them. rows() must therefore not be given a larger `count`.
    const std::size_t rows = std::size_t(TileStore::kTileHeight + 2 * reach_);
    return (rows * padded_values() + std::size_t(shape_.width) * shape_.layout.bpp) * sizeof(float);
  }

  void rows(const PaddedBand &band, const guint8 *rows, int count, guint8 *out, std::size_t stride,
            float *work) const {
    const int bpp = shape_.layout.bpp, values = shape_.width * bpp;
    const std::size_t padded = padded_values();
    // The sums start right after the weighed rows of this band, whose number depends on `count`.
    float *weighed = work, *sum = work + std::size_t(count + 2 * reach_) * padded;
    // Each row is weighted once here, although many taps may read it. Row r is stored at index r +
    // reach_, and the source pointer steps back reach_ pixels so that the left padding is
    // included.
    for (int r = -reach_; r < count + reach_; ++r)
      weigh_row(band.row(rows, r) - std::ptrdiff_t(reach_) * bpp, shape_.width + 2 * reach_,
                shape_.layout, weighed + std::size_t(r + reach_) * padded);
    for (int r = 0; r < count; ++r) {
      std::fill(sum, sum + values, 0.0f);
      // As neither offset of a tap exceeds reach_, the shifted row and its `values` floats stay
      // inside the weighed block, even for the first and last rows and columns.
      for (const Tap &tap : taps_)
        add_tap(weighed + std::size_t(r + reach_ + tap.dy) * padded +
                    std::ptrdiff_t(reach_ + tap.dx) * bpp,
                tap.weight, sum, values);
      unweigh_row(sum, shape_.width, shape_.layout, out + std::size_t(r) * stride);
    }
  }

 private:
  FilterShape shape_;
  std::vector<Tap> taps_;
  // Must stay declared after taps_: members are initialised in declaration order, and the
  // constructor computes this one from taps_.
  int reach_;
};

const BuiltinRegistrar motion_blur_procedure{
    {"plug-in-motion-blur",
     "Blurs a drawable along a line.",
     "Linear motion: every pixel becomes the mean of `length` samples one pixel apart along the "
     "angle, centred on it (at offsets t (cos a, -sin a), t = k - (length - 1) / 2, k = 0 to "
     "length - 1, rows going down), each sample read bilinearly, the edges repeated; colours "
     "weighted by alpha. Inside the selection (the whole drawable when nothing is selected). "
     "Indexed drawables are refused.",
     {run_mode_param,
      filter_image_param,
      filter_drawable_param,
      {PARAM_INT32, "length",
       "Number of samples (pixels) along the line, 0 to 256 (0 and 1 change nothing)"},
      {PARAM_FLOAT, "angle",
       "Direction of the line in degrees counter-clockwise from the right, -360 to 360"}},
     {},
     [](ProcCall &call) {
       return run_plugin_form(call, [&] {
         MorvStatus status;
         int length;
         double angle;
         if (!int_argument(call, 3, "length", 0, 256, length, status) ||
             !float_argument(call, 4, "angle", -360.0, 360.0, angle, status))
           return status;
         const FilterShape shape = filter_shape(call.id(2));
         // Length 0 is raised to 1, since a kernel without taps would leave the sums at zero and
         // blank the drawable instead of leaving it unchanged.
         const MotionBlur blur(shape, motion_taps(std::max(length, 1), angle));
         // The row function holds `blur` by reference, so `blur` has to live until this call
         // returns. The same reach is requested above and below as at the sides, matching what
         // rows() reads.
         return filter_drawable_rows(
             call, call.id(2),
             padded_filter(shape, blur.reach(), blur.reach(), blur.work_bytes(),
                           [&](const PaddedBand &band, const guint8 *rows, int, int count,
                               guint8 *out, std::size_t stride, guint8 *work) {
                             blur.rows(band, rows, count, out, stride,
                                       reinterpret_cast<float *>(work));
                           }));
       });
     }}};

}  // namespace
}  // namespace hostsim
