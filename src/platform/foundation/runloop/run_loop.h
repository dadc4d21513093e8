#pragma once
// A run loop per thread: posted work, timers and file-descriptor sources,
// processed one at a time on the loop's own thread.
//
// How code here talks about threads (one way for each thing):
//  - An object lives on one thread; other threads reach it by posting a task
//    to its loop, not by locking it. To the main thread:
//    `RunLoop::main().post(task)` (DispatchQueue::main() is for interfaces
//    that take a queue).
//  - It asserts where it runs with ThreadChecker (thread_checker.h): a member
//    checker for an object on its own loop's thread,
//    `ThreadChecker::mainThread()` for main-thread-only code.
//  - A posted task or callback that may outlive its target binds it weakly
//    with bindWeak (bind_weak.h), never a hand-written weak-pointer lambda.
//  - A timer whose callback reaches its owner is a Timer member (timer.h),
//    cancelled when the owner goes; the TimerHandle that addTimer returns is
//    fire-and-forget, for callbacks that own everything they touch.

#include <functional>
#include <memory>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/foreign_event_source.h"

namespace plat {

using Task = std::function<void()>;

namespace detail {
struct TimerState;
struct FdSourceState;
}  // namespace detail

// File-descriptor interest and events (bit masks).
inline constexpr unsigned kFdReadable = 1;
inline constexpr unsigned kFdWritable = 2;
// Error or hang-up. Always reported; a hang-up on a source with read interest
// is reported as readable too, so that the callback's read() sees end of file.
inline constexpr unsigned kFdError = 4;

// A scheduled timer. Copies refer to the same timer; dropping a handle does
// not cancel it.
class TimerHandle {
 public:
  TimerHandle() = default;
  // After cancel() returns on the loop's thread the callback never runs
  // again, also when called from inside the callback itself. From another
  // thread, a callback already running finishes.
  void cancel();
  // Scheduled and not cancelled. A one-shot timer is inactive once it fires.
  bool isActive() const;

 private:
  friend class RunLoop;
  explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TimerState> state_;
};

// A registered file-descriptor source. Copies refer to the same source.
class FdSourceHandle {
 public:
  FdSourceHandle() = default;
  // The callback is not called again once this returns on the loop's thread,
  // also when called from inside a callback (its own or another source's).
  // Remove a source before closing its descriptor.
  void remove();
  // Changes the events asked for (kFdReadable | kFdWritable); 0 pauses it.
  void setInterest(unsigned interest);
  bool isActive() const;

 private:
  friend class RunLoop;
  explicit FdSourceHandle(std::shared_ptr<detail::FdSourceState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::FdSourceState> state_;
};

// Each thread has one loop, made on first use; the main thread's loop is
// RunLoop::main(). Posting works from any thread; everything else (timers,
// sources, running, the clock) belongs to the loop's own thread.
//
// One pass of the loop runs, in this order: the tasks that were posted when
// the pass began (FIFO), the timers due (in due order; equal due times in the
// order they were made), then the descriptors that are ready. Work a
// callback adds waits for the next pass. Descriptors are level-triggered and
// should be non-blocking: a nested run can leave an outer pass with a stale
// "ready".
//
// Virtual time. A loop whose clock is a VirtualClock never waits in real
// time for a timer. All loops on the same VirtualClock form one world; when
// every loop of the world is waiting inside a run call, none has posted work,
// a due timer or a ready descriptor, and no dispatch queue (the main queue's
// work is the main loop's posted work) or operation queue has work queued or
// running, the clock jumps to the earliest time any of
// them waits for (its next timer, or the end of its runUntil). Until then,
// time stands still while real events (a socket answer from a fake server on
// another loop of the world, a worker finishing) are awaited. This makes
// virtual time deterministic: it passes only when nothing else can happen.
// Consequences for tests:
//  - Run every thread that takes part (fake servers, client threads) as a
//    loop on the same VirtualClock (LoopThread takes a clock), or as work on
//    the dispatch queues. A loop attached to the clock that is not inside a
//    run call holds time still, which is what keeps a client thread from
//    racing ahead while the test thread sets things up.
//  - Activity the world cannot see (a raw thread, a real remote server) may
//    let time pass before it answers.
//  - Connect the loops of a world through an InMemoryNetwork
//    (net/socket/in_memory_network.h): bytes sent there are ready at the
//    receiver when the send returns. Loopback traffic may still be inside the
//    kernel when the world looks, and time may pass before it lands.
//  - As a safety net, a runUntil/runOnce/runFor on a virtual clock that is
//    held waiting on others gives up after its timeout in real time too,
//    returns false and logs why.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The calling thread's loop, made on first use; it ends with its thread.
  static RunLoop& current();
  // The main thread's loop, from any thread. The main thread is the process's
  // initial thread (the one running main()). Its loop lasts as long as the
  // process, so a test cancels the timers and removes the sources it made
  // there and gives the loop its clock back.
  static RunLoop& main();
  static bool isMainThread();

