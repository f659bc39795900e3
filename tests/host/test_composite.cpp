// Layer compositing: mode formulas, opacity, alpha rules, masks and the canvas.
#include <vector>

#include "host/libmorv.h"
#include "host_fixture.h"
#include "hostsim/composite.h"

using namespace hostsim;

namespace {

// Checks the compositing code against numbers worked out by hand, from a single pixel up to a
// small stack of layers. The pixel tests mostly go through composite, which lets composite_pixel
// write its result into the lower pixel and hands that pixel back for EXPECT_PIXEL to compare byte
// by byte. The value and hue test calls blend_colors directly, so no alpha is involved there. The
// CompositeLayers tests set up layers in the Registry first, then draw them on a Canvas and read
// single canvas pixels.
struct Pixel {
  guint8 c[4];
};

// Both pixels are taken by value, so the lower one can be overwritten without touching the
// caller's. The position is fixed at (0, 0); dissolve depends on it, so its test calls
// composite_pixel itself.
Pixel composite(int mode, Pixel below, Pixel above, int opacity = 255) {
  composite_pixel(mode, 3, false, below.c, above.c, opacity, 0, 0);
  return below;
}

// The pixel argument is evaluated once, into p_, so a composite call inside it runs a single time.
// The casts to int make a failure print numbers, since gtest shows a guint8 as a character.
#define EXPECT_PIXEL(pixel, r, g, b, a)      \
  do {                                       \
    Pixel p_ = (pixel);                      \
    EXPECT_EQ(int(p_.c[0]), (r)) << "red";   \
    EXPECT_EQ(int(p_.c[1]), (g)) << "green"; \
    EXPECT_EQ(int(p_.c[2]), (b)) << "blue";  \
    EXPECT_EQ(int(p_.c[3]), (a)) << "alpha"; \
  } while (0)

TEST(CompositeBlend, ModeFormulasOnOpaquePixels) {
  // Below (200, 100, 50), above (100, 200, 128), both opaque.
  struct Case {
    int mode;
    int r, g, b;
  } cases[] = {
      {kModeNormal, 100, 200, 128},     {kModeMultiply, 78, 78, 25},  // a * b / 255
      {kModeScreen, 222, 222, 153},     // 255 - (255 - a)(255 - b) / 255
      {kModeDifference, 100, 100, 78},  // |a - b|
      {kModeAddition, 255, 255, 178},   // a + b, at most 255
      {kModeSubtract, 100, 0, 0},       // a - b, at least 0
      {kModeDarkenOnly, 100, 100, 50},  {kModeLightenOnly, 200, 200, 128},
      {kModeGrainExtract, 228, 28, 50},  // a - b + 128
      {kModeGrainMerge, 172, 172, 50},   // a + b - 128
      {kModeDivide, 255, 127, 99},       // a * 256 / (b + 1), at most 255
      {kModeDodge, 255, 255, 100},       // a * 256 / (256 - b), at most 255
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    // Two opaque pixels give the blend its full weight, so the bare formula shows: divide on green
    // is 100 * 256 / 201 = 127, dodge on blue is 50 * 256 / 128 = 100.
    EXPECT_PIXEL(composite(c.mode, {{200, 100, 50, 255}}, {{100, 200, 128, 255}}), c.r, c.g, c.b,
                 255);
  }
}

TEST(CompositeBlend, ValueAndHueModes) {
  guint8 out[3];
  const guint8 red[3] = {200, 0, 0}, blue[3] = {0, 0, 100};
  blend_colors(kModeValue, 3, red, blue, out);  // red's hue and saturation, blue's value
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{100, 0, 0}));
  blend_colors(kModeHue, 3, red, blue, out);  // blue's hue, red's saturation and value
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{0, 0, 200}));
  const guint8 gray[3] = {90, 90, 90};
  blend_colors(kModeHue, 3, red, gray, out);  // a gray layer has no hue to give
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{200, 0, 0}));
  const guint8 one_below[1] = {40}, one_above[1] = {70};
  guint8 one[1];
  // One channel carries no hue or saturation to take over, so the lower 40 stays; value mode,
  // next, does take the layer's 70.
  blend_colors(kModeSaturation, 1, one_below, one_above, one);
  EXPECT_EQ(one[0], 40);
  blend_colors(kModeValue, 1, one_below, one_above, one);
  EXPECT_EQ(one[0], 70);
}

