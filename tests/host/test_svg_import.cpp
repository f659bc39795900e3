// SVG import into vectors objects: every element kind, path commands, transforms, the
// viewport, merging and scaling, refused input and external entities.
#include <glib/gstdio.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/libmorv.h"
#include "hostsim/png_io.h"
#include "procedure_runs.h"

namespace {

// Expected arc lengths are worked out from this, such as 2 * kPi * 10 for a circle of radius 10.
constexpr double kPi = 3.14159265358979323846;

// Only one of the two results is filled: ids when ok is true, error when it is false.
struct Imported {
  bool ok = false;
  std::vector<gint32> ids;
  std::string error;
};

// What an import answered: the IDs it made (the array released), or the host's error.
template <typename Import>
Imported imported(Import import) {
  Imported result;
  gint count = -1;
  // Starts as null so that the g_free below has something harmless to release if the import fails
  // without setting it.
  gint32 *ids = nullptr;
  result.ok = import(&count, &ids);
  if (result.ok)
    result.ids.assign(ids, ids + count);
  else
    result.error = morv_get_pdb_error();
  g_free(ids);
  return result;
}

class SvgImportTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Tests rely on this size: scaling to the image in the viewport test means scaling to 100x100.
    image = morv_image_new(100, 100, 0);
  }

  // The length is passed explicitly, so an empty string reaches the importer as zero bytes and
  // gets its own error.
  Imported import(const std::string &svg, bool merge = false, bool scale = false) {
    return imported([&](gint *count, gint32 **ids) {
      return morv_vectors_import_from_string(image, svg.data(), gint(svg.size()), merge, scale,
                                             count, ids);
    });
  }

  // The one vectors object an import makes.
  gint32 import_one(const std::string &svg) {
    // Failures are recorded with EXPECT because the function returns a value. With no object it
    // returns -1, and the caller goes on with that invalid ID.
    Imported result = import(svg);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.ids.size(), 1u);
    return result.ids.empty() ? -1 : result.ids[0];
  }

  static std::vector<gint32> strokes(gint32 vectors) {
    gint count = 0;
    gint32 *ids = morv_vectors_get_strokes(vectors, &count);
    std::vector<gint32> result(ids, ids + count);
    g_free(ids);
    return result;
  }

  // The count is of numbers, not of points. Each anchor takes six of them: the control point
  // before it, the anchor itself and the control point after it, each as x and y.
  static std::vector<double> points(gint32 vectors, gint32 stroke, bool *closed = nullptr) {
    gint count = 0;
    gdouble *coords = nullptr;
    gboolean is_closed = FALSE;
    morv_vectors_stroke_get_points(vectors, stroke, &count, &coords, &is_closed);
    std::vector<double> result(coords, coords + count);
    g_free(coords);
    if (closed) *closed = is_closed;
    return result;
  }

  // The anchors only (the middle point of each triple).
  static std::vector<double> anchors(gint32 vectors, gint32 stroke) {
    std::vector<double> all = points(vectors, stroke), result;
    // Starts at 2 to pass the first control point and steps over one triple at a time. Twelve
    // numbers give the pairs at 2, 3 and at 8, 9, so two anchors.
    for (std::size_t i = 2; i + 1 < all.size(); i += 6)
      result.insert(result.end(), {all[i], all[i + 1]});
    return result;
  }

  // The text in root is placed among the attributes of the svg element, so a test can add a size
  // or a viewBox.
  static std::string svg(const std::string &body, const std::string &root = "") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + root + ">" + body + "</svg>";
  }

  gint32 image = -1;
};

void expect_near_all(const std::vector<double> &got, const std::vector<double> &expected,
                     double tolerance, const std::string &what) {
  // Comparing the sizes first keeps the loop from reading past the shorter list. An ASSERT in a
  // helper ends only the helper, so the calling test goes on with its next case.
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], expected[i], tolerance) << what << " [" << i << "]";
}

