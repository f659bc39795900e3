// Vectors objects of the host: properties, strokes, stroke geometry, transforms, the selection
// made from a path, and their procedures.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "procedure_runs.h"

namespace {

using hostsim_test::float_arg;
using hostsim_test::int_arg;
using hostsim_test::run;
using hostsim_test::RunResult;
using hostsim_test::string_arg;

constexpr double kPi = 3.14159265358979323846;

// Coordinates lie flat as x, y, x, y. Read from a stroke's control points they come in sixes per
// anchor: incoming handle, anchor, outgoing handle. Read from an interpolated polyline they are
// plain vertices, one pair each.
struct Points {
  std::vector<double> coords;
  bool closed = false;
};

// Copies the returned array into a vector and frees it, so callers own nothing. The expected
// result 0 is the Bezier stroke type, not a success flag. If the call fails, the count is clamped
// to 0 and the range over the null pointer is empty, so the test records a failure instead of
// reading bad memory.
Points points_of(gint32 vectors, gint32 stroke) {
  gint count = -1;
  gdouble *coords = nullptr;
  gboolean closed = FALSE;
  EXPECT_EQ(morv_vectors_stroke_get_points(vectors, stroke, &count, &coords, &closed), 0);
  Points result{std::vector<double>(coords, coords + std::max(count, 0)), bool(closed)};
  g_free(coords);
  return result;
}

// The counterpart of points_of for the flattened curve. The count is the number of doubles, not of
// vertices, and the array is freed here once copied. EXPECT is used because a gtest ASSERT cannot
// return from a function that has a result.
Points polyline_of(gint32 vectors, gint32 stroke, double precision) {
  gint count = -1;
  gboolean closed = FALSE;
  gdouble *coords = morv_vectors_stroke_interpolate(vectors, stroke, precision, &count, &closed);
  EXPECT_NE(coords, nullptr);
  Points result{std::vector<double>(coords, coords + std::max(count, 0)), bool(closed)};
  g_free(coords);
  return result;
}

// Three control points per anchor, each handle on its anchor: the points of a polygon.
std::vector<double> corner_points(const std::vector<std::pair<double, double>> &corners) {
  // The corner (4, 5) becomes 4, 5, 4, 5, 4, 5, so a square gives 24 numbers. This matches what
  // moveto and lineto store, where straight sides leave both handles on the anchor.
  std::vector<double> coords;
  for (const auto &corner : corners)
    for (int i = 0; i < 3; ++i) coords.insert(coords.end(), {corner.first, corner.second});
  return coords;
}

void expect_near_all(const std::vector<double> &got, const std::vector<double> &expected,
                     double tolerance) {
  // Stops the loop from indexing past the shorter vector. The ASSERT leaves this helper only; the
  // calling test goes on. In the messages below an even index is an x and an odd one a y.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << i;
}

// Gives each test a 10x10 image and one path that belongs to it but is not yet in its list of
// vectors; tests that need it listed run morv-image-add-vectors first. The aliases below it only
// group tests under other names and share this setup.
class VectorsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    image = morv_image_new(10, 10, 0);
    vectors = morv_vectors_new(image, "path");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an invalid
    // path id.
    ASSERT_GT(vectors, 0);
  }

  // The square (0,0)-(side,side), closed, drawn clockwise on screen.
  gint32 square(double x, double y, double side) {
    // Draws into the member vectors, so a test that wants the square in another path swaps that id
    // in and back out. Three linetos are enough, as closing supplies the fourth side, and the
    // anchors stay in the order top left, top right, bottom right, bottom left.
    gint32 stroke = morv_vectors_bezier_stroke_new_moveto(vectors, x, y);
    EXPECT_TRUE(morv_vectors_bezier_stroke_lineto(vectors, stroke, x + side, y));
    EXPECT_TRUE(morv_vectors_bezier_stroke_lineto(vectors, stroke, x + side, y + side));
    EXPECT_TRUE(morv_vectors_bezier_stroke_lineto(vectors, stroke, x, y + side));
    EXPECT_TRUE(morv_vectors_stroke_close(vectors, stroke));
    return stroke;
  }

  // Returns a copy of the mask, one byte per pixel in row order, so pixel (x, y) is at y * 10 + x.
  // The copy does not follow later changes: call this again after each operation on the selection.
  std::vector<guint8> selection() {
    return hostsim_test::pixels_of(
        *hostsim::Registry::instance().drawable(morv_image_get_selection(image)));
  }

  gint32 image = -1, vectors = -1;
};

using VectorsObjectTest = VectorsTest;
using StrokeGeometryTest = VectorsTest;
using StrokeTransformTest = VectorsTest;
using VectorsSelectionTest = VectorsTest;

TEST_F(VectorsObjectTest, PropertiesReadBackAndUnknownIdsFail) {
  gchar *name = morv_vectors_get_name(vectors);
  EXPECT_STREQ(name, "path");
  g_free(name);
  EXPECT_EQ(morv_vectors_get_image(vectors), image);
  EXPECT_TRUE(morv_vectors_set_name(vectors, "renamed"));
  // A null name is refused and must leave the earlier rename in place, which the next read
  // confirms.
  EXPECT_FALSE(morv_vectors_set_name(vectors, nullptr));
  name = morv_vectors_get_name(vectors);
  EXPECT_STREQ(name, "renamed");
  g_free(name);

  EXPECT_FALSE(morv_vectors_get_visible(vectors));
  EXPECT_TRUE(morv_vectors_set_visible(vectors, 7));
  // Compared with TRUE itself, because EXPECT_TRUE would also pass if the 7 came back unchanged.
  // Any nonzero input has to read back as 1.
  EXPECT_EQ(morv_vectors_get_visible(vectors), TRUE);
  EXPECT_TRUE(morv_vectors_set_linked(vectors, TRUE));
  EXPECT_EQ(morv_vectors_get_linked(vectors), TRUE);

  // The image's own id is in the list because it is a live id of another kind: a lookup that
  // ignored the kind would accept it.
  for (gint32 bad : {-1, 0, image, vectors + 100}) {
    EXPECT_EQ(morv_vectors_get_name(bad), nullptr);
    EXPECT_EQ(morv_vectors_get_image(bad), -1);
    EXPECT_EQ(morv_vectors_get_tattoo(bad), -1);
    EXPECT_FALSE(morv_vectors_set_visible(bad, 1));
    EXPECT_EQ(morv_vectors_bezier_stroke_new_moveto(bad, 0, 0), -1);
  }
}