TEST(CompositeOver, OpacityScalesTheLayer) {
  // Opaque white at opacity 128 weighs 128 / 255, which over black gives 128. The alpha stays 255
  // because the pixel below is already opaque.
  EXPECT_PIXEL(composite(kModeNormal, {{0, 0, 0, 255}}, {{255, 255, 255, 255}}, 128), 128, 128, 128,
               255);
  EXPECT_PIXEL(composite(kModeNormal, {{10, 20, 30, 255}}, {{255, 255, 255, 255}}, 0), 10, 20, 30,
               255);
}

TEST(CompositeOver, NormalOverTransparentKeepsTheLayer) {
  // The lower colour has no weight at alpha 0, so the layer's colour and its alpha of 100 come
  // through exactly. In the half over half case the red is 255 * 128 / 192 = 170.
  EXPECT_PIXEL(composite(kModeNormal, {{0, 0, 0, 0}}, {{40, 50, 60, 100}}), 40, 50, 60, 100);
  // Half over half: alpha 128 + 127 * 128 / 255.
  EXPECT_PIXEL(composite(kModeNormal, {{0, 0, 0, 128}}, {{255, 0, 0, 128}}), 170, 0, 0, 192);
}

TEST(CompositeOver, BlendingModesLeaveTransparencyAlone) {
  // The blend is weighted by the smaller of the two alphas, 0 here, so even an opaque layer leaves
  // the hidden colour 9 in place.
  EXPECT_PIXEL(composite(kModeMultiply, {{9, 9, 9, 0}}, {{100, 100, 100, 255}}), 9, 9, 9, 0);
  EXPECT_PIXEL(composite(kModeScreen, {{9, 9, 9, 0}}, {{100, 100, 100, 255}}), 9, 9, 9, 0);
}

TEST(CompositeOver, BlendingModesKeepTheLowerAlpha) {
  // A neutral layer leaves a partly transparent pixel as it is, whatever its own alpha.
  struct Case {
    int mode;
    // The layer value for which the mode returns the lower colour: a * 255 / 255, min(a, 255), a +
    // 0 or a + 128 - 128. For hue it is a gray, which has no hue to give.
    guint8 neutral;
  } cases[] = {{kModeMultiply, 255}, {kModeDarkenOnly, 255}, {kModeScreen, 0},
               {kModeAddition, 0},   {kModeHue, 128},        {kModeGrainMerge, 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    for (guint8 alpha : {1, 120, 254, 255}) {
      const guint8 n = c.neutral;
      EXPECT_PIXEL(composite(c.mode, {{40, 90, 200, 120}}, {{n, n, n, alpha}}), 40, 90, 200, 120);
    }
  }
  // Multiply by (100, 200, 128) over alpha 120: mixed in by 120, alpha 120 stays.
  EXPECT_PIXEL(composite(kModeMultiply, {{200, 100, 50, 120}}, {{100, 200, 128, 255}}), 143, 90, 38,
               120);
  // The weight is the smaller alpha times the opacity: 64 x 128 / 255 = 32.
  EXPECT_PIXEL(composite(kModeMultiply, {{200, 100, 50, 200}}, {{100, 200, 128, 64}}, 128), 185, 97,
               47, 200);
}

// The roles are swapped: an opaque lower pixel hides the layer, and a fully transparent one lets
// it through whole.
TEST(CompositeOver, BehindPaintsUnderTheLowerPixel) {
  EXPECT_PIXEL(composite(kModeBehind, {{10, 20, 30, 255}}, {{200, 200, 200, 255}}), 10, 20, 30,
               255);
  EXPECT_PIXEL(composite(kModeBehind, {{10, 20, 30, 0}}, {{200, 200, 200, 255}}), 200, 200, 200,
               255);
}

TEST(CompositeOver, DissolveIsAllOrNothing) {
  int opaque = 0;
  for (int x = 0; x < 200; ++x) {
    guint8 below[4] = {0, 0, 0, 255}, above[4] = {255, 255, 255, 128};
    // The lower pixel is built anew for each x, since the call overwrites it. Normal mode would
    // give 128 everywhere; dissolve must pick black or white.
    composite_pixel(kModeDissolve, 3, false, below, above, 255, x, 7);
    EXPECT_TRUE(below[0] == 0 || below[0] == 255) << x;
    opaque += below[0] == 255;
  }
  // A layer alpha of 128 should win at about half of the 200 places. The bounds are wide because
  // the noise is a hash of the position, not an even spread.
  EXPECT_GT(opaque, 60);
  EXPECT_LT(opaque, 140);
}

TEST(CompositeOver, IndexedPixelsReplaceWhenMostlyOpaque) {
  guint8 below[2] = {3, 255}, faint[2] = {7, 127}, solid[2] = {7, 128};
  // The bytes are palette indexes, so no formula may mix them and the multiply mode is ignored.
  // Alpha 127 is dropped and 128 replaces the index; below still holds 3 when the second call
  // starts.
  composite_pixel(kModeMultiply, 1, true, below, faint, 255, 0, 0);
  EXPECT_EQ(below[0], 3);
  composite_pixel(kModeMultiply, 1, true, below, solid, 255, 0, 0);
  EXPECT_EQ(below[0], 7);
}

class CompositeLayers : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    image_ = Registry::instance().create_image(4, 2, 0);
  }
  // An array parameter is really a pointer, so a two-byte fill can be passed for type 3, a gray
  // pixel with alpha.
  Drawable *layer(int width, int height, const guint8 fill[4], int type = 1) {
    Drawable *layer =
        Registry::instance().create_layer(*image_, "l", width, height, type, 100.0, 0);
    layer->pixels.fill(fill);
    return layer;
  }
  Image *image_ = nullptr;
};

