// Painting one colour through a coverage mask (what the fills share): as a layer of that colour
// in normal mode, pixel by pixel, against the formulas of README's layer modes worked by hand;
// only the part given, alpha kept when locked, indexed pixels taken from half up.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host_fixture.h"
#include "hostsim/core/edit/mask_fill.h"
#include "procedure_runs.h"

namespace {

using hostsim_test::make_layer;
using hostsim_test::pixels_of;
using Pixels = std::vector<guint8>;

struct Case {
  const char *what;
  int type;
  bool locked;
  Pixels before, paint;
  guint8 coverage;
  Pixels after;
};

const Case kCases[] = {
    {"RGB fully", 0, false, {10, 20, 30}, {200, 100, 50}, 255, {200, 100, 50}},
    {"RGB not at all", 0, false, {10, 20, 30}, {200, 100, 50}, 0, {10, 20, 30}},
    {"RGB half", 0, false, {0, 0, 255}, {255, 255, 255}, 128, {128, 128, 255}},
    {"RGBA over transparent",
     1,
     false,
     {10, 20, 30, 0},
     {200, 100, 50, 255},
     128,
     {200, 100, 50, 128}},
    {"RGBA fully over half",
     1,
     false,
     {0, 0, 0, 128},
     {255, 255, 255, 255},
     255,
     {255, 255, 255, 255}},
    // weight 128, alpha 128 + 127 x 128 / 255 = 192, colour 255 x 128 / 192 = 170
    {"RGBA half over half",
     1,
     false,
     {0, 0, 0, 128},
     {255, 255, 255, 255},
     128,
     {170, 170, 170, 192}},
    {"RGBA locked", 1, true, {0, 0, 0, 128}, {255, 255, 255, 255}, 255, {255, 255, 255, 128}},
    {"RGBA locked half", 1, true, {0, 0, 0, 0}, {255, 255, 255, 255}, 51, {51, 51, 51, 0}},
    {"GRAY", 2, false, {100}, {200}, 255, {200}},
    {"GRAYA half", 3, false, {0, 255}, {255, 255}, 64, {64, 255}},
    {"INDEXED below half", 4, false, {3}, {7}, 127, {3}},
    {"INDEXED from half", 4, false, {3}, {7}, 128, {7}},
    {"INDEXEDA from half", 5, false, {3, 10}, {7, 255}, 200, {7, 255}},
};

class MaskFillTest : public HostTest {};

TEST_F(MaskFillTest, PaintsAsNormalModeWould) {
  for (const Case &c : kCases) {
    hostsim::Drawable &layer = make_layer(1, 1, c.type, c.before);
    layer.lock_alpha = c.locked;
    hostsim::MaskPaint paint;
    std::copy(c.paint.begin(), c.paint.end(), paint.color);
    hostsim::paint_through_mask(layer, {0, 0, 1, 1}, &c.coverage, paint);
    EXPECT_EQ(pixels_of(layer), c.after) << c.what;
  }
}

TEST_F(MaskFillTest, OnlyThePartGivenChanges) {
  hostsim::Drawable &layer = make_layer(70, 3, 2, Pixels(210, 9));
  const Pixels coverage{255, 0, 255, 255, 255, 0};  // 3 x 2 from (65, 1)
  hostsim::MaskPaint paint;
  paint.color[0] = 200;
  hostsim::paint_through_mask(layer, {65, 1, 3, 2}, coverage.data(), paint);
  Pixels expected(210, 9);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      if (coverage[std::size_t(y) * 3 + x]) expected[std::size_t(1 + y) * 70 + 65 + x] = 200;
  EXPECT_EQ(pixels_of(layer), expected);
}

}  // namespace