TEST_F(VectorsObjectTest, TattoosStayUniqueInTheImage) {
  gint32 other = morv_vectors_new(image, "other");
  RunResult added = run("morv-image-add-vectors",
                        {int_arg(image, PARAM_IMAGE), int_arg(other, PARAM_VECTORS), int_arg(0)});
  ASSERT_EQ(added.status, STATUS_SUCCESS) << added.error;
  const gint mine = morv_vectors_get_tattoo(vectors), theirs = morv_vectors_get_tattoo(other);
  EXPECT_GT(mine, 0);
  EXPECT_NE(mine, theirs);

  // Three refusals: a tattoo held by another path, one held by a drawable (the selection), and 0.
  // The second shows that paths and drawables of an image share one set of tattoos. The path must
  // still have its first tattoo after all three.
  EXPECT_FALSE(morv_vectors_set_tattoo(vectors, theirs));
  const gint32 selection_tattoo = morv_drawable_get_tattoo(morv_image_get_selection(image));
  EXPECT_FALSE(morv_vectors_set_tattoo(vectors, selection_tattoo));
  EXPECT_FALSE(morv_vectors_set_tattoo(vectors, 0));
  EXPECT_EQ(morv_vectors_get_tattoo(vectors), mine);

  EXPECT_TRUE(morv_vectors_set_tattoo(vectors, 500));
  EXPECT_EQ(morv_vectors_get_tattoo(vectors), 500);
  // Tattoos given out afterwards start above it.
  gint32 later = morv_vectors_new(image, "later");
  EXPECT_GT(morv_vectors_get_tattoo(later), 500);
}

TEST_F(VectorsObjectTest, ImageListKeepsPositionsAndDeletesWithTheImage) {
  gint32 second = morv_vectors_new(image, "second");
  gint32 third = morv_vectors_new(image, "third");
  // Goes through the procedure rather than a direct call, so each result carries both the status
  // and the error text.
  auto add = [&](gint32 id, gint32 position) {
    return run("morv-image-add-vectors",
               {int_arg(image, PARAM_IMAGE), int_arg(id, PARAM_VECTORS), int_arg(position)});
  };
  EXPECT_EQ(add(vectors, 0).status, STATUS_SUCCESS);
  EXPECT_EQ(add(second, 99).status, STATUS_SUCCESS);  // clamped to the bottom
  EXPECT_EQ(add(third, 1).status, STATUS_SUCCESS);
  RunResult twice = add(third, 0);
  EXPECT_EQ(twice.status, STATUS_EXECUTION_ERROR);
  EXPECT_NE(twice.error.find("already in image"), std::string::npos) << twice.error;

  gint count = 0;
  gint32 *ids = morv_image_get_vectors(image, &count);
  // The list grows from [vectors] to [vectors, second], as 99 is past the end, and then third goes
  // in at index 1 and pushes second down. The refused second add of third must not have moved it
  // to the front.
  EXPECT_EQ(std::vector<gint32>(ids, ids + count), (std::vector<gint32>{vectors, third, second}));
  g_free(ids);

  gint32 other_image = morv_image_new(4, 4, 0);
  // A path can be listed only in the image it was created for, so another image refuses it.
  EXPECT_EQ(run("morv-image-add-vectors",
                {int_arg(other_image, PARAM_IMAGE), int_arg(vectors, PARAM_VECTORS), int_arg(0)})
                .status,
            STATUS_EXECUTION_ERROR);

  EXPECT_EQ(
      run("morv-image-remove-vectors", {int_arg(image, PARAM_IMAGE), int_arg(third, PARAM_VECTORS)})
          .status,
      STATUS_SUCCESS);
  // Removing a path from its image destroys the object; it does not go back to being unlisted.
  EXPECT_FALSE(morv_vectors_is_valid(third));

  gint32 unlisted = morv_vectors_new(image, "unlisted");
  // Deleting the image has to take its paths along, including the one that was never put in the
  // list.
  ASSERT_TRUE(morv_image_delete(image));
  for (gint32 id : {vectors, second, unlisted}) EXPECT_FALSE(morv_vectors_is_valid(id)) << id;
}

TEST_F(VectorsObjectTest, ParasitesAttachFindListAndDetach) {
  MorvParasite *parasite = morv_parasite_new("note", PARASITE_PERSISTENT, 3, "abc");
  EXPECT_TRUE(morv_vectors_parasite_attach(vectors, parasite));
  // Freed before the lookup, so the find below can succeed only if attaching made its own copy.
  // The found parasite is a separate copy too, and the test frees it.
  morv_parasite_free(parasite);
  MorvParasite *found = morv_vectors_parasite_find(vectors, "note");
  ASSERT_NE(found, nullptr);
  // The parasite was made with length 3 and so without the terminating zero. The string is
  // therefore built with an explicit length.
  EXPECT_EQ(std::string(static_cast<const char *>(morv_parasite_data(found)), 3), "abc");
  morv_parasite_free(found);
  EXPECT_EQ(morv_vectors_parasite_find(vectors, "missing"), nullptr);

  gint count = 0;
  gchar **names = nullptr;
  ASSERT_TRUE(morv_vectors_parasite_list(vectors, &count, &names));
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "note");
  g_strfreev(names);

  EXPECT_TRUE(morv_vectors_parasite_detach(vectors, "note"));
  EXPECT_EQ(morv_vectors_parasite_find(vectors, "note"), nullptr);
  EXPECT_FALSE(morv_vectors_parasite_list(vectors + 100, &count, &names));
  // The count still held 1 from the successful listing, so this shows that a failed call resets
  // it.
  EXPECT_EQ(count, 0);
}

