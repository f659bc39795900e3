// The edit procedures report their progress from the calling thread while their pixel work runs
// on the host's threads, rising to 1 under the procedure's own message, and a refused call
// reports none and changes no pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/control.h"
#include "hostsim/progress.h"
#include "procedure_runs.h"

namespace {

using hostsim_test::float_arg;
using hostsim_test::int_arg;
using hostsim_test::make_layer;
using hostsim_test::pixels_of;
using hostsim_test::run;
using hostsim_test::RunResult;

constexpr int kRgbImage = 0, kRgbaImage = 1;  // drawable types

class EditProgressTest : public HostTest {
 protected:
  // The base set-up runs first, so nothing it does to the host can undo the thread count or the
  // listener set here.
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_EQ(hostsim::set_setting("threads", std::int64_t(4)), hostsim::SettingResult::ok);
    const std::thread::id caller = std::this_thread::get_id();
    hostsim::set_progress_listener([this, caller](const hostsim::ProgressEvent &event) {
      // Only notes the fact, and the check follows after the run. The flag is never cleared, so
      // one stray event counts against the whole test.
      if (std::this_thread::get_id() != caller) off_thread = true;
      if (event.kind == hostsim::ProgressEvent::Kind::start && event.message)
        messages.push_back(*event.message);
      if (event.kind == hostsim::ProgressEvent::Kind::value) values.push_back(event.value);
    });
  }
  void TearDown() override {
    // The listener holds a pointer to this fixture, which gtest destroys after TearDown, so it has
    // to go before then.
    hostsim::set_progress_listener({});
    HostTest::TearDown();
  }

  void expect_rising_to_one(const std::string &message) {
    EXPECT_FALSE(off_thread);
    // Comparing whole lists also demands that there was exactly one start with a message.
    ASSERT_EQ(messages, std::vector<std::string>{message});
    // Fatal, as it also guards the values.back() below against an empty list.
    ASSERT_GE(values.size(), 3u) << message;  // several groups of bands on 4 threads
    // Equal neighbours are allowed: progress may stand still but not go back.
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);
    EXPECT_EQ(values.back(), 1.0);
    // Emptied so that the next procedure in the same test is judged on its own events.
    messages.clear();
    values.clear();
  }

  std::vector<std::string> messages;
  std::vector<double> values;
  bool off_thread = false;
};

TEST_F(EditProgressTest, FillsAndBlendsReportFromTheCallingThread) {
  // 4000 rows of 300 pixels at 4 bytes come to 4,800,000 bytes, enough work to be reported in
  // several steps.
  const int width = 300, height = 4000;
  hostsim::Drawable &layer =
      make_layer(width, height, kRgbaImage, std::vector<guint8>(std::size_t(width) * height * 4));
  const gint32 id = layer.id;
  ASSERT_EQ(run("morv-edit-fill", {int_arg(id, PARAM_DRAWABLE), int_arg(0)}).status,
            STATUS_SUCCESS);
  expect_rising_to_one("Filling");
  // The last four arguments are the ends of the blend's line, here (10, 10) to (200, 900).
  const RunResult blend = run(
      "morv-edit-blend", {int_arg(id, PARAM_DRAWABLE), int_arg(0), int_arg(0), int_arg(2),
                          float_arg(100.0), float_arg(0.0), int_arg(0), int_arg(0), float_arg(10.0),
                          float_arg(10.0), float_arg(200.0), float_arg(900.0)});
  ASSERT_EQ(blend.status, STATUS_SUCCESS) << blend.error;
  expect_rising_to_one("Blending");
}

TEST_F(EditProgressTest, ARefusedCallReportsNothingAndChangesNothing) {
  hostsim::Drawable &layer = make_layer(40, 30, kRgbImage, std::vector<guint8>(40 * 30 * 3, 7));
  const std::vector<guint8> before = pixels_of(layer);
  // Both ends of the line are (1, 1), which leaves the blend no direction.
  const RunResult result =
      run("morv-edit-blend", {int_arg(layer.id, PARAM_DRAWABLE), int_arg(0), int_arg(0), int_arg(0),
                              float_arg(100.0), float_arg(0.0), int_arg(0), int_arg(0),
                              float_arg(1.0), float_arg(1.0), float_arg(1.0), float_arg(1.0)});
  EXPECT_EQ(result.status, STATUS_EXECUTION_ERROR);
  EXPECT_EQ(result.error, "morv-edit-blend: the line from (x1, y1) to (x2, y2) has no length");
  // Not even a start was reported, so the arguments are checked before the progress begins.
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(pixels_of(layer), before);
}

}  // namespace
