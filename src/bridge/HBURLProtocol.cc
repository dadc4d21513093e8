/*
 * Steps into the page's network requests on the loader thread and answers three kinds itself:
 * photo-library URLs, bridge requests and page requests the whitelist refuses. Hosts register on
 * the main thread, and the registry keeps a snapshot of each under a mutex that both threads take.
 * canInitWithRequest decides whether a request is taken, and startLoading then repeats the same
 * tests in the same order to choose the answer. Bridge commands are not run here; they are posted
 * to the host's queue on the main thread, and the page gets its status at once.
 */
#include "bridge/HBURLProtocol.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <mutex>
#include <utility>

#include "bridge/HBBridgeHost.h"
#include "bridge/HBBridgeOrigin.h"
#include "bridge/HBCommandQueue.h"
#include "bridge/HBWhitelist.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/text.h"
#include "platform/media/asset_library.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/web/web_view.h"

namespace {

// The leading decimal integer of a text, after white space and an optional
// sign; nullopt when there are no digits or the number does not fit.
std::optional<int64_t> leadingInteger(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  // from_chars accepts a minus sign but not a plus, so the plus is dropped by hand. Text after the
  // digits is ignored: " +42)" gives 42.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<int64_t> identityNumberOfRequest(const plat::UrlRequest& request) {
  // A "vc" header settles the matter even when it holds no number: the result is then nullopt, and
  // the User-Agent is not tried.
  if (std::optional<std::string> vc = request.valueForHTTPHeaderField("vc")) return leadingInteger(*vc);
  std::optional<std::string> userAgent = request.valueForHTTPHeaderField("User-Agent");
  if (!userAgent) return std::nullopt;
  // The last parenthesis counts because an agent may hold earlier ones: "Agent (X) (42)" leaves
  // "42)", which reads as 42.
  size_t paren = userAgent->rfind('(');
  if (paren == std::string::npos) return std::nullopt;
  return leadingInteger(std::string_view(*userAgent).substr(paren + 1));
}

// Runs `work` with the host's command queue on the main thread, if the host
// and its queue still exist by then.
void postToCommandQueue(std::weak_ptr<HBBridgeHost> controller,
                        std::function<void(HBCommandQueue& queue)> work) {
  // The host is locked inside the posted task, not before it, so the loader thread never holds a
  // strong reference and cannot be the one that destroys the host. The local pointers keep host
  // and queue alive while the work runs.
  plat::RunLoop::main().post([controller = std::move(controller), work = std::move(work)] {
    std::shared_ptr<HBBridgeHost> host = controller.lock();
    if (!host) return;
    std::shared_ptr<HBCommandQueue> queue = host->commandQueue();
    if (queue) work(*queue);
  });
}

// What the URL-loading system registers: decides with the shared registry and
// makes one protocol per taken request.
class HBURLProtocolClass : public plat::UrlProtocolClass {
 public:
  bool canInitWithRequest(const plat::UrlRequest& request) override {
    return HBURLProtocol::canInitWithRequest(request);
  }
  plat::UrlRequest canonicalRequestForRequest(const plat::UrlRequest& request) override {
    return HBURLProtocol::canonicalRequestForRequest(request);
  }
  std::unique_ptr<plat::UrlProtocol> create(const plat::UrlRequest& request, plat::UrlProtocolClient& client) override {
    return std::make_unique<HBURLProtocol>(request, client, HBURLProtocolRegistry::sharedInstance());
  }
};

}  // namespace

HBURLProtocolRegistry& HBURLProtocolRegistry::sharedInstance() {
  // Allocated and never deleted, so no static destructor can take it away at process exit.
  static HBURLProtocolRegistry* registry = new HBURLProtocolRegistry();  // lives as long as the loader thread may ask
  return *registry;
}

bool HBURLProtocolRegistry::registerViewController(const std::shared_ptr<HBBridgeHost>& controller) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBURLProtocolRegistry::registerViewController");
  if (!controller) return false;
  const int64_t identity = controller->identityNumber();
  std::shared_ptr<plat::WebView> webView = controller->webView();
  // The host is asked for its values before lock_ is taken, so none of its code runs under the
  // mutex. They are a snapshot: a web view or whitelist the host gets later is not seen until it
  // registers again.
  Registration registration{controller, webView ? webView->identifier() : 0, controller->whitelist()};
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The flag, not the pointer, marks the first registration. A first host without a whitelist
    // therefore leaves whitelist_ null, and later hosts do not fill it.
    if (!hasRegistered_) {
      hasRegistered_ = true;
      whitelist_ = registration.whitelist;
      first = true;
    }
    // Assignment replaces an entry under the same number, which is how a repeated registration
    // refreshes the snapshot.
    controllers_[identity] = std::move(registration);
  }
  // whitelist() takes lock_ itself and the mutex is not recursive, so this call has to stay
  // outside the block above or it would deadlock.
  if (first && !this->whitelist()) plat::log("WARNING: NO whitelist has been set in HBURLProtocol.");
  return first;
}

