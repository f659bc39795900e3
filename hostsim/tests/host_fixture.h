// Fixture for tests of the simulated host: an empty host with default settings and the call log
// recording.
#ifndef HOSTSIM_TESTS_HOST_FIXTURE_H
#define HOSTSIM_TESTS_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include "hostsim/control.h"

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsim::set_call_recording(true);
    hostsim::reset();
  }
  void TearDown() override { hostsim::reset(); }
};

#endif
