/*
 * Makes the loosely written URL text of a page acceptable to Url::parse, resolves it, and takes
 * finished URLs apart for window.location. Text first goes through escapeText, a single pass from
 * left to right that tracks whether the host and the first "#" are behind it. resolvePageUrl then
 * chooses between resolving against the base and appending to an opaque one. The fragment helpers
 * compare and rebuild URLs by their text up to the first "#".
 */
#include "platform/web/page_url.h"

#include <cctype>

#include "platform/foundation/text/text.h"

namespace plat::web {

namespace {

// The cast matters because std::isxdigit is undefined for negative values, which a plain char
// above 0x7F may be.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Bytes plat::Url refuses unescaped.
bool mustEscape(unsigned char c) {
  // Each byte of a UTF-8 sequence is escaped by itself: "é", bytes C3 A9, becomes "%C3%A9".
  if (c <= 0x20 || c >= 0x7F) return true;
  // "#", "%" and the brackets are absent because escapeText decides on them by their position
  // before it asks here.
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Escapes `text`; `fragmentOnly` treats every "#" as part of a fragment.
std::string escapeText(std::string_view text, bool fragmentOnly) {
  auto isTrimmed = [](unsigned char c) { return c <= 0x20; };
  while (!text.empty() && isTrimmed(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);

  std::string out;
  out.reserve(text.size());
  bool seenHash = fragmentOnly;
  // Brackets are only allowed around an IPv6 host: once the query or the
  // fragment has begun they are data.
  bool pastHost = fragmentOnly;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '?') pastHost = true;
    if ((c == '[' || c == ']') && pastHost) {
      appendEscaped(out, c);
      continue;
    }
    if (c == '%') {
      // Two more characters must follow: in "100%" the sign has i = 3 and the size is 4, so 5 < 4
      // fails and it becomes "%25"; in "%41" the test 2 < 3 holds and the escape is kept.
      bool startsEscape = i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
      if (startsEscape) {
        out += '%';
      } else {
        appendEscaped(out, c);
      }
      continue;
    }
    if (c == '#') {
      if (seenHash) {
        appendEscaped(out, c);
      } else {
        out += '#';
        seenHash = true;
        pastHost = true;
      }
      continue;
    }
    if (mustEscape(c)) {
      appendEscaped(out, c);
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string escapePageUrlText(std::string_view text) { return escapeText(text, false); }

std::optional<Url> resolvePageUrl(std::string_view text, const Url& base) {
  std::string escaped = escapePageUrlText(text);
  // Against a base without a hierarchy ("about:blank", "data:,...") only an
  // absolute URL or a fragment resolves, as in a browser.
  bool opaqueBase = !base.host() && !text::hasPrefix(base.rawPath(), "/");
  std::optional<Url> absolute = Url::parse(escaped);
  bool isAbsolute = absolute && !absolute->scheme().empty();
  if (opaqueBase && !isAbsolute) {
    // Empty text is let through and gives the base without its fragment. Against "about:blank",
    // "#top" gives "about:blank#top", while "a.html" gives nullopt.
    if (!escaped.empty() && escaped.front() != '#') return std::nullopt;
    return Url::parse(withoutFragment(base) + escaped);
  }
  std::optional<Url> resolved = Url::parse(escaped, base);
  if (!resolved || resolved->scheme().empty()) return std::nullopt;
  return resolved;
}

std::string withoutFragment(const Url& url) {
  const std::string& text = url.absoluteString();
  return text.substr(0, text.find('#'));
}

std::optional<Url> withFragment(const Url& url, std::string_view fragment) {
  if (!fragment.empty() && fragment.front() == '#') fragment.remove_prefix(1);
  // In fragment mode a further "#" is data: "#a#b" loses its first sign above and ends up as
  // "#a%23b".
  return Url::parse(withoutFragment(url) + "#" + escapeText(fragment, true));
}

bool isFragmentNavigation(const Url& current, const Url& target) {
  return target.fragment().has_value() && withoutFragment(current) == withoutFragment(target);
}

LocationParts locationParts(const Url& url) {
  LocationParts parts;
  parts.href = url.absoluteString();
  parts.protocol = text::toLower(url.scheme()) + ":";
  if (url.host()) {
    const std::string& host = *url.host();
    // The port is kept apart, so a colon in the host marks an IPv6 address: "::1" with port 8080
    // gives the hostname "[::1]" and the host "[::1]:8080".
    parts.hostname = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  }
  if (url.port()) parts.port = std::to_string(*url.port());
  parts.host = parts.port.empty() ? parts.hostname : parts.hostname + ":" + parts.port;
  parts.pathname = url.rawPath();
  if (parts.pathname.empty() && url.host() && !url.isFileUrl()) parts.pathname = "/";
  if (url.query() && !url.query()->empty()) parts.search = "?" + *url.query();
  if (url.fragment() && !url.fragment()->empty()) parts.hash = "#" + *url.fragment();
  return parts;
}

}  // namespace plat::web
