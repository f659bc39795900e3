// Stroke coordinates stay finite: transforms, new strokes and queries with huge or tiny finite
// input either work out the finite result or are refused, changing nothing.
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/libmorv.h"
#include "procedure_runs.h"

namespace {

using hostsim_test::float_arg;
using hostsim_test::int_arg;
using hostsim_test::run;
using hostsim_test::RunResult;

// The ellipse cases give their angle as fractions of this, while the stroke rotate calls take
// degrees such as 45, 90 and 360.
constexpr double kPi = 3.14159265358979323846;
// About 1.797e308, so 1.7e308 still fits, while twice 1e308 is already out of range.
constexpr double kMax = G_MAXDOUBLE;
constexpr double kSubnormal = 4.9406564584124654e-324;  // the smallest double above 0
// Appended to a procedure's name to form the whole expected error text. Being a std::string lets a
// plain const char * name stand on the left of the +.
const std::string kNotFinite = ": the result would not be finite";

using Anchors = std::vector<std::pair<double, double>>;

// Equality is exact, with no tolerance, so a changed coordinate or closed flag shows up. A NaN
// differs even from itself, so a stroke holding one would never match its earlier copy.
struct Points {
  std::vector<double> coords;
  bool closed = false;
  bool operator==(const Points &other) const {
    return coords == other.coords && closed == other.closed;
  }
};

// Copies the stroke's points out and frees the returned array. A failed query is recorded as a
// test failure but does not stop the test, as the function has to return a value.
Points points_of(gint32 vectors, gint32 stroke) {
  gint count = -1;
  gdouble *coords = nullptr;
  gboolean closed = FALSE;
  EXPECT_EQ(morv_vectors_stroke_get_points(vectors, stroke, &count, &coords, &closed), 0);
  // If the call leaves count at -1, the clamp to 0 makes an empty range rather than one that ends
  // before it starts.
  Points result{std::vector<double>(coords, coords + std::max(count, 0)), bool(closed)};
  g_free(coords);
  return result;
}

// Three control points per anchor, each handle on its anchor.
std::vector<double> corner_points(const Anchors &anchors) {
  std::vector<double> coords;
  // Each anchor gives six doubles: {1, 2} becomes 1, 2, 1, 2, 1, 2. With both handles on their
  // anchors, the segments between anchors are straight lines, so expected lengths and slopes can
  // be worked out by hand.
  for (const auto &anchor : anchors)
    for (int i = 0; i < 3; ++i) coords.insert(coords.end(), {anchor.first, anchor.second});
  return coords;
}

// NaN and both infinities fail the check; an empty list passes.
bool all_finite(const std::vector<double> &values) {
  for (double value : values)
    if (!std::isfinite(value)) return false;
  return true;
}

// Near within a relative tolerance, so that values near the largest double compare too.
void expect_close_all(const std::vector<double> &got, const std::vector<double> &expected,
                      const std::string &what) {
  // The sizes must match before the loop indexes both lists. A mismatch leaves this helper only,
  // and the calling test goes on.
  ASSERT_EQ(got.size(), expected.size()) << what;
  // The tolerance is 1e296 for an expected 1e308, and never less than 1e-12, so an expected 0
  // still has some room for rounding.
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], expected[i], 1e-12 * std::max(1.0, std::fabs(expected[i])))
        << what << " [" << i << "]";
}

std::vector<gint32> stroke_ids(gint32 vectors) {
  gint count = 0;
  gint32 *ids = morv_vectors_get_strokes(vectors, &count);
  std::vector<gint32> result(ids, ids + count);
  g_free(ids);
  return result;
}