TEST_F(SvgImportTest, EachElementKindBecomesItsStroke) {
  struct Case {
    const char *element;
    bool closed;
    // The order counts as well: it fixes the anchor where a stroke starts and the direction it
    // runs in.
    std::vector<double> anchors;
    // A negative length skips the length check. The true ellipses use it, as their perimeter has
    // no simple formula.
    double length;
  };
  // In the rounded rectangle each corner takes 2 * 5 off the perimeter of 120 and adds a quarter
  // circle of radius 5, hence 120 - 40 + 2 * kPi * 5. Its straight sides end where the corners
  // begin, which makes eight anchors instead of four.
  const Case cases[] = {
      {"<rect x='10' y='20' width='30' height='40'/>", true, {10, 20, 40, 20, 40, 60, 10, 60}, 140},
      {"<rect x='0' y='0' width='40' height='20' rx='5'/>",
       true,
       {5, 0, 35, 0, 40, 5, 40, 15, 35, 20, 5, 20, 0, 15, 0, 5},
       120 - 40 + 2 * kPi * 5},
      {"<rect width='20' height='10' rx='50' ry='50'/>",
       true,
       {10, 0, 20, 5, 10, 10, 0, 5},
       -1},  // radii clamp to half the sides: an ellipse
      {"<circle cx='50' cy='40' r='10'/>", true, {60, 40, 50, 50, 40, 40, 50, 30}, 2 * kPi * 10},
      {"<ellipse cx='50' cy='40' rx='20' ry='5'/>", true, {70, 40, 50, 45, 30, 40, 50, 35}, -1},
      {"<line x1='1' y1='2' x2='4' y2='6'/>", false, {1, 2, 4, 6}, 5},
      {"<polyline points='0,0 3,4 3,10'/>", false, {0, 0, 3, 4, 3, 10}, 11},
      {"<polygon points='0 0, 3 0 3 4'/>", true, {0, 0, 3, 0, 3, 4}, 12},
  };
  for (const Case &c : cases) {
    gint32 vectors = import_one(svg(c.element));
    std::vector<gint32> ids = strokes(vectors);
    ASSERT_EQ(ids.size(), 1u) << c.element;
    // Starts as the opposite of the expected value, so the check can't pass unless points() really
    // sets it.
    bool closed = !c.closed;
    points(vectors, ids[0], &closed);
    EXPECT_EQ(closed, c.closed) << c.element;
    expect_near_all(anchors(vectors, ids[0]), c.anchors, 1e-9, c.element);
    if (c.length > 0) {
      // The tolerance is relative because the length is measured to a precision and round shapes
      // are made of cubics, which only come close to a circle.
      EXPECT_NEAR(morv_vectors_stroke_get_length(vectors, ids[0], 0.001), c.length, c.length * 3e-4)
          << c.element;
    }
  }
}

TEST_F(SvgImportTest, ShapesThatDrawNothingAreSkipped) {
  // The zero-sized shapes, the text, the content of defs and the hidden rectangle all make no
  // object, yet they don't make the import fail as long as one drawable element remains. The id on
  // the last path shows which one that was.
  Imported result =
      import(svg("<rect width='0' height='5'/><circle r='0'/><text>hi</text>"
                 "<defs><rect width='5' height='5'/></defs>"
                 "<rect width='5' height='5' display='none'/><path id='kept' d='M0 0 L1 1'/>"));
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.ids.size(), 1u);
  gchar *name = morv_vectors_get_name(result.ids[0]);
  EXPECT_STREQ(name, "kept");
  g_free(name);
}

