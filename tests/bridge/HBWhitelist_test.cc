#include "bridge/HBWhitelist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log/log.h"

namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

plat::Url url(const std::string& text) {
  auto parsed = plat::Url::parse(text);
  if (!parsed) ADD_FAILURE() << "not a URL: " << text;
  return parsed.value_or(*plat::Url::parse("invalid:"));
}

struct DecisionCase {
  Strings entries;
  const char* url;
  bool allowed;
};

TEST(Whitelist, DecidesEachUrlFromItsEntries) {
  const DecisionCase cases[] = {
      // No entries: an empty list refuses everything; only unlimited access allows all.
      {{}, "http://example.com/", false},
      {{}, "file:///app/www/index.html", false},
      // "*" anywhere allows every URL, and the entries after it change nothing.
      {{"*"}, "http://anything.net/x", true},
      {{"*"}, "myapp://anything", true},
      {{"example.com", "*", "myapp://only.this"}, "gopher://other.org/", true},
      // A bare host stands for http and https, not ftp; scheme and host compare without case.
      {{"example.com"}, "http://example.com/", true},
      {{"example.com"}, "https://example.com/a/b?q=1#f", true},
      {{"example.com"}, "ftp://example.com/", false},
      {{"example.com"}, "HTTP://EXAMPLE.COM/", true},
      {{"example.com"}, "http://other.com/", false},
      {{"example.com"}, "http://www.example.com/", false},
      {{"example.com"}, "http://example.com.evil.net/", false},
      {{"example.com"}, "http://exampleXcom/", false},  // the dot is literal
      // "*.domain": the domain itself and sub-domains at any depth, not a look-alike.
      {{"*.example.com"}, "http://example.com/", true},
      {{"*.example.com"}, "http://a.example.com/", true},
      {{"*.example.com"}, "https://a.b-c.d.example.com/x", true},
      {{"*.example.com"}, "http://WWW.Example.COM/", true},
      {{"*.example.com"}, "http://badexample.com/", false},
      {{"*.example.com"}, "http://example.com.evil.org/", false},
      // A path ending "/*": that path with or without the slash and everything below it,
      // compared with case.
      {{"example.com/docs/*"}, "http://example.com/docs", true},
      {{"example.com/docs/*"}, "http://example.com/docs/", true},
      {{"example.com/docs/*"}, "http://example.com/docs/a/b.html", true},
      {{"example.com/docs/*"}, "http://example.com/docsmore", false},
      {{"example.com/docs/*"}, "http://example.com/Docs/a", false},
      {{"example.com/docs/*"}, "http://example.com/", false},
      {{"example.com/*"}, "http://example.com", true},
      {{"example.com/a*c"}, "http://example.com/abbbc", true},
      {{"example.com/a*c"}, "http://example.com/abbbd", false},
      {{"example.com/a.b"}, "http://example.com/aXb", false},
      // A port: required when the entry names one.
      {{"example.com:8080"}, "http://example.com/", false},
      {{"example.com:8080"}, "http://example.com:8080/", true},
      {{"example.com:8080"}, "http://example.com:9090/", false},
      {{"example.com"}, "http://example.com:8080/", true},
      // "file://" without a host stands for every file URL.
      {{"file://"}, "file:///var/app/www/index.html", true},
      {{"file://"}, "file://server/share/a.txt", true},
      {{"file://"}, "http://example.com/", false},
      // The built-in origins.
      {{"file:///*", "content:///*", "data:///*"}, "data:text/plain,hello", true},
      {{"file:///*", "content:///*", "data:///*"}, "content://media/external/1", true},
      {{"file:///*", "content:///*", "data:///*"}, "http://example.com/", false},
      // Scheme "*" permits every scheme for that host.
      {{"*://example.com"}, "gopher://example.com/", true},
      {{"*://example.com"}, "ftp://example.com/", true},
      {{"*://example.com"}, "myapp://example.com/x", true},
      {{"*://example.com"}, "myapp://other.com/x", false},
      // Other schemes: only those an entry names, compared without case.
      {{"example.com"}, "myapp://example.com/", false},
      {{"example.com"}, "data:text/plain,hi", false},
      {{"myapp://example.com"}, "myapp://example.com/", true},
      {{"myapp://example.com"}, "MYAPP://Example.com/", true},
      {{"myapp://example.com"}, "other://example.com/", false},
      {{"MyApp://example.com"}, "myapp://example.com/", true},
      {{"myapp://example.com"}, "myapp:opaque", false},  // no host to satisfy the host test
      {{"myapp:///*"}, "myapp:opaque", true},          // no host, no host test
      {{"https://example.com"}, "http://example.com/", false},
      {{"https://example.com"}, "https://example.com/", true},
      // Entries that do not fully parse, or need a host they do not name, add nothing.
      {{"foo*.com"}, "http://foo/", false},
      {{"foo*.com"}, "http://foo.com/", false},
      {{"::x"}, "http://x/", false},
      {{"http://:80"}, "http://example.com:80/", false},
      {{"http:///*"}, "http://example.com/", false},
      {{""}, "http://example.com/", false},
      {{":8080"}, "http://example.com:8080/", false},
      {{"/docs/*"}, "http://example.com/docs", false},
      {{"coap+tcp://example.com"}, "http://coap+tcp/", false},
      {{"example.com:99999"}, "http://example.com/", false},
      {{"foo*.com", "example.com"}, "http://example.com/", true},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries) + " " + c.url);
    plat::LogCapture log;  // keep entry and rejection lines out of the output
    HBWhitelist whitelist(c.entries);
    EXPECT_EQ(whitelist.URLIsAllowed(url(c.url)), c.allowed);
  }
}

