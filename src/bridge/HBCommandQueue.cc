#include "bridge/HBCommandQueue.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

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

// A long batch's commands are decoded this many at a time, each chunk while
// the ones before it run: decoded all at once, a batch of ten thousand holds
// megabytes of values that the allocator hands back to the system once they
// have run and takes again, page by page, for the next batch.
constexpr size_t kDecodeChunk = 256;

void logDroppedBatch(std::string_view batchJson) {
  plat::log("ERROR: Dropped malformed command batch: %@", abbreviated(batchJson));
}

// The batch's commands; none, after a log line, when the text is not a JSON array.
std::deque<plat::Value> decodeBatch(const std::string& batchJson) {
  plat::Value batch = HBJSONObject(batchJson);
  if (!batch.isArray()) {
    logDroppedBatch(batchJson);
    return {};
  }
  plat::Value::Array& commands = batch.asArray();
  return std::deque<plat::Value>(std::make_move_iterator(commands.begin()), std::make_move_iterator(commands.end()));
}

// A command read from its own text, which a check of its whole batch has
// already accepted.
plat::Value decodeCommand(std::string_view commandJson) { return HBJSONFragment(commandJson); }

}  // namespace

// The commands of a long batch not decoded yet, as slices of its text.
struct HBCommandQueue::UndecodedCommands {
  std::shared_ptr<const std::string> text;
  std::vector<std::string_view> commands;
  size_t next = 0;
  bool chunkRequested = false;  // a worker is decoding the next chunk

  bool allRequested() const { return next == commands.size(); }
  // Nothing left to decode and nothing being decoded.
  bool done() const { return allRequested() && !chunkRequested; }
};

// One batch in arrival order. It takes its place before it is decoded, so that a
// later batch cannot overtake it; the run stops at a holder not yet decoded, and
// at a long batch's next chunk not yet decoded.
struct HBCommandQueue::BatchHolder {
  std::mutex mutex;  // the decoding workers fill the holder while the main thread reads it
  bool decoded = false;  // checked whole; `commands` holds what may run now
  std::deque<plat::Value> commands;
  UndecodedCommands undecoded;

  bool finished() const { return commands.empty() && undecoded.done(); }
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
                                       text = std::make_shared<const std::string>(batchJson)] {
    // The whole text is checked first, so that a malformed batch runs none of
    // its commands; only the first chunk is decoded now.
    std::deque<plat::Value> firstChunk;
    std::vector<std::string_view> rest;
    const std::optional<plat::json::TopLevel> topLevel =
        HBJSONReadArrayElements(*text, kDecodeChunk, [&](plat::Value command, std::string_view commandJson) {
          if (firstChunk.size() < kDecodeChunk) {
            firstChunk.push_back(std::move(command));
          } else {
            rest.push_back(commandJson);
          }
        });
    if (topLevel != plat::json::TopLevel::Array) {
      logDroppedBatch(*text);
      firstChunk.clear();
      rest.clear();
    }
    {
      std::lock_guard lock(holder->mutex);
      holder->commands = std::move(firstChunk);
      if (!rest.empty()) holder->undecoded = UndecodedCommands{text, std::move(rest)};
      // Marked decoded even when empty or malformed, so that the run can drop it
      // instead of waiting for it forever.
      holder->decoded = true;
    }
    plat::RunLoop::main().post(runPending);
  });
}

void HBCommandQueue::requestChunkIfRunningLow(const std::shared_ptr<BatchHolder>& holder) {
  UndecodedCommands& undecoded = holder->undecoded;
  if (undecoded.allRequested() || undecoded.chunkRequested || holder->commands.size() > kDecodeChunk) return;
  undecoded.chunkRequested = true;
  const size_t count = std::min(kDecodeChunk, undecoded.commands.size() - undecoded.next);
  std::vector<std::string_view> slices(undecoded.commands.begin() + static_cast<ptrdiff_t>(undecoded.next),
                                       undecoded.commands.begin() + static_cast<ptrdiff_t>(undecoded.next + count));
  undecoded.next += count;
  plat::DispatchQueue::global().async([holder, runPending = plat::bindWeak(this, &HBCommandQueue::executePending),
                                       text = undecoded.text, slices = std::move(slices)] {
    std::deque<plat::Value> chunk;
    for (std::string_view commandJson : slices) chunk.push_back(decodeCommand(commandJson));
    {
      std::lock_guard lock(holder->mutex);
      std::move(chunk.begin(), chunk.end(), std::back_inserter(holder->commands));
      holder->undecoded.chunkRequested = false;
      if (holder->undecoded.done()) holder->undecoded = UndecodedCommands{};  // lets the text go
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
    requestChunkIfRunningLow(holder);
    if (holder->finished()) {
      queue_.pop_front();
      continue;
    }
    // The next chunk's worker runs the queue again once it is decoded.
    if (holder->commands.empty()) return std::nullopt;
    plat::Value entry = std::move(holder->commands.front());
    holder->commands.pop_front();
    if (holder->finished()) queue_.pop_front();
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
