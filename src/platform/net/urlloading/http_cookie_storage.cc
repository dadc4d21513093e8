/*
 * Turns Set-Cookie values into cookies, decides which URLs a cookie goes with, and keeps the
 * cookies in one mutex-guarded list. Response headers pass the accept policy, are parsed against
 * the URL that sent them, and replace any entry of the same name, domain and path. For a request,
 * the unexpired matches are copied out, sorted and joined into one header value. Methods ending in
 * Locked expect mutex_ to be held already; locking again there would deadlock. Expired entries are
 * filtered out on reading and stay in the list until replaced or deleted.
 */
#include "platform/net/urlloading/http_cookie_storage.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/text/text.h"

namespace plat {

namespace {

// A URL without a host yields an empty string, which matching and parsing both reject.
std::string hostOf(const Url& url) { return text::toLower(url.host().value_or("")); }

bool domainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// The folder of the request's path: where a cookie without a Path attribute applies.
std::string defaultPath(const Url& url) {
  const std::string& raw = url.rawPath();
  if (raw.empty() || raw[0] != '/') return "/";
  // "/a/b" gives "/a"; "/a" has its only slash at 0 and gives "/".
  const size_t slash = raw.rfind('/');
  return slash == 0 ? "/" : raw.substr(0, slash);
}

// "/docs" covers "/docs/a" but not "/docsold". The cookie path must not be empty, because back()
// reads its last character. Indexing at its size stays in range, since a differing path with that
// prefix is longer.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The last two labels of a host name: what two hosts of one site share.
std::string siteOf(const std::string& host) {
  const size_t last = host.rfind('.');
  // With the last dot at 0, last - 1 would wrap around and search the whole host.
  // "a.b.example.com" gives "example.com".
  if (last == std::string::npos || last == 0) return host;
  const size_t before = host.rfind('.', last - 1);
  return before == std::string::npos ? host : host.substr(before + 1);
}

// The flags take no part in identity, so a cookie with hostOnly set and one without it replace
// each other when these three agree.
bool sameCookie(const HttpCookie& a, const HttpCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

double now() { return Clock::shared()->secondsSince1970(); }

}  // namespace

bool HttpCookie::matchesURL(const Url& url) const {
  const std::string host = hostOf(url);
  if (host.empty()) return false;
  if (hostOnly ? host != domain : !domainMatches(host, domain)) return false;
  if (secure && text::toLower(url.scheme()) != "https") return false;
  const std::string requestPath = url.rawPath().empty() ? "/" : url.rawPath();
  return pathMatches(requestPath, path);
}

std::optional<HttpCookie> HttpCookie::fromSetCookieHeader(std::string_view header, const Url& url, double now) {
  const std::string host = hostOf(url);
  if (host.empty()) return std::nullopt;
  HttpCookie cookie;
  size_t start = 0;
  bool first = true;
  std::optional<double> maxAge;
  std::optional<double> expires;
  std::optional<std::string> domain;
  bool pathGiven = false;
  // The <= gives an empty header one pass, where it is rejected for lacking a name. After the last
  // part, start is size + 1 and the loop ends.
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view part = header.substr(start, end - start);
    start = end + 1;
    const size_t equals = part.find('=');
    // Without '=', equals is npos and the whole part becomes the key, as for "Secure". Only the
    // first '=' splits, so a value may contain more.
    const std::string key = text::trimWhitespace(part.substr(0, equals));
    const std::string value = equals == std::string_view::npos ? "" : text::trimWhitespace(part.substr(equals + 1));
    if (first) {
      first = false;
      if (equals == std::string_view::npos || key.empty()) return std::nullopt;
      cookie.name = key;
      cookie.value = value;
      continue;
    }
    const std::string attribute = text::toLower(key);
    if (attribute == "domain" && !value.empty()) {
      domain = text::toLower(value[0] == '.' ? value.substr(1) : value);
    } else if (attribute == "path" && !value.empty() && value[0] == '/') {
      cookie.path = value;
      pathGiven = true;
    } else if (attribute == "max-age") {
      char* stop = nullptr;
      const double seconds = std::strtod(value.c_str(), &stop);
      // The whole value must be a finite number, so "60x" is ignored. Zero or a negative number is
      // kept, and makes the cookie expired at once.
      if (!value.empty() && *stop == '\0' && std::isfinite(seconds)) maxAge = seconds;
    } else if (attribute == "expires") {
      const time_t when = curl_getdate(value.c_str(), nullptr);
      // An unreadable date leaves any earlier expiry standing.
      if (when != -1) expires = static_cast<double>(when);
    } else if (attribute == "secure") {
      cookie.secure = true;
    } else if (attribute == "httponly") {
      cookie.httpOnly = true;
    }
  }
  if (domain && !domain->empty()) {
    // A site may set a cookie for itself and its parents, but not for a
    // stranger, nor for a whole top-level domain.
    if (!domainMatches(host, *domain)) return std::nullopt;
    if (domain->find('.') == std::string::npos && *domain != host) return std::nullopt;
    cookie.domain = *domain;
    cookie.hostOnly = false;
  } else {
    cookie.domain = host;
  }
  if (!pathGiven) cookie.path = defaultPath(url);
  // Max-Age wins over Expires whichever came first: at now = 1000, "Max-Age=60" expires at 1060.
  // With neither, the cookie has no expiry.
  if (maxAge) {
    cookie.expiresDate = now + *maxAge;
  } else if (expires) {
    cookie.expiresDate = *expires;
  }
  return cookie;
}

HttpCookieStorage& HttpCookieStorage::sharedHTTPCookieStorage() {
  static HttpCookieStorage* storage = new HttpCookieStorage();  // lives as long as the process
  return *storage;
}

HttpCookieAcceptPolicy HttpCookieStorage::cookieAcceptPolicy() const {
  std::lock_guard lock(mutex_);
  return policy_;
}

void HttpCookieStorage::setCookieAcceptPolicy(HttpCookieAcceptPolicy policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

// The caller holds mutex_. Returns copies, so the result stays usable after the lock is released.
std::vector<HttpCookieStorage::Stored> HttpCookieStorage::liveLocked(double time) const {
  std::vector<Stored> live;
  for (const Stored& stored : cookies_) {
    if (!stored.cookie.isExpiredAt(time)) live.push_back(stored);
  }
  return live;
}

std::vector<HttpCookie> HttpCookieStorage::cookies() const {
  std::lock_guard lock(mutex_);
  std::vector<HttpCookie> result;
  for (const Stored& stored : liveLocked(now())) result.push_back(stored.cookie);
  return result;
}

std::vector<HttpCookie> HttpCookieStorage::cookiesForURL(const Url& url) const {
  std::vector<Stored> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Stored& stored : liveLocked(now())) {
      if (stored.cookie.matchesURL(url)) matching.push_back(stored);
    }
  }
  // Longer paths first, then the earlier created.
  std::sort(matching.begin(), matching.end(), [](const Stored& a, const Stored& b) {
    if (a.cookie.path.size() != b.cookie.path.size()) return a.cookie.path.size() > b.cookie.path.size();
    // Orders are unique, so equal path lengths still sort predictably although std::sort is not
    // stable.
    return a.order < b.order;
  });
  std::vector<HttpCookie> result;
  for (const Stored& stored : matching) result.push_back(stored.cookie);
  return result;
}

