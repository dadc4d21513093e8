#pragma once
// A fresh user interface for each test: a new application state, a fresh
// device and bundle, and the main loop on a virtual clock that the test runs.

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/animation_recorder.h"
#include "platform/ui/application.h"
#include "support/test_environment.h"

namespace plat::uitest {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::sharedApplication().resetForTesting(); }

  void TearDown() override {
    // Pending completions and passes belong to this test only.
    Application::sharedApplication().resetForTesting();
    env_.runUntilIdle();
  }

  // Runs the main loop for `seconds` of virtual time.
  void runFor(double seconds) { env_.fastForwardBySeconds(seconds); }
  // Runs what is ready now (posted work, passes, timers due), without moving time.
  void runUntilIdle() { env_.runUntilIdle(); }
  double elapsed() const { return env_.elapsedSeconds(); }

  hbtest::TestEnvironment env_{{.device = true}};
};

}  // namespace plat::uitest
