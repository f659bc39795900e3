// Strokes of vectors objects: creation (move-to, ellipse, control points), segments, closing,
// transforms and geometry queries, with their procedures.
#include <cmath>

#include "hostsim/core/model/layer_procedures.h"
#include "hostsim/core/model/vectors_common.h"

namespace hostsim {
namespace {

// Handed out as the first return value of the get-points procedure and as the result of
// morv_vectors_stroke_get_points, where it has to stay apart from the -1 that stands for failure.
constexpr gint kBezierStroke = 0;  // the stroke type code

StrokePoint point(double x, double y) { return {x, y}; }

// One NaN or infinity makes the answer false. An empty list is true, which translate relies on
// when it passes no parameters to be tested.
bool all_finite(std::initializer_list<double> values) {
  for (double value : values)
    if (!std::isfinite(value)) return false;
  return true;
}

gint32 new_moveto(gint32 vectors_id, double x, double y) {
  Vectors *vectors = find_vectors(vectors_id);
  // The vectors object is looked up before the numbers are judged, so an unknown ID ends the call
  // here whatever the coordinates are. The other two creation functions keep the same order.
  if (!vectors) return -1;
  if (!all_finite({x, y})) return refuse_id("coordinates must be finite");
  return add_stroke(*vectors, moveto_stroke(point(x, y)));
}

gint32 new_ellipse(gint32 vectors_id, double x, double y, double radius_x, double radius_y,
                   double angle) {
  Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return -1;
  if (!all_finite({x, y, radius_x, radius_y, angle}))
    return refuse_id("coordinates, radii and angle must be finite");
  std::optional<Stroke> ellipse = ellipse_stroke(point(x, y), radius_x, radius_y, angle);
  // Finite inputs can still lead to points that are not: a centre x of 1e308 plus a radius of
  // 1e308 is 2e308, past the largest double of about 1.8e308. An empty result is refused before
  // anything is added to the vectors object.
  if (!ellipse) return refuse_id(kNotFinite);
  return add_stroke(*vectors, std::move(*ellipse));
}

gint32 new_from_points(gint32 vectors_id, gint num_coords, const gdouble *coords, gboolean closed) {
  Vectors *vectors = find_vectors(vectors_id);
  if (!vectors) return -1;
  // Both tests are needed: 0 and -6 leave no remainder and are caught only by the first, 8 only by
  // the second. A count of 12 passes and means two anchors. The count is judged before the
  // pointer, so a null array with a count of 0 is refused for its count.
  if (num_coords < 6 || num_coords % 6 != 0)
    return refuse_id("a stroke needs six coordinates (three control points) per anchor, not " +
                     std::to_string(num_coords));
  if (!coords) return refuse_id("no coordinates given");
  Stroke stroke;
  // Each step takes one x, y pair; the count is a multiple of 6, so i + 1 stays below it. Twelve
  // coordinates give six points. The stroke is a local until add_stroke, so a NaN in the last pair
  // drops the points gathered so far and leaves the vectors object as it was.
  for (gint i = 0; i < num_coords; i += 2) {
    if (!all_finite({coords[i], coords[i + 1]})) return refuse_id("coordinates must be finite");
    stroke.points.push_back(point(coords[i], coords[i + 1]));
  }
  // A gboolean is an int, so a nonzero value other than 1 counts as closed too.
  stroke.closed = closed != 0;
  return add_stroke(*vectors, std::move(stroke));
}

// Runs `change` on the stroke; false with a refusal when there is no such stroke.
template <typename Change>
bool change_stroke(gint32 vectors_id, gint32 stroke_id, Change change) {
  Stroke *stroke = find_stroke(vectors_id, stroke_id);
  // The && keeps `change` from running on a null pointer, and hands on its own false when it
  // refuses.
  return stroke && change(*stroke);
}

// The coordinates are tested inside the callback, after the lookup, so a missing stroke is
// reported ahead of a bad number. The result of stroke_lineto is passed on, which lets it refuse
// as well.
bool lineto(gint32 vectors_id, gint32 stroke_id, double x, double y) {
  return change_stroke(vectors_id, stroke_id, [&](Stroke &stroke) {
    return all_finite({x, y}) ? stroke_lineto(stroke, point(x, y))
                              : refuse("coordinates must be finite");
  });
}

// The four numbers are tested together before stroke_conicto runs, so a bad end point cannot leave
// half a segment behind.
bool conicto(gint32 vectors_id, gint32 stroke_id, double x0, double y0, double x1, double y1) {
  return change_stroke(vectors_id, stroke_id, [&](Stroke &stroke) {
    return all_finite({x0, y0, x1, y1}) ? stroke_conicto(stroke, point(x0, y0), point(x1, y1))
                                        : refuse("coordinates must be finite");
  });
}

bool cubicto(gint32 vectors_id, gint32 stroke_id, double x0, double y0, double x1, double y1,
             double x2, double y2) {
  return change_stroke(vectors_id, stroke_id, [&](Stroke &stroke) {
    return all_finite({x0, y0, x1, y1, x2, y2})
               ? stroke_cubicto(stroke, point(x0, y0), point(x1, y1), point(x2, y2))
               : refuse("coordinates must be finite");
  });
}

// Succeeds for a stroke that is found, whether or not it was closed before, since close_stroke is
// given no way to refuse here.
bool close(gint32 vectors_id, gint32 stroke_id) {
  return change_stroke(vectors_id, stroke_id, [](Stroke &stroke) {
    close_stroke(stroke);
    return true;
  });
}

// Moves the stroke's points with `move`, given the scale at which it works; its parameters (the
// positions among them also taken into account for the scale) must be finite.
template <typename Move>
bool transform(gint32 vectors_id, gint32 stroke_id, std::initializer_list<double> parameters,
               std::initializer_list<double> positions, Move move) {
  return change_stroke(vectors_id, stroke_id, [&](Stroke &stroke) {
    // Tested before the scale is worked out, so that a NaN or infinite position does not enter it.
    // Positions that are doubles are therefore listed among the parameters too.
    if (!all_finite(parameters)) return refuse("the transform must be finite");
    // `move` gets points already brought to this scale. It must pass its own positions and offsets
    // through scale.in before mixing them with p, while plain ratios (scale factors, a sine, a
    // unit normal) are used as they are.
    const WorkingScale scale = WorkingScale::of(stroke.points, positions);
    return move_stroke(stroke, scale, [&](StrokePoint p) { return move(scale, p); });
  });
}

bool translate(gint32 vectors_id, gint32 stroke_id, gint off_x, gint off_y) {
  // The parameter list is empty because a gint is finite in any case. The offsets are still listed
  // as positions, since they are added to the points and must count toward the scale.
  return transform(vectors_id, stroke_id, {}, {double(off_x), double(off_y)},
                   [&](const WorkingScale &scale, StrokePoint p) {
                     return point(p.x + scale.in(off_x), p.y + scale.in(off_y));
                   });
}

bool scale(gint32 vectors_id, gint32 stroke_id, double scale_x, double scale_y) {
  // The factors are ratios and mean the same at whatever scale the points are in, so they are no
  // positions and the scale argument goes unused. The origin stays fixed: factors 2 and 0.5 take
  // (10, 10) to (20, 5). A negative factor mirrors and 0 flattens; neither is refused.
  return transform(
      vectors_id, stroke_id, {scale_x, scale_y}, {},
      [&](const WorkingScale &, StrokePoint p) { return point(p.x * scale_x, p.y * scale_y); });
}

// The angle in degrees, turning the x axis toward the y axis (clockwise on screen), about the
// centre: each point keeps its offset from the centre, turned.
bool rotate(gint32 vectors_id, gint32 stroke_id, double centre_x, double centre_y, double angle) {
  // Starts as the turn that moves nothing. An angle that is not finite skips turn_by_degrees and
  // keeps these values, so it lands in the whole-turn branch below, whose all_finite test refuses
  // it.
  double c = 1.0, s = 0.0;
  if (std::isfinite(angle)) turn_by_degrees(angle, c, s);
  // Whole turns move nothing (offsets from a far centre would lose the points' digits).
  if (c == 1.0 && s == 0.0)
    return change_stroke(vectors_id, stroke_id, [&](Stroke &) {
      // The centre is tested even though nothing moves, so an infinite centre is refused at 0
      // degrees just as at 45.
      return all_finite({centre_x, centre_y, angle}) || refuse("the transform must be finite");
    });
  return transform(vectors_id, stroke_id, {centre_x, centre_y, angle}, {centre_x, centre_y},
                   [&](const WorkingScale &scale, StrokePoint p) {
                     const double cx = scale.in(centre_x), cy = scale.in(centre_y);
                     const double dx = p.x - cx, dy = p.y - cy;
                     // With centre (10, 10) and a quarter turn, c is 0 and s is 1: the point (20,
                     // 10) has the offset (10, 0), which becomes (0, 10), so the point lands on
                     // (10, 20).
                     return point(c * dx - s * dy + cx, s * dx + c * dy + cy);
                   });
}

// Orientation 0 mirrors across the vertical line x = axis, 1 across the horizontal y = axis.
bool flip(gint32 vectors_id, gint32 stroke_id, gint flip_type, double axis) {
  if (flip_type != 0 && flip_type != 1) {
    // The lookup serves only to let a missing stroke win over a bad flip type, the order the other
    // operations get from change_stroke.
    if (!find_stroke(vectors_id, stroke_id)) return false;
    return refuse("flip type " + std::to_string(flip_type) +
                  " is not 0 (horizontal) or 1 (vertical)");
  }
  return transform(vectors_id, stroke_id, {axis}, {axis},
                   [&](const WorkingScale &scale, StrokePoint p) {
                     // The mirrored coordinate is twice the axis less the old one: with the axis
                     // at 50, 30 goes to 70, and a second flip brings it back. The other
                     // coordinate is left alone.
                     const double twice = 2 * scale.in(axis);
                     return flip_type == 0 ? point(twice - p.x, p.y) : point(p.x, twice - p.y);
                   });
}

// Mirrors across the line through (x1, y1) and (x2, y2): each point moves by twice its distance
// from the line along the line's normal. The normal is turned from the direction between the
// two points made a unit vector, so that points however near or far apart give it.
bool flip_free(gint32 vectors_id, gint32 stroke_id, double x1, double y1, double x2, double y2) {
  double dx = x2 - x1, dy = y2 - y1;
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    // The difference of two finite coordinates can overflow: 1.5e308 less -1.5e308 is 3e308.
    // Dividing each before subtracting gives about 1.9e307 instead. Both differences are divided
    // alike, so the direction stays the same, and only the direction is used.
    dx = x2 / 16 - x1 / 16;
    dy = y2 / 16 - y1 / 16;
  }
  // std::hypot avoids squaring the differences outright, which would underflow to 0 for points
  // about 1e-200 apart and make them look equal.
  const double length = std::hypot(dx, dy);
  // Equal points have a length of 0 and no direction, and the division below would give NaN. Input
  // that is not finite is let through on purpose: transform refuses it with its own message once
  // the stroke is found.
  if (all_finite({x1, y1, x2, y2}) && !(length > 0.0)) {
    if (!find_stroke(vectors_id, stroke_id)) return false;
    return refuse("the two points of the axis must differ");
  }
  // The direction (dx, dy) turned by a quarter is (-dy, dx). Which of the two opposite normals
  // comes out does not matter, as the normal enters the mirrored point twice and its sign cancels.
  const double nx = -dy / length, ny = dx / length;
  // Only the first point is listed as a position, because it alone is brought to the scale in the
  // callback; the second has done its work in the normal, which has no scale.
  return transform(vectors_id, stroke_id, {x1, y1, x2, y2}, {x1, y1},
                   [&](const WorkingScale &scale, StrokePoint p) {
                     // The line's offset from the origin along the normal, then the point's.
                     const double offset = nx * scale.in(x1) + ny * scale.in(y1);
                     // For the line through (0, 0) and (10, 10) the normal is about (-0.707,
                     // 0.707) and the offset 0. The point (10, 0) gives twice = -14.14, so it
                     // moves to (0, 10).
                     const double twice = 2 * (p.x * nx + p.y * ny - offset);
                     return point(p.x - twice * nx, p.y - twice * ny);
                   });
}

// The stroke's geometry needs a precision above 0.
const Stroke *measured_stroke(gint32 vectors_id, gint32 stroke_id, double precision) {
  const Stroke *stroke = find_stroke(vectors_id, stroke_id);
  // The precision is judged only once the stroke is found, so a call with both wrong is refused
  // for the stroke alone.
  if (stroke && !valid_precision(precision)) {
    refuse("the precision must be above 0");
    return nullptr;
  }
  return stroke;
}

// A length beyond the largest double is refused, as any result that would not be finite.
std::optional<gdouble> length(gint32 vectors_id, gint32 stroke_id, double precision) {
  const Stroke *stroke = measured_stroke(vectors_id, stroke_id, precision);
  // An empty result means failure, with the refusal already made. A length of 0 is a result like
  // others, so callers must test has_value or use value_or, not compare with 0.
  if (!stroke) return std::nullopt;
  std::optional<double> measured = stroke_length(*stroke, precision);
  if (!measured) refuse(kNotFinite);
  return measured;
}

// `result` is written only on success, so callers keep the default values they started with when
// the call fails. A distance off the stroke is no failure: it returns true, and result.valid tells
// the difference.
bool point_at_dist(gint32 vectors_id, gint32 stroke_id, double dist, double precision,
                   DistancePoint &result) {
  const Stroke *stroke = measured_stroke(vectors_id, stroke_id, precision);
  if (!stroke) return false;
  std::optional<DistancePoint> found = stroke_point_at_distance(*stroke, dist, precision);
  if (!found) return refuse(kNotFinite);
  result = *found;
  return true;
}

// The coordinates as a new array of x, y pairs (never null: a stroke with none gives one
// unused element); `count` doubles.
gdouble *coordinate_array(const std::vector<StrokePoint> &points, gint &count) {
  // At least one element is asked for because g_new gives null for a size of 0, and callers take
  // null as failure. The caller owns the array and must release it with g_free.
  auto *coords = g_new(gdouble, std::max<std::size_t>(points.size() * 2, 1));
  for (std::size_t i = 0; i < points.size(); ++i) {
    coords[2 * i] = points[i].x;
    coords[2 * i + 1] = points[i].y;
  }
  // Counts doubles, not points: a stroke of two anchors has six control points and gives 12.
  count = gint(points.size() * 2);
  return coords;
}

// `closed` may be null but `count` may not, which callers must see to. Neither is written when the
// stroke is missing, so callers set them beforehand.
gdouble *points(gint32 vectors_id, gint32 stroke_id, gint *count, gboolean *closed) {
  const Stroke *stroke = find_stroke(vectors_id, stroke_id);
  if (!stroke) return nullptr;
  if (closed) *closed = stroke->closed;
  return coordinate_array(stroke->points, *count);
}

gdouble *interpolate(gint32 vectors_id, gint32 stroke_id, double precision, gint *count,
                     gboolean *closed) {
  const Stroke *stroke = measured_stroke(vectors_id, stroke_id, precision);
  if (!stroke) return nullptr;
  std::optional<std::vector<StrokePoint>> polyline = stroke_polyline(*stroke, precision);
  // Refused before either output is written, so a failed call leaves `count` and `closed` as the
  // caller set them.
  if (!polyline) {
    refuse(kNotFinite);
    return nullptr;
  }
  if (closed) *closed = stroke->closed;
  return coordinate_array(*polyline, *count);
}

// Must stay above stroke_procedures, whose initialiser reads it: objects at namespace scope in one
// source file are built in the order of their definitions. The same holds for closed_return.
const ParamSpec precision_param = float_param(
    "precision", "The largest distance allowed between the curve and the polyline measured");
const ParamSpec closed_return = int32_param("closed", "Whether the stroke is closed");

// The vectors ID is argument 0 and the stroke ID argument 1, so the first of `extra` is read at
// index 2. There are no return values; success or refusal is all the caller learns. `change` is
// captured by value because the procedure outlives this call.
BuiltinProcedure stroke_change_procedure(const char *name, const char *blurb, const char *help,
                                         std::vector<ParamSpec> extra,
                                         std::function<bool(ProcCall &)> change) {
  std::vector<ParamSpec> params{vectors_param(), stroke_param()};
  params.insert(params.end(), extra.begin(), extra.end());
  return {
      name, blurb,
      help, params,
      {},   [change](ProcCall &call) {
            return run_operation(call, [&] { return change(call); }); }};
}

// There is no stroke yet, so only the vectors ID comes first and `extra` starts at index 1, one
// lower than in stroke_change_procedure.
BuiltinProcedure stroke_creation_procedure(const char *name, const char *blurb, const char *help,
                                           std::vector<ParamSpec> extra,
                                           std::function<gint32(ProcCall &)> create) {
  std::vector<ParamSpec> params{vectors_param()};
  params.insert(params.end(), extra.begin(), extra.end());
  return {
      name,
      blurb,
      help,
      params,
      {int32_param("stroke-id", "The new stroke's ID")},
      [create](ProcCall &call) { return run_id_operation(call, [&] { return create(call); }); }};
}

ParamSpec coordinate(const char *name) { return float_param(name, "A coordinate"); }

// Nothing below reads this array; what matters is the construction of its elements at program
// start. The numbers given to call.id, call.int32 and call.float_ are positions in the parameter
// list of the same entry, so adding or moving a parameter means renumbering them. The callbacks
// use the same functions as the C entry points further down, which keeps the checks and refusals
// alike.
const BuiltinRegistrar stroke_procedures[] = {
    stroke_creation_procedure(
        "morv-vectors-bezier-stroke-new-moveto", "Starts a new stroke at a point.",
        "Makes an open stroke of one anchor; segments are appended with lineto, conicto and "
        "cubicto.",
        {coordinate("x0"), coordinate("y0")},
        [](ProcCall &call) { return new_moveto(call.id(0), call.float_(1), call.float_(2)); }),
    stroke_creation_procedure(
        "morv-vectors-bezier-stroke-new-ellipse", "Makes a new stroke in the shape of an ellipse.",
        "A closed stroke of four cubic arcs around the centre, its x radius turned by the angle "
        "(radians, from the x axis toward the y axis).",
        {coordinate("x0"), coordinate("y0"), float_param("radius-x", "The x radius"),
         float_param("radius-y", "The y radius"), float_param("angle", "The angle in radians")},
        [](ProcCall &call) {
          // The angle goes on in radians, unlike that of morv-vectors-stroke-rotate, which is in
          // degrees.
          return new_ellipse(call.id(0), call.float_(1), call.float_(2), call.float_(3),
                             call.float_(4), call.float_(5));
        }),
    stroke_creation_procedure(
        "morv-vectors-stroke-new-from-points", "Makes a new stroke from its control points.",
        "The coordinates are x and y of three control points per anchor (incoming handle, "
        "anchor, outgoing handle), as morv-vectors-stroke-get-points gives them.",
        {int32_param("num-coords", "The number of coordinates (a multiple of 6)"),
         {PARAM_FLOATARRAY, "controlpoints", "The coordinates"},
         int32_param("closed", "1 for a closed stroke")},
        [](ProcCall &call) {
          return new_from_points(call.id(0), call.int32(1), call.arg(2).data.d_floatarray,
                                 call.int32(3));
        }),
    stroke_change_procedure(
        "morv-vectors-bezier-stroke-lineto", "Appends a straight segment to a stroke.",
        "The segment runs from the stroke's last anchor to the point; a closed stroke refuses.",
        {coordinate("x0"), coordinate("y0")},
        [](ProcCall &call) {
          return lineto(call.id(0), call.int32(1), call.float_(2), call.float_(3));
        }),
    stroke_change_procedure(
        "morv-vectors-bezier-stroke-conicto", "Appends a quadratic segment to a stroke.",
        "The segment bends toward the control point (x0, y0) and ends at (x1, y1).",
        {coordinate("x0"), coordinate("y0"), coordinate("x1"), coordinate("y1")},
        [](ProcCall &call) {
          return conicto(call.id(0), call.int32(1), call.float_(2), call.float_(3), call.float_(4),
                         call.float_(5));
        }),
    stroke_change_procedure(
        "morv-vectors-bezier-stroke-cubicto", "Appends a cubic segment to a stroke.",
        "The segment has the control points (x0, y0) and (x1, y1) and ends at (x2, y2).",
        {coordinate("x0"), coordinate("y0"), coordinate("x1"), coordinate("y1"), coordinate("x2"),
         coordinate("y2")},
        [](ProcCall &call) {
          return cubicto(call.id(0), call.int32(1), call.float_(2), call.float_(3), call.float_(4),
                         call.float_(5), call.float_(6), call.float_(7));
        }),
    stroke_change_procedure("morv-vectors-stroke-close", "Closes a stroke.",
                            "Adds the segment from the last anchor back to the first.", {},
                            [](ProcCall &call) { return close(call.id(0), call.int32(1)); }),
    stroke_change_procedure(
        "morv-vectors-stroke-translate", "Moves a stroke.", "Moves every point by the offsets.",
        {int32_param("off-x", "The x offset"), int32_param("off-y", "The y offset")},
        [](ProcCall &call) {
          // The offsets are read as whole numbers, so this procedure cannot move a stroke by a
          // fraction of a unit.
          return translate(call.id(0), call.int32(1), call.int32(2), call.int32(3));
        }),
    stroke_change_procedure(
        "morv-vectors-stroke-scale", "Scales a stroke.",
        "Multiplies the x and y coordinates of every point by the factors.",
        {float_param("scale-x", "The x factor"), float_param("scale-y", "The y factor")},
        [](ProcCall &call) {
          return scale(call.id(0), call.int32(1), call.float_(2), call.float_(3));
        }),
    stroke_change_procedure(
        "morv-vectors-stroke-rotate", "Rotates a stroke about a centre.",
        "The angle is in degrees, turning the x axis toward the y axis.",
        {coordinate("center-x"), coordinate("center-y"), float_param("angle", "Degrees")},
        [](ProcCall &call) {
          return rotate(call.id(0), call.int32(1), call.float_(2), call.float_(3), call.float_(4));
        }),
    stroke_change_procedure(
        "morv-vectors-stroke-flip", "Mirrors a stroke across an axis.",
        "Flip type 0 mirrors across the vertical line x = axis, 1 across the horizontal line "
        "y = axis.",
        {int32_param("flip-type", "0 horizontal, 1 vertical"), coordinate("axis")},
        [](ProcCall &call) {
          return flip(call.id(0), call.int32(1), call.int32(2), call.float_(3));
        }),
    stroke_change_procedure(
        "morv-vectors-stroke-flip-free", "Mirrors a stroke across a line.",
        "The line runs through (x1, y1) and (x2, y2), two different points.",
        {coordinate("x1"), coordinate("y1"), coordinate("x2"), coordinate("y2")},
        [](ProcCall &call) {
          return flip_free(call.id(0), call.int32(1), call.float_(2), call.float_(3),
                           call.float_(4), call.float_(5));
        }),
    {{"morv-vectors-stroke-get-length",
      "Returns the length of a stroke.",
      "Measured along a polyline within the precision of the curve; a length beyond the "
      "largest double fails.",
      {vectors_param(), stroke_param(), precision_param},
      {float_param("length", "The length")},
      [](ProcCall &call) {
        // Declared outside the callback so that it is still there once run_operation returns. The
        // callback reports has_value rather than the number, so a stroke of length 0 succeeds.
        std::optional<gdouble> value;
        MorvStatus status = run_operation(call, [&] {
          return (value = length(call.id(0), call.int32(1), call.float_(2))).has_value();
        });
        if (value) call.set_float(0, *value);
        return status;
      }}},
    {{"morv-vectors-stroke-get-point-at-dist",
      "Returns the point at a distance along a stroke.",
      "The point, the slope (dy/dx) of the stroke there and whether the distance lies on the "
      "stroke (0 to its length); a distance off the stroke gives 0, 0, 0 and valid 0.",
      {vectors_param(), stroke_param(), float_param("dist", "The distance from the start"),
       precision_param},
      {coordinate("x-point"), coordinate("y-point"), float_param("slope", "dy/dx there"),
       int32_param("valid", "Whether the distance lies on the stroke")},
      [](ProcCall &call) {
        DistancePoint result;
        MorvStatus status = run_operation(call, [&] {
          return point_at_dist(call.id(0), call.int32(1), call.float_(2), call.float_(3), result);
        });
        // The return values are set only on success. A distance off the stroke passes this test
        // and is told by `valid` alone.
        if (status != STATUS_SUCCESS) return status;
        call.set_float(0, result.point.x);
        call.set_float(1, result.point.y);
        call.set_float(2, result.slope);
        call.set_int32(3, result.valid);
        return status;
      }}},
    {{"morv-vectors-stroke-get-points",
      "Returns the control points of a stroke.",
      "The stroke type (0 Bezier), then x and y of three control points per anchor (incoming "
      "handle, anchor, outgoing handle), and whether the stroke is closed.",
      {vectors_param(), stroke_param()},
      {int32_param("type", "The stroke type (0 Bezier)"),
       int32_param("num-points", "The number of coordinates"),
       {PARAM_FLOATARRAY, "controlpoints", "The coordinates"},
       closed_return},
      [](ProcCall &call) {
        gint count = 0;
        gboolean closed = FALSE;
        gdouble *coords = nullptr;
        MorvStatus status = run_operation(call, [&] {
          // A null array is the sign of failure. That works because coordinate_array gives an
          // array even for a stroke with no points.
          return (coords = points(call.id(0), call.int32(1), &count, &closed)) != nullptr;
        });
        if (status == STATUS_SUCCESS) {
          call.set_int32(0, kBezierStroke);
          // The count is handed over along with the array, not by a call of its own for index 1.
          call.set_float_array(2, coords, count);
          call.set_int32(3, closed);
        }
        // Reached on success and failure alike, as this callback owns the array. g_free accepts
        // null, so a refused call needs no branch.
        g_free(coords);
        return status;
      }}},
    {{"morv-vectors-stroke-interpolate",
      "Returns a stroke as a polyline.",
      "x and y of points along the stroke, within the precision of the curve, from its first "
      "anchor; a closed stroke's polyline does not repeat its first point at the end.",
      {vectors_param(), stroke_param(), precision_param},
      {int32_param("num-coords", "The number of coordinates"),
       {PARAM_FLOATARRAY, "coords", "The coordinates"},
       closed_return},
      [](ProcCall &call) {
        gint count = 0;
        gboolean closed = FALSE;
        gdouble *coords = nullptr;
        MorvStatus status = run_operation(call, [&] {
          return (coords = interpolate(call.id(0), call.int32(1), call.float_(2), &count,
                                       &closed)) != nullptr;
        });
        // The return values are numbered one lower than in get-points, since there is no stroke
        // type in front.
        if (status == STATUS_SUCCESS) {
          call.set_float_array(1, coords, count);
          call.set_int32(2, closed);
        }
        g_free(coords);
        return status;
      }}},
};

}  // namespace
}  // namespace hostsim