TEST_F(SvgImportTest, PathCommandsAbsoluteRelativeAndRepeated) {
  struct Case {
    // Two spellings of the same path. The second is often the relative form, but in some rows it
    // is another absolute way to write it.
    const char *absolute, *relative;
  };
  // Relative pairs count from the current point: after (5,6), "s4 3 5 4" means the control point
  // (9,9) and the end (10,10). S and T mirror the last control point about the current point:
  // (3,4) about (5,6) gives (7,8), and (5,5) about (10,0) gives (15,-5). In "1110,0" the first two
  // digits are the arc's flags, which leaves the end (10,0).
  const Case cases[] = {
      {"M10 10 L20 10 H30 V20 Z", "m10 10 l10 0 h10 v10 z"},
      {"M0 0 L10 0 L10 10", "M0 0 10 0 10 10"},  // pairs after a move-to are line-tos
      {"M0 0 C 1 2 3 4 5 6 S 9 9 10 10", "m0 0 c1 2 3 4 5 6 s4 3 5 4"},
      {"M0 0 C 1 2 3 4 5 6 C 7 8 9 9 10 10", "M0 0 C 1 2 3 4 5 6 S 9 9 10 10"},  // S mirrors
      {"M0 0 Q 5 5 10 0 T 20 0", "m0 0 q5 5 10 0 t10 0"},
      {"M0 0 Q 5 5 10 0 Q 15 -5 20 0", "M0 0 Q 5 5 10 0 T 20 0"},  // T mirrors
      {"M0 0 A 5 5 0 0 1 10 0", "m0 0 a5 5 0 0 1 10 0"},
      {"M1.5.5 L-2-3e1", "M 1.5 0.5 L -2 -30"},        // numbers without separators
      {"M0 0 A 5 5 0 1 1 10 0", "M0,0A5,5,0,1110,0"},  // flags need no separators
  };
  for (const Case &c : cases) {
    gint32 a = import_one(svg(std::string("<path d='") + c.absolute + "'/>"));
    gint32 b = import_one(svg(std::string("<path d='") + c.relative + "'/>"));
    std::vector<gint32> sa = strokes(a), sb = strokes(b);
    ASSERT_EQ(sa.size(), sb.size()) << c.absolute;
    // The control points are compared along with the anchors, because a wrong mirrored control
    // point would leave the anchors unchanged.
    for (std::size_t i = 0; i < sa.size(); ++i)
      expect_near_all(points(b, sb[i]), points(a, sa[i]), 1e-9, c.absolute);
  }
}

TEST_F(SvgImportTest, SubpathsBecomeStrokesAndArcsAreCubics) {
  // Three strokes are expected: the arc, the closed line from "h 5 z", and the line that follows
  // the close without a move-to of its own.
  gint32 vectors = import_one(svg("<path d='M0 50 A 50 50 0 0 1 100 50 M 0 0 h 5 z l 0 5'/>"));
  std::vector<gint32> ids = strokes(vectors);
  ASSERT_EQ(ids.size(), 3u);
  // Half a circle of radius 50 from (0,50) through (50,0) to (100,50).
  EXPECT_NEAR(morv_vectors_stroke_get_length(vectors, ids[0], 0.001), kPi * 50, 0.05);
  gdouble x, y, slope;
  gboolean valid;
  // kPi * 25 is half the arc's length, so the point has to be the top of the half circle, at
  // (50,0). This also shows that the sweep flag chose the right side.
  morv_vectors_stroke_get_point_at_dist(vectors, ids[0], kPi * 25, 0.001, &x, &y, &slope, &valid);
  EXPECT_NEAR(x, 50, 0.05);
  EXPECT_NEAR(y, 0, 0.05);
  // After a close-path, drawing goes on from the subpath's start in a new stroke.
  bool closed = false;
  points(vectors, ids[1], &closed);
  EXPECT_TRUE(closed);
  expect_near_all(anchors(vectors, ids[2]), {0, 0, 0, 5}, 1e-12, "after close");

  // An arc whose radii are too small is scaled up to reach its end.
  gint32 small = import_one(svg("<path d='M0 0 A 1 1 0 0 1 20 0'/>"));
  // The ends are 20 apart, so the radius has to be at least 10. Scaled up from 1 to exactly 10,
  // the arc is a half circle of length kPi * 10.
  EXPECT_NEAR(morv_vectors_stroke_get_length(small, strokes(small)[0], 0.001), kPi * 10, 0.02);
}

