#include "platform/foundation/runloop/dispatch_queue.h"

#include <deque>
#include <mutex>

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/thread_pool.h"
#include "platform/foundation/runloop/virtual_time.h"

namespace plat {

namespace {

// The queue whose task the calling thread is running.
thread_local const DispatchQueue* queueRunningOnThisThread = nullptr;

class RunningAs {
 public:
  explicit RunningAs(const DispatchQueue* queue) : previous_(queueRunningOnThisThread) {
    queueRunningOnThisThread = queue;
  }
  ~RunningAs() { queueRunningOnThisThread = previous_; }
  RunningAs(const RunningAs&) = delete;
  RunningAs& operator=(const RunningAs&) = delete;

 private:
  const DispatchQueue* previous_;
};

class MainQueue final : public DispatchQueue {
 public:
  MainQueue() : DispatchQueue("main") {}
  // Not counted as queue activity: the main loop's own posted work already
  // holds virtual time when the main loop takes part, and when it does not,
  // work waiting for a main loop nobody runs must not freeze other loops.
  void async(Task task) override { RunLoop::main().post(std::move(task)); }
  bool isCurrent() const override { return RunLoop::isMainThread(); }
  std::shared_ptr<RunLoop> runLoop() const override { return RunLoop::main().shared_from_this(); }

 private:
  void runDelayed(Task task) override { task(); }
};

class RunLoopQueue final : public DispatchQueue {
 public:
  RunLoopQueue(std::string label, const std::shared_ptr<RunLoop>& loop) : DispatchQueue(std::move(label)), loop_(loop) {}
  void async(Task task) override {
    if (std::shared_ptr<RunLoop> loop = loop_.lock()) loop->post(std::move(task));
  }
  bool isCurrent() const override {
    std::shared_ptr<RunLoop> loop = loop_.lock();
    return loop && loop->isCurrent();
  }
  std::shared_ptr<RunLoop> runLoop() const override { return loop_.lock(); }

 private:
  void runDelayed(Task task) override { task(); }

  std::weak_ptr<RunLoop> loop_;
};

class GlobalQueue final : public DispatchQueue {
 public:
  GlobalQueue() : DispatchQueue("global") {}
  void async(Task task) override {
    detail::ThreadPool::shared().submit(detail::withQueueActivity([this, task = std::move(task)] {
      RunningAs running(this);
      task();
    }));
  }
  bool isCurrent() const override { return queueRunningOnThisThread == this; }
};

// Runs its tasks one at a time on the pool: at most one worker drains it.
class PoolSerialQueue final : public DispatchQueue {
 public:
  explicit PoolSerialQueue(std::string label) : DispatchQueue(std::move(label)) {}

  void async(Task task) override {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(detail::withQueueActivity(std::move(task)));
      if (draining_) return;
      draining_ = true;
    }
    // The drain job keeps the queue alive until its work is done.
    auto self = std::static_pointer_cast<PoolSerialQueue>(shared_from_this());
    detail::ThreadPool::shared().submit([self] { self->drain(); });
  }

  bool isCurrent() const override { return queueRunningOnThisThread == this; }

 private:
  // A few tasks per turn, then back to the end of the pool's line, so that a
  // busy serial queue does not hold a worker for ever.
  static constexpr int kTasksPerTurn = 16;

  void drain() {
    for (int i = 0; i < kTasksPerTurn; ++i) {
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
          draining_ = false;
          return;
        }
        task = std::move(pending_.front());
        pending_.pop_front();
      }
      RunningAs running(this);
      task();
    }
    auto self = std::static_pointer_cast<PoolSerialQueue>(shared_from_this());
    detail::ThreadPool::shared().submit([self] { self->drain(); });
  }

  std::mutex mutex_;
  std::deque<Task> pending_;
  bool draining_ = false;
};

// Runs its tasks on its own thread's loop. Destroying it runs what is queued,
// then ends the thread.
class ThreadSerialQueue final : public DispatchQueue {
 public:
  explicit ThreadSerialQueue(std::string label) : DispatchQueue(label), thread_(label) {}

  void async(Task task) override {
    thread_.post(detail::withQueueActivity([this, task = std::move(task)] {
      RunningAs running(this);
      task();
    }));
  }

  bool isCurrent() const override { return queueRunningOnThisThread == this || thread_.loop().isCurrent(); }
  std::shared_ptr<RunLoop> runLoop() const override { return thread_.loopPtr(); }

 private:
  void runDelayed(Task task) override {
    RunningAs running(this);
    task();
  }

  LoopThread thread_;
};

}  // namespace

DispatchQueue& DispatchQueue::main() {
  // Leaked on purpose, like the main loop: usable until the very end.
  static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
  return **queue;
}

DispatchQueue& DispatchQueue::global() {
  static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<GlobalQueue>());
  return **queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label, SerialThread thread) {
  if (thread == SerialThread::Own) return std::make_shared<ThreadSerialQueue>(std::move(label));
  return std::make_shared<PoolSerialQueue>(std::move(label));
}

std::shared_ptr<DispatchQueue> DispatchQueue::forRunLoop(std::string label, const std::shared_ptr<RunLoop>& loop) {
  return std::make_shared<RunLoopQueue>(std::move(label), loop);
}

void dispatchAfter(Duration delay, DispatchQueue& queue, Task task) {
  std::shared_ptr<RunLoop> loop = queue.runLoop();
  if (!loop) loop = RunLoop::main().shared_from_this();
  const MonotonicTime due = loop->now() + std::max(delay, Duration::zero());
  auto fire = [target = queue.shared_from_this(), task = std::move(task)]() mutable {
    target->runDelayed(std::move(task));
  };
  if (loop->isCurrent()) {
    loop->addTimerAt(due, std::move(fire));
    return;
  }
  loop->post(bindWeak(loop.get(), &RunLoop::addTimerAt, due, Task(std::move(fire))));
}

}  // namespace plat
