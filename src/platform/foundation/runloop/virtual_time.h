#pragma once
// Internal to the run loop module: lets the loops that share a VirtualClock
// agree on when virtual time may pass (see run_loop.h for the rules).

#include <poll.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/clock/clock.h"

namespace plat::detail {

// A loop as the world sees it. Both calls come from other threads.
class VirtualTimeMember {
 public:
  virtual ~VirtualTimeMember() = default;
  // Posted work or a stop request is waiting.
  virtual bool hasQueuedWork() = 0;
  // Interrupts the member's wait.
  virtual void wake() = 0;
};

// All loops attached to one VirtualClock.
class VirtualTimeWorld : public std::enable_shared_from_this<VirtualTimeWorld> {
 public:
  // The world of `clock`, made when its first loop attaches.
  static std::shared_ptr<VirtualTimeWorld> forClock(const std::shared_ptr<VirtualClock>& clock);
  // Asks every world whether time may pass now; called when queue work ends.
  static void reconsiderAll();

  explicit VirtualTimeWorld(std::shared_ptr<VirtualClock> clock);
  ~VirtualTimeWorld();

  void attach(VirtualTimeMember* member);
  void detach(VirtualTimeMember* member);
  // The member waits for `fds` (its sources and wake-up descriptor) or for
  // virtual time to reach `target` (none: it waits only for events). May
  // advance the clock and wake the waiting members, this one included.
  void beginWait(VirtualTimeMember* member, std::optional<MonotonicTime> target, std::vector<pollfd> fds);
  void endWait(VirtualTimeMember* member);

 private:
  struct MemberState {
    bool waiting = false;
    std::optional<MonotonicTime> target;
    std::vector<pollfd> fds;
  };

  void advanceIfAllIdleLocked();
  void wakeWaitingLocked();
  void onClockMoved();

  std::shared_ptr<VirtualClock> clock_;
  VirtualClock::ObserverId observerId_ = 0;
  std::mutex mutex_;
  std::map<VirtualTimeMember*, MemberState> members_;
};

// Work queued on or running in a dispatch queue or operation queue. Virtual
// time stands still while any exists. Held by the queued task itself, so that
// it ends whether the task runs or is dropped.
class QueueActivity {
 public:
  QueueActivity();
  ~QueueActivity();
  QueueActivity(const QueueActivity&) = delete;
  QueueActivity& operator=(const QueueActivity&) = delete;

  static bool any();
};

// Wraps `task` so that it counts as queue activity until it has run or been dropped.
template <typename Task>
auto withQueueActivity(Task task) {
  return [activity = std::make_shared<QueueActivity>(), task = std::move(task)]() mutable {
    (void)activity;
    task();
  };
}

}  // namespace plat::detail