// Arcs, rotations and radii with the largest coordinates: doubles scale exactly by powers of
// two, so each imports as its small copy does, scaled.
TEST_F(SvgImportTest, HugeFiniteShapesImportAsTheirSmallCopies) {
  struct Case {
    const char *small, *huge;
    // What the small copy's coordinates are multiplied by to get the huge ones. It is 1 in the
    // last row, where only the angle is huge.
    double factor;
  };
  // The inputs fit a double, but simple steps between them may not: from -1e308 to 1e308 the
  // distance is 2e308, beyond the largest double of about 1.8e308. In the first row the radii
  // aren't in proportion, which doesn't matter, as both are too small and get scaled up to reach
  // the end.
  const Case cases[] = {
      {"<path d='M -1 0 A 0.01 0.01 0 0 1 1 0'/>", "<path d='M -1e308 0 A 1 1 0 0 1 1e308 0'/>",
       1e308},
      {"<path d='M 0 -1 A 1.5 1 30 1 0 0.5 1'/>",
       "<path d='M 0 -0.5e308 A 0.75e308 0.5e308 30 1 0 0.25e308 0.5e308'/>", 0.5e308},
      {"<rect x='-1' y='-1' width='2' height='2' rx='0.5'/>",
       "<rect x='-0.8e308' y='-0.8e308' width='1.6e308' height='1.6e308' rx='0.4e308'/>", 0.8e308},
      {"<circle cx='0.5' r='1'/>", "<circle cx='0.5e308' r='1e308'/>", 1e308},
      // Degrees beyond a full turn turn by their remainder: 1e308 = 296 modulo 360.
      {"<line x1='1' y1='2' x2='3' y2='4' transform='rotate(296)'/>",
       "<line x1='1' y1='2' x2='3' y2='4' transform='rotate(1e308)'/>", 1},
  };
  for (const Case &c : cases) {
    gint32 small = import_one(svg(c.small)), huge = import_one(svg(c.huge));
    // at(0) throws if the import made no stroke, where an index would read outside the vector.
    std::vector<double> expected = points(small, strokes(small).at(0));
    const double factor = c.factor;
    for (double &value : expected) value *= factor;
    std::vector<double> got = points(huge, strokes(huge).at(0));
    ASSERT_EQ(got.size(), expected.size()) << c.huge;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(std::isfinite(got[i])) << c.huge << " [" << i << "]";
      // The tolerance grows with the factor, since near 1e308 even neighbouring doubles lie far
      // more than 1e-9 apart. The max keeps it from falling below 1e-9.
      EXPECT_NEAR(got[i], expected[i], 1e-9 * std::max(1.0, factor)) << c.huge << " [" << i << "]";
    }
  }
}

TEST_F(SvgImportTest, NestedTransformsCompose) {
  struct Case {
    const char *body;
    std::vector<double> anchors;
  };
  // The innermost transform applies first, and in a list the rightmost one: (1,1) scaled by 2 is
  // (2,2), and moved by 10 it is (12,2). The other order would give (22,2). For matrix(1 2 3 4 5
  // 6) the point (1,1) becomes x = 1 + 3 + 5 = 9 and y = 2 + 4 + 6 = 12.
  const Case cases[] = {
      {"<g transform='translate(10,0)'><g transform='scale(2)'>"
       "<line x1='1' y1='1' x2='2' y2='3'/></g></g>",
       {12, 2, 14, 6}},
      {"<g transform='translate(10 0) scale(2)'><line x1='1' y1='1' x2='2' y2='3'/></g>",
       {12, 2, 14, 6}},
      {"<line transform='rotate(90)' x1='1' y1='0' x2='2' y2='0'/>", {0, 1, 0, 2}},
      {"<line transform='rotate(90 5 5)' x1='5' y1='0' x2='6' y2='0'/>", {10, 5, 10, 6}},
      {"<line transform='matrix(1 2 3 4 5 6)' x1='1' y1='1' x2='0' y2='0'/>", {9, 12, 5, 6}},
      {"<line transform='skewX(45)' x1='0' y1='2' x2='0' y2='0'/>", {2, 2, 0, 0}},
      {"<line transform='skewY(45)' x1='3' y1='0' x2='0' y2='0'/>", {3, 3, 0, 0}},
      {"<g transform='scale(2,3)'><a><svg><line x1='1' y1='1' x2='2' y2='2'/></svg></a></g>",
       {2, 3, 4, 6}},
  };
  for (const Case &c : cases) {
    gint32 vectors = import_one(svg(c.body));
    expect_near_all(anchors(vectors, strokes(vectors)[0]), c.anchors, 1e-9, c.body);
  }
}