// Gives each test its own image and one vectors object. Strokes made by the helpers pile up in
// that object during a test, which matters where a test checks the stroke list or the next ID.
class FiniteStrokeTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    image = morv_image_new(10, 10, 0);
    vectors = morv_vectors_new(image, "path");
    ASSERT_GT(vectors, 0);
  }

  gint32 polygon(const Anchors &anchors, bool closed = false) {
    const std::vector<double> coords = corner_points(anchors);
    // The count passed is the number of doubles, not of points: three anchors make 18.
    gint32 stroke =
        morv_vectors_stroke_new_from_points(vectors, gint(coords.size()), coords.data(), closed);
    EXPECT_GT(stroke, 0);
    return stroke;
  }

  // Runs a stroke procedure on the vectors object and the stroke with the other arguments.
  RunResult run_on(const char *procedure, gint32 stroke, std::vector<ProcParam> args) {
    // The two IDs go in front, so a case lists only the arguments after them. The list is taken by
    // value, which keeps the case's own copy unchanged for its second run with a closed stroke.
    args.insert(args.begin(), {int_arg(vectors, PARAM_VECTORS), int_arg(stroke)});
    return run(procedure, args);
  }

  gint32 image = -1, vectors = -1;
};

using StrokeStaysFiniteTest = FiniteStrokeTest;

// Each stroke has its offending point last, so that a transform that wrote as it went would
// leave a stroke half moved.
TEST_F(StrokeStaysFiniteTest, TransformsWhoseResultWouldNotBeFiniteChangeNothing) {
  // The same transform is written twice, as a direct call and as procedure arguments; the numbers
  // in call and args must be kept equal.
  struct Case {
    const char *procedure;
    Anchors anchors;
    std::function<gboolean(gint32 vectors, gint32 stroke)> call;
    std::vector<ProcParam> args;
  };
  // Worked results: scaling 10 by 1e308 gives 1e309, and 1.7e308 by 1.1 gives 1.87e308. Turning
  // (1.7e308, 1.7e308) by 45 degrees puts about 2.4e308 on one axis. A half turn about -1e308
  // takes 1e308 to -3e308, and a flip across 1e308 takes -1e308 to 3e308.
  const std::vector<Case> cases = {
      {"morv-vectors-stroke-scale",
       {{0, 0}, {1, 1}, {10, 2}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_scale(v, s, 1e308, 1); },
       {float_arg(1e308), float_arg(1)}},
      {"morv-vectors-stroke-scale",
       {{2, 3}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_scale(v, s, -1e308, 1e308); },
       {float_arg(-1e308), float_arg(1e308)}},
      {"morv-vectors-stroke-scale",
       {{1, 1}, {1.7e308, 0}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_scale(v, s, 1.1, 1); },
       {float_arg(1.1), float_arg(1)}},
      {"morv-vectors-stroke-scale",
       {{0, 0}, {2, -2}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_scale(v, s, 1.7e308, 1.7e308); },
       {float_arg(1.7e308), float_arg(1.7e308)}},
      {"morv-vectors-stroke-rotate",
       {{0, 0}, {1.7e308, 1.7e308}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_rotate(v, s, 0, 0, 45); },
       {float_arg(0), float_arg(0), float_arg(45)}},
      {"morv-vectors-stroke-rotate",
       {{-1e308, 1}, {1e308, 0}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_rotate(v, s, -1e308, 0, 180); },
       {float_arg(-1e308), float_arg(0), float_arg(180)}},
      {"morv-vectors-stroke-rotate",
       {{1e308, 1e308}, {-1e308, -1e308}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_rotate(v, s, 1e308, 1e308, 90); },
       {float_arg(1e308), float_arg(1e308), float_arg(90)}},
      {"morv-vectors-stroke-flip",
       {{1e308, 0}, {-1e308, 0}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_flip(v, s, 0, 1e308); },
       {int_arg(0), float_arg(1e308)}},
      {"morv-vectors-stroke-flip",
       {{0, -1.7e308}, {0, 1e308}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_flip(v, s, 1, -1.7e308); },
       {int_arg(1), float_arg(-1.7e308)}},
      // The axis x = 1e308, given by two points a tiny distance apart.
      {"morv-vectors-stroke-flip-free",
       {{1e308, 5}, {-1e308, 5}},
       [](gint32 v, gint32 s) {
         // The axis direction is (0, 1e-300), whose square underflows to 0, yet the line is well
         // defined: x = -1e308 mirrors to 3e308, which is out of range.
         return morv_vectors_stroke_flip_free(v, s, 1e308, 0, 1e308, 1e-300);
       },
       {float_arg(1e308), float_arg(0), float_arg(1e308), float_arg(1e-300)}},
      {"morv-vectors-stroke-flip-free",
       {{0, 1.7e308}, {0, -1e308}},
       [](gint32 v, gint32 s) {
         // The axis is the horizontal y = 1.7e308. The first anchor lies on it and would stay,
         // while y = -1e308 would go to 4.4e308.
         return morv_vectors_stroke_flip_free(v, s, 0, 1.7e308, 1, 1.7e308);
       },
       {float_arg(0), float_arg(1.7e308), float_arg(1), float_arg(1.7e308)}},
  };
  for (const Case &c : cases) {
    for (bool closed : {false, true}) {
      const std::string what = std::string(c.procedure) + (closed ? " closed" : " open");
      const gint32 stroke = polygon(c.anchors, closed);
      const Points before = points_of(vectors, stroke);
      EXPECT_FALSE(c.call(vectors, stroke)) << what;
      EXPECT_EQ(points_of(vectors, stroke), before) << what;

      // The same stroke is used again through the procedure, which works only because the direct
      // call must have left it as it was.
      RunResult refused = run_on(c.procedure, stroke, c.args);
      EXPECT_EQ(refused.status, STATUS_EXECUTION_ERROR) << what;
      EXPECT_EQ(refused.error, c.procedure + kNotFinite) << what;
      EXPECT_EQ(points_of(vectors, stroke), before) << what;
    }
  }
}

