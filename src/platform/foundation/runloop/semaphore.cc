#include "platform/foundation/runloop/semaphore.h"

namespace plat {

Semaphore::Semaphore(long initial) : count_(initial) {}

void Semaphore::signal() {
  // Notified under the lock: the waiter may return and destroy the semaphore
  // as soon as the lock is free, so nothing here may touch it after that.
  std::lock_guard lock(mutex_);
  ++count_;
  available_.notify_one();
}

void Semaphore::wait() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

bool Semaphore::wait(Duration timeout) {
  std::unique_lock lock(mutex_);
  if (!available_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

}  // namespace plat