using hostsim::enter;

gdouble morv_vectors_stroke_get_length(gint32 vectors_ID, gint32 stroke_ID, gdouble precision) try {
  // The C entry points share this shape: enter is given the function's name and arguments, and a
  // true answer ends the call with the failure value. HOSTSIM_CATCH completes the function try
  // block and is given that same value. Here it is -1.0, which no length can be, so a stroke of
  // length 0 stays distinct.
  if (enter(__func__, vectors_ID, stroke_ID, precision)) return -1.0;
  return hostsim::length(vectors_ID, stroke_ID, precision).value_or(-1.0);
}
HOSTSIM_CATCH(-1.0)

gboolean morv_vectors_stroke_get_point_at_dist(gint32 vectors_ID, gint32 stroke_ID, gdouble dist,
                                               gdouble precision, gdouble *x, gdouble *y,
                                               gdouble *slope, gboolean *valid) try {
  hostsim::DistancePoint result;
  // When enter answers true, the && skips the query and `result` keeps its defaults. The outputs
  // are written below in either case, so a caller never reads them unset, and each may be null if
  // it is not wanted.
  bool done = !enter(__func__, vectors_ID, stroke_ID, dist, precision, x, y, slope, valid) &&
              hostsim::point_at_dist(vectors_ID, stroke_ID, dist, precision, result);
  if (x) *x = result.point.x;
  if (y) *y = result.point.y;
  if (slope) *slope = result.slope;
  if (valid) *valid = result.valid;
  return done;
} catch (const std::exception &error) {
  hostsim::entry_failed(__func__, error);
  // The locals of the try block are gone in its handler, while the parameters remain, so the
  // defaults come from a fresh object. The handler is spelled out because the outputs must be
  // filled here as well as FALSE returned.
  const hostsim::DistancePoint none;
  if (x) *x = none.point.x;
  if (y) *y = none.point.y;
  if (slope) *slope = none.slope;
  if (valid) *valid = none.valid;
  return FALSE;
}

