#pragma once
// A fresh user interface for each test: a new application state, a fresh
// device and bundle, and the main loop on a virtual clock that the test runs.

#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/ui/animation_recorder.h"
#include "platform/ui/application.h"
#include "support/device_fixture.h"

namespace plat::uitest {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main().setClock(clock_);
    Application::sharedApplication().resetForTesting();
  }

  void TearDown() override {
    // Pending completions and passes belong to this test only.
    Application::sharedApplication().resetForTesting();
    RunLoop::main().runUntilIdle();
    RunLoop::main().setClock(nullptr);
  }

  // Runs the main loop for `seconds` of virtual time.
  void runFor(double seconds) { RunLoop::main().runFor(durationFromSeconds(seconds)); }
  // Runs what is ready now (posted work, passes, timers due), without moving time.
  void runUntilIdle() { RunLoop::main().runUntilIdle(); }
  double elapsed() const { return toSeconds(clock_->monotonicNow() - start_); }

  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  MonotonicTime start_ = clock_->monotonicNow();
  hbtest::TempDevice device_;
};

}  // namespace plat::uitest
