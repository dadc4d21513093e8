/*
 * Puts the main loop on a virtual clock for one test and restores the earlier clocks afterwards.
 * The waiting methods drive that same loop and differ in which time may pass and which limit ends
 * the wait.
 */
#include "support/test_environment.h"

#include <stdexcept>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/runloop/virtual_time_hold.h"

namespace hbtest {

TestEnvironment::TestEnvironment() : TestEnvironment(Options{}) {}

TestEnvironment::TestEnvironment(Options options, const std::filesystem::path& deviceParent)
    : clock_(std::make_shared<plat::VirtualClock>(options.startSecondsSince1970)),
      start_(clock_->monotonicNow()),
      previousLoopClock_(mainLoop().clock()) {
  plat::ThreadChecker::mainThread().assertOnValidThread("TestEnvironment");
  // The device comes before the clock changes: if making it throws, the destructor does not run
  // and nothing would put the clocks back.
  if (options.device) device_.emplace(plat::Value::Dictionary{{"CFBundleIdentifier", TempDevice::kBundleIdentifier}},
                                      deviceParent);
  mainLoop().setClock(clock_);
  if (options.sharedClock) {
    previousSharedClock_ = plat::Clock::shared();
    plat::Clock::setShared(clock_);
  }
}

TestEnvironment::~TestEnvironment() {
  plat::ThreadChecker::mainThread().assertOnValidThread("~TestEnvironment");
  // Work left on the main loop belongs to this test, not to the next one.
  runUntilIdle();
  if (previousSharedClock_) plat::Clock::setShared(previousSharedClock_);
  mainLoop().setClock(previousLoopClock_);
}

TempDevice& TestEnvironment::device() {
  if (!device_) throw std::logic_error("TestEnvironment: made without a device (Options::device)");
  return *device_;
}

void TestEnvironment::fastForwardBy(plat::Duration duration) { mainLoop().runFor(duration); }

bool TestEnvironment::fastForwardPastWorkElsewhere(plat::Duration duration, plat::Duration realTimeLimit) {
  plat::RunLoop& loop = mainLoop();
  const plat::MonotonicTime end = loop.now() + duration;
  // A timer at the end, so that the clock stops exactly there.
  plat::TimerHandle endMark = loop.addTimerAt(end, [] {});
  // A duration of 5 s with the default 60 s limit gives a timeout of 65 s, so the span itself does
  // not use up the allowance for work elsewhere.
  const bool reached = loop.runUntil([&] { return loop.now() >= end; }, duration + realTimeLimit);
  // After a timed-out wait the mark is still ahead, so it is taken off the loop rather than left
  // for later runs.
  endMark.cancel();
  return reached;
}

void TestEnvironment::runUntilIdle() { mainLoop().runUntilIdle(); }

bool TestEnvironment::runUntil(const std::function<bool()>& condition, plat::Duration timeout) {
  return mainLoop().runUntil(condition, timeout);
}

bool TestEnvironment::runUntilInRealTime(const std::function<bool()>& condition, plat::Duration realTimeLimit) {
  // The hold lasts until this method returns, which makes the limit below count real time.
  plat::VirtualTimeHold stillTime;
  return mainLoop().runUntil(condition, realTimeLimit);
}

plat::Duration TestEnvironment::elapsed() const { return clock_->monotonicNow() - start_; }

}  // namespace hbtest