TEST_F(StrokeStaysFiniteTest, TransformsOfHugeStrokesThatFitAreWorkedOut) {
  struct Case {
    const char *what;
    Anchors anchors;
    std::function<gboolean(gint32 vectors, gint32 stroke)> call;
    Anchors expected;
  };
  // The results fit, but obvious intermediate steps do not. A half turn about 1e308 takes 0.9e308
  // to 1.1e308, though 2 * 1e308 overflows on the way. In the full turn, 1 - 1.7e308 loses the 1
  // altogether, so adding the centre back would give 0 instead of 1. The ends of the far line are
  // 2e308 apart, and the square of 1e-200 underflows to 0.
  const std::vector<Case> cases = {
      {"rotation about the stroke's own point",
       {{1e308, -1e308}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_rotate(v, s, 1e308, -1e308, 90); },
       {{1e308, -1e308}}},
      {"half turn about a far centre",
       {{1e308, 5}, {0.9e308, 0}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_rotate(v, s, 1e308, 0, 180); },
       {{1e308, -5}, {1.1e308, 0}}},
      {"full turn about a far centre",
       {{1, 2}, {3, 4}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_rotate(v, s, 1.7e308, -1.7e308, 360); },
       {{1, 2}, {3, 4}}},
      {"flip across a far axis",
       {{1e308, 1}, {0.5e308, 2}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_flip(v, s, 0, 1e308); },
       {{1e308, 1}, {1.5e308, 2}}},
      {"flip across a line through far points",
       {{0, 0}, {2, 0}, {2, 2}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_flip_free(v, s, -1e308, 0, 1e308, 0); },
       {{0, 0}, {2, 0}, {2, -2}}},
      {"flip across a line through points 1e-200 apart",
       {{0, 0}, {2, 0}, {2, 1}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_flip_free(v, s, 0, 0, 1e-200, 1e-200); },
       {{0, 0}, {0, 2}, {1, 2}}},
      {"flip across a line through points the smallest double apart",
       {{0, 0}, {2, 0}, {2, 1}},
       [](gint32 v, gint32 s) { return morv_vectors_stroke_flip_free(v, s, 0, 0, kSubnormal, 0); },
       {{0, 0}, {2, 0}, {2, -1}}},
      {"offsets on the largest coordinates",
       {{kMax, -kMax}},
       [](gint32 v, gint32 s) {
         // Neighbouring doubles near kMax are about 2e292 apart, so adding an offset of some 2e9
         // rounds back to the same value.
         return morv_vectors_stroke_translate(v, s, G_MAXINT32, G_MININT32);
       },
       {{kMax, -kMax}}},
  };
  for (const Case &c : cases) {
    const gint32 stroke = polygon(c.anchors);
    ASSERT_TRUE(c.call(vectors, stroke)) << c.what << ": " << hostsim::pdb_error();
    expect_close_all(points_of(vectors, stroke).coords, corner_points(c.expected), c.what);
  }
}

