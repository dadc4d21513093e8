/*
 * Starts submitted jobs in FIFO order on a fixed set of workers, created by the first submit. One
 * mutex guards the queue, worker list, live count and stop flag; jobs run outside it, so they may
 * submit more. At exit, shutdown sets the flag, empties the queue and waits for the workers to
 * leave.
 */
#include "platform/foundation/runloop/thread_pool.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>

namespace plat::detail {

ThreadPool& ThreadPool::shared() {
  // Leaked on purpose: a worker left behind at exit may still touch it.
  static ThreadPool* pool = [] {
    auto* created = new ThreadPool(std::max<size_t>(4, std::thread::hardware_concurrency()));
    std::atexit([] { ThreadPool::shared().shutdown(); });
    return created;
  }();
  return *pool;
}

ThreadPool::ThreadPool(size_t threadCount) : threadCount_(threadCount) {}

void ThreadPool::submit(Task job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // `job` is dropped as it goes out of scope, outside the lock
    if (workers_.empty()) startLocked();
    jobs_.push_back(std::move(job));
  }
  jobsAvailable_.notify_one();
}

void ThreadPool::startLocked() {
  workers_.reserve(threadCount_);
  for (size_t i = 0; i < threadCount_; ++i) {
    workers_.emplace_back([this] { workerMain(); });
    pthread_setname_np(workers_.back().native_handle(), "plat-worker");
  }
  // No worker can decrement this too early: each needs mutex_, which submit still holds.
  liveWorkers_ = threadCount_;
}

void ThreadPool::workerMain() {
  for (;;) {
    Task job;
    {
      std::unique_lock lock(mutex_);
      jobsAvailable_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
  std::lock_guard lock(mutex_);
  --liveWorkers_;
  workerExited_.notify_all();
}

void ThreadPool::shutdown() {
  std::deque<Task> dropped;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  dropped.swap(jobs_);
  jobsAvailable_.notify_all();
  lock.unlock();
  // Destroyed unlocked, since what a job captured may call submit as it dies, and that takes
  // mutex_.
  dropped.clear();
  lock.lock();
  const bool allExited =
      workerExited_.wait_for(lock, std::chrono::seconds(2), [this] { return liveWorkers_ == 0; });
  std::vector<std::thread> workers;
  workers.swap(workers_);
  lock.unlock();
  for (auto& worker : workers) {
    // One worker still busy after two seconds gets them all detached, as joining it could block
    // the exit.
    if (allExited) {
      worker.join();
    } else {
      worker.detach();
    }
  }
}

}  // namespace plat::detail