void HBURLProtocolRegistry::unregisterViewController(const HBBridgeHost& controller) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBURLProtocolRegistry::unregisterViewController");
  // A plain reference and the number are enough here; no shared pointer to the host is needed,
  // which a host being destroyed could no longer give.
  const int64_t identity = controller.identityNumber();
  std::lock_guard<std::mutex> guard(lock_);
  controllers_.erase(identity);
}

std::optional<HBURLProtocolRegistry::Registration> HBURLProtocolRegistry::registrationForRequest(
    const plat::UrlRequest& request) const {
  std::optional<int64_t> identity = identityNumberOfRequest(request);
  if (!identity) return std::nullopt;
  std::lock_guard<std::mutex> guard(lock_);
  auto found = controllers_.find(*identity);
  // An entry whose host has gone counts as absent, though it stays in the map until it is
  // unregistered or replaced.
  if (found == controllers_.end() || found->second.controller.expired()) return std::nullopt;
  return found->second;
}

std::weak_ptr<HBBridgeHost> HBURLProtocolRegistry::controllerForRequest(const plat::UrlRequest& request) const {
  std::optional<Registration> registration = registrationForRequest(request);
  return registration ? registration->controller : std::weak_ptr<HBBridgeHost>();
}

bool HBURLProtocolRegistry::sentByAHostsWebView(const plat::UrlRequest& request) const {
  // An identifier of 0 stands for no web view. Without this test, a request carrying 0 would match
  // any live host that registered without a web view.
  if (!request.provenance || request.provenance->webViewIdentifier == 0) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(controllers_.begin(), controllers_.end(), [&](const auto& entry) {
    return entry.second.webViewIdentifier == request.provenance->webViewIdentifier && !entry.second.controller.expired();
  });
}

std::weak_ptr<HBBridgeHost> HBURLProtocolRegistry::bridgeControllerForRequest(const plat::UrlRequest& request,
                                                                              std::string& refusal) const {
  // Works on a copy of the registration, so the checks below, the whitelist's among them, run
  // without holding lock_.
  std::optional<Registration> registration = registrationForRequest(request);
  if (!registration) {
    refusal = "it names no registered controller";
    return {};
  }
  // The number alone proves nothing: the request must come from the page the
  // number was given to.
  const std::optional<plat::UrlRequestProvenance>& provenance = request.provenance;
  if (!provenance) {
    refusal = "no web view sent it";
    return {};
  }
  // The zero test comes first because two zeros would compare equal, and a host without a web view
  // would then accept a request that came from none.
  if (registration->webViewIdentifier == 0 || provenance->webViewIdentifier != registration->webViewIdentifier) {
    refusal = "another web view than the controller's sent it";
    return {};
  }
  // Frames share the web view's identifier, so the match above does not tell an embedded document
  // from the page itself.
  if (!provenance->mainFrame) {
    refusal = "a frame inside the page sent it";
    return {};
  }
  // This uses the whitelist the named host registered with, not the process-wide one of the first
  // host that whitelist() returns.
  if (!HBDocumentMayUseBridge(provenance->documentUrl, registration->whitelist.get())) {
    refusal = "the whitelist does not allow the page that sent it";
    return {};
  }
  return registration->controller;
}

std::shared_ptr<const HBWhitelist> HBURLProtocolRegistry::whitelist() const {
  std::lock_guard<std::mutex> guard(lock_);
  return whitelist_;
}

void HBURLProtocolRegistry::resetForTesting() {
  std::lock_guard<std::mutex> guard(lock_);
  hasRegistered_ = false;
  controllers_.clear();
  whitelist_.reset();
}

void HBURLProtocol::registerViewController(const std::shared_ptr<HBBridgeHost>& controller) {
  // False means a null host or a host after the first, and in both cases there is nothing to
  // register with the loading system.
  if (!HBURLProtocolRegistry::sharedInstance().registerViewController(controller)) return;
  // Once per process, also when a test has started the registry afresh.
  static std::once_flag registered;
  std::call_once(registered, [] {
    plat::UrlLoadingSystem::shared().registerProtocolClass(std::make_shared<HBURLProtocolClass>());
  });
}

void HBURLProtocol::unregisterViewController(const HBBridgeHost& controller) {
  HBURLProtocolRegistry::sharedInstance().unregisterViewController(controller);
}

bool HBURLProtocol::canInitWithRequest(const plat::UrlRequest& request, const HBURLProtocolRegistry& registry) {
  const plat::Url& url = request.url;
  // The photo-library test must precede the path test here and in startLoading alike; otherwise
  // the two could disagree about what kind of request this is.
  if (plat::text::hasPrefix(url.absoluteString(), kAssetsLibraryPrefix)) return true;

  // Answered here whoever sent it: a request the bridge refuses must not go
  // on to a server either, its commands in its headers.
  if (url.path() == kBridgeExecPath) return true;

  // Either sign is enough to bring a request under the whitelist: a number naming a live host, or
  // a live host's web view as the sender. Requests with neither are left to the system's other
  // handling.
  if (registry.controllerForRequest(request).expired() && !registry.sentByAHostsWebView(request)) return false;
  std::shared_ptr<const HBWhitelist> whitelist = registry.whitelist();
  // Without a whitelist nothing is refused. A scheme for which schemeIsAllowed is false is also
  // left alone, so such a URL does not get the 401 from here.
  if (!whitelist || !whitelist->schemeIsAllowed(url.scheme())) return false;
  // Taken exactly when refused: the answer is the 401.
  return !whitelist->URLIsAllowed(url);
}