TEST_F(VectorsObjectTest, StrokesListInOrderAndRemovedIdsAreNotReused) {
  gint32 first = morv_vectors_bezier_stroke_new_moveto(vectors, 1, 1);
  gint32 second = morv_vectors_bezier_stroke_new_ellipse(vectors, 5, 5, 2, 3, 0);
  gint32 third = square(0, 0, 2);
  // Stroke ids count from 1 within each path and do not come from the ids used for images and
  // vectors.
  EXPECT_EQ(std::vector<gint32>({first, second, third}), (std::vector<gint32>{1, 2, 3}));
  EXPECT_TRUE(morv_vectors_remove_stroke(vectors, second));
  EXPECT_FALSE(morv_vectors_remove_stroke(vectors, second));
  gint32 fourth = morv_vectors_bezier_stroke_new_moveto(vectors, 0, 0);
  // Id 2 was freed by the removal, yet the next stroke gets 4. An id kept by a caller therefore
  // cannot come to mean a different stroke.
  EXPECT_EQ(fourth, 4);

  gint count = 0;
  gint32 *ids = morv_vectors_get_strokes(vectors, &count);
  EXPECT_EQ(std::vector<gint32>(ids, ids + count), (std::vector<gint32>{first, third, fourth}));
  g_free(ids);

  gint32 empty = morv_vectors_new(image, "empty");
  ids = morv_vectors_get_strokes(empty, &count);
  // A path without strokes gives a non-null array with count 0. Null is left to mean failure, as
  // for the unknown id below.
  EXPECT_NE(ids, nullptr);
  EXPECT_EQ(count, 0);
  g_free(ids);
  EXPECT_EQ(morv_vectors_get_strokes(-5, &count), nullptr);
}

