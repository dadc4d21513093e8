#pragma once
// Receives the page's command batches (JSON texts), decodes them (long ones off
// the main thread) and runs their commands one by one on the main thread,
// giving the run loop back after 8 ms. Main thread only, except where noted.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "bridge/HBInvokedUrlCommand.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/clock/clock.h"

class HBBridgeHost;

// Held by std::shared_ptr (the host owns it). Batches run in arrival order, also
// when a later short batch is decoded before an earlier long one. A batch or
// command the page could not have meant is dropped with an "ERROR: " line; the
// commands after it still run.
class HBCommandQueue : public std::enable_shared_from_this<HBCommandQueue> {
 public:
  // Texts this long (in UTF-16 units) or longer are decoded on the global queue.
  static constexpr size_t kBackgroundDecodeLength = 4096;
  // One run of executePending gives the loop back once this much has passed.
  static constexpr plat::Duration kExecutionSlice = std::chrono::milliseconds(8);
  // Actions slower than this are reported with a "THREAD WARNING" line.
  static constexpr plat::Duration kSlowActionThreshold = std::chrono::milliseconds(10);

  explicit HBCommandQueue(std::weak_ptr<HBBridgeHost> host);

  // True while executePending runs.
  bool currentlyExecuting() const { return executionStart_.has_value(); }
  // Forgets the host; called when the host goes.
  void dispose();
  // Request numbering of the page's request channel starts over (a page load began).
  void resetRequestId();
  // Appends one batch; "" adds nothing. Called off the main thread, it posts itself there.
  void enqueueCommandBatch(const std::string& batchJson);
  // A request number from the page's request channel: after resetRequestId only 1
  // is served, then each number higher than the last served one.
  void processXhrExecBridgePoke(int64_t requestNumber);
  // Asks the page for its waiting commands and enqueues them.
  void fetchCommandsFromJs();
  // Runs queued commands until the queue is empty, a batch is still being decoded,
  // or the slice is used up (it then resumes on a later loop turn). Returns at once
  // when already running. Called off the main thread, it posts itself there.
  void executePending();
  // Runs one command; true when the plugin's action was called. An unknown service
  // or action is logged and, when the command has a callback id, answered with
  // status "Class not found" or "Invalid action".
  bool execute(const HBInvokedUrlCommand& command);

 private:
  struct BatchHolder;
  struct UndecodedCommands;

  // The next command of the front batch, removing emptied and dropped batches;
  // nullopt when the queue is empty or its front batch is still being decoded.
  std::optional<plat::Value> takeNextCommand();
  // Has a worker decode the next chunk of a long batch when few of its decoded
  // commands are left. Called with the holder locked.
  void requestChunkIfRunningLow(const std::shared_ptr<BatchHolder>& holder);
  void runCommand(const plat::Value& entry);
  // Answers the command's callback (if any) with the status and its text.
  void answer(const HBInvokedUrlCommand& command, HBPluginResultStatus status);
  void postExecutePending();
  plat::MonotonicTime now() const;

  std::weak_ptr<HBBridgeHost> host_;
  std::deque<std::shared_ptr<BatchHolder>> queue_;
  int64_t lastFlushRequestId_ = 0;
  std::optional<plat::MonotonicTime> executionStart_;
};
