#pragma once
// Sees every request the hosts' pages make: carries the page's XMLHttpRequest
// channel "/!bridge_exec" to the host's command queue, serves "assets-library://"
// URLs from the photo library, and answers requests the whitelist refuses with 401.
//
// The channel is the host's own page's alone: a request at "/!bridge_exec" reaches
// a host's queue only when the host's web view sent it, from its main frame, for a
// document the host lets use the bridge. Every other one is refused with 401, and
// none is ever sent on to a server.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/net/urlloading/url_protocol.h"

class HBBridgeHost;
class HBWhitelist;

// The registered hosts, by identity number, and the whitelist of the first one.
// Hosts register on the main thread; requests look them up on the URL-loading
// system's thread.
class HBURLProtocolRegistry {
 public:
  // The process-wide registry behind HBURLProtocol's class operations.
  static HBURLProtocolRegistry& sharedInstance();

  // Adds the host under its identity number, with the web view and whitelist
  // it has now (registering again takes them anew). The first call keeps the
  // host's whitelist for good as the one that refuses page requests (logging
  // a warning when it has none) and returns true.
  bool registerViewController(const std::shared_ptr<HBBridgeHost>& controller);
  void unregisterViewController(const HBBridgeHost& controller);

  // The live registered host the request comes from, named by its "vc" header
  // or else by the number after the last "(" of its "User-Agent"; empty when
  // there is none. Left weak: only the main thread holds (and so may destroy)
  // the host.
  std::weak_ptr<HBBridgeHost> controllerForRequest(const plat::UrlRequest& request) const;

  // Whether the web view of a live registered host sent the request, whatever
  // headers the page gave it: the page's own number is not needed for the
  // whitelist to apply to its requests.
  bool sentByAHostsWebView(const plat::UrlRequest& request) const;

  // The host whose queue a bridge request may reach: the one controllerForRequest
  // names, provided the request's provenance shows that host's own web view sent
  // it, from its main frame, for a document allowed to use the bridge (a local
  // file, or a URL the host's whitelist allows). Otherwise empty, with why in
  // `refusal`.
  [[nodiscard]] std::weak_ptr<HBBridgeHost> bridgeControllerForRequest(const plat::UrlRequest& request,
                                                                       std::string& refusal) const;

  // Null until a host registered, and when the first host had none.
  std::shared_ptr<const HBWhitelist> whitelist() const;

  // Back to a fresh process: no host registered, so that the next one's
  // whitelist is kept. The protocol stays with the URL-loading system.
  void resetForTesting();

 private:
  struct Registration {
    std::weak_ptr<HBBridgeHost> controller;
    // Its web view's identifier; 0 when it had none.
    uint64_t webViewIdentifier = 0;
    std::shared_ptr<const HBWhitelist> whitelist;
  };
  std::optional<Registration> registrationForRequest(const plat::UrlRequest& request) const;

  mutable std::mutex lock_;  // the one guard for what both threads see
  bool hasRegistered_ = false;
  std::unordered_map<int64_t, Registration> controllers_;
  std::shared_ptr<const HBWhitelist> whitelist_;
};

class HBURLProtocol : public plat::UrlProtocol {
 public:
  static constexpr const char* kBridgeExecPath = "/!bridge_exec";
  static constexpr const char* kAssetsLibraryPrefix = "assets-library://";

  // Main thread. The first registration also registers the protocol with the
  // URL-loading system, for the life of the process.
  static void registerViewController(const std::shared_ptr<HBBridgeHost>& controller);
  // Main thread; safe to call from the host's destructor.
  static void unregisterViewController(const HBBridgeHost& controller);

  // Loader thread. Takes photo-library URLs, every request at the bridge's
  // path (whether or not it may reach a queue, so that none goes to a server)
  // and the requests of a host's page that the whitelist refuses.
  static bool canInitWithRequest(const plat::UrlRequest& request,
                                 const HBURLProtocolRegistry& registry = HBURLProtocolRegistry::sharedInstance());
  static plat::UrlRequest canonicalRequestForRequest(const plat::UrlRequest& request) { return request; }
  static bool requestIsCacheEquivalent(const plat::UrlRequest&, const plat::UrlRequest&) { return false; }

  // `registry` (which outlives the instance) decides the bridge requests and
  // gives the whitelist whose text answers refused URLs.
  HBURLProtocol(plat::UrlRequest request, plat::UrlProtocolClient& client, const HBURLProtocolRegistry& registry);

  // A bridge request that may reach its host is answered 200 after its
  // commands (or its poke) are posted to the host's queue on the main thread;
  // any other is refused with 401 and logged.
  void startLoading() override;
  void stopLoading() override {}

  // One complete response: an HTTP/1.1 status with the single header
  // "Content-Type" (a missing type is "text/plain"), never cached, then the
  // data when there is some, then the end of loading.
  void sendResponseWithResponseCode(int statusCode, const std::optional<plat::Data>& data,
                                    const std::optional<std::string>& mimeType);

 private:
  void answerBridgeRequest();
  void answerAsset();

  const HBURLProtocolRegistry& registry_;
};
