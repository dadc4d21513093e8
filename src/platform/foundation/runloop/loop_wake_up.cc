#include "platform/foundation/runloop/loop_wake_up.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <stdexcept>

namespace plat::detail {

LoopWakeUp::LoopWakeUp() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("RunLoop: cannot create its wake-up descriptor");
}

LoopWakeUp::~LoopWakeUp() { ::close(fd_); }

bool LoopWakeUp::prepareToSleep(const std::function<bool()>& hasWork) {
  mayBeAsleep_.store(true);
  if (!hasWork()) return true;
  mayBeAsleep_.store(false);
  return false;
}

void LoopWakeUp::awoke(bool signalled) {
  mayBeAsleep_.store(false);
  if (!signalled) return;
  uint64_t count = 0;
  // Nothing to read (EAGAIN) when another pass already took the count.
  [[maybe_unused]] ssize_t got = ::read(fd_, &count, sizeof count);
}

void LoopWakeUp::wakeIfAsleep() {
  if (mayBeAsleep_.exchange(false)) signal();
}

void LoopWakeUp::wake() { signal(); }

void LoopWakeUp::signal() {
  signalsSent_.fetch_add(1, std::memory_order_relaxed);
  uint64_t one = 1;
  // A full counter (EAGAIN) already means "wake up".
  [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

}  // namespace plat::detail
