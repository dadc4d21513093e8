// Feeds arbitrary text to the URL parser: the input's first line as a base,
// the rest as a reference resolved against it. Whatever parses must answer
// every accessor, and a resolved URL's text must parse again to the same parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/foundation/url/url.h"

namespace {

void exercise(const plat::Url& url) {
  (void)url.path();
  (void)url.resourceSpecifier();
  (void)url.lastPathComponent();
  (void)url.pathExtension();
  (void)url.filePath();
  if (url.port() && (*url.port() < 0 || *url.port() > 65535)) std::abort();
}

bool sameParts(const plat::Url& a, const plat::Url& b) {
  return a.scheme() == b.scheme() && a.user() == b.user() && a.password() == b.password() && a.host() == b.host() &&
         a.port() == b.port() && a.rawPath() == b.rawPath() && a.query() == b.query() && a.fragment() == b.fragment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = text.find('\n');
  const std::string_view first = text.substr(0, lineEnd);
  const std::optional<plat::Url> base = plat::Url::parse(first);
  if (!base) return 0;
  exercise(*base);
  if (base->absoluteString() != first) std::abort();
  if (lineEnd == std::string_view::npos) return 0;

  const std::optional<plat::Url> resolved = plat::Url::parse(text.substr(lineEnd + 1), *base);
  if (!resolved) return 0;
  exercise(*resolved);
  // A reference resolved against an absolute base is absolute, and its text
  // must mean what the resolution made.
  if (base->scheme().empty()) return 0;
  const std::optional<plat::Url> reparsed = plat::Url::parse(resolved->absoluteString());
  if (!reparsed || !sameParts(*reparsed, *resolved)) std::abort();
  return 0;
}
