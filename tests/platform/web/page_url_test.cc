// URLs as pages give them: escaping, resolution, fragments and location parts.

#include "platform/web/page_url.h"

#include <gtest/gtest.h>

namespace plat::web {
namespace {

// Passes literal text through the page URL functions and compares the strings they return, with no
// web view involved. Escaping is checked on text alone, then resolution and fragments on functions
// that may return no URL, and last the split into location parts. The url helper dereferences the
// parse result unchecked, so give it only text that parses.
Url url(const char* text) { return *Url::parse(text); }

TEST(PageUrlTest, PageTextIsEscapedLikeABrowserDoes) {
  // Blanks at both ends go, and tabs and newlines inside are dropped. A percent sign followed by
  // two hex digits stays, any other becomes %25, so %zz gives %25zz. Only the first # starts the
  // fragment; the second becomes %23.
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"plain/path.html", "plain/path.html"},
      {"  a b\t\n.html \n", "a%20b.html"},
      {"caf\xc3\xa9.html", "caf%C3%A9.html"},
      {"x.html?q=\"<>\\^`{|}", "x.html?q=%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"%41 %zz %", "%41%20%25zz%20%25"},
      {"a.html#one#two", "a.html#one%23two"},
      {"http://[::1]:8080/p?a=[1]#[x]", "http://[::1]:8080/p?a=%5B1%5D#%5Bx%5D"},
      {"#%01%5B%22x%22%5D", "#%01%5B%22x%22%5D"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapePageUrlText(c.text), c.escaped) << c.text;
}

TEST(PageUrlTest, ResolvesAgainstThePage) {
  // The page has both a query and a fragment to show what survives: #frag keeps ?x=1 and replaces
  // top, empty text keeps the query alone, and second.html drops both.
  Url page = url("file:///app/www/index.html?x=1#top");
  const struct {
    const char* text;
    const char* resolved;  // nullptr: not a URL
  } cases[] = {
      {"/!bridge_exec", "file:///!bridge_exec"}, {"second.html", "file:///app/www/second.html"},
      {"../up.html", "file:///app/up.html"},     {"#frag", "file:///app/www/index.html?x=1#frag"},
      {"", "file:///app/www/index.html?x=1"},    {"http://example.test/a b", "http://example.test/a%20b"},
      {"bridge://ready", "bridge://ready"},      {"http://[bad", nullptr},
  };
  for (const auto& c : cases) {
    std::optional<Url> resolved = resolvePageUrl(c.text, page);
    if (!c.resolved) {
      EXPECT_FALSE(resolved.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(resolved.has_value()) << c.text;
    EXPECT_EQ(resolved->absoluteString(), c.resolved) << c.text;
  }
  EXPECT_FALSE(resolvePageUrl("relative.html", url("about:blank")).has_value());
}

TEST(PageUrlTest, FragmentsAreReplacedAndRecognised) {
  Url page = url("http://example.test/p?q#old");
  EXPECT_EQ(withFragment(page, "%01abc")->absoluteString(), "http://example.test/p?q#%01abc");
  EXPECT_EQ(withFragment(page, "#new one")->absoluteString(), "http://example.test/p?q#new%20one");
  // Empty text still leaves a bare #, unlike withoutFragment, which removes the sign too.
  EXPECT_EQ(withFragment(page, "")->absoluteString(), "http://example.test/p?q#");
  EXPECT_EQ(withFragment(page, "a#b")->absoluteString(), "http://example.test/p?q#a%23b");
  EXPECT_EQ(withoutFragment(page), "http://example.test/p?q");

  EXPECT_TRUE(isFragmentNavigation(page, url("http://example.test/p?q#other")));
  // The same fragment again still counts; a target without one does not, even when the rest is
  // equal.
  EXPECT_TRUE(isFragmentNavigation(page, url("http://example.test/p?q#old")));
  EXPECT_FALSE(isFragmentNavigation(page, url("http://example.test/p?q")));
  EXPECT_FALSE(isFragmentNavigation(page, url("http://example.test/p?r#old")));
}

TEST(PageUrlTest, LocationPartsOfAUrl) {
  LocationParts http = locationParts(url("HTTP://Example.test:8080/a/b.html?x=1&y=2#h"));
  EXPECT_EQ(http.protocol, "http:");
  // The scheme is lowercased, but the host keeps the case it was written in.
  EXPECT_EQ(http.host, "Example.test:8080");
  EXPECT_EQ(http.hostname, "Example.test");
  EXPECT_EQ(http.port, "8080");
  EXPECT_EQ(http.pathname, "/a/b.html");
  EXPECT_EQ(http.search, "?x=1&y=2");
  EXPECT_EQ(http.hash, "#h");

  LocationParts bare = locationParts(url("http://example.test"));
  EXPECT_EQ(bare.pathname, "/");
  EXPECT_EQ(bare.search, "");
  EXPECT_EQ(bare.hash, "");

  LocationParts v6 = locationParts(url("http://[::1]:9/"));
  EXPECT_EQ(v6.hostname, "[::1]");
  EXPECT_EQ(v6.host, "[::1]:9");

  LocationParts file = locationParts(url("file:///app/www/index.html"));
  EXPECT_EQ(file.protocol, "file:");
  EXPECT_EQ(file.host, "");
  EXPECT_EQ(file.pathname, "/app/www/index.html");

  // With no slashes after the scheme, all that follows the colon is the pathname.
  LocationParts blank = locationParts(url("about:blank"));
  EXPECT_EQ(blank.protocol, "about:");
  EXPECT_EQ(blank.pathname, "blank");
  EXPECT_EQ(blank.href, "about:blank");
}

}  // namespace
}  // namespace plat::web
