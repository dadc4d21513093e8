#pragma once
// A thread of its own that runs a run loop, for clients that live on one
// thread (their sockets and timers) and for serial queues bound to a thread.

#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/runloop/run_loop.h"

namespace plat {

class LoopThread {
 public:
  // Starts the thread and returns once its loop exists. The loop runs on
  // `clock` (the system clock when null); a VirtualClock attaches it to that
  // clock's world. `name` names the thread for debuggers (15 bytes kept).
  explicit LoopThread(const std::string& name, std::shared_ptr<Clock> clock = nullptr);
  // Runs the tasks posted so far, then stops the loop and joins the thread.
  // Timers and sources still registered are dropped.
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  RunLoop& loop() const { return *loop_; }
  std::shared_ptr<RunLoop> loopPtr() const { return loop_; }
  bool post(Task task) const { return loop_->post(std::move(task)); }

 private:
  std::shared_ptr<RunLoop> loop_;
  std::thread thread_;
};

}  // namespace plat
