#pragma once
// A counting semaphore for handing work between threads (a frame is ready, a
// reply arrived). Waits are in real time: a semaphore blocks a real thread.

#include <condition_variable>
#include <mutex>

#include "platform/foundation/clock/clock.h"

namespace plat {

class Semaphore {
 public:
  explicit Semaphore(long initial = 0);

  // Adds one and wakes one waiter.
  void signal();
  // Takes one, waiting as long as needed.
  void wait();
  // Takes one, waiting at most `timeout`; false when the time ran out first.
  bool wait(Duration timeout);

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  long count_;
};

}  // namespace plat
