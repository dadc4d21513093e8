#include "bridge/HBWhitelist.h"

#include <charconv>
#include <utility>

#include "platform/foundation/log/log.h"
#include "platform/foundation/text/text.h"

namespace {

using plat::text::equalsIgnoringCase;
using plat::text::toLower;

// Matching runs over URLs the page chooses, so a path can be megabytes long. The
// default (backtracking) engine recurses once per character and would exhaust the
// stack; the polynomial engine keeps a bounded stack at any input length.
constexpr auto kSyntax = std::regex::ECMAScript
#ifdef __GLIBCXX__
                         | std::regex_constants::__polynomial
#endif
    ;

std::regex compile(const std::string& source, bool ignoreCase) {
  return std::regex(source, ignoreCase ? kSyntax | std::regex::icase : kSyntax);
}

bool isRegexMetacharacter(char c) {
  switch (c) {
    case '\\': case '^': case '$': case '.': case '|': case '?': case '*': case '+':
    case '(': case ')': case '[': case ']': case '{': case '}': case '/':
      return true;
    default:
      return false;
  }
}

// The scheme network URLs are also tried under, so that a scheme "*" entry allows them.
constexpr std::string_view kStandInScheme = "hb-default-scheme";

// Schemes whose URLs always carry a host, and which pass the scheme test without an entry.
bool isNetworkScheme(std::string_view lowerScheme) {
  return lowerScheme == "http" || lowerScheme == "https" || lowerScheme == "ftp" || lowerScheme == "ftps";
}

// Scheme, host, port and path of an origin: optional "scheme://", a host that is "*",
// "*.domain" or a name, an optional ":port" and an optional path.
const std::regex& entryExpression() {
  static const std::regex expression(R"(^((\*|[A-Za-z-]+)://)?(((\*\.)?[^*/:]+)|\*)?(:(\d+))?(/.*)?)", kSyntax);
  return expression;
}

std::optional<int> portNumber(std::string_view digits) {
  int port = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// Tests are anchored at the start and must cover the whole text.
bool fullyMatches(std::string_view text, const std::regex& expression) {
  return std::regex_match(text.begin(), text.end(), expression);
}

}  // namespace

std::string HBWhitelistPattern::regexFromPattern(std::string_view pattern, bool allowWildcards) {
  bool optionalTrailingSlash = allowWildcards && plat::text::hasSuffix(pattern, "/*");
  if (optionalTrailingSlash) pattern.remove_suffix(2);

  std::string regex;
  regex.reserve(pattern.size() * 2 + 12);
  for (char c : pattern) {
    if (allowWildcards && c == '*') {
      regex += ".*";
      continue;
    }
    if (isRegexMetacharacter(c)) regex += '\\';
    regex += c;
  }
  if (optionalTrailingSlash) regex += "(\\/.*)?";
  regex += '$';
  return regex;
}

HBWhitelistPattern::HBWhitelistPattern(const std::optional<std::string>& scheme,
                                       const std::optional<std::string>& host,
                                       const std::optional<std::string>& port,
                                       const std::optional<std::string>& path) {
  if (scheme && *scheme != "*") scheme_ = compile(regexFromPattern(*scheme, false), true);

  if (host && *host != "*") {
    if (plat::text::hasPrefix(*host, "*.")) {
      std::string domain = regexFromPattern(std::string_view(*host).substr(2), false);
      host_ = compile("([a-z0-9.-]*\\.)?" + domain, true);
    } else {
      host_ = compile(regexFromPattern(*host, false), true);
    }
  }

  // -1 is never a URL's port: a port that is not a port number matches nothing.
  if (port && *port != "*") port_ = portNumber(*port).value_or(-1);

  if (path && *path != "/*") path_ = compile(regexFromPattern(*path, true), false);
}

bool HBWhitelistPattern::matches(const plat::Url& url) const {
  return matches(url.scheme(), url.host(), url.port(), url.path());
}

bool HBWhitelistPattern::matches(std::string_view scheme, const std::optional<std::string>& host,
                                 std::optional<int> port, std::string_view path) const {
  if (scheme_ && !fullyMatches(scheme, *scheme_)) return false;
  // A URL without a host ("http:m", a data: URL) cannot satisfy a host test.
  if (host_ && (!host || !fullyMatches(*host, *host_))) return false;
  if (port_ && port != port_) return false;
  if (path_ && !fullyMatches(path, *path_)) return false;
  return true;
}

HBWhitelist::HBWhitelist(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) addWhiteListEntry(entry);
}

