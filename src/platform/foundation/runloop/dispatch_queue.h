#pragma once
// Dispatch-style queues: the main queue, the global concurrent queue and
// serial queues, plus delayed dispatch. One-time initialisation needs nothing
// from here: use std::call_once or a function-local static.

#include <memory>
#include <string>

#include "platform/foundation/runloop/run_loop.h"

namespace plat {

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  // Where a serial queue runs its tasks: on the shared worker pool (any
  // worker, one task at a time) or on a thread of its own, which also has a
  // run loop for the queue's timers and sources.
  enum class SerialThread { Pool, Own };

  virtual ~DispatchQueue() = default;
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // Queues `task`; any thread. Tasks of a serial queue run in the order they
  // were queued, one at a time. Work queued after the process began to exit
  // is dropped. Queued and running work holds virtual time still (see
  // run_loop.h), so a task should not block for long waiting on a timer.
  virtual void async(Task task) = 0;
  // True in code running as a task of this queue (for the main queue: on the
  // main thread). For asserting where code runs.
  virtual bool isCurrent() const = 0;
  // The loop the queue's tasks run on, for queues bound to one thread (the
  // main queue, serial queues on their own thread); null otherwise.
  virtual std::shared_ptr<RunLoop> runLoop() const { return nullptr; }

  const std::string& label() const { return label_; }

  // The main thread's queue: its tasks are posted to RunLoop::main().
  static DispatchQueue& main();
  // The global concurrent queue over the shared worker pool.
  static DispatchQueue& global();
  static std::shared_ptr<DispatchQueue> createSerial(std::string label, SerialThread thread = SerialThread::Pool);
  // A queue whose tasks are posted to `loop` (a thread that already has its
  // loop, such as a client's own thread); tasks queued after that thread
  // ended are dropped.
  static std::shared_ptr<DispatchQueue> forRunLoop(std::string label, const std::shared_ptr<RunLoop>& loop);

 protected:
  explicit DispatchQueue(std::string label) : label_(std::move(label)) {}

 private:
  friend void dispatchAfter(Duration delay, DispatchQueue& queue, Task task);
  // Runs a delayed task when its time comes, on the loop that timed it.
  // Queues bound to that loop run it right there; others queue it.
  virtual void runDelayed(Task task) { async(std::move(task)); }

  std::string label_;
};

inline DispatchQueue& globalQueue() { return DispatchQueue::global(); }

// Queues `task` on `queue` once `delay` has passed. The delay is timed on the
// clock of the queue's run loop; queues without one (the global queue,
// pool-backed serial queues) are timed by the main loop, so a test's virtual
// clock on the main loop governs them too.
void dispatchAfter(Duration delay, DispatchQueue& queue, Task task);

}  // namespace plat
