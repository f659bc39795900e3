// What the vectors operations of the host share: lookups that say why they fail, stroke
// building and geometry, and the parameters of their procedures.
#ifndef HOSTSIM_CORE_VECTORS_COMMON_H
#define HOSTSIM_CORE_VECTORS_COMMON_H

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/core/model/image_common.h"

namespace hostsim {

// The vectors object, or null with a refusal.
Vectors *find_vectors(gint32 vectors_id);
// A stroke of a vectors object, or null with a refusal.
Stroke *find_stroke(gint32 vectors_id, gint32 stroke_id);
// Appends a stroke with the next stroke ID of the vectors object; returns its ID.
gint32 add_stroke(Vectors &vectors, Stroke stroke);
// Puts a vectors object of `image` into its vectors list at `position` (0 top, out of range
// clamped): false with a refusal for one of another image or one already listed.
bool list_vectors(Image &image, Vectors &vectors, int position);

// Coordinates stay finite. An operation that computes coordinates works all of them out first
// and refuses, changing nothing, when one would not be a finite double. On the way, positions
// larger than a sixteenth of the largest double are worked on at a sixteenth of their size (an
// exact scaling of doubles) and the results scaled back, so that the few sums and differences
// leading to a result cannot overflow where the result itself fits.
extern const char kNotFinite[];  // "the result would not be finite", the reason of such refusals

inline bool finite_point(StrokePoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite_points(const std::vector<StrokePoint> &points);

// The scale at which positions whose magnitudes are at most `largest` are worked on: `in` takes
// positions and lengths there, `out` brings results back.
class WorkingScale {
 public:
  explicit WorkingScale(double largest);
  // For the points and any further positions or lengths of one computation.
  static WorkingScale of(const std::vector<StrokePoint> &points,
                         std::initializer_list<double> more = {});
  double in(double value) const { return value * down_; }
  StrokePoint in(StrokePoint p) const { return {p.x * down_, p.y * down_}; }
  double out(double value) const { return value * up_; }
  StrokePoint out(StrokePoint p) const { return {p.x * up_, p.y * up_}; }

 private:
  double down_ = 1.0, up_ = 1.0;
};

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
  StrokePoint apply(const StrokePoint &p) const {
    return {a * p.x + c * p.y + e, b * p.x + d * p.y + f};
  }
  // This transform after `first`.
  Affine after(const Affine &first) const {
    return {a * first.a + c * first.b,     b * first.a + d * first.b,
            a * first.c + c * first.d,     b * first.c + d * first.d,
            a * first.e + c * first.f + e, b * first.e + d * first.f + f};
  }
};

// The stroke's points moved by `move`, which takes and gives positions at `scale`; false with a
// refusal, the stroke unchanged, when one would not be finite.
template <typename Move>
bool move_stroke(Stroke &stroke, const WorkingScale &scale, Move move) {
  std::vector<StrokePoint> moved;
  moved.reserve(stroke.points.size());
  for (const StrokePoint &point : stroke.points) {
    const StrokePoint result = scale.out(move(scale.in(point)));
    if (!finite_point(result)) return refuse(kNotFinite);
    moved.push_back(result);
  }
  stroke.points = std::move(moved);
  return true;
}
// An affine transform of every point, its offset (e, f) worked on at the scale of the points.
bool transform_stroke(Stroke &stroke, const Affine &transform);

// The cosine and sine of a turn by `degrees`, from its remainder of a full turn; exact for
// quarter turns.
void turn_by_degrees(double degrees, double &cosine, double &sine);

// Stroke building: a stroke starts with one anchor; segments append anchors. The append calls
// refuse on a closed stroke, and those that compute handles when one would not be finite.
Stroke moveto_stroke(StrokePoint start);
bool stroke_lineto(Stroke &stroke, StrokePoint end);
bool stroke_conicto(Stroke &stroke, StrokePoint control, StrokePoint end);
bool stroke_cubicto(Stroke &stroke, StrokePoint control1, StrokePoint control2, StrokePoint end);
// Closes the stroke. A last anchor on the first one is merged into it, so that "back to the
// start, then close" leaves no zero-length closing segment.
void close_stroke(Stroke &stroke);
// An ellipse of four cubic arcs, closed, its x radius turned by `angle` radians from the x
// axis toward the y axis; none when a point would not be finite.
std::optional<Stroke> ellipse_stroke(StrokePoint centre, double radius_x, double radius_y,
                                     double angle);

// Geometry to a precision: the largest distance allowed between the curve and the polyline
// that stands for it. Callers check that the precision is above 0. Each gives none when a
// result would not be finite.
bool valid_precision(double precision);
// The polyline of the stroke from its first anchor; a closed stroke's ends at the point
// before the first anchor again.
std::optional<std::vector<StrokePoint>> stroke_polyline(const Stroke &stroke, double precision);
std::optional<double> stroke_length(const Stroke &stroke, double precision);
struct DistancePoint {
  StrokePoint point;
  double slope = 0.0;  // dy/dx of the tangent; +-G_MAXDOUBLE where it is vertical or steeper
  bool valid = false;  // false: the distance is not on the stroke (point and slope 0)
};
std::optional<DistancePoint> stroke_point_at_distance(const Stroke &stroke, double distance,
                                                      double precision);

inline ParamSpec vectors_param(const char *description = "The vectors object") {
  return {PARAM_VECTORS, "vectors", description};
}
inline ParamSpec stroke_param() { return {PARAM_INT32, "stroke-id", "The stroke's ID"}; }

}  // namespace hostsim

#endif
