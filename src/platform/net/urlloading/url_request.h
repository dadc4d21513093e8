#pragma once
// A URL request and the response to it, as the URL-loading system passes them
// between the page, registered protocols and the network.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url/url.h"
#include "platform/net/urlloading/http_headers.h"
#include "platform/foundation/value/value.h"

namespace plat {

enum class UrlRequestCachePolicy { UseProtocolCachePolicy, ReloadIgnoringLocalCacheData, ReturnCacheDataElseLoad };

// Where a request comes from, when a web view sent it. The web view fills it
// in on every request its pages make (the document itself, its scripts and
// other resources, its XMLHttpRequests), over whatever the request carried,
// so a page can neither set nor change it; requests made by native code have
// none. A protocol that serves one web view's page alone (the bridge's
// channel) tells that page's requests from every other page's by it.
struct UrlRequestProvenance {
  // WebView::identifier() of the web view that sent the request.
  uint64_t webViewIdentifier = 0;
  // Sent by the web view's top-level document, not by a frame inside it.
  bool mainFrame = true;
  // The URL of the document that sent it (after redirects and fragment
  // changes, as its location shows); for a document's own load, that document.
  Url documentUrl;
};

struct UrlRequest {
  explicit UrlRequest(Url u) : url(std::move(u)) {}

  Url url;
  std::string httpMethod = "GET";
  HttpHeaders headers;
  Data body;
  double timeoutInterval = 60.0;  // seconds
  UrlRequestCachePolicy cachePolicy = UrlRequestCachePolicy::UseProtocolCachePolicy;
  // The URL of the page that made the request, when a page made it.
  std::optional<Url> mainDocumentUrl;
  // Set by the web view that sent the request; absent for native requests.
  std::optional<UrlRequestProvenance> provenance;

  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
  // An absent value removes the field; a field set again keeps its place.
  void setValue(std::optional<std::string> value, std::string field);
};

struct UrlResponse {
  Url url;
  std::string mimeType;                    // "" when unknown
  int64_t expectedContentLength = -1;      // -1 when unknown
  std::optional<std::string> textEncodingName;
  // HTTP responses only (statusCode 0 for others, such as file URLs).
  int statusCode = 0;
  std::string httpVersion;
  HttpHeaders headerFields;

  bool isHttp() const { return statusCode != 0; }
};

}  // namespace plat
