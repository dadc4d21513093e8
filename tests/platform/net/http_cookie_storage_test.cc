// Cookies: what a Set-Cookie header makes, which requests carry a cookie, the
// store's accept policy, and the HTTP loader sending and keeping them.

#include "platform/net/urlloading/http_cookie_storage.h"

#include <gtest/gtest.h>

#include "fakeservices/fake_http_server.h"
#include "load_helpers.h"
#include "platform/foundation/clock/clock.h"
#include "support/test_environment.h"

namespace plat {
namespace {

using namespace testing_support;
using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

// The fixed second handed to the parser and used as the start of the test clock, which makes
// expected expiry dates exact sums: Max-Age=60 must give kNow + 60.
constexpr double kNow = 1600000000;

// Dereferences the parse result without a check, so it is meant for literals that are known to
// parse.
Url url(const char* text) { return *Url::parse(text); }

// In a rejected row the remaining columns are fillers: the loop moves on before it compares them.
TEST(HttpCookieTest, SetCookieHeadersAreReadForTheUrlThatSentThem) {
  struct Case {
    const char* header;
    const char* from;
    bool accepted;
    const char* name;
    const char* value;
    const char* domain;
    bool hostOnly;
    const char* path;
    std::optional<double> expires;
  };
  // The default path drops everything from the last slash on, so /cart/items gives /cart, while
  // the root stays "/". A Domain attribute clears hostOnly even when it equals the sending host.
  const Case cases[] = {
      // Without attributes: the sending host only, the request's folder, the session.
      {"id=42", "http://shop.example.com/cart/items", true, "id", "42", "shop.example.com", true, "/cart", {}},
      {"id=42", "http://shop.example.com/", true, "id", "42", "shop.example.com", true, "/", {}},
      {" a = b c ; Path=/x", "http://example.com/", true, "a", "b c", "example.com", true, "/x", {}},
      // A parent domain, with or without its dot; never a stranger nor a top-level domain.
      {"s=1; Domain=.Example.com", "http://shop.example.com/", true, "s", "1", "example.com", false, "/", {}},
      {"s=1; domain=example.com", "http://example.com/", true, "s", "1", "example.com", false, "/", {}},
      {"s=1; Domain=other.com", "http://shop.example.com/", false, "", "", "", false, "", {}},
      {"s=1; Domain=com", "http://example.com/", false, "", "", "", false, "", {}},
      {"s=1; Domain=shop.example.com", "http://example.com/", false, "", "", "", false, "", {}},
      {"s=1; Domain=localhost", "http://localhost/", true, "s", "1", "localhost", false, "/", {}},
      // Max-Age wins over Expires; an unreadable one is ignored.
      {"t=1; Max-Age=60", "http://example.com/", true, "t", "1", "example.com", true, "/", kNow + 60},
      {"t=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Max-Age=10", "http://example.com/", true, "t", "1", "example.com",
       true, "/", kNow + 10},
      {"t=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT", "http://example.com/", true, "t", "1", "example.com", true, "/",
       1792567680},
      {"t=1; Max-Age=soon", "http://example.com/", true, "t", "1", "example.com", true, "/", {}},
      // Without a name there is no cookie.
      {"=1", "http://example.com/", false, "", "", "", false, "", {}},
      {"novalue", "http://example.com/", false, "", "", "", false, "", {}},
      {"x=1", "file:///tmp/a", false, "", "", "", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    std::optional<HttpCookie> cookie = HttpCookie::fromSetCookieHeader(c.header, url(c.from), kNow);
    // ASSERT leaves the whole test at the first mismatch, and it has to come before the fields are
    // read through the optional.
    ASSERT_EQ(cookie.has_value(), c.accepted);
    if (!cookie) continue;
    EXPECT_EQ(cookie->name, c.name);
    EXPECT_EQ(cookie->value, c.value);
    EXPECT_EQ(cookie->domain, c.domain);
    EXPECT_EQ(cookie->hostOnly, c.hostOnly);
    EXPECT_EQ(cookie->path, c.path);
    // Two optionals are compared, so a session cookie passes only when both sides are empty.
    EXPECT_EQ(cookie->expiresDate, c.expires);
  }
  std::optional<HttpCookie> flags = HttpCookie::fromSetCookieHeader("f=1; Secure; HttpOnly", url("https://a.com/"), kNow);
  ASSERT_TRUE(flags);
  EXPECT_TRUE(flags->secure);
  EXPECT_TRUE(flags->httpOnly);
}

TEST(HttpCookieTest, ACookieGoesWithRequestsOfItsDomainPathAndScheme) {
  HttpCookie hostOnly{"h", "1", "example.com", "/docs", std::nullopt};
  HttpCookie domain{"d", "1", "example.com", "/", {}, false, false, false};
  HttpCookie secure{"s", "1", "example.com", "/", {}, true};
  struct Case {
    const HttpCookie* cookie;
    const char* url;
    bool matches;
  };
  // A path matches as whole segments: /docs covers /docs/a but not /docsets. A domain likewise
  // matches only at a dot, so badexample.com is not below example.com, and the case of the host
  // does not matter.
  const Case cases[] = {
      {&hostOnly, "http://example.com/docs", true},
      {&hostOnly, "http://example.com/docs/a", true},
      {&hostOnly, "http://example.com/docsets", false},
      {&hostOnly, "http://example.com/", false},
      {&hostOnly, "http://www.example.com/docs", false},
      {&domain, "http://www.example.com/x", true},
      {&domain, "http://EXAMPLE.com/", true},
      {&domain, "http://badexample.com/", false},
      {&secure, "https://example.com/", true},
      {&secure, "http://example.com/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cookie->matchesURL(url(c.url)), c.matches) << c.cookie->name << " " << c.url;
}

class HttpCookieStorageTest : public ::testing::Test {
 protected:
  // The store is shared by the whole process, so cookies left by an earlier test would otherwise
  // show up in the counts below.
  void SetUp() override { storage().deleteAllCookies(); }
  // The policy is restored along with the cookies, because one test ends with Never and later
  // tests in the process would then keep nothing from responses.
  void TearDown() override {
    storage().deleteAllCookies();
    storage().setCookieAcceptPolicy(HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain);
  }
  static HttpCookieStorage& storage() { return HttpCookieStorage::sharedHTTPCookieStorage(); }

  // As a member it is built before SetUp and destroyed after TearDown, so the store is used only
  // while this clock exists. Advancing the clock is what makes cookies expire.
  hbtest::TestEnvironment env_{{.startSecondsSince1970 = kNow, .sharedClock = true}};
};

TEST_F(HttpCookieStorageTest, KeepsReplacesExpiresAndDeletesCookies) {
  const Url site = url("http://www.example.com/app/page");
  storage().setCookiesFromResponseHeaders({"a=1; Path=/", "b=2; Path=/app; Max-Age=30", "c=3; Domain=example.com; Path=/"},
                                          site, std::nullopt);
  EXPECT_EQ(storage().cookieHeaderForURL(site), "b=2; a=1; c=3") << "longer paths first, then in the order set";
  EXPECT_EQ(storage().cookieHeaderForURL(url("http://api.example.com/")), "c=3");
  // With no matching cookie the result is an empty optional, not an empty string.
  EXPECT_FALSE(storage().cookieHeaderForURL(url("http://other.com/")));

  storage().setCookiesFromResponseHeaders({"a=changed; Path=/"}, site, std::nullopt);
  // Name, domain and path are those of the first a, so it is replaced and the count stays at
  // three.
  EXPECT_EQ(storage().cookies().size(), 3u);
  // For the root path b does not match, and the replaced a still comes before c, so it is the
  // front one.
  EXPECT_EQ(storage().cookiesForURL(url("http://www.example.com/")).front().value, "changed");

  // One second past the 30 that b was given.
  env_.clock()->advance(std::chrono::seconds(31));
  EXPECT_EQ(storage().cookieHeaderForURL(site), "a=changed; c=3") << "b expired";

  // An expired Set-Cookie deletes the cookie it names.
  storage().setCookiesFromResponseHeaders({"c=gone; Domain=example.com; Path=/; Max-Age=0"}, site, std::nullopt);
  EXPECT_EQ(storage().cookieHeaderForURL(site), "a=changed");

  // Only a is left by now, since b has expired and c was deleted, so the front cookie is the one
  // meant.
  storage().deleteCookie(storage().cookies().front());
  EXPECT_TRUE(storage().cookies().empty());
}

TEST_F(HttpCookieStorageTest, TheAcceptPolicyDecidesWhichResponsesMaySetCookies) {
  const Url page = url("http://www.example.com/");
  const Url sameSite = url("http://img.example.com/logo.png");
  const Url tracker = url("http://tracker.net/pixel");
  struct Case {
    HttpCookieAcceptPolicy policy;
    const Url* from;
    // Empty stands for a request without a main document; the last row shows that the strictest
    // domain rule then has nothing to compare with and keeps the cookie.
    std::optional<Url> mainDocument;
    bool kept;
  };
  const Case cases[] = {
      {HttpCookieAcceptPolicy::Never, &page, page, false},
      {HttpCookieAcceptPolicy::Always, &tracker, page, true},
      {HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain, &sameSite, page, true},
      {HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain, &tracker, page, false},
      {HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain, &tracker, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from->absoluteString() + " policy " + std::to_string(static_cast<int>(c.policy)));
    // Emptied for each row, so the size afterwards tells about this row alone.
    storage().deleteAllCookies();
    storage().setCookieAcceptPolicy(c.policy);
    storage().setCookiesFromResponseHeaders({"k=1"}, *c.from, c.mainDocument);
    EXPECT_EQ(storage().cookies().size(), c.kept ? 1u : 0u);
  }
  // Setting a cookie by hand is not subject to the policy.
  storage().setCookieAcceptPolicy(HttpCookieAcceptPolicy::Never);
  storage().setCookie(HttpCookie{"manual", "1", "example.com", "/", std::nullopt});
  // Two, because the last row of the table kept its k and the manual cookie was added to it.
  EXPECT_EQ(storage().cookies().size(), 2u);
}

// There is no fixture here, so the test clears the shared store and sets the policy itself, and
// undoes both at its end.
TEST(HttpCookieLoadingTest, TheLoaderKeepsCookiesFromResponsesAndSendsThemBack) {
  HttpCookieStorage& storage = HttpCookieStorage::sharedHTTPCookieStorage();
  storage.deleteAllCookies();
  storage.setCookieAcceptPolicy(HttpCookieAcceptPolicy::Always);
  FakeHttpServer server;
  // The Expires date contains a comma, so two Set-Cookie headers joined with commas and split
  // again would tear the second cookie apart.
  server.respond("/login", FakeHttpResponse(302, {{"Set-Cookie", "session=abc; Path=/; HttpOnly"},
                                                  {"Set-Cookie", "theme=dark; Expires=Wed, 21 Oct 2099 07:28:00 GMT"},
                                                  {"Location", "/home"}}));
  server.respond("/home", FakeHttpResponse::withBody("home"));
  EXPECT_EQ(bodyText(loadAndWait(requestFor(server.url("/login"))).data), "home");
  EXPECT_EQ(storage.cookies().size(), 2u) << "both cookies of the redirect, their dates intact";

  loadAndWait(requestFor(server.url("/home")));
  const std::vector<fakeservices::FakeHttpRequest> requests = server.requests();
  // The login, the redirect to /home that the loader followed, and the explicit load of /home.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests.back().headers.count("Cookie"), 1u);
  // Both cookies have the path "/", theme by default from /login, so they go out in the order they
  // were set.
  EXPECT_EQ(requests.back().headers.at("Cookie"), "session=abc; theme=dark");

  // A request that brings its own Cookie header keeps it.
  UrlRequest own = requestFor(server.url("/home"));
  own.setValue("mine=1", "Cookie");
  loadAndWait(own);
  // The stored cookies are neither merged into the request's own header nor put in its place.
  EXPECT_EQ(server.requests().back().headers.at("Cookie"), "mine=1");
  storage.deleteAllCookies();
  storage.setCookieAcceptPolicy(HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain);
}

}  // namespace
}  // namespace plat
