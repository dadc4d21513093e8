#include "analytics/core/VVANBackgroundRequests.h"

#include <atomic>
#include <mutex>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

struct InFlight {
  std::mutex mutex;  // requests start and end on the queues' threads, the stop comes from the exiting one
  std::set<std::shared_ptr<plat::UrlLoadTask>> tasks;
  std::atomic<bool> stopped{false};
  std::vector<plat::OperationQueue*> queuesToStop;
};

InFlight& inFlight() {
  static InFlight* state = new InFlight();  // read by jobs while the process exits
  return *state;
}

}  // namespace

plat::UrlLoadResult VVANBackgroundRequests::send(plat::UrlRequest request) {
  InFlight& state = inFlight();
  std::shared_ptr<plat::UrlLoadTask> task;
  plat::UrlLoadResult result = plat::UrlLoadingSystem::shared().sendSynchronousRequest(
      std::move(request), [&](std::shared_ptr<plat::UrlLoadTask> started) {
        std::lock_guard lock(state.mutex);
        task = std::move(started);
        // A stop that came before the load began would otherwise miss it.
        if (state.stopped.load()) {
          task->cancel();
        } else {
          state.tasks.insert(task);
        }
      });
  std::lock_guard lock(state.mutex);
  if (task) state.tasks.erase(task);
  return result;
}

void VVANBackgroundRequests::stopAll() {
  InFlight& state = inFlight();
  std::set<std::shared_ptr<plat::UrlLoadTask>> tasks;
  {
    std::lock_guard lock(state.mutex);
    state.stopped.store(true);
    tasks.swap(state.tasks);
  }
  for (const auto& task : tasks) task->cancel();
}

bool VVANBackgroundRequests::stopped() { return inFlight().stopped.load(); }

void VVANBackgroundRequests::stopAtExit(plat::OperationQueue& queue) {
  InFlight& state = inFlight();
  std::lock_guard lock(state.mutex);
  if (state.queuesToStop.empty()) {
    std::atexit([] {
      stopAll();
      std::vector<plat::OperationQueue*> queues;
      {
        std::lock_guard lock(inFlight().mutex);
        queues = inFlight().queuesToStop;
      }
      for (plat::OperationQueue* stopping : queues) stopping->cancelAllOperations();
      // A running operation ends soon: its request was cancelled, and it
      // touches nothing after that.
      for (plat::OperationQueue* stopping : queues) stopping->waitUntilAllOperationsAreFinished();
    });
  }
  state.queuesToStop.push_back(&queue);
}
