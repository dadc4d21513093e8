/*
 * Reads and changes a request's header fields, with both methods finding a name through the
 * headers' own lookup.
 */
#include "platform/net/urlloading/url_request.h"

namespace plat {

std::optional<std::string> UrlRequest::valueForHTTPHeaderField(std::string_view field) const {
  auto it = headers.find(field);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

void UrlRequest::setValue(std::optional<std::string> value, std::string field) {
  auto it = headers.find(field);
  if (!value) {
    if (it != headers.end()) headers.erase(it);
    return;
  }
  // Only the value is assigned, so the stored name stays as it was.
  if (it != headers.end()) {
    it->second = std::move(*value);
    return;
  }
  headers.emplace(std::move(field), std::move(*value));
}

}  // namespace plat