TEST_F(SvgImportTest, ViewBoxUnitsAndScaleToTheImage) {
  struct Case {
    const char *root;
    bool scale;
    std::vector<double> anchors;  // of the line (10,10)-(20,40)
  };
  // The viewBox origin is subtracted before scaling: at 2in by 1in the box of 100 by 50 gets the
  // factor 144 / 100 = 1.44, so (20,40) becomes (10 * 1.44, 30 * 1.44) = (14.4, 43.2). In the meet
  // row the factors would be 2 and 1, the smaller one is used, and half of the 100 left over moves
  // x by 50. Scaling 50 by 200 to the image stretches each axis by itself, by 2 and by 0.5.
  const Case cases[] = {
      {"", false, {10, 10, 20, 40}},
      {"width='50' height='50' viewBox='0 0 100 100'", false, {5, 5, 10, 20}},
      {"width='1in' height='1in' viewBox='0 0 72 72'", false, {10, 10, 20, 40}},  // 72 dpi image
      {"width='2in' height='1in' viewBox='10 10 100 50'", false, {0, 0, 14.4, 43.2}},
      // meet: the uniform factor 1, the box centred in the wider viewport
      {"width='200' height='100' viewBox='0 0 100 100'", false, {60, 10, 70, 40}},
      {"width='200' height='100' viewBox='0 0 100 100' preserveAspectRatio='none'",
       false,
       {20, 10, 40, 40}},
      {"width='50' height='200'", true, {20, 5, 40, 20}},  // to the 100x100 image
      {"width='25.4mm' height='72pt'", true, {1000.0 / 72, 1000.0 / 72, 2000.0 / 72, 4000.0 / 72}},
  };
  for (const Case &c : cases) {
    gint32 vectors = import_one(svg("<line x1='10' y1='10' x2='20' y2='40'/>", c.root));
    // Rows that scale import the same drawing a second time, now with the flag on, and only that
    // result is compared. If the second import fails, at(0) throws.
    Imported scaled =
        c.scale ? import(svg("<line x1='10' y1='10' x2='20' y2='40'/>", c.root), false, true)
                : Imported{};
    gint32 used = c.scale ? scaled.ids.at(0) : vectors;
    expect_near_all(anchors(used, strokes(used)[0]), c.anchors, 1e-9, c.root);
  }
}

TEST_F(SvgImportTest, OneVectorsPerElementOrOneWhenMerging) {
  // Two elements carry an id and the path has none, which covers both ways an object gets its
  // name. The path has two subpaths, so objects and strokes give different counts.
  const std::string doc =
      svg("<rect id='a' width='5' height='5'/><g><circle id='b' r='3'/>"
          "<path d='M0 0 L1 1 M2 2 L3 3'/></g>");
  Imported separate = import(doc);
  ASSERT_TRUE(separate.ok) << separate.error;
  ASSERT_EQ(separate.ids.size(), 3u);
  std::vector<std::string> names;
  for (gint32 id : separate.ids) {
    gchar *name = morv_vectors_get_name(id);
    names.push_back(name);
    g_free(name);
    EXPECT_EQ(morv_vectors_get_image(id), image);
  }
  // The order is that of the document, also for elements inside a group. Without an id the object
  // gets the default name.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "Imported Path"}));
  EXPECT_EQ(strokes(separate.ids[2]).size(), 2u);
  // Each went on top of the image's list in turn: the last one is on top.
  gint count = 0;
  gint32 *listed = morv_image_get_vectors(image, &count);
  EXPECT_EQ(std::vector<gint32>(listed, listed + count),
            (std::vector<gint32>{separate.ids[2], separate.ids[1], separate.ids[0]}));
  g_free(listed);

  // Merging puts the strokes of all elements into one object: one from the rectangle, one from the
  // circle and two from the path make 4. The object takes the default name and not the id of an
  // element.
  Imported merged = import(doc, true);
  ASSERT_TRUE(merged.ok) << merged.error;
  ASSERT_EQ(merged.ids.size(), 1u);
  EXPECT_EQ(strokes(merged.ids[0]).size(), 4u);
  gchar *name = morv_vectors_get_name(merged.ids[0]);
  EXPECT_STREQ(name, "Imported Path");
  g_free(name);
}

