// Bezier strokes: building them from segments and ellipses, affine transforms, and their
// polyline, length and points at a distance to a precision, all kept finite.
#include <algorithm>
#include <cmath>

#include "hostsim/core/model/vectors_common.h"

namespace hostsim {

const char kNotFinite[] = "the result would not be finite";

namespace {

constexpr double kPi = 3.14159265358979323846;
// The handle length of a cubic quarter arc of the unit circle.
constexpr double kQuarterArc = 0.55228474983079339840;
// Subdivision depth limit: at most 2^16 polyline pieces per segment, whatever the precision.
constexpr int kMaxDepth = 16;
// Positions up to here are worked on as they are: on the way to a result no value here grows
// past 8 times the largest position (or past the result itself), which stays a double.
constexpr double kRoom = G_MAXDOUBLE / 16;

StrokePoint lerp(StrokePoint a, StrokePoint b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

double distance(StrokePoint a, StrokePoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Distance from p to the segment a-b, through its direction as a unit vector, so that no
// square of a coordinate overflows or vanishes.
double segment_distance(StrokePoint p, StrokePoint a, StrokePoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
  if (length == 0.0) return distance(p, a);
  const double ux = dx / length, uy = dy / length;
  const double along = std::clamp((p.x - a.x) * ux + (p.y - a.y) * uy, 0.0, length);
  return distance(p, {a.x + along * ux, a.y + along * uy});
}

struct Cubic {
  StrokePoint p0, p1, p2, p3;
};

int anchor_count(const Stroke &stroke) { return int(stroke.points.size() / 3); }

// The segments in order, the closing one last, at the working scale.
std::vector<Cubic> segments(const Stroke &stroke, const WorkingScale &scale) {
  std::vector<Cubic> result;
  const int anchors = anchor_count(stroke);
  auto p = [&](int i) { return scale.in(stroke.points[std::size_t(i)]); };
  for (int i = 0; i + 1 < anchors; ++i)
    result.push_back({p(3 * i + 1), p(3 * i + 2), p(3 * i + 3), p(3 * i + 4)});
  if (stroke.closed && anchors > 1) {
    const int last = anchors - 1;
    result.push_back({p(3 * last + 1), p(3 * last + 2), p(0), p(1)});
  }
  return result;
}

StrokePoint derivative(const Cubic &c, double t) {
  const double u = 1.0 - t;
  const double k0 = 3 * u * u, k1 = 6 * u * t, k2 = 3 * t * t;
  return {k0 * (c.p1.x - c.p0.x) + k1 * (c.p2.x - c.p1.x) + k2 * (c.p3.x - c.p2.x),
          k0 * (c.p1.y - c.p0.y) + k1 * (c.p2.y - c.p1.y) + k2 * (c.p3.y - c.p2.y)};
}

// One straight piece of a flattened segment, with the segment parameters at its ends.
struct Piece {
  const Cubic *segment;
  double t0, t1;
  StrokePoint from, to;
};

// Splits at the middle until both handles lie within `precision` of the chord.
void flatten(const Cubic &whole, const Cubic &part, double t0, double t1, double precision,
             int depth, std::vector<Piece> &pieces) {
  const bool flat = segment_distance(part.p1, part.p0, part.p3) <= precision &&
                    segment_distance(part.p2, part.p0, part.p3) <= precision;
  if (flat || depth >= kMaxDepth) {
    pieces.push_back({&whole, t0, t1, part.p0, part.p3});
    return;
  }
  const StrokePoint a = lerp(part.p0, part.p1, 0.5), b = lerp(part.p1, part.p2, 0.5),
                    c = lerp(part.p2, part.p3, 0.5), ab = lerp(a, b, 0.5), bc = lerp(b, c, 0.5),
                    middle = lerp(ab, bc, 0.5);
  const double tm = (t0 + t1) / 2;
  flatten(whole, {part.p0, a, ab, middle}, t0, tm, precision, depth + 1, pieces);
  flatten(whole, {middle, bc, c, part.p3}, tm, t1, precision, depth + 1, pieces);
}

std::vector<Piece> pieces_of(const std::vector<Cubic> &cubics, double precision) {
  std::vector<Piece> pieces;
  for (const Cubic &cubic : cubics) flatten(cubic, cubic, 0.0, 1.0, precision, 0, pieces);
  return pieces;
}

// A slope steeper than the largest double (a tiny run) is held there, as a vertical one is.
double slope_of(StrokePoint direction) {
  if (direction.x == 0.0) return direction.y < 0.0 ? -G_MAXDOUBLE : G_MAXDOUBLE;
  return std::clamp(direction.y / direction.x, -G_MAXDOUBLE, G_MAXDOUBLE);
}

double largest_of(const std::vector<StrokePoint> &points, std::initializer_list<double> more) {
  double largest = 0.0;
  for (const StrokePoint &p : points) largest = std::max({largest, std::fabs(p.x), std::fabs(p.y)});
  for (double value : more) largest = std::max(largest, std::fabs(value));
  return largest;
}

}  // namespace

bool finite_points(const std::vector<StrokePoint> &points) {
  return std::all_of(points.begin(), points.end(), finite_point);
}

WorkingScale::WorkingScale(double largest) {
  if (largest > kRoom) {
    down_ = 1.0 / 16;
    up_ = 16.0;
  }
}

WorkingScale WorkingScale::of(const std::vector<StrokePoint> &points,
                              std::initializer_list<double> more) {
  return WorkingScale(largest_of(points, more));
}

void turn_by_degrees(double degrees, double &cosine, double &sine) {
  const double turn = std::fmod(degrees, 360.0);
  static const double quarters[][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  if (std::fmod(turn, 90.0) == 0.0) {
    const int quarter = (int(turn / 90.0) % 4 + 4) % 4;
    cosine = quarters[quarter][0];
    sine = quarters[quarter][1];
    return;
  }
  const double radians = turn * kPi / 180.0;
  cosine = std::cos(radians);
  sine = std::sin(radians);
}

bool transform_stroke(Stroke &stroke, const Affine &transform) {
  const WorkingScale scale = WorkingScale::of(stroke.points, {transform.e, transform.f});
  Affine scaled = transform;
  scaled.e = scale.in(transform.e);
  scaled.f = scale.in(transform.f);
  return move_stroke(stroke, scale, [&](StrokePoint p) { return scaled.apply(p); });
}

Stroke moveto_stroke(StrokePoint start) {
  Stroke stroke;
  stroke.points = {start, start, start};
  return stroke;
}

bool stroke_cubicto(Stroke &stroke, StrokePoint control1, StrokePoint control2, StrokePoint end) {
  if (stroke.closed) return refuse("the stroke is closed");
  if (stroke.points.empty()) return refuse("the stroke has no anchor to start from");
  stroke.points.back() = control1;
  stroke.points.insert(stroke.points.end(), {control2, end, end});
  return true;
}

bool stroke_lineto(Stroke &stroke, StrokePoint end) {
  if (stroke.points.empty()) return stroke_cubicto(stroke, end, end, end);
  return stroke_cubicto(stroke, stroke.points[stroke.points.size() - 2], end, end);
}

// A quadratic segment is the cubic whose handles lie two thirds of the way to its control point.
bool stroke_conicto(Stroke &stroke, StrokePoint control, StrokePoint end) {
  if (stroke.points.empty() || stroke.closed) return stroke_cubicto(stroke, control, control, end);
  const StrokePoint start = stroke.points[stroke.points.size() - 2];
  const WorkingScale scale = WorkingScale::of({start, control, end});
  const StrokePoint first = scale.out(lerp(scale.in(start), scale.in(control), 2.0 / 3.0)),
                    second = scale.out(lerp(scale.in(end), scale.in(control), 2.0 / 3.0));
  if (!finite_point(first) || !finite_point(second)) return refuse(kNotFinite);
  return stroke_cubicto(stroke, first, second, end);
}

void close_stroke(Stroke &stroke) {
  auto &p = stroke.points;
  if (p.size() >= 6) {
    const std::size_t last = p.size() - 3;
    if (p[last + 1].x == p[1].x && p[last + 1].y == p[1].y) {
      p[0] = p[last];
      p.resize(last);
    }
  }
  stroke.closed = true;
}

std::optional<Stroke> ellipse_stroke(StrokePoint centre, double radius_x, double radius_y,
                                     double angle) {
  const WorkingScale scale(std::max(
      {std::fabs(centre.x), std::fabs(centre.y), std::fabs(radius_x), std::fabs(radius_y)}));
  const double rx = scale.in(radius_x), ry = scale.in(radius_y);
  const double cos_a = std::cos(angle), sin_a = std::sin(angle);
  const Affine place{cos_a, sin_a, -sin_a, cos_a, scale.in(centre.x), scale.in(centre.y)};
  Stroke stroke;
  // Anchors at 0, 90, 180 and 270 degrees; each handle runs along the tangent there.
  const double ux[] = {1, 0, -1, 0}, uy[] = {0, 1, 0, -1};
  for (int i = 0; i < 4; ++i) {
    const StrokePoint anchor{rx * ux[i], ry * uy[i]};
    const StrokePoint tangent{-rx * uy[i] * kQuarterArc, ry * ux[i] * kQuarterArc};
    for (const StrokePoint &point :
         {StrokePoint{anchor.x - tangent.x, anchor.y - tangent.y}, anchor,
          StrokePoint{anchor.x + tangent.x, anchor.y + tangent.y}})
      stroke.points.push_back(scale.out(place.apply(point)));
  }
  if (!finite_points(stroke.points)) return std::nullopt;
  stroke.closed = true;
  return stroke;
}

bool valid_precision(double precision) { return std::isfinite(precision) && precision > 0.0; }

// The geometry queries work on the stroke at the scale of its points, the lengths they are given
// (precision, distance) taken there too.

std::optional<std::vector<StrokePoint>> stroke_polyline(const Stroke &stroke, double precision) {
  std::vector<StrokePoint> polyline;
  if (stroke.points.empty()) return polyline;
  const WorkingScale scale = WorkingScale::of(stroke.points);
  polyline.push_back(stroke.points[1]);
  const std::vector<Cubic> cubics = segments(stroke, scale);
  for (const Piece &piece : pieces_of(cubics, scale.in(precision)))
    polyline.push_back(scale.out(piece.to));
  if (stroke.closed && polyline.size() > 1) polyline.pop_back();
  if (!finite_points(polyline)) return std::nullopt;
  return polyline;
}

std::optional<double> stroke_length(const Stroke &stroke, double precision) {
  const WorkingScale scale = WorkingScale::of(stroke.points);
  double length = 0.0;
  const std::vector<Cubic> cubics = segments(stroke, scale);
  for (const Piece &piece : pieces_of(cubics, scale.in(precision)))
    length += distance(piece.from, piece.to);
  length = scale.out(length);
  if (!std::isfinite(length)) return std::nullopt;
  return length;
}

std::optional<DistancePoint> stroke_point_at_distance(const Stroke &stroke, double wanted_length,
                                                      double precision) {
  DistancePoint result;
  if (stroke.points.empty() || !(wanted_length >= 0.0)) return result;
  const WorkingScale scale = WorkingScale::of(stroke.points);
  const double wanted = scale.in(wanted_length);
  const std::vector<Cubic> cubics = segments(stroke, scale);
  const std::vector<Piece> pieces = pieces_of(cubics, scale.in(precision));
  if (pieces.empty()) {
    if (wanted > 0.0) return result;
    return DistancePoint{stroke.points[1], 0.0, true};
  }
  double covered = 0.0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece &piece = pieces[i];
    const double length = distance(piece.from, piece.to);
    const bool last = i + 1 == pieces.size();
    if (covered + length < wanted && !(last && covered + length >= wanted - 1e-9)) {
      covered += length;
      continue;
    }
    const double fraction = length > 0.0 ? std::clamp((wanted - covered) / length, 0.0, 1.0) : 0.0;
    result.point = scale.out(lerp(piece.from, piece.to, fraction));
    // The curve's own tangent where it is defined; the piece's direction where the curve stops
    // (a handle on its anchor).
    StrokePoint direction = derivative(*piece.segment, piece.t0 + fraction * (piece.t1 - piece.t0));
    if (std::hypot(direction.x, direction.y) < 1e-9)
      direction = {piece.to.x - piece.from.x, piece.to.y - piece.from.y};
    result.slope = slope_of(direction);
    result.valid = true;
    if (!finite_point(result.point)) return std::nullopt;
    return result;
  }
  return result;
}

}  // namespace hostsim
