/*
 * Builds Url values and answers questions about them. Both parse overloads and fileUrl end in
 * fromParts, which stores the split parts as written and decodes host, user and password once; the
 * path stays raw and is decoded on each call of path() or filePath(). Resolution works from the
 * raw parts of the base, and the last component and extension derive from path().
 */
#include "platform/foundation/url/url.h"

#include <system_error>

#include "platform/foundation/text/text.h"
#include "platform/foundation/url/url_syntax.h"

namespace plat {

namespace {

// Decoded text, or the text as written when the escapes do not decode to UTF-8.
std::string decodedOrRaw(const std::string& text) { return text::percentDecode(text).value_or(text); }

// Expects a hex digit: whatever is neither 0-9 nor A-F is taken as a lower-case one.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// Decodes "%XX" to raw bytes, UTF-8 or not: file names are bytes. The syntax
// check at parse time guarantees every "%" has two hex digits.
std::string decodeBytes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && text.size() - i >= 3) {
      // "%2F" gives 2 * 16 + 15 = 47, the byte of "/".
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Removes one slash at most: "/a//" becomes "/a/".
std::string_view withoutTrailingSlash(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

// `absolute` must be the text `parts` were split from, since resourceSpecifier() cuts it by the
// length of the scheme and operator== compares nothing else.
std::optional<Url> Url::fromParts(const url_syntax::Parts& parts, std::string absolute) {
  Url url;
  url.absolute_ = std::move(absolute);
  url.scheme_ = parts.scheme;
  url.rawPath_ = parts.path;
  url.query_ = parts.query;
  url.fragment_ = parts.fragment;
  if (parts.authority) {
    std::optional<url_syntax::Authority> authority = url_syntax::parseAuthority(*parts.authority);
    if (!authority) return std::nullopt;
    // Kept undecoded because parts() hands it to resolve(), and decoding could turn an escaped
    // character into a delimiter.
    url.authority_ = parts.authority;
    url.host_ = decodedOrRaw(authority->host);
    url.port_ = authority->port;
    if (authority->user) url.user_ = decodedOrRaw(*authority->user);
    if (authority->password) url.password_ = decodedOrRaw(*authority->password);
  }
  return url;
}

url_syntax::Parts Url::parts() const { return {scheme_, authority_, rawPath_, query_, fragment_}; }

std::optional<Url> Url::parse(std::string_view text) {
  // split() accepts the empty text as a relative reference, so it is refused here; the overload
  // with a base lets it through.
  if (text.empty()) return std::nullopt;
  std::optional<url_syntax::Parts> parts = url_syntax::split(text);
  if (!parts) return std::nullopt;
  return fromParts(*parts, std::string(text));
}

std::optional<Url> Url::parse(std::string_view text, const Url& base) {
  std::optional<url_syntax::Parts> reference = url_syntax::split(text);
  if (!reference) return std::nullopt;
  const url_syntax::Parts target = url_syntax::resolve(*reference, base.parts());
  // Built from its own text, so that every part answers what the text says.
  std::string composed = url_syntax::compose(target);
  std::optional<url_syntax::Parts> parts = url_syntax::split(composed);
  if (!parts) return std::nullopt;
  return fromParts(*parts, std::move(composed));
}

Url Url::fileUrl(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, error);
  // Without a usable current folder the path is taken from the root.
  if (error) absolute = std::filesystem::path("/") / path;
  std::string text = absolute.generic_string();
  // With an error code this does not throw: a path that cannot be examined just gets no slash.
  if (!text.ends_with('/') && std::filesystem::is_directory(absolute, error)) text += '/';
  // Escaped as a path, every character of the result is allowed, so the parse cannot fail.
  std::string escaped = "file://" + text::percentEscape(text, text::EscapeSet::UrlPathAllowed);
  return *parse(escaped);
}

// The slash is removed before decoding, so one written as "%2F" stays.
std::string Url::path() const { return decodedOrRaw(std::string(withoutTrailingSlash(rawPath_))); }

std::string Url::resourceSpecifier() const {
  if (scheme_.empty()) return absolute_;
  // For "about:blank" this skips 5 + 1 characters and leaves "blank".
  return absolute_.substr(scheme_.size() + 1);
}

bool Url::isFileUrl() const { return text::equalsIgnoringCase(scheme_, "file"); }

std::filesystem::path Url::filePath() const {
  if (!isFileUrl()) return {};
  // Unlike path(), this has no fallback to the escaped text: "%FF" becomes the byte 0xFF.
  return std::filesystem::path(decodeBytes(withoutTrailingSlash(rawPath_)));
}

std::string Url::lastPathComponent() const {
  const std::string decoded = path();
  // The root is answered first, because the text after its only slash would be empty.
  if (decoded.empty() || decoded == "/") return decoded;
  const size_t slash = decoded.rfind('/');
  return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

std::string Url::pathExtension() const {
  const std::string name = lastPathComponent();
  const size_t dot = name.rfind('.');
  // A dot at either end of the name gives no extension: "a." answers "", "a.tar.gz" answers "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot + 1);
}

}  // namespace plat