TEST_F(SvgImportTest, BadInputFailsWithAReasonAndMakesNothing) {
  struct Case {
    std::string data;
    // Only a part of the message, which is searched for in the full error text.
    const char *reason;
  };
  // Some rows put a valid rectangle ahead of the broken element, to show that one bad element
  // fails the whole import and that the good ones before it aren't kept.
  const Case cases[] = {
      {"", "empty"},
      {"not xml at all", "not well-formed"},
      {"<svg><rect width='1' height='1'>", "not well-formed"},
      {"<html xmlns='http://www.w3.org/1999/xhtml'/>", "root is not an svg element"},
      {svg(""), "no paths"},
      {svg("<g><text>only text</text></g>"), "no paths"},
      {svg("<rect width='5' height='5'/><path d='M 0 0 L 1'/>"), "bad path data"},
      {svg("<path d='L 1 1'/>"), "bad path data"},
      {svg("<path d='M 0 0 X 1 1'/>"), "bad path data"},
      {svg("<path d='M 0 0 A 1 1 0 2 0 5 5'/>"), "bad path data"},
      {svg("<rect transform='spin(3)' width='1' height='1'/>"), "bad transform"},
      {svg("<rect transform='translate(1 2 3)' width='1' height='1'/>"), "bad transform"},
      {svg("<polygon points='1 2 3'/>"), "bad points list"},
      {svg("<rect width='5furlong' height='1'/>"), "unknown unit"},
      {svg("<rect width='1' height='1'/>", "viewBox='0 0 0 10'"), "bad viewBox"},
      // Numbers beyond the doubles are refused as they are read...
      {svg("<path d='M 0 0 L 1e309 0'/>"), "bad path data"},
      {svg("<path d='M 0 0 A 1e400 1 0 0 1 5 5'/>"), "bad path data"},
      {svg("<rect transform='scale(-1e999)' width='1' height='1'/>"), "bad transform"},
      {svg("<rect width='1e400' height='1'/>"), "bad length '1e400'"},
      {svg("<polygon points='0 0 1e309 1 2 2'/>"), "bad points list"},
      {svg("<rect width='1' height='1'/>", "viewBox='0 0 1e309 10'"), "bad viewBox"},
      // ... and finite numbers whose coordinates would not be finite once worked out.
      {svg("<rect width='5' height='5'/><path transform='scale(1e308)' d='M 0 0 L 10 10'/>"),
       "the path element's coordinates would not be finite"},
      {svg("<g transform='translate(1e308)'><path d='M 1e308 0 L 0 0'/></g>"),
       "the path element's coordinates would not be finite"},
      {svg("<path d='M 1.7e308 0 a 1 1 0 0 1 1e308 0'/>"),
       "the path element's coordinates would not be finite"},
      {svg("<rect x='1e308' width='1e308' height='1'/>"),
       "the rect element's coordinates would not be finite"},
      {svg("<circle cx='1e308' r='1e308'/>"),
       "the circle element's coordinates would not be finite"},
      {svg("<ellipse cy='-1.7e308' rx='1' ry='1e308'/>"),
       "the ellipse element's coordinates would not be finite"},
      {svg("<line x2='1.7e308' transform='skewY(60)'/>"),
       "the line element's coordinates would not be finite"},
      {svg("<rect width='1e308in' height='1'/>"), "length '1e308in' would not be finite"},
  };
  for (const Case &c : cases) {
    // The two objects made here probe the ID counter. If the import had made an object in between,
    // even one it dropped again, the second probe would be more than one ahead of the first.
    const gint32 before = morv_vectors_new(image, "before");
    Imported result = import(c.data);
    // No object was made, not even one left out of the image's list: no ID was used up.
    EXPECT_EQ(morv_vectors_new(image, "after"), before + 1) << c.data;
    EXPECT_FALSE(result.ok) << c.data;
    EXPECT_EQ(result.error.rfind("morv-vectors-import-from-string: ", 0), 0u) << result.error;
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.data << ": " << result.error;
    gint count = -1;
    // The probes themselves are never added to the image, so the list has to be empty. Only the
    // count matters here, and the array is released at once.
    g_free(morv_image_get_vectors(image, &count));
    EXPECT_EQ(count, 0) << c.data;
  }
  gint count = -1;
  // Starts as an address that isn't null, so the check below shows that a failed call clears the
  // pointer. A caller can then free it without looking at the result first.
  gint32 *ids = reinterpret_cast<gint32 *>(1);
  EXPECT_FALSE(
      morv_vectors_import_from_string(image + 1000, "<svg/>", 6, FALSE, FALSE, &count, &ids));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ids, nullptr);
}