TEST(Whitelist, RefusedUrlLogsTheRejectionLineWithItsAbsoluteString) {
  HBWhitelist whitelist({"example.com"});
  plat::LogCapture log;
  EXPECT_FALSE(whitelist.URLIsAllowed(url("myapp://example.com/a%20b?x=1")));
  EXPECT_FALSE(whitelist.URLIsAllowed(url("http://other.com/"), false));
  EXPECT_TRUE(whitelist.URLIsAllowed(url("http://example.com/")));
  EXPECT_THAT(log.lines(), ElementsAre("ERROR whitelist rejection: url='myapp://example.com/a%20b?x=1'"));
}

TEST(Whitelist, RejectionFormatCanBeReplaced) {
  HBWhitelist whitelist({});
  EXPECT_EQ(whitelist.whitelistRejectionFormatString(), "ERROR whitelist rejection: url='%@'");
  whitelist.setWhitelistRejectionFormatString("blocked %@");
  EXPECT_EQ(whitelist.errorStringForURL(url("http://a.com/x")), "blocked http://a.com/x");
}

TEST(Whitelist, UnlimitedEntryLogsAndClearsBothLists) {
  plat::LogCapture log;
  HBWhitelist whitelist({"example.com", "myapp://x", "*", "other://y"});
  EXPECT_THAT(log.lines(), ElementsAre("Unlimited access to network resources"));
  EXPECT_FALSE(whitelist.whitelist());
  EXPECT_FALSE(whitelist.permittedSchemes());
}

TEST(Whitelist, NoEntriesIsAnEmptyListNotUnlimitedAccess) {
  HBWhitelist whitelist({});
  ASSERT_TRUE(whitelist.whitelist());
  EXPECT_TRUE(whitelist.whitelist()->empty());
  ASSERT_TRUE(whitelist.permittedSchemes());
  EXPECT_TRUE(whitelist.permittedSchemes()->empty());
}

TEST(Whitelist, SchemesArePermittedByTheEntriesThatNameThem) {
  HBWhitelist whitelist({"example.com", "MyApp://a", "file://", "data:///*"});
  ASSERT_TRUE(whitelist.permittedSchemes());
  EXPECT_THAT(*whitelist.permittedSchemes(), ElementsAre("data", "file", "myapp"));
  for (const char* scheme : {"http", "https", "ftp", "ftps", "myapp", "file", "data"}) {
    EXPECT_TRUE(whitelist.schemeIsAllowed(scheme)) << scheme;
  }
  for (const char* scheme : {"gopher", "content", "hb-default-scheme", "FILE"}) {
    EXPECT_FALSE(whitelist.schemeIsAllowed(scheme)) << scheme;
  }

  HBWhitelist anyScheme({"*://example.com", "myapp://b"});
  EXPECT_FALSE(anyScheme.permittedSchemes());
  EXPECT_TRUE(anyScheme.schemeIsAllowed("gopher"));
}

