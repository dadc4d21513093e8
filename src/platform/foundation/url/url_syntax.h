#pragma once
// The syntax underneath plat::Url: splitting a reference into its five parts
// with every part checked, putting parts back together, and resolving a
// reference against a base (RFC 3986 sections 3, 5.2 and 5.3).

#include <optional>
#include <string>
#include <string_view>

namespace plat::url_syntax {

// The parts of a URI reference, still escaped as written.
struct Parts {
  std::string scheme;                    // "" for a relative reference
  std::optional<std::string> authority;  // after "//", when present
  std::string path;
  std::optional<std::string> query;      // without "?"
  std::optional<std::string> fragment;   // without "#"
};

// The pieces of an authority, still escaped (the host without brackets).
struct Authority {
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  std::optional<int> port;  // only when written; an empty port is none
};

// nullopt when the text holds a character that must be escaped, a malformed
// "%" escape, a second "#", a colon in the first segment of a relative
// reference, or an authority that does not parse. The empty text is the empty
// relative reference.
std::optional<Parts> split(std::string_view text);
std::optional<Authority> parseAuthority(std::string_view authority);
// The text of the parts; it reads back (split) as the same parts, but for a
// "/." or "./" put before a path that would otherwise read as an authority or
// a scheme.
std::string compose(const Parts& parts);
// Removes "." and ".." segments from a path.
std::string removeDotSegments(std::string_view path);
// The target of `reference` against `base` (strict: a reference with a scheme stands alone).
Parts resolve(const Parts& reference, const Parts& base);

}  // namespace plat::url_syntax
