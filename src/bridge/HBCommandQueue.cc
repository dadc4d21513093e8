#include "bridge/HBCommandQueue.h"

#include <exception>
#include <mutex>
#include <utility>

#include "bridge/HBBridgeHost.h"
#include "bridge/HBCommandDelegate.h"
#include "bridge/HBJSONSerializing.h"
#include "bridge/HBPlugin.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/text.h"
#include "platform/web/web_view.h"

namespace {

constexpr const char* kFetchMessagesScript = "hybrid.require('hybrid/exec').nativeFetchMessages()";
// Dropped texts come from the page and may be long; the log gets their start.
constexpr size_t kLoggedTextBytes = 200;

std::string abbreviated(std::string_view text) {
  if (text.size() <= kLoggedTextBytes) return std::string(text);
  return plat::text::truncateToUtf8Bytes(text, kLoggedTextBytes) + "…";
}

// The batch's commands; none, after a log line, when the text is not a JSON array.
std::deque<plat::Value> decodeBatch(const std::string& batchJson) {
  plat::Value batch = HBJSONObject(batchJson);
  if (!batch.isArray()) {
    plat::log("ERROR: Dropped malformed command batch: %@", abbreviated(batchJson));
    return {};
  }
  plat::Value::Array& commands = batch.asArray();
  return std::deque<plat::Value>(std::make_move_iterator(commands.begin()), std::make_move_iterator(commands.end()));
}

}  // namespace

// One batch in arrival order. It takes its place before it is decoded, so that a
// later batch cannot overtake it; the run stops at a holder not yet decoded.
struct HBCommandQueue::BatchHolder {
  std::mutex mutex;  // the decoding worker fills the holder while the main thread reads it
  bool decoded = false;
  std::deque<plat::Value> commands;
};

HBCommandQueue::HBCommandQueue(std::weak_ptr<HBBridgeHost> host) : host_(std::move(host)) {}

void HBCommandQueue::dispose() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBCommandQueue::dispose");
  host_.reset();
}

void HBCommandQueue::resetRequestId() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBCommandQueue::resetRequestId");
  lastFlushRequestId_ = 0;
}

plat::MonotonicTime HBCommandQueue::now() const { return plat::RunLoop::main().now(); }

void HBCommandQueue::enqueueCommandBatch(const std::string& batchJson) {
  if (batchJson.empty()) return;
  if (!plat::RunLoop::isMainThread()) {
    plat::RunLoop::main().post(plat::bindWeak(this, &HBCommandQueue::enqueueCommandBatch, batchJson));
    return;
  }
  auto holder = std::make_shared<BatchHolder>();
  if (plat::text::utf16Length(batchJson) < kBackgroundDecodeLength) {
    holder->commands = decodeBatch(batchJson);
    holder->decoded = true;
    // A holder with nothing to run would only be dropped again.
    if (!holder->commands.empty()) queue_.push_back(std::move(holder));
    return;
  }
  queue_.push_back(holder);
  plat::DispatchQueue::global().async([holder, runPending = plat::bindWeak(this, &HBCommandQueue::executePending),
                                       batchJson] {
    std::deque<plat::Value> commands = decodeBatch(batchJson);
    {
      std::lock_guard lock(holder->mutex);
      holder->commands = std::move(commands);
      // Marked decoded even when empty or malformed, so that the run can drop it
      // instead of waiting for it forever.
      holder->decoded = true;
    }
    plat::RunLoop::main().post(runPending);
  });
}

void HBCommandQueue::processXhrExecBridgePoke(int64_t requestNumber) {
  if (!plat::RunLoop::isMainThread()) {
    plat::RunLoop::main().post(plat::bindWeak(this, &HBCommandQueue::processXhrExecBridgePoke, requestNumber));
    return;
  }
  // After a page load starts, only request 1 opens the numbering again.
  if (lastFlushRequestId_ == 0 && requestNumber != 1) return;
  // A number served once is never served again.
  if (requestNumber <= lastFlushRequestId_) return;
  lastFlushRequestId_ = requestNumber;
  fetchCommandsFromJs();
  executePending();
}

void HBCommandQueue::fetchCommandsFromJs() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBCommandQueue::fetchCommandsFromJs");
  auto host = host_.lock();
  if (!host) return;
  auto webView = host->webView();
  if (!webView) return;
  enqueueCommandBatch(webView->stringByEvaluatingJavaScriptFromString(kFetchMessagesScript));
}