TEST(Whitelist, EntryOnlyPartlyMatchedIsRefusedNotWidened) {
  plat::LogCapture log;
  HBWhitelist whitelist({"foo*.com", "::x", "example.com"});
  EXPECT_THAT(log.lines(), ElementsAre("ERROR whitelist entry refused: 'foo*.com'",
                                       "ERROR whitelist entry refused: '::x'"));
  ASSERT_TRUE(whitelist.whitelist());
  EXPECT_EQ(whitelist.whitelist()->size(), 2u);  // http and https for example.com only
}

TEST(Whitelist, HostlessEntryIsRefusedWhereItWouldOpenEveryHost) {
  plat::LogCapture log;
  HBWhitelist whitelist({"http://:80", "https:///*", "/docs", ":8080", "", "ftp://"});
  EXPECT_THAT(log.lines(), ElementsAre("ERROR whitelist entry refused: 'http://:80'",
                                       "ERROR whitelist entry refused: 'https:///*'",
                                       "ERROR whitelist entry refused: '/docs'",
                                       "ERROR whitelist entry refused: ':8080'",
                                       "ERROR whitelist entry refused: ''",
                                       "ERROR whitelist entry refused: 'ftp://'"));
  EXPECT_TRUE(whitelist.whitelist()->empty());
}

TEST(Whitelist, HostlessEntryOfAHostlessSchemeHasNoHostTest) {
  plat::LogCapture log;
  HBWhitelist whitelist({"data:///*", "myapp://"});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(whitelist.URLIsAllowed(url("data:image/png;base64,AAAA")));
  EXPECT_TRUE(whitelist.URLIsAllowed(url("myapp://any.host/path")));
}

// A scheme "*" entry also tries network URLs under a stand-in scheme. That try
// must look at the URL's own host and path: text rebuilt from them and parsed
// again gives a URL without a host one, and a host with an escaped "/" another.
TEST(Whitelist, AnyLetterOfTheUrlNeverMovesItToAnotherHost) {
  const DecisionCase cases[] = {
      // No host: nothing to satisfy a host test with.
      {{"*://m"}, "http:m", false},
      {{"*://m"}, "https:m/x", false},
      {{"*://m"}, "ftp:m", false},
      {{"*://127.0.0.2"}, "http:127.0.0.2%2F@127.0.0.1:8080/x", false},
      {{"*://127.0.0.2/*"}, "http:127.0.0.2%2F@127.0.0.1:8080/x", false},
      {{"*://m"}, "http:/.//m/x", false},
      // An escaped "/" in the host does not end it.
      {{"*://good.com"}, "http://good.com%2F.evil.com/x", false},
      {{"*://*.good.com"}, "http://a.good.com%2F.evil.com/x", false},
      {{"*://good.com"}, "http://good.com%2F/x", false},
      // The stand-in try still allows what it is for: any scheme, any port, to the named host.
      {{"*://good.com"}, "http://good.com/x", true},
      {{"*://good.com"}, "http://good.com:8080/x", true},
      {{"*://good.com/docs/*"}, "https://good.com/docs/a%20b", true},
      {{"*://good.com/docs/*"}, "https://good.com/other", false},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries) + " " + c.url);
    plat::LogCapture log;
    HBWhitelist whitelist(c.entries);
    EXPECT_EQ(whitelist.URLIsAllowed(url(c.url)), c.allowed);
  }
}

// Page URLs can be arbitrarily long; matching must neither overflow the stack nor stall.
TEST(Whitelist, VeryLongPathsAndHostsAreMatchedSafely) {
  HBWhitelist whitelist({"*.example.com/docs/*"});
  std::string longPath(100000, 'a');
  EXPECT_TRUE(whitelist.URLIsAllowed(url("http://www.example.com/docs/" + longPath)));
  std::string longHost;
  for (int i = 0; i < 20000; ++i) longHost += "ab.";
  EXPECT_TRUE(whitelist.URLIsAllowed(url("http://" + longHost + "example.com/docs/x")));
  plat::LogCapture log;
  EXPECT_FALSE(whitelist.URLIsAllowed(url("http://www.example.com/" + longPath)));
}