gint morv_vectors_stroke_get_points(gint32 vectors_ID, gint32 stroke_ID, gint *num_points,
                                    gdouble **controlpoints, gboolean *closed) try {
  // Cleared before anything can fail, so that an early return or an exception leaves the caller
  // with a count of 0 and no array.
  if (num_points) *num_points = 0;
  if (controlpoints) *controlpoints = nullptr;
  if (closed) *closed = FALSE;
  if (enter(__func__, vectors_ID, stroke_ID, num_points, controlpoints, closed)) return -1;
  // `closed` is optional, but the count is written through without a test in coordinate_array, and
  // without `controlpoints` nobody could free the new array.
  if (!num_points || !controlpoints) {
    hostsim::refuse("nowhere to put the points");
    return -1;
  }
  *controlpoints = hostsim::points(vectors_ID, stroke_ID, num_points, closed);
  // Success is 0 here, so callers must compare with -1 and not treat the result as a truth value.
  // The array then belongs to the caller, to be released with g_free.
  return *controlpoints ? hostsim::kBezierStroke : -1;
}
HOSTSIM_CATCH(-1)

gdouble *morv_vectors_stroke_interpolate(gint32 vectors_ID, gint32 stroke_ID, gdouble precision,
                                         gint *num_coords, gboolean *closed) try {
  if (num_coords) *num_coords = 0;
  if (closed) *closed = FALSE;
  if (enter(__func__, vectors_ID, stroke_ID, precision, num_coords, closed)) return nullptr;
  // The array is no use without its length, and interpolate writes the count without testing the
  // pointer.
  if (!num_coords) {
    hostsim::refuse("nowhere to put the number of coordinates");
    return nullptr;
  }
  // Null means failure; otherwise the caller owns the array and frees it with g_free. For a closed
  // stroke the caller joins the last point to the first itself.
  return hostsim::interpolate(vectors_ID, stroke_ID, precision, num_coords, closed);
}
HOSTSIM_CATCH(nullptr)