// Degrees beyond a full turn turn as their remainder does.
TEST_F(StrokeStaysFiniteTest, HugeAnglesTurnByTheirRemainder) {
  // The remainder has to be taken in degrees: near 1e308 neighbouring doubles are vastly more than
  // a turn apart, so a rounded conversion to radians would lose the angle. fmod is exact and keeps
  // the sign, so -1.7e308 reduces to an angle between -360 and 0.
  for (double angle : {1e308, -1.7e308, 3.6e300}) {
    const gint32 huge = polygon({{1, 2}, {30, -4}});
    const gint32 reduced = polygon({{1, 2}, {30, -4}});
    ASSERT_TRUE(morv_vectors_stroke_rotate(vectors, huge, 5, 6, angle)) << angle;
    ASSERT_TRUE(morv_vectors_stroke_rotate(vectors, reduced, 5, 6, std::fmod(angle, 360.0)));
    // Compared exactly, as both strokes start from the same anchors and should go through the same
    // arithmetic after the reduction.
    EXPECT_EQ(points_of(vectors, huge), points_of(vectors, reduced)) << angle;
  }
}

TEST_F(StrokeStaysFiniteTest, NewStrokesWhoseResultWouldNotBeFiniteAreNotMade) {
  struct Case {
    double x, y, radius_x, radius_y, angle;
  };
  // The first case reaches x = 1e308 + 1e308, the second y = -2e308, and the last x = -2.7e308. In
  // the third the circle itself stays within 1.7e308 of 0, so only control points off the curve
  // can go out of range once turned by an eighth of a turn.
  const Case cases[] = {
      {1e308, 0, 1e308, 1, 0},
      {0, -1e308, 1, 1e308, 0},
      {0, 0, 1.7e308, 1.7e308, kPi / 4},
      {-1.7e308, 0, 1e308, 1e300, kPi},
  };
  // Made before the refused calls, so its ID marks where the next one should follow on.
  const gint32 kept = polygon({{1, 1}});
  for (const Case &c : cases) {
    EXPECT_EQ(
        morv_vectors_bezier_stroke_new_ellipse(vectors, c.x, c.y, c.radius_x, c.radius_y, c.angle),
        -1)
        << c.x << " " << c.radius_x;
    RunResult refused = run("morv-vectors-bezier-stroke-new-ellipse",
                            {int_arg(vectors, PARAM_VECTORS), float_arg(c.x), float_arg(c.y),
                             float_arg(c.radius_x), float_arg(c.radius_y), float_arg(c.angle)});
    EXPECT_EQ(refused.status, STATUS_EXECUTION_ERROR);
    EXPECT_EQ(refused.error, "morv-vectors-bezier-stroke-new-ellipse" + kNotFinite);
  }
  EXPECT_EQ(stroke_ids(vectors), std::vector<gint32>{kept});
  // No stroke ID was used up.
  EXPECT_EQ(polygon({{2, 2}}), kept + 1);
}

// A quadratic's handles lie two thirds of the way to its control point, also between the
// largest coordinates.
TEST_F(StrokeStaysFiniteTest, ConicBetweenHugePointsHasFiniteHandles) {
  const gint32 stroke = polygon({{-1e308, 0}});
  // The control point is (1e308, 1.5e308) and the end (0, -1.5e308). The step in x from start to
  // control point is 2e308, so the handle must be formed without it, for example as a third of the
  // start plus two thirds of the control point.
  ASSERT_TRUE(morv_vectors_bezier_stroke_conicto(vectors, stroke, 1e308, 1.5e308, 0, -1.5e308));
  const Points points = points_of(vectors, stroke);
  // (-1e308, 0) + 2/3 of (2e308, 1.5e308), and (0, -1.5e308) + 2/3 of (1e308, 3e308).
  expect_close_all(points.coords,
                   {-1e308, 0, -1e308, 0, 3.3333333333333333e307, 1e308, 6.6666666666666667e307,
                    0.5e308, 0, -1.5e308, 0, -1.5e308},
                   "conic");
  EXPECT_TRUE(all_finite(points.coords));
}