class SvgFileTest : public SvgImportTest {
 protected:
  // The base fixture goes first because it creates the image. Each test then gets a directory of
  // its own.
  void SetUp() override {
    SvgImportTest::SetUp();
    // Has to be a writable array, because g_mkdtemp replaces the X characters in place with the
    // name it chose.
    char pattern[] = "/tmp/svg_import_XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // The files go first because g_rmdir removes only an empty directory. Whatever a test puts
    // there without write() would therefore stay behind, along with the directory.
    for (const std::string &path : written) g_remove(path.c_str());
    g_rmdir(dir.c_str());
    SvgImportTest::TearDown();
  }
  std::string write(const std::string &name, const std::string &content) {
    std::string path = dir + "/" + name;
    // The stream is a temporary that ends with this statement, so the content is flushed and the
    // file closed before the path is handed to an importer.
    std::ofstream(path) << content;
    written.push_back(path);
    return path;
  }
  Imported import_file(const std::string &path) {
    return imported([&](gint *count, gint32 **ids) {
      return morv_vectors_import_from_file(image, path.c_str(), FALSE, FALSE, count, ids);
    });
  }

  std::string dir;
  std::vector<std::string> written;
};

TEST_F(SvgFileTest, ImportsFromAFileAndReportsAMissingOne) {
  Imported result =
      import_file(write("shapes.svg", svg("<rect width='5' height='5'/><circle r='2'/>")));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.ids.size(), 2u);

  // The error carries the name of the file procedure and the missing file's name, so it can't be
  // mistaken for a problem with the SVG data.
  Imported missing = import_file(dir + "/missing.svg");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error.rfind("morv-vectors-import-from-file: ", 0), 0u) << missing.error;
  EXPECT_NE(missing.error.find("missing.svg"), std::string::npos) << missing.error;
}

TEST_F(SvgFileTest, ExternalEntitiesAreNeverRead) {
  // The file holds a drawable path, so reading it would give an import that works and not some
  // other error.
  const std::string secret =
      write("secret.xml", "<path xmlns='http://www.w3.org/2000/svg' d='M0 0 L 9 9'/>");
  // The rectangle beside the entity would import on its own, so a failure here can only come from
  // the entity. The path is absolute, which completes the file URL.
  const std::string inside = "<?xml version='1.0'?>\n<!DOCTYPE svg [<!ENTITY leak SYSTEM 'file://" +
                             secret + "'>]>\n" + svg("&leak;<rect width='3' height='3'/>");
  // The same document goes in as a string and as a file, because both entry points have to refuse
  // it.
  for (const Imported &result : {import(inside), import_file(write("entity.svg", inside))}) {
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("external entity"), std::string::npos) << result.error;
  }
  // A parameter entity is used inside the doctype itself and not in the content, so it is met
  // before any element. It has to be refused in the same way.
  const std::string parameter =
      "<?xml version='1.0'?>\n<!DOCTYPE svg [<!ENTITY % leak SYSTEM 'file://" + secret +
      "'> %leak;]>\n" + svg("<rect width='3' height='3'/>");
  Imported result = import(parameter);
  EXPECT_FALSE(result.ok) << "a parameter entity from " << secret << " was accepted";
  EXPECT_NE(result.error.find("external entity"), std::string::npos) << result.error;
  gint count = -1;
  // None of the three refused imports may have added anything to the image.
  g_free(morv_image_get_vectors(image, &count));
  EXPECT_EQ(count, 0);

  // An external DTD named by the doctype is not loaded, and internal entities still expand.
  Imported plain =
      import("<?xml version='1.0'?>\n<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'file://" +
             secret + "' [<!ENTITY w '7'>]>\n" + svg("<rect width='&w;' height='2'/>"));
  ASSERT_TRUE(plain.ok) << plain.error;
  // The 7 in the corners can only come from the internal entity. The coordinates are small whole
  // numbers, so they are compared exactly.
  std::vector<double> corners = anchors(plain.ids[0], strokes(plain.ids[0])[0]);
  EXPECT_EQ(corners, (std::vector<double>{0, 0, 7, 0, 7, 2, 0, 2}));
}

