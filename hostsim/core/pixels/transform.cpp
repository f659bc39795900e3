// Transform matrices and the bounds of a transformed rectangle (resampling by inverse mapping is
// in resample.cpp).
#include "hostsim/core/pixels/transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "hostsim/core/pdb/operation.h"

namespace hostsim {
namespace {

// Below this a determinant counts as zero.
constexpr double kSingular = 1e-12;
// Coordinates within this of a whole number count as that number when bounds are rounded, so
// that rounding noise of sines and cosines neither grows nor shrinks a result by a pixel.
constexpr double kSnap = 1e-6;
// The most output pixels one transform makes, so that a huge scale is refused rather than run.
constexpr std::int64_t kMaxTransformPixels = std::int64_t(1) << 28;

struct Point {
  double x, y;
};

// The four corners of `area` mapped, in cyclic order; nothing when one of them goes to or past
// infinity.
std::optional<std::array<Point, 4>> mapped_corners(const Matrix3 &matrix, const Rect &area) {
  const double xs[4] = {double(area.x), double(area.x) + area.width, double(area.x) + area.width,
                        double(area.x)};
  const double ys[4] = {double(area.y), double(area.y), double(area.y) + area.height,
                        double(area.y) + area.height};
  std::array<Point, 4> corners;
  const auto &m = matrix.m;
  for (int i = 0; i < 4; ++i) {
    const double w = m[2][0] * xs[i] + m[2][1] * ys[i] + m[2][2];
    if (!(w > kSingular)) return std::nullopt;
    corners[i] = {(m[0][0] * xs[i] + m[0][1] * ys[i] + m[0][2]) / w,
                  (m[1][0] * xs[i] + m[1][1] * ys[i] + m[1][2]) / w};
    if (!std::isfinite(corners[i].x) || !std::isfinite(corners[i].y)) return std::nullopt;
  }
  return corners;
}

// The lowest and highest y of the quadrilateral.
std::pair<double, double> height_range(const std::array<Point, 4> &quad) {
  double y0 = quad[0].y, y1 = quad[0].y;
  for (const Point &p : quad) y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  return {y0, y1};
}

// The horizontal extent of the convex quadrilateral at height y; false when y misses it.
bool slice(const std::array<Point, 4> &quad, double y, double &left, double &right) {
  left = std::numeric_limits<double>::infinity();
  right = -left;
  for (int i = 0; i < 4; ++i) {
    const Point &a = quad[i], &b = quad[(i + 1) % 4];
    if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
    // A level edge at this height counts with both ends.
    const double x = a.y == b.y ? a.x : a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
    const double other = a.y == b.y ? b.x : x;
    left = std::min({left, x, other});
    right = std::max({right, x, other});
  }
  return left <= right;
}

// The widest span [left, right] inside the quadrilateral at every height from top to bottom.
// Its left edge is convex and its right edge concave in y, so the narrowest place of a band
// is at one of its ends.
double band_width(const std::array<Point, 4> &quad, double top, double bottom, double &left,
                  double &right) {
  double l0, r0, l1, r1;
  if (!slice(quad, top, l0, r0) || !slice(quad, bottom, l1, r1)) return 0.0;
  left = std::max(l0, l1);
  right = std::min(r0, r1);
  return std::max(0.0, right - left);
}

// The place of the maximum of a function that rises to it and then falls (or stays level).
template <typename Function>
double peak(double low, double high, Function f) {
  for (int i = 0; i < 100; ++i) {
    const double a = low + (high - low) / 3.0, b = high - (high - low) / 3.0;
    if (f(a) < f(b))
      low = a;
    else
      high = b;
  }
  return (low + high) / 2.0;
}

// The best band [top, bottom] of the quadrilateral by `score(width, height)`, a function that
// is log-concave in the band's ends (area, or the side of a square of a given aspect).
// `penalty(top, bottom)`, convex and tiny, breaks ties between bands of the same score.
template <typename Score, typename Penalty>
void best_band(const std::array<Point, 4> &quad, Score score, double &top, double &bottom,
               Penalty penalty) {
  const auto [y0, y1] = height_range(quad);
  double left, right;
  auto value = [&](double t, double b) {
    return score(band_width(quad, t, b, left, right), b - t) - penalty(t, b);
  };
  auto best_bottom = [&](double t) { return peak(t, y1, [&](double b) { return value(t, b); }); };
  top = peak(y0, y1, [&](double t) { return value(t, best_bottom(t)); });
  bottom = best_bottom(top);
}

double snap_up(double v) { return std::ceil(v - kSnap); }
double snap_down(double v) { return std::floor(v + kSnap); }

// The largest rectangle of whole pixels inside the quadrilateral; with an aspect (width over
// height, > 0) the largest of that aspect, centred in the band it fits. Empty when none fits.
Rect crop_rect(const std::array<Point, 4> &quad, double aspect) {
  double top, bottom, left = 0, right = 0;
  if (aspect <= 0) {
    best_band(
        quad, [](double w, double h) { return w * h; }, top, bottom,
        [](double, double) { return 0.0; });
    band_width(quad, top, bottom, left, right);
    const double x0 = snap_up(left), x1 = snap_down(right);
    const double y0 = snap_up(top), y1 = snap_down(bottom);
    if (x1 <= x0 || y1 <= y0) return Rect{};
    return Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
  }
  // Of the bands that fit the largest size, the one centred on the quadrilateral wins.
  const auto [y0, y1] = height_range(quad);
  const double middle = (y0 + y1) / 2.0;
  best_band(
      quad, [aspect](double w, double h) { return std::min(w, aspect * h); }, top, bottom,
      [middle](double t, double b) { return 1e-9 * std::fabs((t + b) / 2.0 - middle); });
  const double side = std::min(band_width(quad, top, bottom, left, right), aspect * (bottom - top));
  const double x_low = snap_up(left), y_low = snap_up(top);
  const double room_x = snap_down(right) - x_low, room_y = snap_down(bottom) - y_low;
  double width = std::min(snap_down(side), room_x),
         height = std::min(snap_down(side / aspect), room_y);
  width = std::min(width, std::round(height * aspect));
  height = std::min(height, std::round(width / aspect));
  if (width < 1 || height < 1) return Rect{};
  const double x =
      std::clamp(std::round((left + right - width) / 2.0), x_low, x_low + room_x - width);
  const double y =
      std::clamp(std::round((top + bottom - height) / 2.0), y_low, y_low + room_y - height);
  return Rect{int(x), int(y), int(width), int(height)};
}

}  // namespace

Matrix3 Matrix3::translation(double dx, double dy) {
  Matrix3 t;
  t.m[0][2] = dx;
  t.m[1][2] = dy;
  return t;
}

Matrix3 Matrix3::scaling(double sx, double sy) {
  Matrix3 s;
  s.m[0][0] = sx;
  s.m[1][1] = sy;
  return s;
}

Matrix3 Matrix3::rotation(double angle) {
  Matrix3 r;
  const double c = std::cos(angle), s = std::sin(angle);
  r.m[0][0] = c;
  r.m[0][1] = -s;
  r.m[1][0] = s;
  r.m[1][1] = c;
  return r;
}

Matrix3 Matrix3::rect_to_rect(double x, double y, double width, double height, double x0, double y0,
                              double x1, double y1) {
  const double sx = (x1 - x0) / width, sy = (y1 - y0) / height;
  return translation(x0 - x * sx, y0 - y * sy) * scaling(sx, sy);
}

Matrix3 Matrix3::operator*(const Matrix3 &right) const {
  Matrix3 product;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      product.m[r][c] = m[r][0] * right.m[0][c] + m[r][1] * right.m[1][c] + m[r][2] * right.m[2][c];
  return product;
}

double Matrix3::determinant() const {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool Matrix3::finite() const {
  for (const auto &row : m)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

std::optional<Matrix3> Matrix3::inverse() const {
  const double det = determinant();
  if (!finite() || !(std::fabs(det) > kSingular)) return std::nullopt;
  Matrix3 inv;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // The cofactor of (c, r), from the rows and columns other than c and r, in cyclic order.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv.m[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  if (!inv.finite()) return std::nullopt;
  return inv;
}

std::optional<Matrix3> unit_square_to(const double x[4], const double y[4]) {
  Matrix3 h;
  const double sx = x[0] - x[1] - x[2] + x[3], sy = y[0] - y[1] - y[2] + y[3];
  double g = 0.0, k = 0.0;
  if (sx != 0.0 || sy != 0.0) {  // not a parallelogram: a true perspective
    const double dx1 = x[1] - x[3], dx2 = x[2] - x[3], dy1 = y[1] - y[3], dy2 = y[2] - y[3];
    const double den = dx1 * dy2 - dx2 * dy1;
    if (den == 0.0) return std::nullopt;
    g = (sx * dy2 - dx2 * sy) / den;
    k = (dx1 * sy - sx * dy1) / den;
  }
  h.m[0][0] = x[1] - x[0] + g * x[1];
  h.m[0][1] = x[2] - x[0] + k * x[2];
  h.m[0][2] = x[0];
  h.m[1][0] = y[1] - y[0] + g * y[1];
  h.m[1][1] = y[2] - y[0] + k * y[2];
  h.m[1][2] = y[0];
  h.m[2][0] = g;
  h.m[2][1] = k;
  h.m[2][2] = 1.0;
  if (!h.inverse()) return std::nullopt;
  return h;
}

Matrix3 snapped_to_pixels(const Matrix3 &matrix, const Rect &area) {
  std::optional<std::array<Point, 4>> corners = mapped_corners(matrix, area);
  if (!corners) return matrix;
  double x = (*corners)[0].x, y = (*corners)[0].y;
  for (const Point &p : *corners) x = std::min(x, p.x), y = std::min(y, p.y);
  return Matrix3::translation(std::floor(x + 0.5) - x, std::floor(y + 0.5) - y) * matrix;
}

std::optional<Rect> transformed_bounds(const Matrix3 &matrix, const Rect &area, int clip) {
  std::optional<std::array<Point, 4>> corners = mapped_corners(matrix, area);
  if (!corners) {
    refuse("the transform sends part of the drawable to infinity");
    return std::nullopt;
  }
  double x0 = (*corners)[0].x, x1 = x0, y0 = (*corners)[0].y, y1 = y0;
  for (const Point &p : *corners) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  constexpr double low = G_MININT32, high = G_MAXINT32;
  if (x0 < low || y0 < low || x1 > high || y1 > high) {
    refuse("the transformed drawable lies outside the 32-bit coordinate range");
    return std::nullopt;
  }
  Rect bounds;
  switch (clip) {
    case kClipAdjust: {
      const double left = snap_down(x0), top = snap_down(y0);
      bounds = Rect{int(left), int(top), int(std::max(1.0, snap_up(x1) - left)),
                    int(std::max(1.0, snap_up(y1) - top))};
      if (snap_up(x1) - left > kMaxImageSize || snap_up(y1) - top > kMaxImageSize) {
        refuse("the transformed drawable is wider or taller than " + std::to_string(kMaxImageSize));
        return std::nullopt;
      }
      break;
    }
    case kClipKeep:
      bounds = area;
      break;
    case kClipCropToResult:
    case kClipCropWithAspect:
      bounds =
          crop_rect(*corners, clip == kClipCropWithAspect ? double(area.width) / area.height : 0.0);
      if (bounds.empty()) {
        refuse("no whole pixel of the transformed drawable is left to crop to");
        return std::nullopt;
      }
      break;
    default:
      refuse("unknown clip mode " + std::to_string(clip) +
             " (0 adjust, 1 clip, 2 crop to result, 3 crop with aspect)");
      return std::nullopt;
  }
  if (std::int64_t(bounds.width) * bounds.height > kMaxTransformPixels) {
    refuse("the transformed drawable would be " + std::to_string(bounds.width) + "x" +
           std::to_string(bounds.height) + ", more than the " +
           std::to_string(kMaxTransformPixels) + " pixels a transform makes");
    return std::nullopt;
  }
  return bounds;
}

}  // namespace hostsim
