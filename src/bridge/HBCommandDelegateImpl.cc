/*
 * Carries traffic between plugins and the page. A plugin result becomes a nativeCallback script
 * and goes to evalJsHelper, which evaluates it now or posts it; a plugin's own script is first
 * wrapped for nativeEvalAndFetch. Both end in evalJsHelper2, where the evaluation's returned text
 * is enqueued as a command batch and the queue is run, which may produce further results. The host
 * and the queue are held weakly, so methods that need them lock them for the call and must cope
 * with their absence.
 */
#include "bridge/HBCommandDelegateImpl.h"

#include <string_view>
#include <utility>

#include "bridge/HBBridgeHost.h"
#include "bridge/HBCallbackId.h"
#include "bridge/HBCommandQueue.h"
#include "bridge/HBPluginResult.h"
#include "bridge/HBWhitelist.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/web/web_view.h"

namespace {

constexpr const char* kInvalidCallbackIdLine = "Invalid callback id received by sendPluginResult";

// The scripts are joined rather than formatted: one is made for every command
// the page sends, and the formatter's generality costs more than the join.

// hybrid.require('hybrid/exec').nativeCallback('<id>',<status>,<arguments>,<keep>)
std::string callbackScript(const std::string& callbackId, int status, const std::string& arguments, bool keep) {
  constexpr std::string_view kStart = "hybrid.require('hybrid/exec').nativeCallback('";
  const std::string statusText = std::to_string(status);
  std::string script;
  // The 8 spare bytes cover the six characters of punctuation and keep flag added around the
  // parts.
  script.reserve(kStart.size() + callbackId.size() + statusText.size() + arguments.size() + 8);
  // Id A1, status 1, arguments "ok" and keep false end the script with ('A1',1,"ok",0). The id is
  // quoted here but not escaped, so it must have passed isValidCallbackId; the arguments go in as
  // they are and must already be valid script.
  script.append(kStart).append(callbackId).append("',").append(statusText).append(",").append(arguments);
  script.append(keep ? ",1)" : ",0)");
  return script;
}

// hybrid.require('hybrid/exec').nativeEvalAndFetch(function(){<script>})
std::string evalAndFetchScript(const std::string& script) {
  constexpr std::string_view kStart = "hybrid.require('hybrid/exec').nativeEvalAndFetch(function(){";
  std::string wrapped;
  wrapped.reserve(kStart.size() + script.size() + 2);
  wrapped.append(kStart).append(script).append("})");
  return wrapped;
}

}  // namespace

HBCommandDelegateImpl::HBCommandDelegateImpl(const std::shared_ptr<HBBridgeHost>& viewController)
    : viewController_(viewController) {
  if (viewController) commandQueue_ = viewController->commandQueue();
}

bool HBCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId) {
  return HBCallbackId::isValid(callbackId);
}

std::optional<std::filesystem::path> HBCommandDelegateImpl::pathForResource(const std::string& path) const {
  auto host = viewController_.lock();
  if (!host) return std::nullopt;
  // Splits at the last slash: "img/icons/a.png" gives the file "a.png" in "img/icons". "a.png" and
  // "/a.png" both leave the sub-folder empty and look in the web folder itself.
  const size_t lastSlash = path.rfind('/');
  const std::string fileName = lastSlash == std::string::npos ? path : path.substr(lastSlash + 1);
  const std::string subFolder = lastSlash == std::string::npos ? std::string() : path.substr(0, lastSlash);
  // Without a name the bundle would answer with the folder itself.
  if (fileName.empty()) return std::nullopt;
  std::string directory = host->wwwFolderName();
  if (!subFolder.empty()) directory = plat::format("%@/%@", directory, subFolder);
  return plat::Bundle::mainBundle()->pathForResource(fileName, "", directory);
}

std::shared_ptr<HBPlugin> HBCommandDelegateImpl::getCommandInstance(const std::string& serviceName) {
  auto host = viewController_.lock();
  if (!host) return nullptr;
  return host->getCommandInstance(serviceName);
}