  bool isCurrent() const;

  // The clock that timers and run timeouts are measured on; the system clock
  // until set. Reading it works from any thread; setting it belongs to the
  // loop's thread and comes before adding timers. Setting a VirtualClock
  // attaches the loop to that clock's world (see above); null restores the
  // system clock.
  std::shared_ptr<Clock> clock() const;
  void setClock(std::shared_ptr<Clock> clock);
  MonotonicTime now() const;

  // Queues a task, FIFO; any thread. Returns false, dropping the task, when
  // the loop's thread has ended. Wakes the loop only when it may be asleep:
  // a busy loop finds the task on its next pass.
  bool post(Task task);

  // Timers on the loop's clock; loop's thread only. A repeating interval must
  // be positive (std::invalid_argument). A repeating timer that is late fires
  // once and then keeps its schedule: missed ticks are skipped.
  TimerHandle addTimer(Duration delay, Task task);
  TimerHandle addTimerAt(MonotonicTime due, Task task);
  TimerHandle addRepeatingTimer(Duration interval, Task task);

  // Watches `fd` for `interest` (kFdReadable | kFdWritable); the callback
  // gets the events that occurred. Loop's thread only. The loop never closes
  // the descriptor.
  using FdCallback = std::function<void(unsigned events)>;
  FdSourceHandle addFdSource(int fd, unsigned interest, FdCallback callback);

  // Runs another event loop's sources as part of this one (see
  // foreign_event_source.h): its descriptors are watched beside this loop's,
  // and what it has ready is dispatched after this loop's ready descriptors in
  // each pass. One per loop; null removes it. Loop's thread only.
  void setForeignEventSource(std::shared_ptr<ForeignEventSource> source);

  // Runs until stop(). Nested calls are allowed.
  void run();
  // Ends the innermost run() of this loop, or the next one if none is
  // running; any thread.
  void stop();
  // Processes what is ready, waiting at most `timeout` for something to
  // become ready. True when anything was processed.
  bool runOnce(Duration timeout = Duration::zero());
  // Runs until `predicate` holds (checked before starting, after every task,
  // timer and descriptor callback, and whenever the loop wakes) or until
  // `timeout` has passed on the loop's clock. True when the predicate held.
  // Other threads should report by posting to this loop: a change they make
  // without posting is seen only when the loop next wakes.
  bool runUntil(const std::function<bool()>& predicate, Duration timeout);
  // Runs for `duration` on the loop's clock; with a virtual clock, timers in
  // that span fire in order and the clock ends `duration` later.
  void runFor(Duration duration);
  // Processes posted work, due timers and ready descriptors until none is
  // left. Never waits and never moves virtual time.
  void runUntilIdle();

 private:
  friend class TimerHandle;
  friend class FdSourceHandle;
  friend struct CurrentLoopHolder;
  struct Impl;

  explicit RunLoop(bool isMainLoop);
  static std::shared_ptr<RunLoop> make(bool isMainLoop);
  // Drops pending work and leaves its virtual-time world: the thread is ending.
  void finish();

  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
