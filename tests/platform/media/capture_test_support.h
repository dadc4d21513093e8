#pragma once
// The world of the capture tests: the main loop on a virtual clock, the
// device's cameras set up by the test and put back afterwards, and a
// delegate that records what an output delivers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/media/capture_session.h"
#include "support/test_environment.h"

namespace hbtest {

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::CameraHardware::setCameras({plat::CameraDescription::backCamera(), plat::CameraDescription::frontCamera()});
  }
  void TearDown() override {
    env_.runUntilIdle();
    plat::CameraHardware::resetToDefaults();
  }

  void runFor(plat::Duration duration) { ASSERT_TRUE(env_.fastForwardPastWorkElsewhere(duration)); }
  // Real-time bound for waits on other threads; virtual time stands still meanwhile.
  bool runUntil(const std::function<bool()>& condition) { return env_.runUntil(condition); }

  TestEnvironment env_;
};

class RecordingDelegate : public plat::CaptureVideoDataOutputSampleBufferDelegate {
 public:
  void captureOutputDidOutputSampleBuffer(plat::CaptureVideoDataOutput& output,
                                          const std::shared_ptr<plat::SampleBuffer>& sampleBuffer,
                                          const plat::CaptureConnection&) override {
    auto queue = output.sampleBufferCallbackQueue();
    {
      std::lock_guard hold(mutex_);
      samples_.push_back(sampleBuffer);
      onItsQueue_ = onItsQueue_ && queue != nullptr && queue->isCurrent();
    }
    if (whileHandling) whileHandling();
    plat::RunLoop::main().post([] {});  // wakes a test waiting on the main loop
  }
  void captureOutputDidDropSampleBuffer(plat::CaptureVideoDataOutput&, const std::shared_ptr<plat::SampleBuffer>&,
                                        const plat::CaptureConnection&) override {
    ++drops;
    plat::RunLoop::main().post([] {});
  }

  size_t count() const {
    std::lock_guard hold(mutex_);
    return samples_.size();
  }
  std::vector<std::shared_ptr<plat::SampleBuffer>> samples() const {
    std::lock_guard hold(mutex_);
    return samples_;
  }
  bool allOnTheirQueue() const {
    std::lock_guard hold(mutex_);
    return onItsQueue_;
  }

  std::function<void()> whileHandling;  // runs inside each delivery, on the delegate's queue
  std::atomic<int> drops{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<plat::SampleBuffer>> samples_;
  bool onItsQueue_ = true;
};

}  // namespace hbtest