void HBCommandDelegateImpl::sendPluginResult(const HBPluginResult& result,
                                             const std::optional<std::string>& callbackId) {
  // An absent id compares unequal to the text, so it falls through to the check below, which also
  // makes the later dereference valid.
  if (callbackId == "INVALID") return;
  if (!isValidCallbackId(callbackId)) {
    plat::logLine(kInvalidCallbackIdLine);
    return;
  }
  evalJsHelper(callbackScript(*callbackId, static_cast<int>(result.status()), result.argumentsAsJSON(),
                              result.keepCallback()));
}

void HBCommandDelegateImpl::evalJs(const std::string& script) { evalJs(script, true); }

void HBCommandDelegateImpl::evalJs(const std::string& script, bool scheduledOnRunLoop) {
  std::string wrapped = evalAndFetchScript(script);
  if (scheduledOnRunLoop) {
    evalJsHelper(wrapped);
  } else {
    // Skips the tests in evalJsHelper, so on the main thread the script is evaluated before this
    // returns, even while responses are being delayed.
    evalJsHelper2(wrapped);
  }
}

void HBCommandDelegateImpl::evalJsHelper(const std::string& script) {
  // The thread is checked first: the other two conditions are main-thread state.
  if (!plat::RunLoop::isMainThread() || delayResponses_) {
    postEvaluation(script);
    return;
  }
  auto queue = commandQueue_.lock();
  // Outside a run of the queue the script waits for a later loop turn, so the caller finishes
  // before the page's code runs.
  if (!queue || !queue->currentlyExecuting()) {
    postEvaluation(script);
    return;
  }
  evalJsHelper2(script);
}

void HBCommandDelegateImpl::postEvaluation(const std::string& script) {
  // Posts evalJsHelper2 rather than evalJsHelper: going through the tests again outside a queue
  // run would post the script once more, without end.
  plat::RunLoop::main().post(plat::bindWeak(this, &HBCommandDelegateImpl::evalJsHelper2, script));
}

void HBCommandDelegateImpl::evalJsHelper2(const std::string& script) {
  if (!plat::RunLoop::isMainThread()) {
    postEvaluation(script);
    return;
  }
  auto host = viewController_.lock();
  if (!host) return;
  auto webView = host->webView();
  if (!webView) return;
  std::string commands = webView->stringByEvaluatingJavaScriptFromString(script);
  auto queue = commandQueue_.lock();
  if (!queue) return;
  queue->enqueueCommandBatch(commands);
  // Inside a run of the queue this returns at once, and the outer run reaches the new batch after
  // those already waiting. Outside one, it starts the run that the new commands need.
  queue->executePending();
}

void HBCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBCommandDelegateImpl::flushCommandQueueWithDelayedJs");
  auto queue = commandQueue_.lock();
  if (!queue) return;
  // Restored however the run ends, so that later results are not delayed for good,
  // and so that a flush nested in another does not end the outer one's delaying.
  struct DelayScope {
    bool& flag;
    const bool previous;
    explicit DelayScope(bool& f) : flag(f), previous(f) { flag = true; }
    ~DelayScope() { flag = previous; }
  } delay(delayResponses_);
  // Results sent on the main thread by the actions run here see the flag in evalJsHelper and are
  // posted, although the queue is executing.
  queue->executePending();
}

void HBCommandDelegateImpl::runInBackground(std::function<void()> block) {
  // Calling an empty std::function throws, so an empty block is dropped before it reaches a
  // worker.
  if (!block) return;
  plat::DispatchQueue::global().async(std::move(block));
}

std::string HBCommandDelegateImpl::userAgent() const {
  auto host = viewController_.lock();
  return host ? host->userAgent() : std::string();
}

bool HBCommandDelegateImpl::URLIsWhitelisted(const plat::Url& url) const {
  auto host = viewController_.lock();
  auto whitelist = host ? host->whitelist() : nullptr;
  if (!whitelist || !whitelist->schemeIsAllowed(url.scheme())) return true;
  return whitelist->URLIsAllowed(url, false);
}

plat::Value HBCommandDelegateImpl::settings() const {
  auto host = viewController_.lock();
  return host ? host->settings() : plat::Value::dictionary();
}