// Built on the main thread, then read without a lock from the URL-loading thread.
TEST(Whitelist, ConcurrentReadsAgree) {
  const HBWhitelist whitelist({"*.example.com/docs/*", "myapp://x"});
  const plat::Url allowed = url("https://a.example.com/docs/page");
  const plat::Url refused = url("https://a.example.com/other");
  std::vector<std::thread> readers;
  std::vector<int> agreed(4, 0);
  for (size_t t = 0; t < agreed.size(); ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (whitelist.URLIsAllowed(allowed, false) && !whitelist.URLIsAllowed(refused, false)) ++agreed[t];
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_THAT(agreed, ::testing::Each(200));
}

TEST(WhitelistPattern, RegexFromPatternEscapesLiteralsAndExpandsWildcards) {
  struct Case {
    const char* fragment;
    bool wildcards;
    const char* regex;
  };
  const Case cases[] = {
      {"example.com", false, R"(example\.com$)"},
      {"a*b", false, R"(a\*b$)"},
      {"/docs/*", true, R"(\/docs(\/.*)?$)"},
      {"/*", true, R"((\/.*)?$)"},
      {"/a*b/*c", true, R"(\/a.*b\/.*c$)"},
      {"/docs/*", false, R"(\/docs\/\*$)"},
      {"x^$|?+()[]{}\\", false, R"(x\^\$\|\?\+\(\)\[\]\{\}\\$)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HBWhitelistPattern::regexFromPattern(c.fragment, c.wildcards), c.regex) << c.fragment;
  }
}

TEST(WhitelistPattern, EveryMetacharacterIsMatchedLiterally) {
  const std::string fragment = "/a.b*c+d?e(f)g[h]i{j}k|l^m$n\\o";
  std::regex literal(HBWhitelistPattern::regexFromPattern(fragment, false));
  EXPECT_TRUE(std::regex_match(fragment, literal));
  EXPECT_FALSE(std::regex_match("/aXb*c+d?e(f)g[h]i{j}k|l^m$n\\o", literal));
  EXPECT_FALSE(std::regex_match("/a.bc+d?e(f)g[h]i{j}k|l^m$n\\o", literal));
}

TEST(WhitelistPattern, EachPresentTestMustHold) {
  HBWhitelistPattern pattern("https", "*.example.com", "8443", "/api/*");
  EXPECT_TRUE(pattern.matches(url("HTTPS://x.Example.com:8443/api/v1")));
  EXPECT_FALSE(pattern.matches(url("http://x.example.com:8443/api/v1")));
  EXPECT_FALSE(pattern.matches(url("https://x.example.org:8443/api/v1")));
  EXPECT_FALSE(pattern.matches(url("https://x.example.com/api/v1")));
  EXPECT_FALSE(pattern.matches(url("https://x.example.com:8443/API/v1")));

  HBWhitelistPattern anything(std::nullopt, "*", "*", "/*");
  EXPECT_TRUE(anything.matches(url("gopher://h:1/p")));
  EXPECT_TRUE(anything.matches(url("data:text/plain,x")));

  HBWhitelistPattern badPort("http", "example.com", "http", std::nullopt);
  EXPECT_FALSE(badPort.matches(url("http://example.com/")));
  EXPECT_FALSE(badPort.matches(url("http://example.com:0/")));
}

TEST(Whitelist, RecognisesIPv4AddressesWithWildcardParts) {
  for (const char* text : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.*.*.1", "*.*.*.*"}) {
    EXPECT_TRUE(HBWhitelist::isIPv4Address(text)) << text;
  }
  for (const char* text : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "1..2.3", "a.b.c.d", "1.2.3.-4", "", "1.2.3.4.",
                           "example.com", "1.2.3.99999999999999999999"}) {
    EXPECT_FALSE(HBWhitelist::isIPv4Address(text)) << text;
  }
}

}  // namespace
