#include "platform/foundation/runloop/timer.h"

#include <utility>

namespace plat {

// Bound to the thread that first uses it: owners are often built on one
// thread and handed to the thread they live on.
Timer::Timer() { threadChecker_.detachFromThread(); }

Timer::~Timer() { stop(); }

Timer::Timer(Timer&& other) noexcept : handle_(std::exchange(other.handle_, TimerHandle())) {
  threadChecker_.detachFromThread();
}

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    stop();
    handle_ = std::exchange(other.handle_, TimerHandle());
  }
  return *this;
}

void Timer::start(Duration delay, Task task) {
  threadChecker_.assertOnValidThread("Timer::start");
  handle_.cancel();
  handle_ = RunLoop::current().addTimer(delay, std::move(task));
}

void Timer::startRepeating(Duration interval, Task task) {
  threadChecker_.assertOnValidThread("Timer::startRepeating");
  handle_.cancel();
  handle_ = RunLoop::current().addRepeatingTimer(interval, std::move(task));
}

void Timer::stop() {
  if (!handle_.isActive()) return;
  threadChecker_.assertOnValidThread("Timer::stop");
  handle_.cancel();
  handle_ = TimerHandle();
}

}  // namespace plat
