/*
 * Maps file extensions to MIME types through a small table, and splits a Content-Type header at
 * its semicolons into a lower-case MIME type and an optional charset.
 */
#include "platform/net/urlloading/content_type.h"

#include <array>
#include <utility>

#include "platform/foundation/text/text.h"

namespace plat::detail {

std::string mimeTypeForPathExtension(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "application/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"xml", "application/xml"},
  }};
  const std::string lower = text::toLower(extension);
  for (const auto& [ext, type] : kTypes) {
    if (lower == ext) return std::string(type);
  }
  return "application/octet-stream";
}

ContentType parseContentType(std::string_view header) {
  ContentType result;
  size_t start = 0;
  bool first = true;
  // The <= lets an empty header run once and yield an empty MIME type; after the last part start
  // is size + 1, which ends the loop.
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string part = text::trimWhitespace(header.substr(start, end - start));
    start = end + 1;
    if (first) {
      result.mimeType = text::toLower(part);
      first = false;
      continue;
    }
    const size_t equals = part.find('=');
    if (equals == std::string::npos) continue;
    if (text::toLower(text::trimWhitespace(part.substr(0, equals))) != "charset") continue;
    std::string value = text::trimWhitespace(part.substr(equals + 1));
    // For charset="UTF-8" the 7-character quoted value becomes UTF-8. The size check keeps a lone
    // quote, which is both front and back, as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // An empty value leaves an earlier charset in place; otherwise the last one given wins.
    if (!value.empty()) result.charset = value;
  }
  return result;
}

}  // namespace plat::detail
