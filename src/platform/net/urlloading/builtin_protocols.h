#pragma once
// Internal to the URL-loading system: the protocol class consulted after
// every registered one, answering "file", "data", "http" and "https" itself.

#include <memory>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/urlloading/curl_driver.h"
#include "platform/net/urlloading/url_protocol.h"

namespace plat::detail {

// Takes every request: those of other schemes fail with kUrlErrorUnsupportedUrl.
// Used on the loader thread only.
class BuiltinProtocols final : public UrlProtocolClass {
 public:
  explicit BuiltinProtocols(RunLoop& loaderLoop) : loop_(loaderLoop) {}

  bool canInitWithRequest(const UrlRequest&) override { return true; }
  std::unique_ptr<UrlProtocol> create(const UrlRequest& request, UrlProtocolClient& client) override;

 private:
  CurlDriver& curl();

  RunLoop& loop_;
  std::unique_ptr<CurlDriver> curl_;  // made with the first network request
};

}  // namespace plat::detail
