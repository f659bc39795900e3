// GIF frame layers' names: what a load names a frame and what a save reads back from a name.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/gif_io.h"

namespace {

using hostsim::GifDisposal;

TEST(GifNames, ALoadedFrameIsNamedWithItsDelayAndDisposal) {
  const struct {
    int number, delay;
    GifDisposal disposal;
    const char *name;
  } cases[] = {
      {1, 0, GifDisposal::unspecified, "Frame 1 (0 ms)"},
      {2, 100, GifDisposal::do_not_dispose, "Frame 2 (100 ms) (do not dispose)"},
      {12, 40, GifDisposal::restore_background, "Frame 12 (40 ms) (restore background)"},
      {3, 655350, GifDisposal::restore_previous, "Frame 3 (655350 ms) (restore previous)"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(hostsim::gif_frame_name(c.number, c.delay, c.disposal), c.name);
    int delay = -1;
    GifDisposal disposal = GifDisposal::unspecified;
    EXPECT_TRUE(hostsim::gif_name_delay(c.name, delay)) << c.name;
    EXPECT_EQ(delay, c.delay) << c.name;
    EXPECT_EQ(hostsim::gif_name_disposal(c.name, disposal), c.disposal != GifDisposal::unspecified)
        << c.name;
    EXPECT_EQ(disposal, c.disposal) << c.name;
  }
}

TEST(GifNames, ASaveReadsTheDelayAndDisposalOfAnyName) {
  const struct {
    const char *name;
    int delay;  // -1: the name gives none
    int disposal;
  } cases[] = {
      {"Background", -1, -1},
      {"walk (75ms)", 75, -1},
      {"( 20 ms ) (RESTORE Background)", 20, 2},
      {"Frame (x ms) (12 ms)", 12, -1},
      {"(ms) (5 s) (do not dispose)", -1, 1},
      {"slow (99999999999 ms)", -1, -1},  // too many digits: not a delay
      {"long (9999999 ms)", 655350, -1},  // past the most a file holds: the most
      {"(restore previous", -1, -1},
  };
  for (const auto &c : cases) {
    int delay = -1;
    EXPECT_EQ(hostsim::gif_name_delay(c.name, delay), c.delay >= 0) << c.name;
    EXPECT_EQ(delay, c.delay) << c.name;
    GifDisposal disposal = GifDisposal::unspecified;
    EXPECT_EQ(hostsim::gif_name_disposal(c.name, disposal), c.disposal >= 0) << c.name;
    EXPECT_EQ(int(disposal), c.disposal >= 0 ? c.disposal : 0) << c.name;
  }
}

}  // namespace