TEST_F(StrokeStaysFiniteTest, LengthThatWouldNotBeFiniteIsRefused) {
  struct Case {
    const char *what;
    Anchors anchors;
    bool closed;
  };
  // The lengths would be 2e308, 4e308 and 3.4e308. In the square each side fits and only the sum
  // overflows; in the last case it is the closing segment back to the start that takes the total
  // over.
  const Case cases[] = {
      {"line between -1e308 and 1e308", {{-1e308, 0}, {1e308, 0}}, false},
      {"square of side 1e308", {{0, 0}, {1e308, 0}, {1e308, 1e308}, {0, 1e308}}, true},
      {"there and back along 1.7e308", {{0, 0}, {1.7e308, 0}}, true},
  };
  for (const Case &c : cases) {
    const gint32 stroke = polygon(c.anchors, c.closed);
    const Points before = points_of(vectors, stroke);
    // A refusal returns -1, which no real length can be.
    EXPECT_EQ(morv_vectors_stroke_get_length(vectors, stroke, 0.1), -1.0) << c.what;
    RunResult refused = run_on("morv-vectors-stroke-get-length", stroke, {float_arg(0.1)});
    EXPECT_EQ(refused.status, STATUS_EXECUTION_ERROR) << c.what;
    EXPECT_EQ(refused.error, "morv-vectors-stroke-get-length" + kNotFinite) << c.what;
    EXPECT_EQ(points_of(vectors, stroke), before) << c.what;
  }
  // Up to the largest double a length is measured.
  const gint32 fits = polygon({{-0.8e308, 0}, {0.8e308, 0}});
  // The ends are 1.6e308 apart, which fits, though the square of that distance would not.
  EXPECT_DOUBLE_EQ(morv_vectors_stroke_get_length(vectors, fits, 0.1), 1.6e308);
}

TEST_F(StrokeStaysFiniteTest, PointsAlongAHugeLineAreFinite) {
  // This line is 2e308 long, a length that is itself refused, yet points on it can still be found.
  const gint32 line = polygon({{-1e308, 0}, {1e308, 0}});
  gint count = 0;
  // Starts as TRUE so that the later check shows the call wrote FALSE.
  gboolean closed = TRUE;
  gdouble *coords = morv_vectors_stroke_interpolate(vectors, line, 1.0, &count, &closed);
  ASSERT_NE(coords, nullptr);
  // count is in doubles: a straight line comes back as its two ends, four values.
  EXPECT_EQ(std::vector<double>(coords, coords + count),
            (std::vector<double>{-1e308, 0, 1e308, 0}));
  EXPECT_FALSE(closed);
  g_free(coords);

  struct Case {
    double dist, x;
  };
  // Distances run from the first anchor: 1.5e308 along from -1e308 is x = 0.5e308.
  for (const Case &c : {Case{0, -1e308}, Case{1e308, 0}, Case{1.5e308, 0.5e308}}) {
    // The -1 start values differ from the expected y and slope of 0, so an output left unwritten
    // fails.
    gdouble x = -1, y = -1, slope = -1;
    gboolean valid = FALSE;
    ASSERT_TRUE(
        morv_vectors_stroke_get_point_at_dist(vectors, line, c.dist, 0.1, &x, &y, &slope, &valid));
    EXPECT_TRUE(valid) << c.dist;
    EXPECT_NEAR(x, c.x, 1e-12 * 1e308) << c.dist;
    EXPECT_EQ(y, 0.0) << c.dist;
    EXPECT_EQ(slope, 0.0) << c.dist;
  }
}

