#include "platform/web/engine/request_provenance.h"

#include <optional>
#include <string>

#include "platform/foundation/text/text.h"

namespace plat::web {

namespace {

// "scheme://host[:port]" as a browser serialises an origin, the default port
// left out; "file://" for local files; absent for a URL without a host
// (data, about, blob), whose documents have no origin another can share.
std::optional<std::string> originOf(const Url& url) {
  const std::string scheme = text::toLower(url.scheme());
  if (scheme == "file") return std::string("file://");
  if (!url.host() || url.host()->empty()) return std::nullopt;
  std::string origin = scheme + "://" + text::toLower(*url.host());
  const std::optional<int> port = url.port();
  const bool defaultPort = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  if (port && !defaultPort) origin += ":" + std::to_string(*port);
  return origin;
}

}  // namespace

EnginePageOwners& EnginePageOwners::shared() {
  static EnginePageOwners* owners = new EnginePageOwners();  // the loader's thread may ask until the process ends
  return *owners;
}

void EnginePageOwners::add(uint64_t pageId, uint64_t webViewIdentifier) {
  std::lock_guard lock(mutex_);
  owners_[pageId] = webViewIdentifier;
}

void EnginePageOwners::remove(uint64_t pageId) {
  std::lock_guard lock(mutex_);
  owners_.erase(pageId);
}

void EnginePageOwners::decorate(UrlRequest& request, uint64_t pageId) const {
  uint64_t webView = 0;
  {
    std::lock_guard lock(mutex_);
    auto found = owners_.find(pageId);
    if (found == owners_.end()) return;
    webView = found->second;
  }
  if (!request.mainDocumentUrl) return;
  const Url& document = *request.mainDocumentUrl;
  request.provenance = UrlRequestProvenance{
      .webViewIdentifier = webView, .mainFrame = isMainFrameRequest(request, document), .documentUrl = document};
}

bool isMainFrameRequest(const UrlRequest& request, const Url& document) {
  const std::optional<std::string> documentOrigin = originOf(document);
  if (!documentOrigin || originOf(request.url) != documentOrigin) return false;
  const std::optional<std::string> sentOrigin = request.valueForHTTPHeaderField("Origin");
  if (!sentOrigin) return true;
  if (*sentOrigin == *documentOrigin) return true;
  return document.isFileUrl() && *sentOrigin == "null";
}

}  // namespace plat::web
