#pragma once
// A URL as the platform's URL class sees it (RFC 3986 parsing): absolute URLs,
// relative references, resolution against a base, and file URLs of paths.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

namespace url_syntax {
struct Parts;
}

class Url {
 public:
  // nullopt when the text is not a URL the platform would accept: empty, or
  // holding characters that must be escaped (spaces, non-ASCII bytes,
  // " < > \ ^ ` { | }, brackets outside an IPv6 host, a second "#"), a "%" not
  // followed by two hex digits, a colon in the first segment of a relative
  // reference, or an invalid port (not digits, or above 65535). Relative
  // references ("a/b", "/x?y") are URLs without a scheme; opaque forms
  // ("about:blank", "data:", "bridge:foo") have a scheme and a path only.
  static std::optional<Url> parse(std::string_view text);
  // Resolves a reference (which may be empty) against a base, removing "."
  // and ".." segments (RFC 3986, section 5.2).
  static std::optional<Url> parse(std::string_view text, const Url& base);
  // "file:///abs/path" URL of a path escaped as a path (space becomes %20).
  // A relative path is made absolute against the current folder; a path that
  // names an existing folder gets a trailing "/", as the platform adds one, so
  // that references resolve inside the folder.
  static Url fileUrl(const std::filesystem::path& path);

  // The text as given to parse, or the composed text of a resolved reference.
  const std::string& absoluteString() const { return absolute_; }
  // The scheme as written (may be upper-case), "" when relative.
  const std::string& scheme() const { return scheme_; }
  // Host without brackets or port, percent-decoded, case as written; nullopt
  // when the URL has no "//" authority. "file:///a" has the empty host "".
  const std::optional<std::string>& host() const { return host_; }
  // The explicit port, or nullopt (also for an empty port, "http://h:/").
  std::optional<int> port() const { return port_; }
  // The path, percent-decoded, with a trailing slash removed (except for "/"),
  // as the platform's path accessor answers; "" when there is none. For an
  // opaque URL it is the part after the scheme ("blank" for "about:blank").
  // When the escapes do not decode to UTF-8 the path is answered as written.
  std::string path() const;
  // The path exactly as written (still escaped, trailing slash kept).
  const std::string& rawPath() const { return rawPath_; }
  const std::optional<std::string>& query() const { return query_; }        // escaped, without "?"
  const std::optional<std::string>& fragment() const { return fragment_; }  // escaped, without "#"
  // The user and password of the authority, percent-decoded.
  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }
  // Everything after "scheme:" (the whole text when relative).
  std::string resourceSpecifier() const;
  bool isFileUrl() const;  // the scheme is "file", in any case
  // For file URLs, the decoded filesystem path (bytes as escaped, trailing
  // slash removed); empty for other URLs.
  std::filesystem::path filePath() const;
  // The last component of path() ("/" for the root, "" for no path).
  std::string lastPathComponent() const;
  // The text after the last "." of the last component; "" when there is none
  // or the only "." starts the name (".profile").
  std::string pathExtension() const;

  bool operator==(const Url& other) const { return absolute_ == other.absolute_; }

 private:
  static std::optional<Url> fromParts(const url_syntax::Parts& parts, std::string absolute);
  url_syntax::Parts parts() const;

  std::string absolute_;
  std::string scheme_;
  std::optional<std::string> authority_;  // as written, for resolution
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;
  std::optional<int> port_;
  std::string rawPath_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace plat
