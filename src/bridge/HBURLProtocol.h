#pragma once
// Sees every request the hosts' pages make: carries the page's XMLHttpRequest
// channel "/!bridge_exec" to the host's command queue, serves "assets-library://"
// URLs from the photo library, and answers requests the whitelist refuses with 401.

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

  // Adds the host under its identity number. The first call keeps the host's
  // whitelist for good (logging a warning when it has none) and returns true.
  bool registerViewController(const std::shared_ptr<HBBridgeHost>& controller);
  void unregisterViewController(const HBBridgeHost& controller);

  // The live registered host the request comes from, named by its "vc" header
  // or else by the number after the last "(" of its "User-Agent"; empty when
  // there is none. Left weak: only the main thread holds (and so may destroy)
  // the host.
  std::weak_ptr<HBBridgeHost> controllerForRequest(const plat::UrlRequest& request) const;

  // Null until a host registered, and when the first host had none.
  std::shared_ptr<const HBWhitelist> whitelist() const;

 private:
  mutable std::mutex lock_;  // the one guard for what both threads see
  bool hasRegistered_ = false;
  std::unordered_map<int64_t, std::weak_ptr<HBBridgeHost>> controllers_;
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

  // Loader thread. Takes photo-library URLs, bridge pokes without commands and
  // the requests the whitelist refuses. A bridge request with commands hands
  // them to the host's queue (posted to the main thread) and is not taken.
  static bool canInitWithRequest(const plat::UrlRequest& request,
                                 const HBURLProtocolRegistry& registry = HBURLProtocolRegistry::sharedInstance());
  static plat::UrlRequest canonicalRequestForRequest(const plat::UrlRequest& request) { return request; }
  static bool requestIsCacheEquivalent(const plat::UrlRequest&, const plat::UrlRequest&) { return false; }

  // `whitelist` gives the body of refusals.
  HBURLProtocol(plat::UrlRequest request, plat::UrlProtocolClient& client,
                std::shared_ptr<const HBWhitelist> whitelist);

  void startLoading() override;
  void stopLoading() override {}

  // One complete response: an HTTP/1.1 status with the single header
  // "Content-Type" (a missing type is "text/plain"), never cached, then the
  // data when there is some, then the end of loading.
  void sendResponseWithResponseCode(int statusCode, const std::optional<plat::Data>& data,
                                    const std::optional<std::string>& mimeType);

 private:
  void answerAsset();

  std::shared_ptr<const HBWhitelist> whitelist_;
};
