// The effect filters as the host runs them: their progress, reported from the calling thread
// and ended with the run, and the counter-based random numbers of the noise filters.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/control.h"
#include "hostsim/core/filters/pixel_random.h"
#include "hostsim/progress.h"
#include "procedure_runs.h"

namespace {

using namespace hostsim_test;

class EffectsTest : public HostTest {};

ProcParam color_arg(double r, double g, double b) {
  ProcParam param{};
  param.type = PARAM_COLOR;
  param.data.d_color = RGBColor{r, g, b, 1.0};
  return param;
}

// Every effect on a layer of many bands: the progress starts, moves on between bands from the
// calling thread, never goes back, and ends at 1 with the run.
TEST_F(EffectsTest, EffectsReportTheirProgressFromTheCallingThread) {
  ASSERT_EQ(hostsim::set_setting("threads", std::int64_t(4)), hostsim::SettingResult::ok);
  struct Case {
    const char *name;
    std::vector<ProcParam> args;
  } cases[] = {
      {"plug-in-unsharp-mask", {float_arg(2.0), float_arg(1.0), int_arg(0)}},
      {"plug-in-sharpen", {int_arg(50)}},
      {"plug-in-pixelize", {int_arg(4), int_arg(30)}},
      {"plug-in-median", {int_arg(2)}},
      {"plug-in-despeckle", {int_arg(2), int_arg(1), int_arg(0), int_arg(255)}},
      {"plug-in-sobel", {int_arg(1), int_arg(1), int_arg(0)}},
      {"plug-in-emboss", {float_arg(30.0), float_arg(45.0), int_arg(20)}},
      {"plug-in-motion-blur", {int_arg(7), float_arg(20.0)}},
      {"plug-in-rgb-noise",
       {int_arg(1), float_arg(0.2), float_arg(0.2), float_arg(0.2), float_arg(0.0), int_arg(3)}},
      {"plug-in-spread", {int_arg(3), int_arg(3), int_arg(3)}},
      {"plug-in-drop-shadow",
       {int_arg(3), int_arg(3), float_arg(2.0), color_arg(0, 0, 0), float_arg(50.0)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    hostsim::Drawable &layer = make_layer(20, 700, 1, std::vector<guint8>(20 * 700 * 4, 90));
    std::vector<hostsim::ProgressEvent> events;
    std::set<std::thread::id> threads;
    hostsim::set_progress_listener([&](const hostsim::ProgressEvent &event) {
      events.push_back(event);
      threads.insert(std::this_thread::get_id());
    });
    std::vector<ProcParam> args = {int_arg(1), int_arg(layer.image_id, PARAM_IMAGE),
                                   int_arg(layer.id, PARAM_DRAWABLE)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult result = run(c.name, args);
    hostsim::set_progress_listener({});
    ASSERT_EQ(result.status, STATUS_SUCCESS) << result.error;
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().kind, hostsim::ProgressEvent::Kind::start);
    EXPECT_EQ(events.back().kind, hostsim::ProgressEvent::Kind::end);
    double last = -1.0;
    int between = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i].kind, hostsim::ProgressEvent::Kind::value);
      EXPECT_GE(events[i].value, last);
      last = events[i].value;
      between += last > 0.0 && last < 1.0;
    }
    EXPECT_EQ(last, 1.0);
    EXPECT_GE(between, 1);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_FALSE(hostsim::progress_state().active);
  }
}

// The random bits of a pixel depend on each of the seed, x, y and the stream: no two of a block
// of coordinates, streams and seeds are the same, and they do not change from call to call.
TEST_F(EffectsTest, PixelRandomNumbersDependOnEveryCoordinate) {
  std::set<std::uint64_t> seen;
  int made = 0;
  for (gint32 seed : {0, 1, -1, 65536})
    for (int stream = 0; stream < 4; ++stream)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x, ++made) {
          const std::uint64_t bits = hostsim::pixel_random(seed, x, y, stream);
          EXPECT_EQ(bits, hostsim::pixel_random(seed, x, y, stream));
          seen.insert(bits);
        }
  EXPECT_EQ(seen.size(), std::size_t(made));
  // The uniform values lie in [0, 1); the normal ones have mean 0 and deviation 1.
  double sum = 0.0, squares = 0.0;
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    const double u = hostsim::uniform_of(hostsim::pixel_random(7, i, 0, 0));
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    const double z = hostsim::normal_of(7, i % 500, i / 500, 1);
    sum += z;
    squares += z * z;
  }
  EXPECT_NEAR(sum / count, 0.0, 0.01);
  EXPECT_NEAR(std::sqrt(squares / count), 1.0, 0.01);
}

}  // namespace
