// The colour tools' runs as the host sees them: the progress of a run, a selection that misses
// the drawable, and histograms that count only what the selection covers at least half.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostsim/progress.h"
#include "procedure_runs.h"

namespace {

using hostsim::Drawable;
using hostsim::Registry;
using namespace hostsim_test;
using Pixels = std::vector<guint8>;

class ColorToolTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    hostsim::set_progress_listener([this](const hostsim::ProgressEvent &event) {
      if (event.kind == hostsim::ProgressEvent::Kind::start) started.push_back(*event.message);
      if (event.kind == hostsim::ProgressEvent::Kind::value) values.push_back(event.value);
      if (event.kind == hostsim::ProgressEvent::Kind::end) ++ends;
    });
  }
  void TearDown() override {
    hostsim::set_progress_listener({});
    HostTest::TearDown();
  }
  std::vector<std::string> started;
  std::vector<double> values;
  int ends = 0;
};

Pixels noise(std::size_t count) {
  Pixels bytes(count);
  unsigned state = 12345;
  for (guint8 &byte : bytes) byte = guint8((state = state * 1103515245u + 12345u) >> 16);
  return bytes;
}

// Writes `value` over the rectangle of the image's selection.
void select_rect(const Drawable &drawable, hostsim::Rect rect, guint8 value) {
  hostsim::Image *image = Registry::instance().image(drawable.image_id);
  Drawable *selection = Registry::instance().drawable(image->selection);
  ASSERT_NE(selection, nullptr);
  const Pixels values(std::size_t(rect.width) * rect.height, value);
  selection->pixels.write_rect(rect, values.data());
}

ProcParam drawable_arg(const Drawable &drawable) { return int_arg(drawable.id, PARAM_DRAWABLE); }

TEST_F(ColorToolTest, EachKindOfToolReportsItsProgressFromStartToEnd) {
  ASSERT_EQ(hostsim::set_setting("threads", std::int64_t{1}), hostsim::SettingResult::ok);
  // 20 rows of tiles: several groups of them at one thread.
  Drawable &layer = make_layer(70, 1280, 1, noise(std::size_t(70) * 1280 * 4));
  struct Case {
    const char *procedure;
    std::vector<ProcParam> args;
    const char *blurb;
  } cases[] = {
      {"morv-drawable-levels",
       {drawable_arg(layer), int_arg(0), int_arg(10), int_arg(200), float_arg(1.2), int_arg(0),
        int_arg(255)},
       "Maps a channel's range of values onto another, with a gamma between."},
      {"morv-drawable-equalize",
       {drawable_arg(layer), int_arg(0)},
       "Spreads each colour channel's values evenly over the range."},
      {"morv-drawable-colorize",
       {drawable_arg(layer), float_arg(30.0), float_arg(50.0), float_arg(0.0)},
       "Gives a drawable one hue and saturation, keeping its lights and darks."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.procedure);
    started.clear();
    values.clear();
    ends = 0;
    const RunResult result = run(c.procedure, c.args);
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    EXPECT_EQ(started, std::vector<std::string>{c.blurb});
    ASSERT_GT(values.size(), 2u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GT(values.front(), 0.0);
    EXPECT_EQ(values.back(), 1.0);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(hostsim::progress_state().active);
  }
}

TEST_F(ColorToolTest, ASelectionThatMissesTheLayerLeavesItAsItWas) {
  // The layer moved right of the selected left half of its image.
  Drawable &layer = make_layer(40, 30, 0, noise(std::size_t(40) * 30 * 3));
  layer.offset_x = 25;
  select_rect(layer, {0, 0, 20, 30}, 255);
  const Pixels before = pixels_of(layer);
  for (const char *procedure :
       {"morv-drawable-levels-stretch", "morv-drawable-white-balance", "morv-drawable-equalize"}) {
    std::vector<ProcParam> args = {drawable_arg(layer)};
    if (std::string(procedure) == "morv-drawable-equalize") args.push_back(int_arg(1));
    const RunResult result = run(procedure, args);
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    EXPECT_EQ(pixels_of(layer), before) << procedure;
  }
}

TEST_F(ColorToolTest, TheHistogramCountsThePixelsCoveredAtLeastHalf) {
  // A gray row 0, 50, 100, 150, 200, 250: the pixels 1 and 2 covered at 128 and 255 are the
  // histogram (50 and 100, stretched to 0 and 255), pixel 3 at 127 is not but changes in part.
  Drawable &layer = make_layer(6, 1, 2, {0, 50, 100, 150, 200, 250});
  select_rect(layer, {1, 0, 1, 1}, 128);
  select_rect(layer, {2, 0, 1, 1}, 255);
  select_rect(layer, {3, 0, 1, 1}, 127);
  const RunResult result = run("morv-drawable-levels-stretch", {drawable_arg(layer)});
  ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
  // 50 -> 0 at 128/255 coverage: (50 * 127 + 0 * 128 + 127) / 255 = 25; 100 -> 255; 150 ->
  // 255 at 127/255: (150 * 128 + 255 * 127 + 127) / 255 = 202.
  EXPECT_EQ(pixels_of(layer), (Pixels{0, 25, 255, 202, 200, 250}));
}

}  // namespace
