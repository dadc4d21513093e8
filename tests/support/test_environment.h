#pragma once
// The world one test runs in: the main loop on a virtual clock that the test
// drives (post, fast-forward, run until idle, assert; no sleeps), and on
// request a temporary device. Everything is put back when it goes.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/run_loop.h"
#include "support/device_fixture.h"

namespace hbtest {

// Made and destroyed on the main thread (the test's thread). Declare it before
// the members that post work to the main loop, and run until idle in TearDown
// when pending work may still reach the fixture's members: the environment's
// own last run comes after they are gone.
class TestEnvironment {
 public:
  // Bounds waits that only a fault could make long.
  static constexpr plat::Duration kDefaultWait = std::chrono::seconds(10);

  struct Options {
    // The virtual clock's time of day at the start.
    double startSecondsSince1970 = plat::VirtualClock::kDefaultStart;
    // The clock is also the process-wide one (plat::Clock::shared()), for code
    // that reads the time without a loop at hand.
    bool sharedClock = false;
    // A TempDevice (empty device folder, test bundle, language "en").
    bool device = false;
  };

  TestEnvironment();
  // The device, when asked for, is made in `deviceParent` (the system's
  // temporary folder when empty).
  explicit TestEnvironment(Options options, const std::filesystem::path& deviceParent = {});
  // Runs what is ready on the main loop, then gives it (and the process) the
  // clock it had before; the device goes last.
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  const std::shared_ptr<plat::VirtualClock>& clock() const { return clock_; }
  static plat::RunLoop& mainLoop() { return plat::RunLoop::main(); }
  // The device asked for in the options.
  TempDevice& device();

  // Runs the main loop while `duration` of virtual time passes: timers due in
  // it fire in order, and the clock ends `duration` later.
  void fastForwardBy(plat::Duration duration);
  void fastForwardBySeconds(double seconds) { fastForwardBy(plat::durationFromSeconds(seconds)); }
  // The same while real work on other threads holds virtual time still (a
  // camera's frames recognised on a capture queue): waits up to
  // `realTimeLimit` of real time for it, where fastForwardBy gives up after
  // as much real time as the virtual time it runs. False when the limit ran
  // out before the clock got there.
  [[nodiscard]] bool fastForwardPastWorkElsewhere(plat::Duration duration,
                                                  plat::Duration realTimeLimit = std::chrono::seconds(60));
  // Runs posted work and due timers until none is left; time stands still.
  void runUntilIdle();
  // Runs the main loop until `condition` holds; false when `timeout` of
  // virtual time passed first.
  bool runUntil(const std::function<bool()>& condition, plat::Duration timeout = kDefaultWait);
  // The same with virtual time held still, for work another process does in
  // its own time (the page's timers and loads in the browser engine): false
  // when `realTimeLimit` of real time passed first.
  bool runUntilInRealTime(const std::function<bool()>& condition,
                          plat::Duration realTimeLimit = std::chrono::seconds(30));
  // Virtual time since the environment was made.
  plat::Duration elapsed() const;
  double elapsedSeconds() const { return plat::toSeconds(elapsed()); }

 private:
  std::optional<TempDevice> device_;
  std::shared_ptr<plat::VirtualClock> clock_;
  plat::MonotonicTime start_;
  std::shared_ptr<plat::Clock> previousLoopClock_;
  std::shared_ptr<plat::Clock> previousSharedClock_;  // null when the shared clock was left alone
};

}  // namespace hbtest
