#pragma once
// URLs as a page gives them (location changes, frame sources, requests):
// escaped the way a browser escapes them, resolved against the page's URL,
// and split into the parts that window.location shows.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url/url.h"

namespace plat::web {

// The text a page gave, made acceptable to plat::Url: surrounding spaces and
// control characters trimmed, tabs and line breaks dropped, and every byte a
// URL may not hold percent-escaped (existing escapes are kept; a "%" that
// starts none becomes "%25"; a "#" after the first one becomes "%23";
// brackets in the query or fragment are escaped).
std::string escapePageUrlText(std::string_view text);

// The page's URL text resolved against the page's URL; nullopt when it names
// no URL.
std::optional<Url> resolvePageUrl(std::string_view text, const Url& base);

// The URL's text up to its "#".
std::string withoutFragment(const Url& url);

// The URL with its fragment replaced by `fragment` (a leading "#" is dropped
// and the rest escaped like a page's URL text).
std::optional<Url> withFragment(const Url& url, std::string_view fragment);

// True when `target` differs from `current` at most in its fragment and has
// one: the page moves within itself instead of loading.
bool isFragmentNavigation(const Url& current, const Url& target);

// What window.location answers for a URL.
struct LocationParts {
  std::string href;
  std::string protocol;  // "file:", "http:", "about:"
  std::string host;      // hostname and ":port" when a port is given
  std::string hostname;  // brackets kept around an IPv6 address
  std::string port;
  std::string pathname;  // escaped, as written; "/" for a server URL without path
  std::string search;    // "?query" or ""
  std::string hash;      // "#fragment" or ""
};
LocationParts locationParts(const Url& url);

}  // namespace plat::web
