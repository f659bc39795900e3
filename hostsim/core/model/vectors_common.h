// What the vectors operations of the host share: lookups that say why they fail, stroke
// building and geometry, and the parameters of their procedures.
#ifndef HOSTSIM_CORE_VECTORS_COMMON_H
#define HOSTSIM_CORE_VECTORS_COMMON_H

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

// Stroke building: a stroke starts with one anchor; segments append anchors. The append calls
// refuse on a closed stroke.
Stroke moveto_stroke(StrokePoint start);
bool stroke_lineto(Stroke &stroke, StrokePoint end);
bool stroke_conicto(Stroke &stroke, StrokePoint control, StrokePoint end);
bool stroke_cubicto(Stroke &stroke, StrokePoint control1, StrokePoint control2, StrokePoint end);
// Closes the stroke. A last anchor on the first one is merged into it, so that "back to the
// start, then close" leaves no zero-length closing segment.
void close_stroke(Stroke &stroke);
// An ellipse of four cubic arcs, closed, its x radius turned by `angle` radians from the x
// axis toward the y axis.
Stroke ellipse_stroke(StrokePoint centre, double radius_x, double radius_y, double angle);
void transform_stroke(Stroke &stroke, const Affine &transform);

// Geometry to a precision: the largest distance allowed between the curve and the polyline
// that stands for it. Callers check that the precision is above 0.
bool valid_precision(double precision);
// The polyline of the stroke from its first anchor; a closed stroke's ends at the point
// before the first anchor again.
std::vector<StrokePoint> stroke_polyline(const Stroke &stroke, double precision);
double stroke_length(const Stroke &stroke, double precision);
struct DistancePoint {
  StrokePoint point;
  double slope = 0.0;  // dy/dx of the tangent; +-G_MAXDOUBLE where it is vertical
  bool valid = false;  // false: the distance is not on the stroke (point and slope 0)
};
DistancePoint stroke_point_at_distance(const Stroke &stroke, double distance, double precision);

inline ParamSpec vectors_param(const char *description = "The vectors object") {
  return {PARAM_VECTORS, "vectors", description};
}
inline ParamSpec stroke_param() { return {PARAM_INT32, "stroke-id", "The stroke's ID"}; }

}  // namespace hostsim

#endif