TEST_F(StrokeGeometryTest, SquareHasItsPointsLengthAndPolyline) {
  gint32 stroke = square(0, 0, 10);
  Points points = points_of(vectors, stroke);
  EXPECT_TRUE(points.closed);
  EXPECT_EQ(points.coords, corner_points({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // The total of 40 includes the closing side from (0, 10) back to (0, 0), for which there is no
  // anchor of its own.
  EXPECT_NEAR(morv_vectors_stroke_get_length(vectors, stroke, 0.1), 40.0, 1e-9);

  Points polyline = polyline_of(vectors, stroke, 0.1);
  EXPECT_TRUE(polyline.closed);
  // Compared exactly: straight sides gain no points in between, and the first vertex is not
  // repeated at the end. Only the closed flag tells a caller to join the last vertex to the first.
  EXPECT_EQ(polyline.coords, (std::vector<double>{0, 0, 10, 0, 10, 10, 0, 10}));
}

TEST_F(StrokeGeometryTest, PointAtDistanceGivesPointSlopeAndValidity) {
  gint32 stroke = square(0, 0, 10);
  // Distances run along the outline of length 40. For 15, the top side uses 10 and the remaining 5
  // go down the right side to (10, 5). The slope is dy/dx, with plus or minus G_MAXDOUBLE standing
  // for vertical, positive when y grows. Distance 40 is still valid and gives the first anchor
  // again, with the slope of the last side.
  struct Case {
    double dist, x, y, slope;
    bool valid;
  };
  const Case cases[] = {
      {0.0, 0, 0, 0, true},
      {5.0, 5, 0, 0, true},
      {15.0, 10, 5, G_MAXDOUBLE, true},  // going down: vertical
      {25.0, 5, 10, 0, true},
      {35.0, 0, 5, -G_MAXDOUBLE, true},
      {40.0, 0, 0, -G_MAXDOUBLE, true},
      {40.5, 0, 0, 0, false},
      {-1.0, 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    // None of the starting values is an expected result, so a pass shows that all four outputs
    // were written. A distance off the stroke is not an error: the call succeeds, reports valid as
    // false and sets the other outputs to 0.
    gdouble x = -7, y = -7, slope = -7;
    gboolean valid = -1;
    ASSERT_TRUE(morv_vectors_stroke_get_point_at_dist(vectors, stroke, c.dist, 0.01, &x, &y, &slope,
                                                      &valid));
    EXPECT_EQ(bool(valid), c.valid) << c.dist;
    EXPECT_NEAR(x, c.x, 1e-9) << c.dist;
    EXPECT_NEAR(y, c.y, 1e-9) << c.dist;
    EXPECT_EQ(slope, c.slope) << c.dist;
  }
  gint32 diagonal = morv_vectors_bezier_stroke_new_moveto(vectors, 0, 0);
  morv_vectors_bezier_stroke_lineto(vectors, diagonal, 3, 6);
  gdouble x, y, slope;
  gboolean valid;
  // The line from (0, 0) to (3, 6) is sqrt(45) long, so a third of that length lands on (1, 2),
  // and the slope is 6 / 3 = 2.
  morv_vectors_stroke_get_point_at_dist(vectors, diagonal, std::sqrt(45.0) / 3, 0.01, &x, &y,
                                        &slope, &valid);
  EXPECT_NEAR(x, 1, 1e-9);
  EXPECT_NEAR(y, 2, 1e-9);
  EXPECT_NEAR(slope, 2, 1e-9);
}

TEST_F(StrokeGeometryTest, CircleLengthAndPointsFollowTheCircle) {
  const double r = 100;
  gint32 circle = morv_vectors_bezier_stroke_new_ellipse(vectors, 200, 300, r, r, 0.3);
  // Four cubic arcs stray from the circle by 0.03% of the radius at most.
  EXPECT_NEAR(morv_vectors_stroke_get_length(vectors, circle, 0.001), 2 * kPi * r,
              2 * kPi * r * 3e-4);
  // A coarse precision gives a shorter polyline, never a longer one.
  const double coarse = morv_vectors_stroke_get_length(vectors, circle, 5.0);
  EXPECT_LT(coarse, 2 * kPi * r);
  // The lower bound keeps the coarse result meaningful: of a circumference of about 628.3, at
  // least 609.5 must remain, so precision 5 may not collapse the circle to a few chords.
  EXPECT_GT(coarse, 2 * kPi * r * 0.97);

  Points polyline = polyline_of(vectors, circle, 0.01);
  EXPECT_TRUE(polyline.closed);
  EXPECT_GT(polyline.coords.size(), 100u);
  // Takes the list a pair at a time and checks each vertex's distance from the centre. The
  // tolerance 0.03 is 0.03% of the radius 100, the amount by which the cubic arcs themselves may
  // stray.
  for (std::size_t i = 0; i + 1 < polyline.coords.size(); i += 2)
    EXPECT_NEAR(std::hypot(polyline.coords[i] - 200, polyline.coords[i + 1] - 300), r, 0.03);

  gdouble x, y, slope;
  gboolean valid;
  ASSERT_TRUE(morv_vectors_stroke_get_point_at_dist(vectors, circle, kPi * r / 2, 0.001, &x, &y,
                                                    &slope, &valid));
  EXPECT_TRUE(valid);
  // A quarter of the way round from the first anchor, at angle 0.3 + pi/2: the tangent is
  // perpendicular to the radius there.
  const double angle = 0.3 + kPi / 2;
  // With these numbers the angle is about 1.871, which puts the point near (170.4, 395.5) with a
  // slope of about 0.31. The start angle 0.3 matters here, as distance is measured from the first
  // anchor, which the rotation moves.
  EXPECT_NEAR(x, 200 + r * std::cos(angle), 0.1);
  EXPECT_NEAR(y, 300 + r * std::sin(angle), 0.1);
  EXPECT_NEAR(slope, -1 / std::tan(angle), 0.01);
}

TEST_F(StrokeGeometryTest, EllipseAnchorsAreRotatedByTheAngle) {
  // The angle is in radians, unlike the degrees that morv_vectors_stroke_rotate takes. The first
  // anchor, 4 to the right of the centre, turns to (10, 24), and the second, at (0, 2) from the
  // centre, turns to (8, 20).
  gint32 stroke = morv_vectors_bezier_stroke_new_ellipse(vectors, 10, 20, 4, 2, kPi / 2);
  Points points = points_of(vectors, stroke);
  EXPECT_TRUE(points.closed);
  ASSERT_EQ(points.coords.size(), 24u);
  const double anchors[][2] = {{10, 24}, {8, 20}, {10, 16}, {12, 20}};
  for (int i = 0; i < 4; ++i) {
    // Each anchor takes six numbers with its own position in the middle pair, hence the offsets 2
    // and 3.
    EXPECT_NEAR(points.coords[6 * i + 2], anchors[i][0], 1e-9) << i;
    EXPECT_NEAR(points.coords[6 * i + 3], anchors[i][1], 1e-9) << i;
  }
}

TEST_F(StrokeGeometryTest, SegmentsAppendTheirControlPoints) {
  gint32 stroke = morv_vectors_bezier_stroke_new_moveto(vectors, 0, 0);
  EXPECT_TRUE(morv_vectors_bezier_stroke_conicto(vectors, stroke, 3, 3, 6, 0));
  EXPECT_TRUE(morv_vectors_bezier_stroke_cubicto(vectors, stroke, 7, 1, 8, 2, 9, 3));
  EXPECT_TRUE(morv_vectors_bezier_stroke_lineto(vectors, stroke, 9, 9));
  // Each segment fills in the outgoing handle of the anchor before it and appends one new anchor.
  // So cubicto turns the last handle of (6, 0) into (7, 1), while lineto leaves the handle of (9,
  // 3) on its anchor. Four anchors give 24 numbers.
  Points points = points_of(vectors, stroke);
  EXPECT_FALSE(points.closed);
  // The quadratic's handles lie two thirds of the way to its control point.
  expect_near_all(points.coords,
                  {0, 0, 0, 0, 2, 2, 4, 2, 6, 0, 7, 1, 8, 2, 9, 3, 9, 3, 9, 9, 9, 9, 9, 9}, 1e-12);
  // The quadratic from (0,0) over (3,3) to (6,0) peaks at (3, 1.5).
  Points polyline = polyline_of(vectors, stroke, 1e-4);
  double peak = 0;
  // Only vertices with x up to 6 count, because the later segments rise to y = 9 and would hide
  // the quadratic's peak. The loop index points at a y, with its x just before it.
  for (std::size_t i = 1; i < polyline.coords.size(); i += 2)
    if (polyline.coords[i - 1] <= 6) peak = std::max(peak, polyline.coords[i]);
  EXPECT_NEAR(peak, 1.5, 1e-3);

  EXPECT_TRUE(morv_vectors_stroke_close(vectors, stroke));
  // A closed stroke takes no further segments, whichever kind they are, and an unknown stroke id
  // is refused as well.
  EXPECT_FALSE(morv_vectors_bezier_stroke_lineto(vectors, stroke, 1, 1));
  EXPECT_FALSE(morv_vectors_bezier_stroke_cubicto(vectors, stroke, 1, 1, 2, 2, 3, 3));
  EXPECT_FALSE(morv_vectors_bezier_stroke_lineto(vectors, stroke + 10, 1, 1));
}

TEST_F(StrokeGeometryTest, ClosingOnTheFirstAnchorMergesIt) {
  gint32 stroke = morv_vectors_bezier_stroke_new_moveto(vectors, 0, 0);
  morv_vectors_bezier_stroke_lineto(vectors, stroke, 4, 0);
  morv_vectors_bezier_stroke_cubicto(vectors, stroke, 4, 4, 1, 2, 0, 0);
  morv_vectors_stroke_close(vectors, stroke);
  Points points = points_of(vectors, stroke);
  // The last anchor's incoming handle became the first's.
  EXPECT_EQ(points.coords, (std::vector<double>{1, 2, 0, 0, 0, 0, 4, 0, 4, 0, 4, 4}));
}

TEST_F(StrokeGeometryTest, PrecisionMustBePositive) {
  gint32 stroke = square(0, 0, 1);
  // NAN and INFINITY need cases of their own: NAN makes every ordered comparison false, so a plain
  // test for values of 0 or less would let it through, and infinity is above 0 yet still refused.
  for (double precision : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    EXPECT_EQ(morv_vectors_stroke_get_length(vectors, stroke, precision), -1.0);
    gint count = 5;
    EXPECT_EQ(morv_vectors_stroke_interpolate(vectors, stroke, precision, &count, nullptr),
              nullptr);
    EXPECT_EQ(count, 0);
  }
  RunResult refused = run("morv-vectors-stroke-get-length",
                          {int_arg(vectors, PARAM_VECTORS), int_arg(stroke), float_arg(0.0)});
  EXPECT_EQ(refused.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(refused.error, "morv-vectors-stroke-get-length: the precision must be above 0");
}

TEST_F(StrokeGeometryTest, StrokeFromPointsRoundTrips) {
  gint32 source = morv_vectors_bezier_stroke_new_ellipse(vectors, 3, 4, 5, 2, 0.5);
  Points points = points_of(vectors, source);
  // The count passed is the number of doubles, 24 for this ellipse, not the number of points or
  // anchors.
  gint32 copy = morv_vectors_stroke_new_from_points(vectors, gint(points.coords.size()),
                                                    points.coords.data(), points.closed);
  ASSERT_GT(copy, source);
  Points copied = points_of(vectors, copy);
  EXPECT_EQ(copied.coords, points.coords);
  EXPECT_TRUE(copied.closed);
  EXPECT_DOUBLE_EQ(morv_vectors_stroke_get_length(vectors, copy, 0.01),
                   morv_vectors_stroke_get_length(vectors, source, 0.01));

  const double five[] = {1, 2, 3, 4, 5};
  const double bad[] = {1, 2, NAN, 4, 5, 6};
  // Refused in turn: no numbers at all, five numbers where one anchor needs six, a null array, a
  // coordinate that is not finite, and an unknown path.
  EXPECT_EQ(morv_vectors_stroke_new_from_points(vectors, 0, five, FALSE), -1);
  EXPECT_EQ(morv_vectors_stroke_new_from_points(vectors, 5, five, FALSE), -1);
  EXPECT_EQ(morv_vectors_stroke_new_from_points(vectors, 6, nullptr, FALSE), -1);
  EXPECT_EQ(morv_vectors_stroke_new_from_points(vectors, 6, bad, FALSE), -1);
  EXPECT_EQ(morv_vectors_stroke_new_from_points(vectors + 100, 6, points.coords.data(), FALSE), -1);
}

TEST_F(StrokeTransformTest, TransformsMoveEveryControlPoint) {
  // Transforms change a stroke in place, so each case gets a fresh square. The corners are listed
  // in drawing order, which also checks that a flip keeps the anchor order and so reverses the
  // winding. Examples: scaling works from the origin and takes (2, 3) to (4, 9); rotation is in
  // degrees and takes (2, 2) about (1, 2) to (1, 3); the flip about x = 3 takes (1, 2) to (5, 2).
  struct Case {
    const char *name;
    std::function<gboolean(gint32 stroke)> apply;
    std::vector<std::pair<double, double>> corners;  // of the unit square at (1,2) afterwards
  };
  const std::vector<Case> cases = {
      {"translate",
       [&](gint32 s) { return morv_vectors_stroke_translate(vectors, s, 3, -1); },
       {{4, 1}, {5, 1}, {5, 2}, {4, 2}}},
      {"scale",
       [&](gint32 s) { return morv_vectors_stroke_scale(vectors, s, 2, 3); },
       {{2, 6}, {4, 6}, {4, 9}, {2, 9}}},
      {"rotate",
       [&](gint32 s) { return morv_vectors_stroke_rotate(vectors, s, 1, 2, 90); },
       {{1, 2}, {1, 3}, {0, 3}, {0, 2}}},
      {"flip horizontal",
       [&](gint32 s) { return morv_vectors_stroke_flip(vectors, s, 0, 3); },
       {{5, 2}, {4, 2}, {4, 3}, {5, 3}}},
      {"flip vertical",
       [&](gint32 s) { return morv_vectors_stroke_flip(vectors, s, 1, 0); },
       {{1, -2}, {2, -2}, {2, -3}, {1, -3}}},
      {"flip free",
       [&](gint32 s) { return morv_vectors_stroke_flip_free(vectors, s, 0, 0, 1, 1); },
       {{2, 1}, {2, 2}, {3, 2}, {3, 1}}},
  };
  for (const Case &c : cases) {
    gint32 stroke = square(1, 2, 1);
    ASSERT_TRUE(c.apply(stroke)) << c.name;
    Points points = points_of(vectors, stroke);
    expect_near_all(points.coords, corner_points(c.corners), 1e-12);
    EXPECT_TRUE(points.closed) << c.name;
  }
  gint32 stroke = square(1, 2, 1);
  // Flip type 2 does not exist, two equal points define no axis, and stroke + 1 has not been given
  // out. The exact comparison afterwards shows that the refusals left the stroke alone.
  EXPECT_FALSE(morv_vectors_stroke_flip(vectors, stroke, 2, 0));
  EXPECT_FALSE(morv_vectors_stroke_flip_free(vectors, stroke, 1, 1, 1, 1));
  EXPECT_FALSE(morv_vectors_stroke_translate(vectors, stroke + 1, 1, 1));
  EXPECT_EQ(points_of(vectors, stroke).coords, corner_points({{1, 2}, {2, 2}, {2, 3}, {1, 3}}));
}

TEST_F(VectorsSelectionTest, FilledSquareSelectsExactlyItsPixels) {
  square(2, 3, 4);
  // Both passes must agree, since the square's edges lie on pixel borders and no pixel is partly
  // covered. Operation 2 replaces the selection, so the second pass does not build on the first.
  for (gboolean antialias : {0, 1}) {
    ASSERT_TRUE(morv_vectors_to_selection(vectors, 2, antialias, FALSE, 0, 0));
    std::vector<guint8> mask = selection();
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        // The right and bottom edges are exclusive: a side of 4 from x = 2 covers columns 2 to 5,
        // and from y = 3 rows 3 to 6.
        const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
        EXPECT_EQ(mask[std::size_t(y) * 10 + x], inside ? 255 : 0) << x << "," << y;
      }
  }
}

TEST_F(VectorsSelectionTest, AntialiasedEdgesSelectPartly) {
  // The square runs from 2.5 to 6.5 both ways, so its outline cuts pixels 2 and 6 in half. Half of
  // 255 is about 128, and a corner pixel is covered by 0.5 * 0.5, about 64.
  square(2.5, 2.5, 4);
  ASSERT_TRUE(morv_vectors_to_selection(vectors, 2, TRUE, FALSE, 0, 0));
  std::vector<guint8> mask = selection();
  auto at = [&](int x, int y) { return int(mask[std::size_t(y) * 10 + x]); };
  EXPECT_EQ(at(4, 4), 255);
  // cairo samples coverage on a grid, so the fractions are near, not exact.
  EXPECT_NEAR(at(2, 4), 128, 12);  // half of an edge pixel
  EXPECT_NEAR(at(4, 6), 128, 12);
  EXPECT_NEAR(at(2, 2), 64, 10);  // a quarter of a corner pixel
  EXPECT_EQ(at(1, 4), 0);

  ASSERT_TRUE(morv_vectors_to_selection(vectors, 2, FALSE, FALSE, 0, 0));
  mask = selection();
  for (guint8 value : mask) EXPECT_TRUE(value == 0 || value == 255);
}

TEST_F(VectorsSelectionTest, ChannelOperationsCombineWithTheSelection) {
  gint32 left = morv_vectors_new(image, "left");
  // square() draws into the member, so the ids are swapped for one call. They must be swapped back
  // before the next square, or both would end up in the same path.
  std::swap(vectors, left);
  square(0, 0, 6);  // columns 0-5
  std::swap(vectors, left);
  square(4, 0, 6);  // columns 4-9
  // Row 0 is enough to tell the operations apart, because both squares start at y = 0 and differ
  // only in their columns.
  auto row = [&] {
    std::vector<guint8> mask = selection();
    return std::vector<guint8>(mask.begin(), mask.begin() + 10);
  };
  const std::vector<guint8> both(10, 255);
  const std::vector<guint8> left_only = {255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
  const std::vector<guint8> overlap = {0, 0, 0, 0, 255, 255, 0, 0, 0, 0};

  // Every combination starts by replacing the selection with the left square, as each operation
  // works on what the one before it left. With columns 0-5 and 4-9, subtracting keeps 0-3 and
  // intersecting keeps 4-5.
  ASSERT_TRUE(morv_vectors_to_selection(left, 2, FALSE, FALSE, 0, 0));
  ASSERT_TRUE(morv_vectors_to_selection(vectors, 0, FALSE, FALSE, 0, 0));  // add
  EXPECT_EQ(row(), both);
  ASSERT_TRUE(morv_vectors_to_selection(left, 2, FALSE, FALSE, 0, 0));
  ASSERT_TRUE(morv_vectors_to_selection(vectors, 1, FALSE, FALSE, 0, 0));  // subtract
  EXPECT_EQ(row(), left_only);
  ASSERT_TRUE(morv_vectors_to_selection(left, 2, FALSE, FALSE, 0, 0));
  ASSERT_TRUE(morv_vectors_to_selection(vectors, 3, FALSE, FALSE, 0, 0));  // intersect
  EXPECT_EQ(row(), overlap);

  // An unknown operation and a negative feather radius are both refused before the selection is
  // touched, so the row still shows the last intersection.
  EXPECT_FALSE(morv_vectors_to_selection(vectors, 4, FALSE, FALSE, 0, 0));
  EXPECT_FALSE(morv_vectors_to_selection(vectors, 2, FALSE, TRUE, -1, 0));
  EXPECT_EQ(row(), overlap);
}

TEST_F(VectorsSelectionTest, StrokesFillByTheNonZeroRule) {
  // An inner square drawn the same way round as the outer one stays filled; drawn the other way
  // round it cuts a hole.
  square(1, 1, 8);
  square(4, 4, 2);
  ASSERT_TRUE(morv_vectors_to_selection(vectors, 2, FALSE, FALSE, 0, 0));
  EXPECT_EQ(selection()[5 * 10 + 5], 255);

  gint32 holed = morv_vectors_new(image, "holed");
  std::swap(vectors, holed);
  square(1, 1, 8);
  gint32 inner = square(4, 4, 2);
  std::swap(vectors, holed);
  // Mirroring about x = 5 maps the square from 4 to 6 onto itself, so only its direction changes.
  // The windings at pixel (5, 5) then cancel, 1 - 1 = 0, where the first path had 1 + 1 = 2. Pixel
  // (2, 2) lies in the outer square alone and stays selected.
  ASSERT_TRUE(morv_vectors_stroke_flip(holed, inner, 0, 5));  // now counter-clockwise
  ASSERT_TRUE(morv_vectors_to_selection(holed, 2, FALSE, FALSE, 0, 0));
  std::vector<guint8> mask = selection();
  EXPECT_EQ(mask[5 * 10 + 5], 0);
  EXPECT_EQ(mask[2 * 10 + 2], 255);
}

TEST_F(VectorsSelectionTest, FeatherSoftensEdgesOverTheRadius) {
  // Needs its own image, since the fixture's 10x10 has no room for a square with blurred margins
  // around it.
  gint32 wide = morv_image_new(40, 40, 0);
  gint32 path = morv_vectors_new(wide, "square");
  gint32 stroke = morv_vectors_bezier_stroke_new_moveto(path, 10, 10);
  // The stroke is left open on purpose or not, the fill joins its end to its start: the left side
  // at x = 10 is never drawn, yet it bounds the selection.
  for (auto p : {std::pair<double, double>{30, 10}, {30, 30}, {10, 30}})
    morv_vectors_bezier_stroke_lineto(path, stroke, p.first, p.second);
  ASSERT_TRUE(morv_vectors_to_selection(path, 2, FALSE, TRUE, 4, 0));
  std::vector<guint8> mask = hostsim_test::pixels_of(
      *hostsim::Registry::instance().drawable(morv_image_get_selection(wide)));
  auto at = [&](int x, int y) { return int(mask[std::size_t(y) * 40 + x]); };
  EXPECT_EQ(at(20, 20), 255);
  EXPECT_GT(at(8, 20), 0);  // blurred out past the left edge
  EXPECT_LT(at(11, 20), 255);
  EXPECT_EQ(at(5, 20), 0);           // beyond the radius
  // The square covers columns 10 to 29, so columns 8 and 31 both lie two pixels outside it.
  EXPECT_EQ(at(8, 20), at(31, 20));  // symmetric
  EXPECT_EQ(at(20, 9), 0);           // no vertical radius: top and bottom stay sharp
  EXPECT_EQ(at(20, 10), 255);
}

TEST_F(VectorsTest, ProceduresRunTheOperations) {
  RunResult made = run("morv-vectors-bezier-stroke-new-moveto",
                       {int_arg(vectors, PARAM_VECTORS), float_arg(1), float_arg(1)});
  ASSERT_EQ(made.status, STATUS_SUCCESS) << made.error;
  EXPECT_EQ(
      run("morv-vectors-bezier-stroke-lineto",
          {int_arg(vectors, PARAM_VECTORS), int_arg(made.first_value), float_arg(4), float_arg(5)})
          .status,
      STATUS_SUCCESS);

  gint count = 0;
  ProcParam args[] = {int_arg(vectors, PARAM_VECTORS), int_arg(made.first_value), float_arg(0.1)};
  // Calls the procedure directly to see the whole returned array, which starts with the status and
  // is followed by the results. The count received here is also what destroy_params needs to
  // release it.
  ProcParam *values = hostsim::run_procedure("morv-vectors-stroke-get-length", &count, 3, args);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(values[0].data.d_status, STATUS_SUCCESS);
  // From (1, 1) to (4, 5) is 3 across and 4 down, so the length is 5.
  EXPECT_DOUBLE_EQ(values[1].data.d_float, 5.0);
  hostsim::destroy_params(values, count);

  ProcParam point_args[] = {int_arg(vectors, PARAM_VECTORS), int_arg(made.first_value)};
  values = hostsim::run_procedure("morv-vectors-stroke-get-points", &count, 2, point_args);
  // The status is followed by the stroke type, the number of coordinates, the coordinates and the
  // closed flag. The coordinate count is asserted before the array is read, as the range below
  // takes 12 doubles.
  ASSERT_EQ(count, 5);
  EXPECT_EQ(values[1].data.d_int32, 0);  // Bezier
  ASSERT_EQ(values[2].data.d_int32, 12);
  EXPECT_EQ(std::vector<double>(values[3].data.d_floatarray, values[3].data.d_floatarray + 12),
            corner_points({{1, 1}, {4, 5}}));
  EXPECT_EQ(values[4].data.d_int32, 0);
  hostsim::destroy_params(values, count);

  RunResult named =
      run("morv-vectors-set-name", {int_arg(vectors, PARAM_VECTORS), string_arg("by procedure")});
  EXPECT_EQ(named.status, STATUS_SUCCESS);
  gchar *name = morv_vectors_get_name(vectors);
  EXPECT_STREQ(name, "by procedure");
  g_free(name);

  RunResult missing =
      run("morv-vectors-stroke-close", {int_arg(vectors, PARAM_VECTORS), int_arg(99)});
  EXPECT_EQ(missing.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(missing.error, "morv-vectors-stroke-close: vectors (ID " + std::to_string(vectors) +
                               ") has no stroke (ID 99)");
}

TEST_F(VectorsTest, DuplicatedImageCopiesStrokes) {
  square(1, 1, 3);
  ASSERT_EQ(run("morv-image-add-vectors",
                {int_arg(image, PARAM_IMAGE), int_arg(vectors, PARAM_VECTORS), int_arg(0)})
                .status,
            STATUS_SUCCESS);
  gint32 copy = morv_image_duplicate(image);
  gint count = 0;
  gint32 *ids = morv_image_get_vectors(copy, &count);
  ASSERT_EQ(count, 1);
  // Read out before the array is freed. The path must be listed in the source image first, because
  // the copy is found through the new image's list.
  gint32 copied = ids[0];
  g_free(ids);
  EXPECT_EQ(points_of(copied, 1).coords, corner_points({{1, 1}, {4, 1}, {4, 4}, {1, 4}}));
}

// Each vectors entry point gives its failure value under a fault and works once it is used up.
TEST_F(VectorsTest, EntryPointsFailUnderAFault) {
  gint32 stroke = square(1, 1, 2);
  const std::string svg = "<svg><rect width='2' height='2'/></svg>";
  // call_fails is true only when the return value and the outputs it looks at all show failure.
  // Outputs start from values that failure must overwrite, such as a count of -1 or valid set to
  // TRUE.
  struct Case {
    const char *name;
    std::function<bool()> call_fails;
  };
  const Case cases[] = {
      {"morv_vectors_get_name",
       [&] {
         gchar *name = morv_vectors_get_name(vectors);
         g_free(name);
         return name == nullptr;
       }},
      {"morv_vectors_set_name", [&] { return !morv_vectors_set_name(vectors, "n"); }},
      {"morv_vectors_get_tattoo", [&] { return morv_vectors_get_tattoo(vectors) == -1; }},
      {"morv_vectors_get_strokes",
       [&] {
         gint count = -1;
         gint32 *ids = morv_vectors_get_strokes(vectors, &count);
         g_free(ids);
         return ids == nullptr && count == 0;
       }},
      {"morv_vectors_stroke_get_length",
       [&] { return morv_vectors_stroke_get_length(vectors, stroke, 0.1) == -1.0; }},
      {"morv_vectors_stroke_get_points",
       [&] {
         gint count = -1;
         gdouble *coords = nullptr;
         gint type = morv_vectors_stroke_get_points(vectors, stroke, &count, &coords, nullptr);
         g_free(coords);
         return type == -1 && count == 0 && coords == nullptr;
       }},
      {"morv_vectors_stroke_interpolate",
       [&] {
         gint count = -1;
         gdouble *coords = morv_vectors_stroke_interpolate(vectors, stroke, 0.1, &count, nullptr);
         g_free(coords);
         return coords == nullptr && count == 0;
       }},
      {"morv_vectors_stroke_get_point_at_dist",
       [&] {
         gdouble x, y, slope;
         gboolean valid = TRUE;
         return !morv_vectors_stroke_get_point_at_dist(vectors, stroke, 1, 0.1, &x, &y, &slope,
                                                       &valid) &&
                !valid;
       }},
      {"morv_vectors_bezier_stroke_new_moveto",
       [&] { return morv_vectors_bezier_stroke_new_moveto(vectors, 0, 0) == -1; }},
      {"morv_vectors_stroke_new_from_points",
       [&] {
         const double coords[] = {0, 0, 0, 0, 0, 0};
         return morv_vectors_stroke_new_from_points(vectors, 6, coords, FALSE) == -1;
       }},
      {"morv_vectors_stroke_translate",
       [&] { return !morv_vectors_stroke_translate(vectors, stroke, 0, 0); }},
      {"morv_vectors_to_selection",
       [&] { return !morv_vectors_to_selection(vectors, 2, 1, 0, 0, 0); }},
      {"morv_vectors_import_from_string",
       [&] {
         gint count = -1;
         gint32 *ids = nullptr;
         gboolean ok = morv_vectors_import_from_string(image, svg.data(), gint(svg.size()), 0, 0,
                                                       &count, &ids);
         g_free(ids);
         return !ok && count == 0 && ids == nullptr && morv_get_pdb_error()[0] != '\0';
       }},
  };
  for (const Case &c : cases) {
    // Arms the fault for a single call, so the order of the two checks matters: the first uses the
    // fault up and the second runs normally. The name must be that of the entry point under test,
    // or the fault would not hit this call.
    hostsim::inject_fault(c.name, 1);
    EXPECT_TRUE(c.call_fails()) << c.name;
    EXPECT_FALSE(c.call_fails()) << c.name;
  }
}

TEST_F(VectorsTest, ArraysAndBytesAreLoggedAsTheyCame) {
  const double coords[] = {1, 2, 3, 4, 5, 6};
  // Empties the log so that the two calls below are its only entries, whatever the setup added.
  hostsim::clear_call_log();
  morv_vectors_stroke_new_from_points(vectors, 6, coords, TRUE);
  const std::string svg = "<svg/>";
  gint count = 0;
  gint32 *ids = nullptr;
  morv_vectors_import_from_string(image, svg.data(), 3, FALSE, TRUE, &count, &ids);
  const auto &log = hostsim::call_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].name, "morv_vectors_stroke_new_from_points");
  // Argument 2 is the coordinate array, after the path id and the count. It is logged as a tuple
  // of its values, not as a pointer, and std::get throws if the entry holds another type.
  const auto &tuple = std::get<hostsim::LogValue::Tuple>(log[0].args.at(2).value);
  ASSERT_EQ(tuple.size(), 6u);
  EXPECT_EQ(std::get<double>(tuple[5].value), 6.0);
  EXPECT_EQ(log[1].name, "morv_vectors_import_from_string");
  // The length passed was 3, so just those bytes may appear in the log, not the string up to its
  // terminating zero.
  EXPECT_EQ(std::get<hostsim::LogBytes>(log[1].args.at(1).value).bytes, "<sv");
}

TEST_F(VectorsTest, ImportRunsAsAProcedure) {
  const char svg[] = "<svg><rect width='2' height='2'/><circle r='1'/></svg>";
  gint count = 0;
  ProcParam args[] = {int_arg(image, PARAM_IMAGE), string_arg(svg), int_arg(gint32(sizeof svg - 1)),
                      int_arg(0), int_arg(0)};
  ProcParam *values = hostsim::run_procedure("morv-vectors-import-from-string", &count, 5, args);
  // Status, number of new paths and their ids. The rectangle and the circle become two separate
  // paths, as the two merge and scale arguments are both 0.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(values[0].data.d_status, STATUS_SUCCESS);
  ASSERT_EQ(values[1].data.d_int32, 2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(morv_vectors_is_valid(values[2].data.d_int32array[i]));
  hostsim::destroy_params(values, count);

  // sizeof counts the terminating zero, so this length is one more than the string has. The first
  // call subtracts 1 for that reason and is accepted.
  ProcParam too_long[] = {int_arg(image, PARAM_IMAGE), string_arg(svg), int_arg(gint32(sizeof svg)),
                          int_arg(0), int_arg(0)};
  values = hostsim::run_procedure("morv-vectors-import-from-string", &count, 5, too_long);
  EXPECT_EQ(values[0].data.d_status, STATUS_EXECUTION_ERROR);
  hostsim::destroy_params(values, count);
  EXPECT_EQ(std::string(hostsim::pdb_error()),
            "morv-vectors-import-from-string: the length must be from 0 to the string's length");
}

}  // namespace
