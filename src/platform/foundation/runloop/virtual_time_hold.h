#pragma once
// Holds virtual time still while work the run loops cannot see is under way
// (a network transfer on a thread of its own, a load waiting for an answer).

#include <memory>

namespace plat {

namespace detail {
class QueueActivity;
}

// While any hold is alive, loops on a VirtualClock do not jump to their next
// timer (see run_loop.h): the work counts like a task queued on a dispatch
// queue. Make the hold before the work begins and release it after the work
// has posted its result, so that no gap lets time slip past. Any thread.
class VirtualTimeHold {
 public:
  VirtualTimeHold();
  ~VirtualTimeHold();
  VirtualTimeHold(VirtualTimeHold&&) noexcept;
  VirtualTimeHold& operator=(VirtualTimeHold&&) noexcept;
  VirtualTimeHold(const VirtualTimeHold&) = delete;
  VirtualTimeHold& operator=(const VirtualTimeHold&) = delete;

  // Lets time pass again; later calls do nothing.
  void release();
  bool isHeld() const { return activity_ != nullptr; }

 private:
  std::unique_ptr<detail::QueueActivity> activity_;
};

}  // namespace plat