void HBCommandQueue::postExecutePending() {
  plat::RunLoop::main().post(plat::bindWeak(this, &HBCommandQueue::executePending));
}

std::optional<plat::Value> HBCommandQueue::takeNextCommand() {
  while (!queue_.empty()) {
    std::shared_ptr<BatchHolder> holder = queue_.front();
    std::lock_guard lock(holder->mutex);
    if (!holder->decoded) return std::nullopt;
    if (holder->commands.empty()) {
      queue_.pop_front();
      continue;
    }
    plat::Value entry = std::move(holder->commands.front());
    holder->commands.pop_front();
    if (holder->commands.empty()) queue_.pop_front();
    return entry;
  }
  return std::nullopt;
}

void HBCommandQueue::executePending() {
  if (!plat::RunLoop::isMainThread()) {
    postExecutePending();
    return;
  }
  // Re-entrant: an action may cause another call, which must not run commands out of order.
  if (currentlyExecuting()) return;
  // An action may release the host, and with it this queue.
  auto keepAlive = weak_from_this().lock();
  executionStart_ = now();
  struct IdleOnExit {
    std::optional<plat::MonotonicTime>& start;
    ~IdleOnExit() { start.reset(); }
  } idleOnExit{executionStart_};

  while (std::optional<plat::Value> entry = takeNextCommand()) {
    runCommand(*entry);
    if (!queue_.empty() && now() - *executionStart_ > kExecutionSlice) {
      // Give the loop back; a single command is never interrupted.
      postExecutePending();
      return;
    }
  }
}

void HBCommandQueue::runCommand(const plat::Value& entry) {
  std::optional<HBInvokedUrlCommand> command = HBInvokedUrlCommand::commandFromJson(entry);
  if (!command) {
    plat::log("ERROR: Dropped malformed command: %@", abbreviated(entry.description()));
    return;
  }
  // One failing action must not take the commands after it down with it.
  try {
    execute(*command);
  } catch (const std::exception& exception) {
    plat::log("ERROR: Exception in '%@.%@': %@", command->className(), command->methodName(), exception.what());
  } catch (...) {
    plat::log("ERROR: Exception in '%@.%@': %@", command->className(), command->methodName(), "unknown exception");
  }
}

bool HBCommandQueue::execute(const HBInvokedUrlCommand& command) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBCommandQueue::execute");
  const std::string& serviceName = command.className();
  const std::string& action = command.methodName();
  if (serviceName.empty() || action.empty()) {
    plat::logLine("ERROR: Classname and/or methodName not found for command.");
    answer(command, serviceName.empty() ? HBPluginResultStatusClassNotFound : HBPluginResultStatusInvalidAction);
    return false;
  }

  auto host = host_.lock();
  auto delegate = host ? host->commandDelegate() : nullptr;
  auto plugin = delegate ? delegate->getCommandInstance(serviceName) : nullptr;
  if (!plugin) {
    plat::log("ERROR: Plugin '%@' not found, or is not a HBPlugin. Check your plugin mapping in config.xml.",
              serviceName);
    answer(command, HBPluginResultStatusClassNotFound);
    return false;
  }

  const plat::MonotonicTime started = now();
  bool called = false;
  if (plugin->respondsToAction(action)) {
    called = plugin->invokeAction(action, command);
  } else {
    plat::log("ERROR: Method '%@' not defined in Plugin '%@'", action + ":", serviceName);
    answer(command, HBPluginResultStatusInvalidAction);
  }
  const plat::Duration elapsed = now() - started;
  if (elapsed > kSlowActionThreshold) {
    plat::log("THREAD WARNING: ['%@'] took '%f' ms. Plugin should use a background thread.", serviceName,
              plat::toSeconds(elapsed) * 1000.0);
  }
  return called;
}

// Without an answer the page would wait for this callback forever.
void HBCommandQueue::answer(const HBInvokedUrlCommand& command, HBPluginResultStatus status) {
  if (!command.callbackId()) return;
  auto host = host_.lock();
  auto delegate = host ? host->commandDelegate() : nullptr;
  if (!delegate) return;
  HBPluginResult result(status, plat::Value(std::string(HBPluginResultStatusText(status))));
  delegate->sendPluginResult(result, command.callbackId());
}
