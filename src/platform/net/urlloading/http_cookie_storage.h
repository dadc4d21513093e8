#pragma once
// Cookies: one cookie as a server set it, and the store that keeps them for
// the process under an accept policy. The HTTP loader sends the cookies that
// match a request and keeps the ones its responses set; the application and
// its screens read, set and delete them here.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/url/url.h"

namespace plat {

struct HttpCookie {
  std::string name;
  std::string value;
  // Lower case, without a leading dot.
  std::string domain;
  std::string path = "/";
  // Seconds since 1970; absent for a cookie that lasts as long as the process.
  std::optional<double> expiresDate;
  bool secure = false;
  bool httpOnly = false;
  // Set without a Domain attribute: only its own host receives it.
  bool hostOnly = true;

  bool isSessionOnly() const { return !expiresDate.has_value(); }
  // The domain in the platform's notation: with a leading dot when the
  // cookie's subdomains receive it too (".example.com").
  std::string dottedDomain() const { return hostOnly || domain.starts_with('.') ? domain : "." + domain; }
  bool isExpiredAt(double secondsSince1970) const { return expiresDate && *expiresDate <= secondsSince1970; }
  // The cookie goes with a request to this URL (domain, path and the secure
  // flag; expiry aside).
  bool matchesURL(const Url& url) const;

  // One Set-Cookie header value as the server at `url` sent it, read at time
  // `now`. Absent when it has no name, or names a domain that `url`'s host
  // does not belong to (or one of a single label other than the host).
  static std::optional<HttpCookie> fromSetCookieHeader(std::string_view header, const Url& url, double now);
};

enum class HttpCookieAcceptPolicy { Always = 0, Never = 1, OnlyFromMainDocumentDomain = 2 };

class HttpCookieStorage {
 public:
  // The process's store; accepts cookies only from the main document's
  // domain until told otherwise, as the platform does.
  static HttpCookieStorage& sharedHTTPCookieStorage();

  // Every member is thread-safe: the loader thread reads and stores while
  // the main thread changes the policy or deletes.

  HttpCookieAcceptPolicy cookieAcceptPolicy() const;
  void setCookieAcceptPolicy(HttpCookieAcceptPolicy policy);

  // The cookies kept, expired ones left out, in the order they were set.
  std::vector<HttpCookie> cookies() const;
  // Those a request to the URL carries: longer paths first.
  std::vector<HttpCookie> cookiesForURL(const Url& url) const;
  // "name=value; name=value" for a request to the URL; absent when none.
  std::optional<std::string> cookieHeaderForURL(const Url& url) const;

  // Replaces the cookie of the same name, domain and path; an expired cookie
  // only removes that one. Not subject to the accept policy.
  void setCookie(const HttpCookie& cookie);
  // Removes the cookie of the same name, domain and path.
  void deleteCookie(const HttpCookie& cookie);
  void deleteAllCookies();

  // The Set-Cookie header values of a response from `url`, kept as the
  // accept policy allows: never, always, or only when `url`'s domain is the
  // main document's (a request without a main document counts as one).
  void setCookiesFromResponseHeaders(const std::vector<std::string>& setCookieHeaders, const Url& url,
                                     const std::optional<Url>& mainDocumentUrl);

 private:
  HttpCookieStorage() = default;

  struct Stored {
    HttpCookie cookie;
    uint64_t order = 0;
  };
  void setLocked(const HttpCookie& cookie, double now);
  std::vector<Stored> liveLocked(double now) const;

  mutable std::mutex mutex_;
  HttpCookieAcceptPolicy policy_ = HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain;
  std::vector<Stored> cookies_;
  uint64_t nextOrder_ = 0;
};

}  // namespace plat
