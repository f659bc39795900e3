// Fixture for tests of the simulated host: an empty host with default settings, no plug-in
// callbacks and the call log recording.
#ifndef HOSTSIM_TESTS_HOST_FIXTURE_H
#define HOSTSIM_TESTS_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include "hostsim/control.h"
#include "hostsim/pdb.h"

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsim::set_call_recording(true);
    hostsim::reset();
    // reset() keeps the plug-in's callbacks; a test starts without any.
    hostsim::set_plugin_callbacks(nullptr);
  }
  void TearDown() override {
    hostsim::reset();
    hostsim::set_plugin_callbacks(nullptr);
  }
};

#endif
