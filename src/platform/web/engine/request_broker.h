#pragma once
// The host's side of the engine channel (channel/engine_channel.h): the
// URL-loading system's loader thread answers the web processes' questions
// about each request of a page, asking the registered protocols there as a
// load would, without a thread between; a request a protocol takes is then
// loaded by that protocol and its answer handed to the engine when the engine
// asks for it under the load scheme. The web processes wait for each answer,
// so nothing here waits for the main thread.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/value/error.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/web/channel/engine_channel.h"

namespace plat::web {

class EngineRequestBroker {
 public:
  // Adds what the web views know of a request's origin, given the engine's
  // page that made it.
  using RequestDecorator = std::function<void(UrlRequest& request, uint64_t pageId)>;

  EngineRequestBroker();
  ~EngineRequestBroker();
  EngineRequestBroker(const EngineRequestBroker&) = delete;
  EngineRequestBroker& operator=(const EngineRequestBroker&) = delete;

  // Makes the socket in a private folder and starts answering.
  [[nodiscard]] bool start(Error* error);
  const std::filesystem::path& socketDirectory() const { return directory_; }
  std::filesystem::path socketPath() const { return directory_ / "channel"; }

  // Answers the engine's requests for the load scheme. Main thread.
  void registerLoadScheme(WebKitWebContext* context);

  // Lets the web views add what they know of a request's origin (which web
  // view, which frame) before the protocols see it. Called on the loader's
  // thread and on the main thread; set it once, before pages load.
  void setRequestDecorator(RequestDecorator decorator);

  // The web view is about to show a page made from a string (an HTML text
  // with a base URL): the engine asks for its document as for any other, but
  // the document comes from the host, not from the base URL, so that one
  // request passes untouched. Until it comes, or the load ends. Any thread.
  void beginStringLoad(uint64_t webViewIdentifier);
  void endStringLoad(uint64_t webViewIdentifier);

  // The verdict for one query; the loader's thread (public for tests).
  channel::RequestVerdict decide(const channel::RequestQuery& query);
  // Loads a request a page handed to the host (channel::kCarriedRequestEvent)
  // through the host's protocols alone, its answer dropped. Main thread.
  void carry(const channel::RequestQuery& query);

 private:
  struct PendingLoad {
    std::optional<UrlLoadResult> result;
    WebKitURISchemeRequest* waiting = nullptr;  // a reference while held
  };

  void accept();
  void answer(int fd);
  void hangUp(int fd);
  // Main thread: the result of a taken request arrived, or the engine asks for it.
  void loadFinished(uint64_t token, UrlLoadResult result);
  void engineAsks(WebKitURISchemeRequest* request);
  // A request the extension handed over whole: decided and loaded here.
  void loadHandedOver(WebKitURISchemeRequest* request, const std::string& original);
  void decorate(UrlRequest& request, uint64_t pageId);
  // The request a query stands for, with its provenance; none for a URL that does not parse.
  std::optional<UrlRequest> requestOf(const channel::RequestQuery& query);
  // Whether the web view's next document was a string; forgets it.
  bool takeStringLoad(uint64_t webViewIdentifier);
  void finish(WebKitURISchemeRequest* request, const UrlLoadResult& result);
  void remember(uint64_t token, UrlLoadResult result);
  uint64_t newToken();

  std::filesystem::path directory_;
  int listenFd_ = -1;
  // The loader's loop, where the channel is answered; its thread only:
  std::shared_ptr<RunLoop> loop_;
  FdSourceHandle listenSource_;
  std::map<int, FdSourceHandle> connections_;  // the web processes' connections
  std::mutex decoratorMutex_;
  RequestDecorator decorator_;
  std::mutex stringLoadsMutex_;
  std::set<uint64_t> stringLoads_;  // web views whose next document is a string
  // Main thread only.
  std::map<uint64_t, PendingLoad> pending_;
  // The last answers given, by token, for an engine that asks again.
  std::deque<std::pair<uint64_t, UrlLoadResult>> served_;
};

}  // namespace plat::web
