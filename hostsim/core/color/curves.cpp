// Curves: a channel through a monotone cubic spline of control points
// (morv-drawable-curves-spline) or through a table given whole (morv-drawable-curves-explicit).
#include <cmath>
#include <string>
#include <vector>

#include "hostsim/core/color/color_tool.h"

namespace hostsim {
namespace {

constexpr int kMostPoints = 256;

int sign(double v) { return (v > 0.0) - (v < 0.0); }

// The slope at an end of the curve from its first two intervals (h0 and m0 the end one's width
// and slope): the three-point estimate, kept to the end slope's sign and within three times it
// where the slopes change sign, so that the curve neither overshoots nor turns back there.
double end_slope(double h0, double h1, double m0, double m1) {
  const double d = ((2.0 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
  if (sign(d) != sign(m0)) return 0.0;
  if (sign(m0) != sign(m1) && std::fabs(d) > 3.0 * std::fabs(m0)) return 3.0 * m0;
  return d;
}

// The monotone (piecewise cubic Hermite) spline through the points, x strictly increasing:
// the slope at an inner point is 0 where the slopes on its sides differ in sign or either is
// 0, else their harmonic mean weighted by the intervals' widths; two points give the straight
// line. Flat beyond the first and last points.
class MonotoneSpline {
 public:
  MonotoneSpline(std::vector<double> x, std::vector<double> y)
      : x_(std::move(x)), y_(std::move(y)), d_(x_.size()) {
    const std::size_t n = x_.size();
    std::vector<double> h(n - 1), m(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
      h[k] = x_[k + 1] - x_[k];
      m[k] = (y_[k + 1] - y_[k]) / h[k];
    }
    if (n == 2) {
      d_[0] = d_[1] = m[0];
      return;
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
      if (sign(m[k - 1]) != sign(m[k]) || m[k - 1] == 0.0 || m[k] == 0.0) {
        d_[k] = 0.0;
        continue;
      }
      const double w1 = 2.0 * h[k] + h[k - 1], w2 = h[k] + 2.0 * h[k - 1];
      d_[k] = (w1 + w2) / (w1 / m[k - 1] + w2 / m[k]);
    }
    d_[0] = end_slope(h[0], h[1], m[0], m[1]);
    d_[n - 1] = end_slope(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);
  }

  double operator()(double at) const {
    if (at <= x_.front()) return y_.front();
    if (at >= x_.back()) return y_.back();
    std::size_t k = 0;
    while (at > x_[k + 1]) ++k;
    const double h = x_[k + 1] - x_[k], t = (at - x_[k]) / h, t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y_[k] + (t3 - 2 * t2 + t) * h * d_[k] +
           (-2 * t3 + 3 * t2) * y_[k + 1] + (t3 - t2) * h * d_[k + 1];
  }

 private:
  std::vector<double> x_, y_, d_;
};

// Checks the control points (x, y pairs from 0 to 1, x strictly increasing) and gives their
// table: the spline at v / 255, times 255, rounded half up.
bool spline_table(ToolArguments &check, int count, const gdouble *values, Table &table) {
  if (count % 2 != 0 || count < 4 || count > 2 * kMostPoints)
    return check.refuse("num-points must be an even count of x, y values from 4 to " +
                        std::to_string(2 * kMostPoints) + ", not " + std::to_string(count));
  std::vector<double> x, y;
  for (int i = 0; i < count; i += 2) {
    const double px = values[i], py = values[i + 1];
    const std::string point = "point " + std::to_string(i / 2);
    if (!(px >= 0.0 && px <= 1.0 && py >= 0.0 && py <= 1.0))
      return check.refuse("control-points: " + point + " lies outside 0..1");
    if (!x.empty() && !(px > x.back()))
      return check.refuse("control-points: the x of " + point +
                          " must be above the x of the point before it");
    x.push_back(px);
    y.push_back(py);
  }
  const MonotoneSpline spline(std::move(x), std::move(y));
  for (int v = 0; v < 256; ++v)
    table[std::size_t(v)] = table_byte(std::clamp(spline(v / 255.0), 0.0, 1.0) * 255.0);
  return true;
}

const BuiltinRegistrar spline_procedure{
    {"morv-drawable-curves-spline",
     "Maps a channel's values through a curve of control points.",
     "The control points are x, y pairs from 0 to 1 (0 is the value 0, 1 the value 255), x "
     "strictly increasing, 2 to 256 points. The curve through them is a monotone cubic "
     "spline (piecewise cubic Hermite: it never overshoots its points, so a rising set of "
     "points gives a rising curve), flat before the first point and after the last. Each value "
     "v of the channel inside the selection becomes the curve at v / 255, times 255, rounded "
     "half up. Indexed drawables are refused.",
     {filter_drawable_param,
      tool_channel_param,
      {PARAM_INT32, "num-points", "The number of values in control-points: twice the points"},
      {PARAM_FLOATARRAY, "control-points", "x0, y0, x1, y1, ...: each from 0 to 1"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       int channel = 0;
       Table table;
       if (!check.channel(0, 1, channel) ||
           !spline_table(check, call.int32(2), call.arg(3).data.d_floatarray, table))
         return check.status();
       return run_channel_table(call, call.id(0), channel, table);
     }}};

const BuiltinRegistrar explicit_procedure{
    {"morv-drawable-curves-explicit",
     "Maps a channel's values through a table.",
     "Each value v of the channel inside the selection becomes curve[v]; the table has 256 "
     "bytes. Indexed drawables are refused.",
     {filter_drawable_param,
      tool_channel_param,
      {PARAM_INT32, "num-values", "The number of values in curve: 256"},
      {PARAM_INT8ARRAY, "curve", "The value each of 0 to 255 becomes"}},
     {},
     [](ProcCall &call) {
       ToolArguments check(call);
       int channel = 0;
       if (!check.channel(0, 1, channel)) return check.status();
       if (call.int32(2) != 256) {
         check.refuse("curve must have 256 values, not " + std::to_string(call.int32(2)));
         return check.status();
       }
       Table table;
       std::copy(call.arg(3).data.d_int8array, call.arg(3).data.d_int8array + 256, table.begin());
       return run_channel_table(call, call.id(0), channel, table);
     }}};

}  // namespace
}  // namespace hostsim
