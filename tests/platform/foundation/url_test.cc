/*
 * Checks how URL text is split into parts, resolved against a base and converted to and from file
 * paths. Most tests walk a table of inputs and expected results, with a trace that names the
 * failing row. Parsing yields an empty optional for text it refuses, so the loops assert on the
 * result before dereferencing it. The accessors mostly return decoded parts, while
 * `absoluteString` gives the text with its escapes. The resolution tests build on the same parser
 * and also read results back, because a resolved URL must mean the same when its text is parsed
 * again.
 */
#include "platform/foundation/url/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace plat {
namespace {

using std::nullopt;
using OptString = std::optional<std::string>;

struct ParseCase {
  std::string text;
  // Keeps the case it was written in, and is empty for a relative reference.
  std::string scheme;
  // Percent escapes are decoded and the brackets of an IP literal removed: "ex%41mple.com" gives
  // "exAmple.com" and "[::1]" gives "::1". Case is kept.
  OptString host;
  // Leading zeros do not count, so "0065535" is 65535. A colon with no digits after it gives no
  // port rather than an error.
  std::optional<int> port;
  // Decoded and without one trailing slash, so "/a/b/" reads "/a/b", but a lone "/" stays. When
  // the decoded bytes would not be UTF-8 the path remains escaped, as in "/%FF".
  std::string path;
  // Starts at the first "?" and takes later ones with it: "?a=1?b=/c" gives "a=1?b=/c".
  OptString query;
  // Starts at the "#" and may contain "?", so "#b?c/d:@" is one fragment and leaves the query
  // absent.
  OptString fragment;
};

TEST(UrlParse, PartsOfAcceptedUrls) {
  const ParseCase cases[] = {
      {"http://Example.COM:8080/a/b/?q=1#frag", "http", "Example.COM", 8080, "/a/b", "q=1", "frag"},
      {"HTTPS://Host", "HTTPS", "Host", nullopt, "", nullopt, nullopt},
      {"http://h/", "http", "h", nullopt, "/", nullopt, nullopt},
      {"http://h:/x", "http", "h", nullopt, "/x", nullopt, nullopt},
      {"http://h:0065535/", "http", "h", 65535, "/", nullopt, nullopt},
      {"http://", "http", "", nullopt, "", nullopt, nullopt},
      {"file:///a/b%20c.txt", "file", "", nullopt, "/a/b c.txt", nullopt, nullopt},
      {"file://localhost/etc/", "file", "localhost", nullopt, "/etc", nullopt, nullopt},
      {"about:blank", "about", nullopt, nullopt, "blank", nullopt, nullopt},
      {"data:", "data", nullopt, nullopt, "", nullopt, nullopt},
      {"data:text/plain;base64,SGk=", "data", nullopt, nullopt, "text/plain;base64,SGk=", nullopt, nullopt},
      {"bridge:foo", "bridge", nullopt, nullopt, "foo", nullopt, nullopt},
      {"x-my.app+1:", "x-my.app+1", nullopt, nullopt, "", nullopt, nullopt},
      {"mailto:a@b.example?subject=hi", "mailto", nullopt, nullopt, "a@b.example", "subject=hi", nullopt},
      {"http://[::1]:80/", "http", "::1", 80, "/", nullopt, nullopt},
      {"http://[2001:DB8::7]/x", "http", "2001:DB8::7", nullopt, "/x", nullopt, nullopt},
      {"http://[::ffff:192.0.2.1]", "http", "::ffff:192.0.2.1", nullopt, "", nullopt, nullopt},
      {"http://[v7.fe80::a+en1]/", "http", "v7.fe80::a+en1", nullopt, "/", nullopt, nullopt},
      {"http://192.0.2.1:8/", "http", "192.0.2.1", 8, "/", nullopt, nullopt},
      {"http://ex%41mple.com/%7Euser/a%2Fb", "http", "exAmple.com", nullopt, "/~user/a/b", nullopt, nullopt},
      {"http://h/a#b?c/d:@", "http", "h", nullopt, "/a", nullopt, "b?c/d:@"},
      {"http://h/?a=1?b=/c", "http", "h", nullopt, "/", "a=1?b=/c", nullopt},
      {"http://h/?#", "http", "h", nullopt, "/", "", ""},
      {"http://h/p;x=1,y!$&'()*+~", "http", "h", nullopt, "/p;x=1,y!$&'()*+~", nullopt, nullopt},
      {"/relative/path/?x", "", nullopt, nullopt, "/relative/path", "x", nullopt},
      {"page.html#top", "", nullopt, nullopt, "page.html", nullopt, "top"},
      {"a/b:c", "", nullopt, nullopt, "a/b:c", nullopt, nullopt},
      {"//cdn.example/lib.js", "", "cdn.example", nullopt, "/lib.js", nullopt, nullopt},
      {"?only", "", nullopt, nullopt, "", "only", nullopt},
      {"http://h/%FF", "http", "h", nullopt, "/%FF", nullopt, nullopt},  // not UTF-8: the path as written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Url> url = Url::parse(c.text);
    ASSERT_TRUE(url);
    // The text must come back exactly as given, even for rows whose parts are decoded or lose a
    // slash.
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(UrlParse, Rejections) {
  // Grouped by cause: blanks, control characters, raw non-ASCII bytes and characters that must be
  // escaped; a second "#"; broken escapes; bare brackets; bad ports, where 65536 is one past the
  // largest; malformed IP literals; misplaced "@" or blanks in the user info; and bad schemes.
  // "a_b:c" fails both ways, since a scheme cannot hold an underscore and a relative path cannot
  // have a colon in its first segment. The empty text is refused here but accepted when there is a
  // base.
  const std::string rejected[] = {
      "",
      " ",
      " http://h/",
      "http://h/ ",
      "http://a b/",
      "http://h/a b",
      "http://h/?q=a b",
      "http://h/\t",
      "http://h/\x7F",
      "http://h/\xC3\xA9",
      "http://h/<x>",
      "http://h/\"",
      "http://h/\\",
      "http://h/^",
      "http://h/`",
      "http://h/{",
      "http://h/|",
      "http://h/}",
      "http://h/#a#b",
      "http://h/100%",
      "http://h/%G0",
      "http://h/%4",
      "http://h/?a[]=1",
      "http://h/[x]",
      "http://h:80a/",
      "http://h:-1/",
      "http://h:65536/",
      "http://h:123456/",
      "http://h:1:2/",
      "http://[::1/",
      "http://[::1]x/",
      "http://[zz::1]/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[1::2::3]/",
      "http://[::256.1.1.1]/",
      "http://[::1%25eth0]/",
      "http://a@b@c/",
      "http://us er@h/",
      "1http://x",
      "+a:b",
      ":foo",
      "a_b:c",
  };
  for (const auto& text : rejected) {
    // Printed through gtest's helper so that control characters and raw bytes show up as escapes
    // in the failure message.
    EXPECT_EQ(Url::parse(text), nullopt) << testing::PrintToString(text);
  }
}

TEST(UrlParse, UserInfoIsDecoded) {
  std::optional<Url> url = Url::parse("ftp://us%40er:pa%20ss:x@h/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->user(), "us@er");
  // The user info is split at its first colon and decoded afterwards. The later colon thus stays
  // in the password, and "%40" yields an "@" in the user name without ending the user info.
  EXPECT_EQ(url->password(), "pa ss:x");
  EXPECT_EQ(url->host(), "h");

  url = Url::parse("ftp://anon@h/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->user(), "anon");
  // Without a colon there is no password at all, which differs from an empty one.
  EXPECT_EQ(url->password(), nullopt);
  EXPECT_EQ(Url::parse("ftp://h/")->user(), nullopt);
}

TEST(UrlPath, TrailingSlashAndComponents) {
  struct Case {
    const char* text;
    // The path as written, with its escapes and every slash.
    const char* rawPath;
    // Decoded, and shorter by at most one slash: "/a//" becomes "/a/".
    const char* path;
    // Taken after that one slash is dropped, so "/a/" gives "a", while "/a//" still ends in a
    // slash and gives an empty name. The root is its own last component.
    const char* last;
    // What follows the last dot, in the case it was written in: "arch.tar.gz" gives "gz". A dot
    // that begins or ends the name gives no extension.
    const char* extension;
  };
  const Case cases[] = {
      {"http://h", "", "", "", ""},
      {"http://h/", "/", "/", "/", ""},
      {"http://h/a/", "/a/", "/a", "a", ""},
      {"http://h/a//", "/a//", "/a/", "", ""},
      {"http://h/www/index.html", "/www/index.html", "/www/index.html", "index.html", "html"},
      {"http://h/arch.tar.gz/", "/arch.tar.gz/", "/arch.tar.gz", "arch.tar.gz", "gz"},
      {"http://h/.profile", "/.profile", "/.profile", ".profile", ""},
      {"http://h/name.", "/name.", "/name.", "name.", ""},
      {"file:///My%20Docs/r%C3%A9sum%C3%A9.PDF", "/My%20Docs/r%C3%A9sum%C3%A9.PDF", "/My Docs/r\xC3\xA9sum\xC3\xA9.PDF",
       "r\xC3\xA9sum\xC3\xA9.PDF", "PDF"},
      {"about:blank", "blank", "blank", "blank", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Url> url = Url::parse(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rawPath(), c.rawPath);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->lastPathComponent(), c.last);
    EXPECT_EQ(url->pathExtension(), c.extension);
  }
}

TEST(UrlParse, ResourceSpecifierAndFileScheme) {
  // Everything after the scheme's colon, query included; a text without a scheme comes back whole.
  EXPECT_EQ(Url::parse("http://h/x?y")->resourceSpecifier(), "//h/x?y");
  EXPECT_EQ(Url::parse("about:blank")->resourceSpecifier(), "blank");
  EXPECT_EQ(Url::parse("bridge:")->resourceSpecifier(), "");
  EXPECT_EQ(Url::parse("a/b")->resourceSpecifier(), "a/b");

  // The scheme is compared without regard to case but in full, so "files" below does not count.
  EXPECT_TRUE(Url::parse("FILE:///x")->isFileUrl());
  EXPECT_EQ(Url::parse("FILE:///x/")->filePath(), std::filesystem::path("/x"));
  EXPECT_FALSE(Url::parse("files:///x")->isFileUrl());
  // A URL that is not a file URL gives an empty path instead of its own path part.
  EXPECT_EQ(Url::parse("http://h/x")->filePath(), std::filesystem::path());
}

// The examples of RFC 3986 section 5.4, normal and abnormal.
TEST(UrlResolve, ReferencesAgainstAHierarchicalBase) {
  // A relative path replaces what follows the base's last slash, here "d;p", so "g" lands in
  // "/b/c/". The base's query is kept only when the reference brings neither a path nor a query.
  const Url base = *Url::parse("http://a/b/c/d;p?q");
  // Surplus ".." segments stop at the root, so "../../../g" gives "/g". Dots are removed from
  // paths but not from queries or fragments. A reference with its own scheme ignores the base,
  // even when the schemes match, which is why "http:g" stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      {"HTTP://OTHER/./x", "HTTP://OTHER/x"},
  };
  for (const auto& [reference, expected] : cases) {
    SCOPED_TRACE(reference);
    std::optional<Url> url = Url::parse(reference, base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), expected);
    // Compares the URL objects too, so a resolved URL must equal one parsed directly from the
    // expected text.
    EXPECT_EQ(url, Url::parse(expected));
  }
}

TEST(UrlResolve, OtherBasesAndBadReferences) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      {"http://h", "x", "http://h/x"},                      // a base with an empty path
      {"http://h:8080", "?q", "http://h:8080?q"},
      {"http://u:p@H:81/a/b", "c", "http://u:p@H:81/a/c"},  // the authority is kept as written
      {"file:///app/www/index.html", "img/logo.png#top", "file:///app/www/img/logo.png#top"},
      {"file:///app/www/", "../config.xml", "file:///app/config.xml"},
      {"http://h/a/b#frag", "", "http://h/a/b"},             // the base's fragment is dropped
      {"about:blank", "#x", "about:blank#x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    std::optional<Url> url = Url::parse(c.reference, *Url::parse(c.base));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), c.expected);
  }
  // From "/a/b/" the ".." climbs to "/a/", giving "/a/x". Host and port are inherited from the
  // base.
  const Url resolved = *Url::parse("../x?y", *Url::parse("http://[::1]:8/a/b/"));
  EXPECT_EQ(resolved.host(), "::1");
  EXPECT_EQ(resolved.port(), 8);
  EXPECT_EQ(resolved.path(), "/a/x");

  const Url base = *Url::parse("http://h/a/");
  // A base does not make bad text acceptable: a raw blank, a broken escape, a second "#" and a
  // first segment with a colon that is no scheme are refused as before.
  for (const char* bad : {"a b", "%zz", "x#y#z", "1x:y"}) EXPECT_EQ(Url::parse(bad, base), nullopt) << bad;
}

// A resolved URL's text, parsed again, gives the same parts: a path that comes
// to begin with "//" without an authority must not read as one, and a first
// segment with a colon in a relative result must not read as a scheme.
TEST(UrlResolve, TheTextOfAResolvedUrlReadsBackAsTheSameUrl) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
    // Stays nullopt where the result has no authority; a value there would mean that part of the
    // path was taken for a host.
    OptString host;
  };
  // Removing the dot segment from "/.//x" leaves "//x", whose "x" would read as a host, so the
  // result is written "/.//x". Likewise "./c:d" keeps its "./", or "c" would read as a scheme.
  const Case cases[] = {
      {"http://h/a", "http:/.//evil.example/x", "http:/.//evil.example/x", nullopt},
      {"about:blank", "/.//evil.example/x", "about:/.//evil.example/x", nullopt},
      {"http:/a/b", "/..//evil.example/x", "http:/.//evil.example/x", nullopt},
      {"file:/app/", "../..//evil/x", "file:/.//evil/x", nullopt},
      {"http:a", "/.//x?q#f", "http:/.//x?q#f", nullopt},
      {"x", "./c:d", "./c:d", nullopt},
      // An authority keeps a "//" path its own.
      {"http://h/a", "/.//p/x", "http://h//p/x", "h"},
      {"http://h/a", "//other//x", "http://other//x", "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    std::optional<Url> url = Url::parse(c.reference, *Url::parse(c.base));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), c.expected);
    EXPECT_EQ(url->host(), c.host);
    // Parsed without a base, so the text has to carry every part by itself.
    std::optional<Url> reread = Url::parse(url->absoluteString());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->scheme(), url->scheme());
    EXPECT_EQ(reread->host(), url->host());
    EXPECT_EQ(reread->port(), url->port());
    EXPECT_EQ(reread->path(), url->path());
    EXPECT_EQ(reread->query(), url->query());
    EXPECT_EQ(reread->fragment(), url->fragment());
  }
}