// The selection an import makes covers what the SVG renderer of the system paints.
class SvgRenderingTest : public SvgImportTest,
                         public ::testing::WithParamInterface<const char *> {};

TEST_P(SvgRenderingTest, SelectionMatchesRsvgRendering) {
  gchar *renderer = g_find_program_in_path("rsvg-convert");
  // Without the renderer there is nothing to compare with, so the test counts as skipped and not
  // as failed.
  if (!renderer) GTEST_SKIP() << "rsvg-convert is not installed";
  // The data directory is found from the path this source was compiled under. A relative path
  // there makes the test depend on the directory it is run from.
  const std::string source = __FILE__;
  const std::string svg_path = source.substr(0, source.rfind('/')) + "/data/" + GetParam();
  char dir_pattern[] = "/tmp/svg_render_XXXXXX";
  ASSERT_NE(g_mkdtemp(dir_pattern), nullptr);
  const std::string png_path = std::string(dir_pattern) + "/rendered.png";
  gchar *argv[] = {renderer, const_cast<gchar *>(svg_path.c_str()), const_cast<gchar *>("-o"),
                   const_cast<gchar *>(png_path.c_str()), nullptr};
  gint exit_status = -1;
  GError *error = nullptr;
  // True only means that the program could be run. Whether the rendering worked is told by the
  // exit status, which is checked separately.
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                           nullptr, &exit_status, &error))
      << error->message;
  g_free(renderer);
  ASSERT_EQ(exit_status, 0);
  hostsim::PixelBuffer rendered;
  std::string read_error;
  ASSERT_TRUE(hostsim::read_png_file(png_path, rendered, read_error)) << read_error;
  // The pixels are in memory by now, so the file and its directory can go before the checks that
  // might end the test.
  g_remove(png_path.c_str());
  g_rmdir(dir_pattern);
  // The comparison below reads the fourth channel, the alpha, as the measure of what was painted.
  ASSERT_EQ(rendered.channels, 4);

  // Replaces the fixture's image with one of the rendering's size, so that a pixel has the same
  // coordinates in both.
  image = morv_image_new(rendered.width, rendered.height, 0);
  gint count = 0;
  gint32 *ids = nullptr;
  ASSERT_TRUE(morv_vectors_import_from_file(image, svg_path.c_str(), FALSE, FALSE, &count, &ids))
      << morv_get_pdb_error();
  // Each shape is painted on its own: their union, whatever the direction of their strokes.
  for (gint i = 0; i < count; ++i)
    ASSERT_TRUE(morv_vectors_to_selection(ids[i], i == 0 ? 2 : 0, TRUE, FALSE, 0, 0));
  g_free(ids);
  const std::vector<guint8> selection = hostsim_test::pixels_of(
      *hostsim::Registry::instance().drawable(morv_image_get_selection(image)));

  // Counts the pixels in both areas and those in at least one. Their ratio is 1 for a perfect
  // match and falls for a missing pixel as well as for an extra one.
  std::size_t both = 0, either = 0;
  for (int y = 0; y < rendered.height; ++y)
    for (int x = 0; x < rendered.width; ++x) {
      // Half coverage decides on both sides, so soft edges are turned into a plain yes or no in
      // the same way.
      const bool painted = rendered.pixel(x, y)[3] >= 128;
      const bool selected = selection[std::size_t(y) * rendered.width + x] >= 128;
      both += painted && selected;
      either += painted || selected;
    }
  // Two blank results would otherwise divide 0 by 0, and would prove nothing.
  ASSERT_GT(either, 0u);
  // The remaining 5 percent allow for edge pixels, where two rasterizers may fall on different
  // sides of the threshold.
  EXPECT_GE(double(both) / double(either), 0.95) << both << " of " << either;
}

// Each name is a file in the data directory and runs as a test of its own.
INSTANTIATE_TEST_SUITE_P(DataFiles, SvgRenderingTest,
                         ::testing::Values("vectors_shapes.svg", "vectors_curves.svg"));

}  // namespace
