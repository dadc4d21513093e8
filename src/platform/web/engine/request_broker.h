#pragma once
// The host's side of the engine channel (channel/engine_channel.h): a
// thread of its own answers the web processes' questions about each request
// of a page, asking the URL-loading system's registered protocols on its
// loader thread as a load would; a request a protocol takes is then loaded
// by that protocol and its answer handed to the engine when the engine asks
// for it under the load scheme. The web processes wait for each answer, so
// nothing here waits for the main thread.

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

#include "platform/foundation/runloop/loop_thread.h"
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
  // view, which frame) before the protocols see it. Called on the broker's
  // thread and on the main thread; set it once, before pages load.
  void setRequestDecorator(RequestDecorator decorator);

  // The web view is about to show a page made from a string (an HTML text
  // with a base URL): the engine asks for its document as for any other, but
  // the document comes from the host, not from the base URL, so that one
  // request passes untouched. Until it comes, or the load ends. Any thread.
  void beginStringLoad(uint64_t webViewIdentifier);
  void endStringLoad(uint64_t webViewIdentifier);

  // The verdict for one query; the broker's thread (public for tests).
  channel::RequestVerdict decide(const channel::RequestQuery& query);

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
  // Whether the web view's next document was a string; forgets it.
  bool takeStringLoad(uint64_t webViewIdentifier);
  void finish(WebKitURISchemeRequest* request, const UrlLoadResult& result);
  void remember(uint64_t token, UrlLoadResult result);
  uint64_t newToken();

  std::filesystem::path directory_;
  int listenFd_ = -1;
  std::unique_ptr<LoopThread> thread_;
  // The web processes' connections; the broker's thread only.
  std::map<int, FdSourceHandle> connections_;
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
