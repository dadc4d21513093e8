#pragma once
// A queue of operations run on the shared worker pool, at most a given number
// at a time, which a client can wait for or cancel as a whole.

#include <memory>

#include "platform/foundation/runloop/run_loop.h"

namespace plat {

class OperationQueue {
 public:
  // Width when none is set: as many as the pool has workers.
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  OperationQueue();
  // Cancels the pending operations and waits for the running ones (unless
  // called from one of them).
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // How many operations may run at once; 1 makes the queue serial, in the
  // order they were added. Values below 1 other than the default mean the
  // default.
  void setMaxConcurrentOperationCount(int width);
  int maxConcurrentOperationCount() const;

  // Any thread.
  void addOperation(Task operation);
  // Blocks until nothing is pending or running. Calling it from one of the
  // queue's own operations could never return: that throws std::logic_error.
  void waitUntilAllOperationsAreFinished();
  // Pending operations are dropped without running; running ones finish.
  void cancelAllOperations();
  // Pending plus running.
  size_t operationCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace plat
