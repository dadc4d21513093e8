#pragma once
// A timer owned by the object its callback serves: destroying the timer (with
// its owner) cancels it, so the callback may capture `this`.

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"

namespace plat {

// Use it as a member wherever a timer's callback reaches its owner; a bare
// TimerHandle (fire and forget) suits callbacks that own all they touch.
// A timer runs on the loop of the thread that started it, and is started,
// stopped and destroyed on that thread only (asserted): cancelling there is
// what guarantees the callback never runs again. The callback may stop,
// restart or destroy its own timer.
class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  // The moved-from timer is stopped; assigning stops the timer assigned to.
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;

  // Runs `task` once after `delay` on the calling thread's loop, replacing
  // whatever this timer had scheduled.
  void start(Duration delay, Task task);
  // Runs `task` every `interval` (positive; see RunLoop::addRepeatingTimer).
  void startRepeating(Duration interval, Task task);
  void stop();
  // Scheduled and not stopped; a one-shot timer stops once it has fired.
  bool isRunning() const { return handle_.isActive(); }

 private:
  TimerHandle handle_;
  ThreadChecker threadChecker_;
};

}  // namespace plat