HBURLProtocol::HBURLProtocol(plat::UrlRequest request, plat::UrlProtocolClient& client,
                             const HBURLProtocolRegistry& registry)
    : plat::UrlProtocol(std::move(request), client), registry_(registry) {}

void HBURLProtocol::startLoading() {
  const plat::Url& url = request().url;
  if (plat::text::hasPrefix(url.absoluteString(), kAssetsLibraryPrefix)) {
    answerAsset();
    return;
  }
  if (url.path() == kBridgeExecPath) {
    answerBridgeRequest();
    return;
  }
  // What remains was taken because the whitelist refused it. The pointer is fetched again and may
  // be null, for example after resetForTesting; the 401 then has no body.
  std::shared_ptr<const HBWhitelist> whitelist = registry_.whitelist();
  std::string rejection = whitelist ? whitelist->errorStringForURL(url) : std::string();
  sendResponseWithResponseCode(401, plat::Data(rejection.begin(), rejection.end()), "text/plain");
}

void HBURLProtocol::answerBridgeRequest() {
  const plat::UrlRequest& request = this->request();
  std::string refusal;
  std::weak_ptr<HBBridgeHost> controller = registry_.bridgeControllerForRequest(request, refusal);
  // The loader thread may only ask whether the host is gone. It can also go after this test, in
  // which case the posted work does nothing although the page is told 200.
  if (controller.expired()) {
    const std::string sender = request.provenance ? request.provenance->documentUrl.absoluteString() : "native code";
    plat::log("HBURLProtocol: refused a bridge request from %@: %@", sender, refusal);
    sendResponseWithResponseCode(401, std::nullopt, std::nullopt);
    return;
  }
  std::optional<std::string> commands = request.valueForHTTPHeaderField("cmds");
  std::optional<std::string> requestCounter = request.valueForHTTPHeaderField("rc");
  // The "rc" header is required even when "cmds" is present, so a batch without it is refused and
  // its commands are dropped.
  if (!requestCounter) {
    plat::log("!hybrid request missing rc header");
    sendResponseWithResponseCode(401, std::nullopt, std::nullopt);
    return;
  }
  // A request with commands delivers them directly. One without is a poke: it carries just its
  // counter and makes the queue do the fetching.
  if (commands && !commands->empty()) {
    // The text is moved into the task because the request may be gone by the time the main thread
    // runs it.
    postToCommandQueue(std::move(controller), [batch = std::move(*commands)](HBCommandQueue& queue) {
      queue.enqueueCommandBatch(batch);
      queue.executePending();
    });
  } else {
    // A counter that is not a number reads as 0, which the queue never serves.
    int64_t requestNumber = leadingInteger(*requestCounter).value_or(0);
    postToCommandQueue(std::move(controller),
                       [requestNumber](HBCommandQueue& queue) { queue.processXhrExecBridgePoke(requestNumber); });
  }
  // 200 means that the work was posted, not that a command ran or succeeded.
  sendResponseWithResponseCode(200, std::nullopt, std::nullopt);
}

void HBURLProtocol::answerAsset() {
  plat::AssetLibrary library;
  library.assetForUrl(
      request().url,
      [this](const std::optional<plat::AssetRepresentation>& asset) {
        // A lookup that succeeds but finds no asset is a 404; a lookup that fails, handled by the
        // second callback, is a 401.
        if (!asset) {
          sendResponseWithResponseCode(404, std::nullopt, std::nullopt);
          return;
        }
        sendResponseWithResponseCode(200, asset->bytes, asset->mimeType);
      },
      [this](const plat::Error&) { sendResponseWithResponseCode(401, std::nullopt, std::nullopt); });
}

void HBURLProtocol::sendResponseWithResponseCode(int statusCode, const std::optional<plat::Data>& data,
                                                 const std::optional<std::string>& mimeType) {
  const std::string contentType = mimeType.value_or("text/plain");
  plat::UrlResponse response;
  response.url = request().url;
  response.mimeType = contentType;
  response.statusCode = statusCode;
  response.httpVersion = "HTTP/1.1";
  response.headerFields["Content-Type"] = contentType;

  // The client is told in a fixed order: response, then data, then the end. Empty data is not
  // reported, so a bodiless answer goes from the response straight to the end.
  client().didReceiveResponse(*this, response, plat::UrlCacheStoragePolicy::NotAllowed);
  if (data && !data->empty()) client().didLoadData(*this, *data);
  client().didFinishLoading(*this);
}
