#pragma once
// A URL as the platform's URL class sees it (RFC 3986 parsing).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

class Url {
 public:
  // nullopt when the text is not a URL the platform would accept (empty, or
  // holding characters that must be escaped, such as spaces).
  static std::optional<Url> parse(std::string_view text);
  // Resolves a reference against a base (RFC 3986, section 5).
  static std::optional<Url> parse(std::string_view text, const Url& base);
  // "file://" URL of an absolute path (escaped as a path).
  static Url fileUrl(const std::filesystem::path& path);

  const std::string& absoluteString() const { return absolute_; }
  // The scheme as written (may be upper-case), "" when relative.
  const std::string& scheme() const { return scheme_; }
  // Host without brackets or port, percent-decoded; nullopt when the URL has no authority.
  const std::optional<std::string>& host() const { return host_; }
  // The explicit port, or nullopt.
  std::optional<int> port() const { return port_; }
  // The path, percent-decoded, with a trailing slash removed (except for "/"),
  // as the platform's path accessor answers; "" when there is none.
  std::string path() const;
  // The path exactly as written (still escaped, trailing slash kept).
  const std::string& rawPath() const { return rawPath_; }
  const std::optional<std::string>& query() const { return query_; }        // escaped, without "?"
  const std::optional<std::string>& fragment() const { return fragment_; }  // escaped, without "#"
  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }
  // Everything after "scheme:".
  std::string resourceSpecifier() const;
  bool isFileUrl() const;
  // For file URLs, the decoded filesystem path.
  std::filesystem::path filePath() const;
  // The last path component, decoded ("" for none).
  std::string lastPathComponent() const;
  std::string pathExtension() const;

  bool operator==(const Url& other) const { return absolute_ == other.absolute_; }

 private:
  std::string absolute_;
  std::string scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;
  std::optional<int> port_;
  std::string rawPath_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace plat
