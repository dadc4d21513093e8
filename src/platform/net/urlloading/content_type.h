#pragma once
// Internal to the URL-loading system: MIME types of local files by extension
// and the MIME type and charset read from a "Content-Type" header.

#include <optional>
#include <string>
#include <string_view>

namespace plat::detail {

// The MIME type of a file extension (any case); "application/octet-stream"
// for extensions the system does not know.
std::string mimeTypeForPathExtension(std::string_view extension);

struct ContentType {
  std::string mimeType;                 // lower-case; "" when the header is empty
  std::optional<std::string> charset;   // as written, quotes removed
};
// Reads "type/subtype; charset=utf-8; other=x".
ContentType parseContentType(std::string_view header);

}  // namespace plat::detail
