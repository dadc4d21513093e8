/*
 * Answers requests from a local file, from the URL's own text, or with a fixed error, all inside
 * startLoading. Each startLoading works out its whole outcome first and then reports through
 * answer() or fail(), so the client sees either a response ending in didFinishLoading or a single
 * failure. Nothing stays pending afterwards, which is why the stopLoading overrides are empty. The
 * client callbacks run while startLoading is still on the stack.
 */
#include "platform/net/urlloading/local_protocols.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/foundation/text/text.h"
#include "platform/net/urlloading/content_type.h"
#include "platform/net/urlloading/url_error.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace plat::detail {

namespace {

namespace fs = std::filesystem;

void answer(UrlProtocol& protocol, const UrlResponse& response, const Data& body) {
  // The response must come before the data and the finish call last, since finishing ends the
  // load. An empty body skips didLoadData and still finishes normally.
  protocol.client().didReceiveResponse(protocol, response, UrlCacheStoragePolicy::NotAllowed);
  if (!body.empty()) protocol.client().didLoadData(protocol, body);
  protocol.client().didFinishLoading(protocol);
}

void fail(UrlProtocol& protocol, int64_t code) {
  protocol.client().didFailWithError(protocol, urlError(code, protocol.request().url));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte-wise: a data URL's payload may be any bytes. A "%" not followed by two
// hex digits stays as it is.
Data percentDecodeBytes(std::string_view text) {
  Data bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, while a trailing "%4" is
    // copied as two plain bytes.
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<uint8_t>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
      i += 2;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(text[i]));
  }
  return bytes;
}

struct DataUrlContent {
  std::string mimeType;
  std::optional<std::string> charset;
  Data bytes;
};

std::optional<DataUrlContent> decodeDataUrl(const Url& url) {
  std::string specifier = url.resourceSpecifier();
  // The fragment goes first, so a comma after "#" cannot be taken for the separator. Later commas
  // belong to the payload.
  if (size_t hash = specifier.find('#'); hash != std::string::npos) specifier.resize(hash);
  const size_t comma = specifier.find(',');
  if (comma == std::string::npos) return std::nullopt;

  DataUrlContent content;
  bool base64 = false;
  bool typeGiven = false;
  const std::string_view meta = std::string_view(specifier).substr(0, comma);
  size_t start = 0;
  // With "text/html;charset=utf-8" (23 characters) the parts start at 0 and 10, then start becomes
  // 24 and the loop ends. An empty prefix still makes one pass, whose empty part counts as no type
  // given.
  for (bool first = true; start <= meta.size(); first = false) {
    size_t end = meta.find(';', start);
    if (end == std::string_view::npos) end = meta.size();
    const std::string part = text::trimWhitespace(meta.substr(start, end - start));
    start = end + 1;
    if (first) {
      typeGiven = part.find('/') != std::string::npos;
      if (typeGiven) content.mimeType = text::toLower(part);
      continue;
    }
    if (text::toLower(part) == "base64") {
      base64 = true;
      continue;
    }
    const size_t equals = part.find('=');
    if (equals != std::string::npos && text::toLower(part.substr(0, equals)) == "charset") {
      content.charset = part.substr(equals + 1);
    }
  }
  // A charset given without a type is kept; a type given without a charset leaves the charset
  // unset.
  if (!typeGiven) {
    content.mimeType = "text/plain";
    if (!content.charset) content.charset = "US-ASCII";
  }

  // Percent escapes are undone before base64, so "SGk%3D" becomes "SGk=" and then "Hi", and an
  // escaped space is dropped with the other whitespace below.
  Data payload = percentDecodeBytes(std::string_view(specifier).substr(comma + 1));
  if (!base64) {
    content.bytes = std::move(payload);
    return content;
  }
  std::string encoded;
  for (uint8_t byte : payload) {
    if (byte != ' ' && byte != '\t' && byte != '\r' && byte != '\n') encoded.push_back(static_cast<char>(byte));
  }
  auto decoded = text::base64Decode(encoded);
  if (!decoded) return std::nullopt;
  content.bytes = std::move(*decoded);
  return content;
}

}  // namespace

void FileProtocol::startLoading() {
  const fs::path path = request().url.filePath();
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // The error_code form of status does not throw for a missing file, so that case and an empty
  // path end in the same reply.
  if (path.empty() || !fs::exists(status)) return fail(*this, kUrlErrorFileDoesNotExist);
  if (fs::is_directory(status)) return fail(*this, kUrlErrorFileIsDirectory);

  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(*this, kUrlErrorNoPermissionsToReadFile);
  Data body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(*this, kUrlErrorNoPermissionsToReadFile);

  UrlResponse response;
  response.url = request().url;
  response.mimeType = mimeTypeForPathExtension(request().url.pathExtension());
  response.expectedContentLength = static_cast<int64_t>(body.size());
  answer(*this, response, body);
}

void DataProtocol::startLoading() {
  auto content = decodeDataUrl(request().url);
  // No content means that the comma was missing or the base64 did not decode.
  if (!content) return fail(*this, kUrlErrorBadUrl);
  UrlResponse response;
  response.url = request().url;
  response.mimeType = content->mimeType;
  response.textEncodingName = content->charset;
  response.expectedContentLength = static_cast<int64_t>(content->bytes.size());
  answer(*this, response, content->bytes);
}

void FailingProtocol::startLoading() { fail(*this, code_); }

}  // namespace plat::detail