TEST(UrlFile, PathsAreEscapedAndReadBack) {
  const Url url = Url::fileUrl("/tmp/a b/c#d?e%f.txt");
  // "#", "?" and "%" are legal in file names but have a meaning in URLs. Unescaped, the name would
  // be cut at the "#", and "%f." would be a broken escape.
  EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/c%23d%3Fe%25f.txt");
  EXPECT_TRUE(url.isFileUrl());
  EXPECT_EQ(url.host(), "");
  EXPECT_EQ(url.path(), "/tmp/a b/c#d?e%f.txt");
  EXPECT_EQ(url.filePath(), std::filesystem::path("/tmp/a b/c#d?e%f.txt"));
  EXPECT_EQ(url.lastPathComponent(), "c#d?e%f.txt");
  EXPECT_EQ(url.pathExtension(), "txt");
  EXPECT_EQ(url.query(), nullopt);
  EXPECT_EQ(url.fragment(), nullopt);

  // A file name that is not UTF-8 keeps its bytes.
  const std::string latin1 = "/tmp/caf\xE9";
  const Url bytes = Url::fileUrl(latin1);
  EXPECT_EQ(bytes.absoluteString(), "file:///tmp/caf%E9");
  // The file path is decoded byte for byte, with no demand that the result be UTF-8.
  EXPECT_EQ(bytes.filePath().string(), latin1);

  EXPECT_EQ(Url::fileUrl("/").absoluteString(), "file:///");
  // A relative path is made absolute against the current folder, since a file URL has no way to
  // express it.
  EXPECT_EQ(Url::fileUrl("relative/x.html").filePath(), std::filesystem::current_path() / "relative/x.html");
}

TEST(UrlFile, FoldersGetATrailingSlashSoReferencesResolveInside) {
  hbtest::TempDir dir;
  // The folder must exist before its URL is made: the slash depends on what is on disk, and the
  // missing name at the end gets none.
  std::filesystem::create_directories(dir / "www");
  const Url folder = Url::fileUrl(dir / "www");
  EXPECT_TRUE(folder.absoluteString().ends_with("/www/"));
  EXPECT_EQ(folder.filePath(), dir / "www");
  // Without the trailing slash, "index.html" would replace "www" instead of landing inside it.
  EXPECT_EQ(Url::parse("index.html", folder)->filePath(), dir / "www" / "index.html");
  EXPECT_TRUE(Url::fileUrl(dir / "missing").absoluteString().ends_with("/missing"));
}

}  // namespace
}  // namespace plat
