#pragma once
// Internal to the run loop module: how other threads wake a loop from its
// wait. An eventfd that the loop polls beside its sources, written only while
// the loop may be asleep on it: posts to a busy loop cost no system call, and
// a burst of posts to a sleeping one costs one.

#include <atomic>
#include <cstdint>
#include <functional>

namespace plat::detail {

// The loop brackets each wait with prepareToSleep() and awoke(); a thread
// that gives the loop work makes it visible to the loop's `hasWork` first and
// calls wakeIfAsleep() after.
//
// No wake-up is lost: the loop announces that it may sleep before it looks
// for work, and a poster looks for that announcement after its work is
// visible, so at least one of them sees the other (both steps are sequentially
// consistent).
class LoopWakeUp {
 public:
  // Throws std::runtime_error when the system has no descriptor to give.
  LoopWakeUp();
  ~LoopWakeUp();
  LoopWakeUp(const LoopWakeUp&) = delete;
  LoopWakeUp& operator=(const LoopWakeUp&) = delete;

  // The descriptor to poll for reading.
  int fd() const { return fd_; }

  // Loop's thread, just before it waits: false (do not wait) when `hasWork`
  // already finds something to do.
  bool prepareToSleep(const std::function<bool()>& hasWork);
  // Loop's thread, after its wait; `signalled` when fd() was readable.
  void awoke(bool signalled);

  // Any thread: wakes the loop if it may be asleep, once per sleep however
  // many threads ask.
  void wakeIfAsleep();
  // Any thread: always wakes the loop (a stop request, virtual time moving
  // on), also when it is not announced asleep.
  void wake();

  // How many times the descriptor was written, for tests.
  uint64_t signalsSent() const { return signalsSent_.load(std::memory_order_relaxed); }

 private:
  void signal();

  int fd_ = -1;
  std::atomic<bool> mayBeAsleep_{false};
  std::atomic<uint64_t> signalsSent_{0};
};

}  // namespace plat::detail
