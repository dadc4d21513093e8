#pragma once
// Internal to the run loop module: the fixed set of worker threads behind the
// global queue, pool-backed serial queues and operation queues.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/runloop/run_loop.h"

namespace plat::detail {

class ThreadPool {
 public:
  // max(4, hardware threads) workers, started on first use and stopped at
  // process exit: queued jobs are dropped, running ones get a moment to end,
  // and a worker that does not end in time is left behind rather than
  // holding up the exit.
  static ThreadPool& shared();

  // Runs `job` on some worker. Jobs submitted after the exit began are dropped.
  void submit(Task job);
  size_t threadCount() const { return threadCount_; }

 private:
  explicit ThreadPool(size_t threadCount);
  void startLocked();
  void workerMain();
  void shutdown();

  const size_t threadCount_;
  std::mutex mutex_;
  std::condition_variable jobsAvailable_;
  std::condition_variable workerExited_;
  std::deque<Task> jobs_;
  std::vector<std::thread> workers_;
  size_t liveWorkers_ = 0;
  bool stopping_ = false;
};

}  // namespace plat::detail