gboolean morv_vectors_stroke_close(gint32 vectors_ID, gint32 stroke_ID) try {
  if (enter(__func__, vectors_ID, stroke_ID)) return FALSE;
  return hostsim::close(vectors_ID, stroke_ID);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_stroke_translate(gint32 vectors_ID, gint32 stroke_ID, gint off_x,
                                       gint off_y) try {
  if (enter(__func__, vectors_ID, stroke_ID, off_x, off_y)) return FALSE;
  return hostsim::translate(vectors_ID, stroke_ID, off_x, off_y);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_stroke_scale(gint32 vectors_ID, gint32 stroke_ID, gdouble scale_x,
                                   gdouble scale_y) try {
  if (enter(__func__, vectors_ID, stroke_ID, scale_x, scale_y)) return FALSE;
  return hostsim::scale(vectors_ID, stroke_ID, scale_x, scale_y);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_stroke_rotate(gint32 vectors_ID, gint32 stroke_ID, gdouble center_x,
                                    gdouble center_y, gdouble angle) try {
  if (enter(__func__, vectors_ID, stroke_ID, center_x, center_y, angle)) return FALSE;
  // The angle is in degrees, while the one for morv_vectors_bezier_stroke_new_ellipse is in
  // radians.
  return hostsim::rotate(vectors_ID, stroke_ID, center_x, center_y, angle);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_stroke_flip(gint32 vectors_ID, gint32 stroke_ID, gint flip_type,
                                  gdouble axis) try {
  if (enter(__func__, vectors_ID, stroke_ID, flip_type, axis)) return FALSE;
  return hostsim::flip(vectors_ID, stroke_ID, flip_type, axis);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_stroke_flip_free(gint32 vectors_ID, gint32 stroke_ID, gdouble x1, gdouble y1,
                                       gdouble x2, gdouble y2) try {
  if (enter(__func__, vectors_ID, stroke_ID, x1, y1, x2, y2)) return FALSE;
  return hostsim::flip_free(vectors_ID, stroke_ID, x1, y1, x2, y2);
}
HOSTSIM_CATCH(FALSE)

gint32 morv_vectors_bezier_stroke_new_moveto(gint32 vectors_ID, gdouble x0, gdouble y0) try {
  if (enter(__func__, vectors_ID, x0, y0)) return -1;
  // The ID returned is what the segment, closing and transform functions take as stroke_ID. A
  // triangle is one call of this, two of lineto and one of close.
  return hostsim::new_moveto(vectors_ID, x0, y0);
}
HOSTSIM_CATCH(-1)

gint32 morv_vectors_bezier_stroke_new_ellipse(gint32 vectors_ID, gdouble x0, gdouble y0,
                                              gdouble radius_x, gdouble radius_y,
                                              gdouble angle) try {
  if (enter(__func__, vectors_ID, x0, y0, radius_x, radius_y, angle)) return -1;
  return hostsim::new_ellipse(vectors_ID, x0, y0, radius_x, radius_y, angle);
}
HOSTSIM_CATCH(-1)

gint32 morv_vectors_stroke_new_from_points(gint32 vectors_ID, gint num_coords,
                                           const gdouble *coords, gboolean closed) try {
  // log_doubles is evaluated before new_from_points has tested anything, so it is given the array
  // and count just as they came, a null pointer or a negative count included.
  if (enter(__func__, vectors_ID, num_coords, hostsim::log_doubles(coords, num_coords), closed))
    return -1;
  return hostsim::new_from_points(vectors_ID, num_coords, coords, closed);
}
HOSTSIM_CATCH(-1)

gboolean morv_vectors_bezier_stroke_lineto(gint32 vectors_ID, gint32 stroke_ID, gdouble x0,
                                           gdouble y0) try {
  if (enter(__func__, vectors_ID, stroke_ID, x0, y0)) return FALSE;
  return hostsim::lineto(vectors_ID, stroke_ID, x0, y0);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_bezier_stroke_conicto(gint32 vectors_ID, gint32 stroke_ID, gdouble x0,
                                            gdouble y0, gdouble x1, gdouble y1) try {
  if (enter(__func__, vectors_ID, stroke_ID, x0, y0, x1, y1)) return FALSE;
  // (x0, y0) is the control point and (x1, y1) the end; in lineto the pair named x0, y0 is itself
  // the end.
  return hostsim::conicto(vectors_ID, stroke_ID, x0, y0, x1, y1);
}
HOSTSIM_CATCH(FALSE)

gboolean morv_vectors_bezier_stroke_cubicto(gint32 vectors_ID, gint32 stroke_ID, gdouble x0,
                                            gdouble y0, gdouble x1, gdouble y1, gdouble x2,
                                            gdouble y2) try {
  if (enter(__func__, vectors_ID, stroke_ID, x0, y0, x1, y1, x2, y2)) return FALSE;
  return hostsim::cubicto(vectors_ID, stroke_ID, x0, y0, x1, y1, x2, y2);
}
HOSTSIM_CATCH(FALSE)