void HBWhitelist::addWhiteListEntry(std::string_view entry) {
  if (!whitelist_) return;  // already unlimited

  if (entry == "*") {
    plat::log("Unlimited access to network resources");
    whitelist_.reset();
    permittedSchemes_.reset();
    return;
  }

  auto refuse = [&] { plat::log("ERROR whitelist entry refused: '%@'", entry); };

  // The whole entry must parse: a prefix such as "foo" of "foo*.com" would be a
  // different, wider rule than the one written.
  std::match_results<std::string_view::const_iterator> parts;
  if (!std::regex_match(entry.begin(), entry.end(), parts, entryExpression())) return refuse();

  auto group = [&](size_t index) -> std::optional<std::string> {
    if (!parts[index].matched) return std::nullopt;
    return parts[index].str();
  };
  std::optional<std::string> scheme = group(2);
  std::optional<std::string> host = group(3);
  std::optional<std::string> port = group(7);
  std::optional<std::string> path = group(8);

  if (!host && scheme && (equalsIgnoringCase(*scheme, "file") || equalsIgnoringCase(*scheme, "content"))) {
    host = "*";
  }
  // Without a host an entry has no host test. That is right for schemes whose URLs
  // carry no host ("data:///*"), but would open every host of a network scheme
  // ("http:///*", or "/docs" which stands for http and https), and a port with no
  // host to attach it to ("http://:80") is not an origin at all.
  if (!host && (!scheme || isNetworkScheme(toLower(*scheme)) || port)) return refuse();
  if (port && !portNumber(*port)) return refuse();

  if (scheme) {
    whitelist_->emplace_back(scheme, host, port, path);
  } else {
    whitelist_->emplace_back("http", host, port, path);
    whitelist_->emplace_back("https", host, port, path);
  }

  if (!permittedSchemes_ || !scheme) return;
  if (*scheme == "*") {
    permittedSchemes_.reset();
    return;
  }
  // URLs are tested with their scheme lower-cased, so an entry "MyApp://" must
  // permit "myapp".
  permittedSchemes_->insert(toLower(*scheme));
}

bool HBWhitelist::schemeIsAllowed(std::string_view scheme) const {
  if (isNetworkScheme(scheme)) return true;
  if (!permittedSchemes_) return true;
  return permittedSchemes_->count(std::string(scheme)) > 0;
}

bool HBWhitelist::URLIsAllowed(const plat::Url& url) const { return URLIsAllowed(url, true); }

bool HBWhitelist::URLIsAllowed(const plat::Url& url, bool logFailure) const {
  if (!whitelist_) return true;

  std::string scheme = toLower(url.scheme());
  if (schemeIsAllowed(scheme)) {
    // Network URLs are also tried under a stand-in scheme, without their port,
    // against entries whose scheme test accepts it (a scheme "*" entry). The try
    // uses the URL's own host and path: text rebuilt from them and parsed again
    // would give "http:a%2F@b/" the host "a" it does not have, and
    // "http://a%2F.b/" the host "a" instead of its own.
    const bool tryStandIn = isNetworkScheme(scheme) && schemeIsAllowed(kStandInScheme);
    const std::string path = url.path();
    for (const HBWhitelistPattern& pattern : *whitelist_) {
      if (pattern.matches(url)) return true;
      if (tryStandIn && pattern.matches(kStandInScheme, url.host(), std::nullopt, path)) return true;
    }
  }

  if (logFailure) plat::logLine(errorStringForURL(url));
  return false;
}

std::string HBWhitelist::errorStringForURL(const plat::Url& url) const {
  return plat::format(rejectionFormat_, url.absoluteString());
}

bool HBWhitelist::isIPv4Address(std::string_view text) {
  size_t parts = 0;
  while (true) {
    size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    ++parts;
    if (part != "*") {
      if (part.empty()) return false;
      unsigned value = 0;
      for (char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return false;
      }
    }
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}