// A slope beyond the largest double is as steep as a vertical one.
TEST_F(StrokeStaysFiniteTest, SlopesOverTinyRunsAreHeldAtTheLargestDouble) {
  struct Case {
    double end_x, end_y, slope;
  };
  // The true slopes are beyond range: 1 / 1e-310 is 1e310, and -1e10 / 1e-300 is -1e310. The sign
  // must survive the limit, so a run and rise that are both negative give +kMax.
  const Case cases[] = {
      {1e-310, 1, kMax},
      {-1e-310, 1, -kMax},
      {-1e-310, -1, kMax},
      {1e-300, -1e10, -kMax},
  };
  for (const Case &c : cases) {
    const gint32 line = polygon({{0, 0}, {c.end_x, c.end_y}});
    gdouble x, y, slope;
    gboolean valid;
    ASSERT_TRUE(
        morv_vectors_stroke_get_point_at_dist(vectors, line, 0.5, 0.1, &x, &y, &slope, &valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(slope, c.slope) << c.end_x << " " << c.end_y;

    gint count = 0;
    ProcParam args[] = {int_arg(vectors, PARAM_VECTORS), int_arg(line), float_arg(0.5),
                        float_arg(0.1)};
    ProcParam *values =
        hostsim::run_procedure("morv-vectors-stroke-get-point-at-dist", &count, 4, args);
    // The status comes first, then x, y, slope and valid, which puts the slope at index 3. The
    // count is checked before the values are indexed.
    ASSERT_EQ(count, 5);
    EXPECT_EQ(values[0].data.d_status, STATUS_SUCCESS);
    EXPECT_EQ(values[3].data.d_float, c.slope);
    hostsim::destroy_params(values, count);
  }
}

// Doubles scale exactly by powers of two, so a stroke near the largest double is flattened as
// its small copy is, point for point.
TEST_F(StrokeStaysFiniteTest, HugeCurvesAreFlattenedAsTheirSmallCopies) {
  // Coordinates up to about 1.6e307, a length of about 3.9e307.
  const int kExponent = 1014;
  // Multiplies by 2^1014, about 1.8e305, changing only the exponent: huge(50) is about 8.8e306.
  // Squares of such values overflow.
  auto huge = [&](double value) { return std::ldexp(value, kExponent); };
  // The centre and radii are scaled for the large copy, but the angle is the same for both.
  const gint32 small = morv_vectors_bezier_stroke_new_ellipse(vectors, 50, 60, 40, 30, 0.3);
  const gint32 large =
      morv_vectors_bezier_stroke_new_ellipse(vectors, huge(50), huge(60), huge(40), huge(30), 0.3);
  ASSERT_GT(large, 0);
  const Points small_points = points_of(vectors, small), large_points = points_of(vectors, large);
  ASSERT_EQ(small_points.coords.size(), large_points.coords.size());
  for (std::size_t i = 0; i < small_points.coords.size(); ++i)
    EXPECT_DOUBLE_EQ(large_points.coords[i], huge(small_points.coords[i])) << i;

  // Precision is a distance too, so it is scaled with the stroke; otherwise the large curve would
  // be held to a far finer relative tolerance and split into more points.
  for (double precision : {0.5, 0.01}) {
    gint small_count = 0, large_count = 0;
    gdouble *small_line =
        morv_vectors_stroke_interpolate(vectors, small, precision, &small_count, nullptr);
    gdouble *large_line =
        morv_vectors_stroke_interpolate(vectors, large, huge(precision), &large_count, nullptr);
    ASSERT_NE(large_line, nullptr);
    // Equal counts show that both curves were split alike, and keep the loop within both arrays.
    ASSERT_EQ(large_count, small_count) << precision;
    for (gint i = 0; i < small_count; ++i)
      EXPECT_DOUBLE_EQ(large_line[i], huge(small_line[i])) << precision << " [" << i << "]";
    g_free(small_line);
    g_free(large_line);
    EXPECT_DOUBLE_EQ(morv_vectors_stroke_get_length(vectors, large, huge(precision)),
                     huge(morv_vectors_stroke_get_length(vectors, small, precision)));
  }
}

}  // namespace
