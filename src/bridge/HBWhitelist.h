#pragma once
// The URL whitelist built from the "access" origins of config.xml: which URLs the
// web view and the page's own requests may reach. Built on the main thread, then only read.

#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/url/url.h"

// One parsed whitelist entry: up to four tests (scheme, host, port, path); a test
// that is not present accepts anything. Immutable once built, so safe to share.
class HBWhitelistPattern {
 public:
  // Regular-expression source for an entry fragment, anchored at its end. Every
  // metacharacter of the fragment is taken literally; with wildcards a "*" matches
  // anything, and a trailing "/*" also matches the path without its last slash.
  static std::string regexFromPattern(std::string_view pattern, bool allowWildcards);

  // Each argument may be absent. Scheme "*" or absent, host "*" or absent, port "*" or
  // absent and path "/*" or absent give no test; a host "*.domain" matches the domain
  // and every sub-domain of it. A port that is not a number from 0 to 65535 matches no
  // URL (the whitelist refuses such entries before they get here).
  HBWhitelistPattern(const std::optional<std::string>& scheme, const std::optional<std::string>& host,
                     const std::optional<std::string>& port, const std::optional<std::string>& path);

  bool matches(const plat::Url& url) const;
  // The same tests on a URL's parts; `host` is absent when the URL has no authority.
  bool matches(std::string_view scheme, const std::optional<std::string>& host, std::optional<int> port,
               std::string_view path) const;

 private:
  std::optional<std::regex> scheme_;
  std::optional<std::regex> host_;
  std::optional<int> port_;
  std::optional<std::regex> path_;
};

class HBWhitelist {
 public:
  static constexpr const char* kDefaultRejectionFormat = "ERROR whitelist rejection: url='%@'";

  // Adds every entry in order.
  explicit HBWhitelist(const std::vector<std::string>& entries);

  // Parses one origin ("*", "example.com", "*.example.com:8080/docs/*", "myapp://*", ...)
  // and appends its patterns. An entry that does not fully parse, or that would need a
  // host it does not name, is refused with a log line rather than widened.
  void addWhiteListEntry(std::string_view entry);

  // "http", "https", "ftp" and "ftps" always; otherwise a scheme some entry named.
  bool schemeIsAllowed(std::string_view scheme) const;
  // Logs the rejection line when the URL is refused.
  bool URLIsAllowed(const plat::Url& url) const;
  bool URLIsAllowed(const plat::Url& url, bool logFailure) const;
  std::string errorStringForURL(const plat::Url& url) const;
  // Four dot-separated parts, each "*" or a decimal number from 0 to 255.
  static bool isIPv4Address(std::string_view text);

  // Absent once an entry "*" has opened access to every URL.
  const std::optional<std::vector<HBWhitelistPattern>>& whitelist() const { return whitelist_; }
  // Schemes named by the entries, lower-cased; absent once a scheme "*" has allowed them all.
  const std::optional<std::set<std::string>>& permittedSchemes() const { return permittedSchemes_; }
  const std::string& whitelistRejectionFormatString() const { return rejectionFormat_; }
  // A format with one "%@" for the refused URL's absolute string.
  void setWhitelistRejectionFormatString(std::string format) { rejectionFormat_ = std::move(format); }

 private:
  std::optional<std::vector<HBWhitelistPattern>> whitelist_{std::in_place};
  std::optional<std::set<std::string>> permittedSchemes_{std::in_place};
  std::string rejectionFormat_ = kDefaultRejectionFormat;
};