TEST_F(CompositeLayers, OffsetsClipAndStackOrder) {
  const guint8 red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
  Drawable *bottom = layer(4, 2, red);
  Drawable *top = layer(2, 1, green);
  top->offset_x = 3;  // only its first column lands on the canvas
  top->offset_y = 1;
  Canvas canvas = canvas_for(*image_, Rect{0, 0, 4, 2});
  // The list runs from the top layer down. Green at (3, 1) shows that the bottom layer was drawn
  // first, and red at (2, 1) and (3, 0) that the top one did not spill to the left or above.
  composite_layers(canvas, {top, bottom});
  EXPECT_EQ(canvas.pixel(3, 1)[1], 255);
  EXPECT_EQ(canvas.pixel(2, 1)[0], 255);
  EXPECT_EQ(canvas.pixel(3, 0)[0], 255);
  EXPECT_EQ(canvas.pixel(3, 1)[3], 255);
}

TEST_F(CompositeLayers, BottomLayerIsNormalAndMaskScalesAlpha) {
  const guint8 gray[4] = {100, 100, 100, 255}, white[4] = {255, 255, 255, 255};
  Drawable *bottom = layer(4, 2, gray);
  bottom->mode = kModeMultiply;  // the lowest layer of a merge shows as it is
  Drawable *top = layer(4, 2, white);
  Drawable *mask = Registry::instance().create_channel(*image_, "mask", 4, 2, 100.0, {0, 0, 0, 1});
  // A mask is a channel turned into a layer mask and linked from both sides: it names its layer,
  // and the layer names it.
  mask->kind = DrawableKind::layer_mask;
  mask->layer_id = top->id;
  top->mask_id = mask->id;
  const guint8 half = 128;
  mask->pixels.write_pixel(1, 0, &half);
  Canvas canvas = canvas_for(*image_, Rect{0, 0, 4, 2});
  composite_layers(canvas, {top, bottom});
  EXPECT_EQ(canvas.pixel(0, 0)[0], 100);  // mask 0 there: the top layer does not show
  EXPECT_EQ(canvas.pixel(1, 0)[0], 178);  // 100 + (255 - 100) / 2
  top->apply_mask = false;
  // A new canvas is needed because the first one already holds the masked result.
  Canvas unmasked = canvas_for(*image_, Rect{0, 0, 4, 2});
  composite_layers(unmasked, {top, bottom});
  EXPECT_EQ(unmasked.pixel(0, 0)[0], 255);
}

TEST_F(CompositeLayers, GrayLayerOnAnRgbCanvasAndBack) {
  const guint8 gray[2] = {77, 255};
  Drawable *g = layer(4, 2, gray, 3);
  Canvas canvas = canvas_for(*image_, Rect{0, 0, 4, 2});
  composite_layer(canvas, *g, true);
  EXPECT_EQ(canvas.pixel(0, 0)[2], 77);
  TileStore out(4, 2, 3);
  // Without alpha three bytes are written per pixel, matching the TileStore's 3. The gray 77 must
  // reach the last pixel, (3, 1), in each channel.
  canvas_to_pixels(canvas, out, false);
  guint8 pixel[3];
  out.read_pixel(3, 1, pixel);
  EXPECT_EQ(std::vector<int>(pixel, pixel + 3), (std::vector<int>{77, 77, 77}));
}

}  // namespace
