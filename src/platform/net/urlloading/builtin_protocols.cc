/*
 * Picks the protocol object for a request by its URL scheme, handing HTTP requests the loader loop
 * and one shared CurlDriver.
 */
#include "platform/net/urlloading/builtin_protocols.h"

#include "platform/foundation/text/text.h"
#include "platform/net/urlloading/http_protocol.h"
#include "platform/net/urlloading/local_protocols.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace plat::detail {

std::unique_ptr<UrlProtocol> BuiltinProtocols::create(const UrlRequest& request, UrlProtocolClient& client) {
  // Lower-cased so that "HTTPS" and "https" choose the same protocol.
  const std::string scheme = text::toLower(request.url.scheme());
  if (scheme == "file") return std::make_unique<FileProtocol>(request, client);
  if (scheme == "data") return std::make_unique<DataProtocol>(request, client);
  if (scheme == "http" || scheme == "https") return std::make_unique<HttpProtocol>(request, client, curl(), loop_);
  // canInitWithRequest() accepts everything, so an unknown scheme still gets an object, one that
  // carries the error code.
  return std::make_unique<FailingProtocol>(request, client, kUrlErrorUnsupportedUrl);
}

CurlDriver& BuiltinProtocols::curl() {
  if (!curl_) curl_ = std::make_unique<CurlDriver>(loop_);
  return *curl_;
}

}  // namespace plat::detail