std::optional<std::string> HttpCookieStorage::cookieHeaderForURL(const Url& url) const {
  std::string header;
  for (const HttpCookie& cookie : cookiesForURL(url)) {
    if (!header.empty()) header += "; ";
    header += cookie.name + "=" + cookie.value;
  }
  // Each cookie contributes at least "=", so an empty string means that none matched.
  if (header.empty()) return std::nullopt;
  return header;
}

void HttpCookieStorage::setCookie(const HttpCookie& cookie) {
  std::lock_guard lock(mutex_);
  setLocked(cookie, now());
}

void HttpCookieStorage::setLocked(const HttpCookie& cookie, double time) {
  // A replaced cookie keeps its place among those sent: its creation order.
  std::optional<uint64_t> order;
  // The order has to be read before the erase below discards it.
  for (const Stored& stored : cookies_) {
    if (sameCookie(stored.cookie, cookie)) order = stored.order;
  }
  std::erase_if(cookies_, [&](const Stored& stored) { return sameCookie(stored.cookie, cookie); });
  // Checked after the erase, so an expired cookie, such as one with "Max-Age=0", deletes its
  // stored namesake.
  if (cookie.isExpiredAt(time)) return;
  // The argument is evaluated even when an order was found, so nextOrder_ advances on replacement
  // too; the gaps don't matter, as orders are only compared.
  cookies_.push_back(Stored{cookie, order.value_or(nextOrder_++)});
}

void HttpCookieStorage::deleteCookie(const HttpCookie& cookie) {
  std::lock_guard lock(mutex_);
  std::erase_if(cookies_, [&](const Stored& stored) { return sameCookie(stored.cookie, cookie); });
}

void HttpCookieStorage::deleteAllCookies() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

void HttpCookieStorage::setCookiesFromResponseHeaders(const std::vector<std::string>& setCookieHeaders, const Url& url,
                                                      const std::optional<Url>& mainDocumentUrl) {
  const double time = now();
  std::lock_guard lock(mutex_);
  if (policy_ == HttpCookieAcceptPolicy::Never) return;
  if (policy_ == HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain && mainDocumentUrl &&
      siteOf(hostOf(url)) != siteOf(hostOf(*mainDocumentUrl))) {
    return;
  }
  // Headers apply in sequence, so a later one overrides an earlier one for the same cookie; one
  // that fails to parse is skipped alone.
  for (const std::string& header : setCookieHeaders) {
    if (std::optional<HttpCookie> cookie = HttpCookie::fromSetCookieHeader(header, url, time)) setLocked(*cookie, time);
  }
}

}  // namespace plat
