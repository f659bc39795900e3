// Drawable transforms on known pixels: exact moves, resampling accuracy, clip modes, the
// selection cut into a floating selection, masks, refusals and plug-in tile copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/core/pdb/operation.h"
#include "hostsim/core/pixels/transform.h"
#include "hostsim/layers.h"
#include "procedure_runs.h"

namespace hostsim {
// Rectangles in failure messages.
void PrintTo(const Rect &r, std::ostream *out) {
  *out << "(" << r.x << ", " << r.y << ") " << r.width << "x" << r.height;
}
}  // namespace hostsim

namespace {

using hostsim::Drawable;
using hostsim::Image;
using hostsim::Rect;
using hostsim::Registry;
using namespace hostsim_test;
using Pixels = std::vector<guint8>;

constexpr int kGray = 2, kRgba = 1;
constexpr int kForward = 0, kBackward = 1;
constexpr int kNearest = 0, kLinear = 1, kCubic = 2, kLanczos = 3;
constexpr int kAdjust = 0, kClip = 1, kCropToResult = 2, kCropWithAspect = 3;

// Pixel p (in row order) of bpp bytes: every byte different, alpha (the last byte) never 0.
Pixels numbered(int width, int height, int bpp) {
  Pixels pixels(std::size_t(width) * height * bpp);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = guint8(1 + i % 250);
  return pixels;
}

// A gray ramp: value 10 + 8x + 4y at pixel (x, y).
Pixels ramp(int width, int height) {
  Pixels pixels(std::size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[std::size_t(y) * width + x] = guint8(10 + 8 * x + 4 * y);
  return pixels;
}

class TransformTest : public HostTest {
 protected:
  Registry &registry = Registry::instance();

  Drawable &layer_at(int width, int height, int type, const Pixels &pixels, int x = 0, int y = 0) {
    Drawable &layer = make_layer(width, height, type, pixels);
    hostsim::place_layer(layer, x, y);
    return layer;
  }

  Image &image_of(const Drawable &drawable) { return *registry.image(drawable.image_id); }

  static Rect bounds(const Drawable &drawable) {
    return Rect{drawable.offset_x, drawable.offset_y, drawable.width, drawable.height};
  }

  // Pixel (x, y) of the drawable, bpp bytes.
  static Pixels pixel(const Drawable &drawable, int x, int y) {
    Pixels out(std::size_t(drawable.pixels.bpp()));
    EXPECT_TRUE(drawable.pixels.read_pixel(x, y, out.data())) << x << "," << y;
    return out;
  }

  void select(Image &image, const Rect &rect) {
    Drawable &selection = *registry.drawable(image.selection);
    Pixels full(std::size_t(rect.width) * rect.height, 255);
    selection.pixels.write_rect(rect, full.data());
  }

  gint32 identity_matrix(const Drawable &drawable, int interpolation) {
    return morv_drawable_transform_matrix(drawable.id, 1, 0, 0, 0, 1, 0, 0, 0, 1, kForward,
                                          interpolation, FALSE, 3, kClip);
  }
};

// Quarter turns clockwise move every pixel exactly, swap width and height for 90 and 270
// degrees, and turn about the layer's centre or the given one.
TEST_F(TransformTest, SimpleRotationsMovePixelsExactly) {
  const int w = 4, h = 2;
  struct Case {
    int rotate_type;
    gboolean auto_center;
    int cx, cy;
    Rect result;
    std::function<std::pair<int, int>(int i, int j)> from;
  };
  // The old pixel that lands on new pixel (i, j) for each turn.
  auto quarter = [&](int i, int j) { return std::make_pair(j, h - 1 - i); };
  auto half = [&](int i, int j) { return std::make_pair(w - 1 - i, h - 1 - j); };
  auto three_quarters = [&](int i, int j) { return std::make_pair(w - 1 - j, i); };
  const Case cases[] = {
      {0, TRUE, 0, 0, {1, -1, h, w}, quarter},        {1, TRUE, 0, 0, {0, 0, w, h}, half},
      {2, TRUE, 0, 0, {1, -1, h, w}, three_quarters}, {0, FALSE, 0, 0, {-h, 0, h, w}, quarter},
      {1, FALSE, 5, 1, {6, 0, w, h}, half},
  };
  const Pixels original = numbered(w, h, 4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotate_type);
    SCOPED_TRACE(c.auto_center);
    Drawable &layer = layer_at(w, h, kRgba, original);
    ASSERT_EQ(morv_drawable_transform_rotate_simple(layer.id, c.rotate_type, c.auto_center, c.cx,
                                                    c.cy, kAdjust),
              layer.id);
    EXPECT_EQ(bounds(layer), c.result);
    for (int j = 0; j < layer.height; ++j)
      for (int i = 0; i < layer.width; ++i) {
        auto [x, y] = c.from(i, j);
        const guint8 *expected = &original[(std::size_t(y) * w + x) * 4];
        EXPECT_EQ(pixel(layer, i, j), Pixels(expected, expected + 4)) << i << "," << j;
      }
  }
}

// A free rotation by a right angle turns clockwise as the simple one does; the 2-D transform
// scales about the source point before it turns, and puts that point on the destination.
TEST_F(TransformTest, AnglesTurnClockwiseAfterScaling) {
  const Pixels original = numbered(4, 2, 1);
  Drawable &simple = layer_at(4, 2, kGray, original);
  Drawable &free = layer_at(4, 2, kGray, original);
  ASSERT_EQ(morv_drawable_transform_rotate_simple(simple.id, 0, TRUE, 0, 0, kAdjust), simple.id);
  ASSERT_EQ(morv_drawable_transform_rotate(free.id, M_PI / 2, TRUE, 0, 0, kForward, kNearest, FALSE,
                                           3, kAdjust),
            free.id);
  EXPECT_EQ(bounds(free), bounds(simple));
  EXPECT_EQ(pixels_of(free), pixels_of(simple));

  struct Case {
    double scale_x, angle;
    Rect result;
  } cases[] = {{2, 0, {5, 5, 4, 1}}, {2, M_PI / 2, {4, 5, 1, 4}}, {0.5, M_PI, {4, 4, 1, 1}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.angle);
    Drawable &layer = layer_at(2, 1, kGray, {1, 2});
    ASSERT_EQ(morv_drawable_transform_2d_default(layer.id, 0, 0, c.scale_x, 1, c.angle, 5, 5, FALSE,
                                                 kAdjust),
              layer.id);
    EXPECT_EQ(bounds(layer), c.result);
  }
}

// Mirrors: the simple flips about the centre, and the general flip about a vertical line
// through two points and about the diagonal, which transposes a square.
TEST_F(TransformTest, FlipsMirror) {
  const Pixels square = numbered(3, 3, 1);
  auto at = [&](int x, int y) { return Pixels{square[std::size_t(y) * 3 + x]}; };
  struct Case {
    const char *name;
    std::function<gint32(gint32)> flip;
    std::function<std::pair<int, int>(int, int)> from;
  } cases[] = {
      {"horizontal",
       [](gint32 id) { return morv_drawable_transform_flip_simple(id, 0, TRUE, 0, kAdjust); },
       [](int i, int j) { return std::make_pair(2 - i, j); }},
      {"vertical",
       [](gint32 id) { return morv_drawable_transform_flip_simple(id, 1, TRUE, 0, kAdjust); },
       [](int i, int j) { return std::make_pair(i, 2 - j); }},
      {"axis x=1.5",
       [](gint32 id) {
         return morv_drawable_transform_flip(id, 1.5, 0, 1.5, 7, kForward, kNearest, FALSE, 3,
                                             kAdjust);
       },
       [](int i, int j) { return std::make_pair(2 - i, j); }},
      {"diagonal",
       [](gint32 id) {
         return morv_drawable_transform_flip_default(id, 0, 0, 1, 1, FALSE, kAdjust);
       },
       [](int i, int j) { return std::make_pair(j, i); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Drawable &layer = layer_at(3, 3, kGray, square);
    ASSERT_EQ(c.flip(layer.id), layer.id);
    EXPECT_EQ(bounds(layer), (Rect{0, 0, 3, 3}));
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        auto [x, y] = c.from(i, j);
        EXPECT_EQ(pixel(layer, i, j), at(x, y)) << i << "," << j;
      }
  }
  // A simple flip about a given axis moves the layer to the other side of it.
  Drawable &layer = layer_at(3, 3, kGray, square, 1, 0);
  ASSERT_EQ(morv_drawable_transform_flip_simple(layer.id, 0, FALSE, 10.0, kAdjust), layer.id);
  EXPECT_EQ(bounds(layer), (Rect{16, 0, 3, 3}));
  EXPECT_EQ(pixel(layer, 0, 0), at(2, 0));
}

// Scaling onto a rectangle twice the size makes each pixel a 2x2 block there.
TEST_F(TransformTest, ScaleToTwiceTheSizeDoublesIt) {
  const Pixels original = numbered(2, 2, 1);
  Drawable &layer = layer_at(2, 2, kGray, original, 1, 1);
  ASSERT_EQ(
      morv_drawable_transform_scale(layer.id, 3, 5, 7, 9, kForward, kNearest, FALSE, 3, kAdjust),
      layer.id);
  EXPECT_EQ(bounds(layer), (Rect{3, 5, 4, 4}));
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(pixel(layer, i, j), Pixels{original[std::size_t(j / 2) * 2 + i / 2]})
          << i << "," << j;
}

// The identity matrix and a 2-D transform of scale 1 and angle 0 leave every pixel as it was,
// with every interpolation, and the layer where it was.
TEST_F(TransformTest, IdentityLeavesPixelsUnchanged) {
  const Pixels original = numbered(5, 4, 4);
  for (int interpolation : {kNearest, kLinear, kCubic, kLanczos}) {
    SCOPED_TRACE(interpolation);
    Drawable &by_matrix = layer_at(5, 4, kRgba, original, 3, -2);
    ASSERT_EQ(identity_matrix(by_matrix, interpolation), by_matrix.id);
    EXPECT_EQ(bounds(by_matrix), (Rect{3, -2, 5, 4}));
    EXPECT_EQ(pixels_of(by_matrix), original);

    Drawable &by_2d = layer_at(5, 4, kRgba, original, 3, -2);
    ASSERT_EQ(morv_drawable_transform_2d(by_2d.id, 7, 1, 1, 1, 0, 7, 1, kForward, interpolation,
                                         FALSE, 3, kAdjust),
              by_2d.id);
    EXPECT_EQ(bounds(by_2d), (Rect{3, -2, 5, 4}));
    EXPECT_EQ(pixels_of(by_2d), original);
  }
}

// A shift by a fraction of a pixel samples between pixels: on a ramp, linear and cubic
// interpolation give the exact value (to rounding), lanczos within 2.
TEST_F(TransformTest, InterpolationStaysCloseToExactValues) {
  const int w = 12, h = 10;
  struct Case {
    int interpolation, tolerance;
  } cases[] = {{kLinear, 1}, {kCubic, 1}, {kLanczos, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.interpolation);
    Drawable &layer = layer_at(w, h, kGray, ramp(w, h));
    ASSERT_EQ(morv_drawable_transform_matrix(layer.id, 1, 0, 0.5, 0, 1, 0.25, 0, 0, 1, kForward,
                                             c.interpolation, FALSE, 3, kClip),
              layer.id);
    for (int y = 3; y < h - 3; ++y)
      for (int x = 3; x < w - 3; ++x) {
        const double exact = 10 + 8 * (x - 0.5) + 4 * (y - 0.25);
        EXPECT_NEAR(pixel(layer, x, y)[0], exact, c.tolerance) << x << "," << y;
      }
  }
}

// Rotating and scaling forward, then the same transform backward, gives the pixels back
// where they were, within the blur of two linear resamplings of a ramp.
TEST_F(TransformTest, BackwardUndoesForward) {
  const int w = 16, h = 12;
  const Pixels original = ramp(w, h);
  Drawable &layer = layer_at(w, h, kGray, original, 2, 3);
  for (int direction : {kForward, kBackward})
    ASSERT_EQ(morv_drawable_transform_2d(layer.id, 8, 6, 1.5, 1.25, 0.4, 20, 4, direction, kLinear,
                                         FALSE, 3, kAdjust),
              layer.id);
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) {
      const int i = x + 2 - layer.offset_x, j = y + 3 - layer.offset_y;
      EXPECT_NEAR(pixel(layer, i, j)[0], original[std::size_t(y) * w + x], 2) << x << "," << y;
    }
}

// The four clip modes on a 10x10 layer at (5, 5) turned by 45 degrees about its centre: the
// bounds of the diamond, the old bounds, the largest square inside the diamond (no pixel of
// it transparent); and a 20x10 layer turned upright cropped to its own 2:1 aspect.
TEST_F(TransformTest, ClipModesGiveTheirBounds) {
  struct Case {
    int clip;
    Rect result;
  } cases[] = {{kAdjust, {2, 2, 16, 16}},
               {kClip, {5, 5, 10, 10}},
               {kCropToResult, {7, 7, 6, 6}},
               {kCropWithAspect, {7, 7, 6, 6}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clip);
    Drawable &layer = layer_at(10, 10, kRgba, Pixels(400, 200), 5, 5);
    ASSERT_EQ(morv_drawable_transform_rotate(layer.id, M_PI / 4, TRUE, 0, 0, kForward, kLinear,
                                             FALSE, 3, c.clip),
              layer.id);
    EXPECT_EQ(bounds(layer), c.result);
    if (c.clip < kCropToResult) continue;
    for (int j = 0; j < layer.height; ++j)
      for (int i = 0; i < layer.width; ++i) EXPECT_EQ(pixel(layer, i, j)[3], 200) << i << "," << j;
  }
  // Outside the diamond the adjusted layer is transparent.
  Drawable &adjusted = layer_at(10, 10, kRgba, Pixels(400, 200), 5, 5);
  morv_drawable_transform_rotate(adjusted.id, M_PI / 4, TRUE, 0, 0, kForward, kLinear, FALSE, 3,
                                 kAdjust);
  EXPECT_EQ(pixel(adjusted, 0, 0), (Pixels{0, 0, 0, 0}));

  Drawable &wide = layer_at(20, 10, kRgba, Pixels(800, 9));
  ASSERT_EQ(morv_drawable_transform_rotate_simple(wide.id, 0, TRUE, 0, 0, kCropWithAspect),
            wide.id);
  // 10x5 centred in the 10x20 upright area from (5, -5): its top at 2.5, either way rounded.
  EXPECT_EQ(bounds(wide), (Rect{5, wide.offset_y, 10, 5}));
  EXPECT_TRUE(wide.offset_y == 2 || wide.offset_y == 3) << wide.offset_y;
  Drawable &upright = layer_at(20, 10, kRgba, Pixels(800, 9));
  ASSERT_EQ(morv_drawable_transform_rotate_simple(upright.id, 0, TRUE, 0, 0, kCropToResult),
            upright.id);
  EXPECT_EQ(bounds(upright), (Rect{5, -5, 10, 20}));
}

// A layer without alpha takes the background colour where the source does not reach;
// supersampling still covers it fully inside.
TEST_F(TransformTest, UncoveredAreaIsBackgroundWithoutAlpha) {
  Drawable &layer = layer_at(4, 4, kGray, Pixels(16, 0));
  ASSERT_EQ(morv_drawable_transform_scale(layer.id, 0, 0, 2, 2, kForward, kLinear, TRUE, 3, kClip),
            layer.id);
  EXPECT_EQ(pixel(layer, 0, 0), Pixels{0});
  EXPECT_EQ(pixel(layer, 3, 3), Pixels{255});  // the default background is white
}

// With part of the image selected the selected pixels are cut into a floating selection
// that is transformed and returned; the drawable keeps the rest and a transparent hole.
TEST_F(TransformTest, SelectionIsCutIntoAFloatingSelection) {
  const Pixels original = numbered(4, 4, 4);
  Drawable &layer = layer_at(4, 4, kRgba, original);
  Image &image = image_of(layer);
  select(image, Rect{1, 1, 2, 1});
  const gint32 floating = morv_drawable_transform_flip_simple(layer.id, 0, TRUE, 0, kAdjust);
  ASSERT_NE(floating, -1) << hostsim::refusal();
  ASSERT_NE(floating, layer.id);
  EXPECT_EQ(morv_image_get_floating_sel(image.id), floating);
  EXPECT_EQ(morv_image_floating_sel_attached_to(image.id), layer.id);
  const Drawable &cut = *registry.drawable(floating);
  EXPECT_EQ(bounds(cut), (Rect{1, 1, 2, 1}));
  auto original_pixel = [&](int x, int y) {
    const guint8 *p = &original[(std::size_t(y) * 4 + x) * 4];
    return Pixels(p, p + 4);
  };
  EXPECT_EQ(pixel(cut, 0, 0), original_pixel(2, 1));
  EXPECT_EQ(pixel(cut, 1, 0), original_pixel(1, 1));
  EXPECT_EQ(pixel(layer, 1, 1)[3], 0);
  EXPECT_EQ(pixel(layer, 2, 1)[3], 0);
  EXPECT_EQ(pixel(layer, 0, 1), original_pixel(0, 1));
  EXPECT_EQ(pixel(layer, 1, 2), original_pixel(1, 2));

  // A second cut while the first floats is refused; the floating selection itself transforms.
  RunResult again =
      run("morv-drawable-transform-flip-simple",
          {int_arg(layer.id, PARAM_DRAWABLE), int_arg(0), int_arg(1), float_arg(0), int_arg(0)});
  EXPECT_EQ(again.error, "morv-drawable-transform-flip-simple: image (ID " +
                             std::to_string(image.id) + ") already has a floating selection");
  EXPECT_EQ(morv_drawable_transform_rotate_simple(floating, 0, TRUE, 0, 0, kAdjust), floating);

  // A layer that is in none of the image's stacks is transformed whole.
  Drawable *loose = registry.create_layer(image, "loose", 2, 2, kRgba, 100.0, 0);
  EXPECT_EQ(morv_drawable_transform_flip_simple(loose->id, 0, TRUE, 0, kAdjust), loose->id);
}

// A selected part of a channel floats as a layer of the image's type: its values in the colour
// bytes, the selection's coverage in the alpha; the channel keeps 0 there.
TEST_F(TransformTest, SelectedChannelFloatsAsALayer) {
  Drawable &layer = layer_at(3, 1, kRgba, Pixels(12, 255));
  Image &image = image_of(layer);
  Drawable *channel = registry.create_channel(image, "channel", 3, 1, 50.0, RGBColor{0, 0, 0, 1});
  ASSERT_TRUE(morv_image_add_channel(image.id, channel->id, 0));
  const Pixels values{10, 20, 30};
  channel->pixels.write_rect({0, 0, 3, 1}, values.data());
  Drawable &selection = *registry.drawable(image.selection);
  const Pixels partly{0, 128, 255};
  selection.pixels.write_rect({0, 0, 3, 1}, partly.data());
  const gint32 floating =
      morv_drawable_transform_scale_default(channel->id, 1, 0, 3, 1, FALSE, kAdjust);
  ASSERT_NE(floating, -1) << hostsim::refusal();
  const Drawable &cut = *registry.drawable(floating);
  EXPECT_EQ(cut.type, kRgba);
  EXPECT_EQ(pixels_of(cut), (Pixels{20, 20, 20, 128, 30, 30, 30, 255}));
  EXPECT_EQ(pixels_of(*channel), (Pixels{10, 10, 0}));  // 20 with 128 of 255 taken
}

// A layer's mask turns with it and stays in place under it; a channel keeps its bounds.
TEST_F(TransformTest, MaskFollowsItsLayer) {
  Drawable &layer = layer_at(4, 2, kRgba, numbered(4, 2, 4), 3, 3);
  const gint32 mask_id = morv_layer_create_mask(layer.id, 0);
  ASSERT_TRUE(morv_layer_add_mask(layer.id, mask_id));
  Drawable &mask = *registry.drawable(mask_id);
  const Pixels values = numbered(4, 2, 1);
  mask.pixels.write_rect({0, 0, 4, 2}, values.data());
  ASSERT_EQ(morv_drawable_transform_rotate_simple(layer.id, 0, TRUE, 0, 0, kAdjust), layer.id);
  EXPECT_EQ(bounds(layer), (Rect{4, 2, 2, 4}));
  EXPECT_EQ(bounds(mask), bounds(layer));
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(pixel(mask, i, j), Pixels{values[std::size_t(1 - i) * 4 + j]}) << i << "," << j;

  // The mask transformed on its own keeps its layer's bounds: turned half round in place.
  Pixels turned = pixels_of(mask);
  ASSERT_EQ(morv_drawable_transform_rotate_simple(mask_id, 1, TRUE, 0, 0, kAdjust), mask_id);
  EXPECT_EQ(bounds(mask), bounds(layer));
  std::reverse(turned.begin(), turned.end());
  EXPECT_EQ(pixels_of(mask), turned);
}

// Refusals: -1 from the function with the reason, an execution error with it from the
// procedure, and the drawable left as it was.
TEST_F(TransformTest, RefusalsSayWhy) {
  const Pixels original = numbered(4, 4, 1);
  Drawable &layer = layer_at(4, 4, kGray, original);
  const ProcParam drawable = int_arg(layer.id, PARAM_DRAWABLE);
  auto matrix_args = [&](std::vector<double> coefficients, int direction, int interpolation,
                         int clip) {
    std::vector<ProcParam> args{drawable};
    for (double c : coefficients) args.push_back(float_arg(c));
    for (int v : {direction, interpolation, 0, 3, clip}) args.push_back(int_arg(v));
    return args;
  };
  const std::vector<double> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct Case {
    const char *procedure;
    std::vector<ProcParam> args;
    std::string reason;
  } cases[] = {
      {"morv-drawable-transform-matrix",
       matrix_args({1, 2, 0, 2, 4, 0, 0, 0, 1}, kForward, kLinear, kAdjust),
       "the transform matrix is singular: it has no inverse"},
      {"morv-drawable-transform-matrix",
       matrix_args({0, 0, 0, 0, 0, 0, 0, 0, 0}, kBackward, kLinear, kAdjust),
       "the transform matrix is singular: it has no inverse"},
      {"morv-drawable-transform-matrix",
       matrix_args({1, 0, 0, 0, 1, 0, -1, 0, 2}, kForward, kLinear, kAdjust),
       "the transform sends part of the drawable to infinity"},
      {"morv-drawable-transform-matrix", matrix_args(identity, 2, kLinear, kAdjust),
       "unknown transform direction 2 (0 forward, 1 backward)"},
      {"morv-drawable-transform-matrix", matrix_args(identity, kForward, 4, kAdjust),
       "unknown interpolation 4 (0 to 3)"},
      {"morv-drawable-transform-matrix", matrix_args(identity, kForward, kLinear, 4),
       "unknown clip mode 4 (0 adjust, 1 clip, 2 crop to result, 3 crop with aspect)"},
      {"morv-drawable-transform-matrix",
       matrix_args({1e6, 0, 0, 0, 1e6, 0, 0, 0, 1}, kForward, kLinear, kAdjust),
       "the transformed drawable is wider or taller than 262144"},
      {"morv-drawable-transform-flip-default",
       {drawable, float_arg(1), float_arg(1), float_arg(1), float_arg(1), int_arg(0), int_arg(0)},
       "the flip axis needs two different points"},
      {"morv-drawable-transform-perspective-default",
       {drawable, float_arg(0), float_arg(0), float_arg(1), float_arg(1), float_arg(2),
        float_arg(2), float_arg(3), float_arg(5), int_arg(0), int_arg(0)},
       "the perspective points enclose no area: three of them lie on one line"},
      {"morv-drawable-transform-rotate-simple",
       {drawable, int_arg(3), int_arg(1), int_arg(0), int_arg(0), int_arg(0)},
       "unknown rotation 3 (0 by 90, 1 by 180, 2 by 270 degrees)"},
      {"morv-drawable-transform-shear-default",
       {drawable, int_arg(2), float_arg(3), int_arg(0), int_arg(0)},
       "unknown shear type 2 (0 horizontal, 1 vertical)"},
      {"morv-drawable-transform-scale-default",
       {drawable, float_arg(0), float_arg(0), float_arg(0), float_arg(4), int_arg(0), int_arg(0)},
       "the transform matrix is singular: it has no inverse"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    RunResult result = run(c.procedure, c.args);
    EXPECT_EQ(result.status, STATUS_EXECUTION_ERROR);
    EXPECT_EQ(result.error, std::string(c.procedure) + ": " + c.reason);
  }
  EXPECT_EQ(
      morv_drawable_transform_matrix_default(layer.id, 1, 2, 0, 2, 4, 0, 0, 0, 1, TRUE, kAdjust),
      -1);
  EXPECT_EQ(hostsim::refusal(), "the transform matrix is singular: it has no inverse");
  EXPECT_EQ(bounds(layer), (Rect{0, 0, 4, 4}));
  EXPECT_EQ(pixels_of(layer), original);
  EXPECT_EQ(morv_drawable_transform_rotate_default(99999, 1.0, TRUE, 0, 0, FALSE, kAdjust), -1);
}

// Every transform runs as a procedure named after its function, returning the drawable.
TEST_F(TransformTest, ProceduresReturnTheTransformedDrawable) {
  Drawable &layer = layer_at(4, 2, kGray, numbered(4, 2, 1));
  RunResult turned = run("morv-drawable-transform-rotate-simple",
                         {int_arg(layer.id, PARAM_DRAWABLE), int_arg(0), int_arg(1), int_arg(0),
                          int_arg(0), int_arg(kAdjust)});
  ASSERT_EQ(turned.status, STATUS_SUCCESS) << turned.error;
  EXPECT_EQ(turned.first_value, layer.id);
  EXPECT_EQ(layer.width, 2);
  RunResult sheared =
      run("morv-drawable-transform-shear",
          {int_arg(layer.id, PARAM_DRAWABLE), int_arg(0), float_arg(4), int_arg(kForward),
           int_arg(kCubic), int_arg(1), int_arg(2), int_arg(kAdjust)});
  ASSERT_EQ(sheared.status, STATUS_SUCCESS) << sheared.error;
  EXPECT_EQ(bounds(layer), (Rect{-1, -1, 6, 4}));  // rows slide by up to 2 each way
}

// A perspective takes the layer's corners to the four points, in the order top left, top
// right, bottom left, bottom right, and the result spans them.
TEST_F(TransformTest, PerspectiveMapsCornersToPoints) {
  Drawable &layer = layer_at(10, 10, kRgba, Pixels(400, 255));
  ASSERT_EQ(morv_drawable_transform_perspective(layer.id, 2, 1, 12, 3, 0, 9, 20, 15, kForward,
                                                kLinear, FALSE, 3, kAdjust),
            layer.id);
  EXPECT_EQ(bounds(layer), (Rect{0, 1, 20, 14}));
  auto alpha_at = [&](int x, int y) {
    return pixel(layer, x - layer.offset_x, y - layer.offset_y)[3];
  };
  EXPECT_EQ(alpha_at(2, 1), 255);   // just inside the top left point
  EXPECT_EQ(alpha_at(11, 3), 255);  // near the top right point
  EXPECT_EQ(alpha_at(0, 9), 0);     // the bottom left point is a corner: its pixel is mostly out
  EXPECT_EQ(alpha_at(1, 8), 255);
  EXPECT_EQ(alpha_at(17, 13), 255);  // near the bottom right point
  EXPECT_EQ(alpha_at(19, 1), 0);     // above the right edge
}

// The homography takes the unit square's corners exactly to the points, and a matrix times
// its inverse is the identity.
TEST(TransformMatrix, PerspectiveAndInverse) {
  const double x[4] = {2, 12, 0, 20}, y[4] = {1, 3, 9, 15};
  std::optional<hostsim::Matrix3> square = hostsim::unit_square_to(x, y);
  ASSERT_TRUE(square);
  const double u[4] = {0, 1, 0, 1}, v[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const auto &m = square->m;
    const double w = m[2][0] * u[i] + m[2][1] * v[i] + m[2][2];
    EXPECT_NEAR((m[0][0] * u[i] + m[0][1] * v[i] + m[0][2]) / w, x[i], 1e-9) << i;
    EXPECT_NEAR((m[1][0] * u[i] + m[1][1] * v[i] + m[1][2]) / w, y[i], 1e-9) << i;
  }
  std::optional<hostsim::Matrix3> inverse = square->inverse();
  ASSERT_TRUE(inverse);
  const hostsim::Matrix3 product = *square * *inverse;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0 : 0.0, 1e-12) << r << c;
  hostsim::Matrix3 flat;
  flat.m[1][0] = 2, flat.m[1][1] = 0;  // the second row a multiple of the first
  flat.m[0][0] = 1, flat.m[0][1] = 0;
  EXPECT_FALSE(flat.inverse());
}

// Tile copies the plug-in wrote reach the drawable before it changes, and a handle fetched
// before the change neither reads nor writes outside the new pixels.
TEST_F(TransformTest, TileCopiesAreWrittenBackFirst) {
  Drawable &layer = layer_at(4, 2, kGray, Pixels(8, 1));
  MorvDrawable *handle = morv_drawable_get(layer.id);
  MorvTile *tile = morv_drawable_get_tile(handle, FALSE, 0, 0);
  morv_tile_ref(tile);
  tile->data[0] = 77;  // pixel (0, 0), not flushed
  tile->dirty = TRUE;
  ASSERT_EQ(morv_drawable_transform_rotate_simple(layer.id, 0, TRUE, 0, 0, kAdjust), layer.id);
  EXPECT_EQ(layer.width, 2);
  EXPECT_EQ(pixel(layer, 1, 0), Pixels{77});
  morv_tile_unref(tile, FALSE);

  // The handle still has the old 4x2 geometry; the drawable is 2x4 now.
  PixelRgnRecord region;
  morv_pixel_rgn_init(&region, handle, 0, 0, 4, 2, TRUE, FALSE);
  Pixels rows(8, 5);
  EXPECT_FALSE(morv_pixel_rgn_set_rect(&region, rows.data(), 0, 0, 4, 2))
      << "the old rectangle no longer fits: refused, nothing written";
  morv_pixel_rgn_get_rect(&region, rows.data(), 0, 0, 4, 2);
  morv_drawable_detach(handle);
  EXPECT_EQ(pixel(layer, 1, 1), Pixels{1});
  EXPECT_EQ(pixel(layer, 1, 2), Pixels{1});
}

}  // namespace
