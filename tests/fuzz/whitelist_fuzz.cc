// Feeds arbitrary text to the URL whitelist: every line but the last is an
// access origin, the last a URL to check. Entries that do not parse are
// refused, never a crash; and adding an entry never takes access away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/HBWhitelist.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::LogCapture quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::optional<plat::Url> url = plat::Url::parse(lines.back());
  lines.pop_back();

  HBWhitelist whitelist(std::vector<std::string>{});
  bool allowed = url && whitelist.URLIsAllowed(*url, false);
  for (std::string_view entry : lines) {
    whitelist.addWhiteListEntry(entry);
    if (!url) continue;
    const bool nowAllowed = whitelist.URLIsAllowed(*url, false);
    if (allowed && !nowAllowed) std::abort();
    allowed = nowAllowed;
    (void)whitelist.schemeIsAllowed(url->scheme());
  }
  if (url) (void)whitelist.errorStringForURL(*url);
  return 0;
}
