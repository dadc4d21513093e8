#include "platform/foundation/runloop/operation_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "platform/foundation/runloop/thread_pool.h"
#include "platform/foundation/runloop/virtual_time.h"

namespace plat {

namespace {
// The queue whose operation the calling thread is running.
thread_local const void* operationQueueOnThisThread = nullptr;
}  // namespace

// Shared with the pool jobs, which may outlive the OperationQueue object.
// Jobs pull the next operation when they start, so a cancelled operation is
// never run and a job finding nothing to do simply ends.
struct OperationQueue::State : std::enable_shared_from_this<State> {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<Task> pending;
  int width = kDefaultMaxConcurrentOperationCount;
  size_t running = 0;
  size_t jobsSubmitted = 0;  // submitted to the pool, not yet started

  size_t effectiveWidthLocked() const {
    if (width >= 1) return static_cast<size_t>(width);
    return detail::ThreadPool::shared().threadCount();
  }

  // Submits as many jobs as the width allows for the pending operations.
  void scheduleLocked() {
    const size_t limit = effectiveWidthLocked();
    while (running + jobsSubmitted < limit && jobsSubmitted < pending.size()) {
      ++jobsSubmitted;
      detail::ThreadPool::shared().submit([self = shared_from_this()] { self->runNext(); });
    }
  }

  void runNext() {
    Task operation;
    {
      std::lock_guard lock(mutex);
      --jobsSubmitted;
      if (pending.empty() || running >= effectiveWidthLocked()) return;
      operation = std::move(pending.front());
      pending.pop_front();
      ++running;
    }
    const void* previous = operationQueueOnThisThread;
    operationQueueOnThisThread = this;
    operation();
    operation = nullptr;  // its captures go before the queue counts it finished
    operationQueueOnThisThread = previous;
    {
      std::lock_guard lock(mutex);
      --running;
      scheduleLocked();
    }
    changed.notify_all();
  }

  void waitUntilIdle() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return pending.empty() && running == 0; });
  }

  std::deque<Task> takePending() {
    std::deque<Task> dropped;
    {
      std::lock_guard lock(mutex);
      dropped.swap(pending);
    }
    changed.notify_all();
    return dropped;
  }
};

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {
  // The pool is made first, so that its exit handler runs after any that the
  // queue's owner installs to stop the queue: the owner's handler may wait
  // for an operation that the pool would otherwise give up on.
  (void)detail::ThreadPool::shared();
}

OperationQueue::~OperationQueue() {
  cancelAllOperations();
  if (operationQueueOnThisThread == state_.get()) return;
  state_->waitUntilIdle();
}

void OperationQueue::setMaxConcurrentOperationCount(int width) {
  std::lock_guard lock(state_->mutex);
  state_->width = width >= 1 ? width : kDefaultMaxConcurrentOperationCount;
  state_->scheduleLocked();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->width;
}

void OperationQueue::addOperation(Task operation) {
  std::lock_guard lock(state_->mutex);
  state_->pending.push_back(detail::withQueueActivity(std::move(operation)));
  state_->scheduleLocked();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  if (operationQueueOnThisThread == state_.get()) {
    throw std::logic_error("waitUntilAllOperationsAreFinished called from the queue's own operation");
  }
  state_->waitUntilIdle();
}

void OperationQueue::cancelAllOperations() {
  // Dropped here, outside the lock: their captures may do anything.
  state_->takePending();
}

size_t OperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size() + state_->running;
}

}  // namespace plat
