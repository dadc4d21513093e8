/*
 * Checks and splits URI references, puts them back together and resolves one against another.
 * split() cuts off the fragment, query, scheme and authority in that order, checking each, and
 * what remains is the path. It runs parseAuthority() only as a check and stores the authority as
 * text, so whoever needs its pieces parses it again. resolve() works on parts already split and
 * checks nothing itself; compose() turns its result back into text. Parts stay escaped at every
 * step.
 */
#include "platform/foundation/url/url_syntax.h"

namespace plat::url_syntax {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// True when every character is unreserved, a sub-delimiter, one of `extra`,
// or a well-formed "%XX" escape.
bool isEscapedText(std::string_view text, std::string_view extra) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // The length is tested first, so a "%" near the end never leads to a read past the text.
      if (text.size() - i < 3 || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The empty text is no scheme, which is why split() refuses ":a".
bool isScheme(std::string_view text) {
  if (text.empty() || !isAlpha(text.front())) return false;
  for (char c : text) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Accepts exactly four dotted decimal numbers from 0 to 255. Each round reads one number, then
// needs either the end of the text or a dot with another number behind it, so "1.2.3.4." fails.
bool isIpv4(std::string_view text) {
  int octets = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    // Stopping at four digits is enough to see that a number is too long, and keeps `value` from
    // overflowing.
    while (i < text.size() && isDigit(text[i]) && digits < 4) {
      value = value * 10 + (text[i] - '0');
      ++i, ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    // The index is that of the number's first digit: "0" passes, "01" does not.
    if (digits > 1 && text[i - digits] == '0') return false;  // no leading zeros
    ++octets;
    if (i == text.size()) return octets == 4;
    if (text[i] != '.' || octets == 4) return false;
    ++i;
  }
}

// Eight groups of up to four hex digits, "::" standing for one or more zero
// groups, the last two groups optionally written as an IPv4 address.
bool isIpv6(std::string_view text) {
  const size_t gap = text.find("::");
  // The second search starts one character on, so it also catches the overlapping match in ":::".
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return false;
  // Adds the groups on one side of "::" to `groups`. An empty side is fine, as in "::1", but an
  // empty group is not, so a single colon at either end of the address fails.
  auto countGroups = [](std::string_view side, bool ipv4Allowed, int& groups) {
    if (side.empty()) return true;
    size_t start = 0;
    while (true) {
      const size_t colon = side.find(':', start);
      const std::string_view group = side.substr(start, colon == std::string_view::npos ? side.npos : colon - start);
      // Only a group with no colon after it may be an IPv4 address; its 32 bits fill two groups of
      // 16.
      if (colon == std::string_view::npos && ipv4Allowed && group.find('.') != std::string_view::npos) {
        if (!isIpv4(group)) return false;
        groups += 2;
        return true;
      }
      if (group.empty() || group.size() > 4) return false;
      for (char c : group) {
        if (!isHexDigit(c)) return false;
      }
      ++groups;
      if (colon == std::string_view::npos) return true;
      start = colon + 1;
    }
  };
  int groups = 0;
  if (gap == std::string_view::npos) return countGroups(text, true, groups) && groups == 8;
  const std::string_view before = text.substr(0, gap);
  const std::string_view after = text.substr(gap + 2);
  // An IPv4 address may only end the whole text, so the side before "::" never allows one.
  if (!countGroups(before, false, groups) || !countGroups(after, true, groups)) return false;
  return groups <= 7;
}

// "v" HEXDIG+ "." ( unreserved / sub-delims / ":" )+
bool isIpvFuture(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
  const size_t dot = text.find('.');
  // The dot needs at least one hex digit between it and the "v", and at least one character after
  // it.
  if (dot == std::string_view::npos || dot < 2 || dot + 1 == text.size()) return false;
  for (size_t i = 1; i < dot; ++i) {
    if (!isHexDigit(text[i])) return false;
  }
  for (size_t i = dot + 1; i < text.size(); ++i) {
    if (!isUnreserved(text[i]) && !isSubDelim(text[i]) && text[i] != ':') return false;
  }
  return true;
}

// The outer nullopt means a malformed port; an inner one means an empty port, which is accepted as
// no port.
std::optional<std::optional<int>> parsePort(std::string_view text) {
  if (text.empty()) return std::optional<int>();
  int port = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
    if (port > 65535) return std::nullopt;  // also keeps a long run of digits from overflowing
  }
  if (port > 65535) return std::nullopt;
  return std::optional<int>(port);
}

// The path up to and including its last "/" ("" when it has none).
std::string_view directoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string merge(const Parts& base, std::string_view referencePath) {
  if (base.authority && base.path.empty()) return "/" + std::string(referencePath);
  return std::string(directoryOf(base.path)) + std::string(referencePath);
}

// Only a colon before the first slash counts: "b:c" has one, "a/b:c" does not.
bool firstSegmentHasColon(std::string_view path) {
  const std::string_view segment = path.substr(0, path.find('/'));
  return segment.find(':') != std::string_view::npos;
}

}  // namespace

std::optional<Authority> parseAuthority(std::string_view authority) {
  Authority result;
  std::string_view hostPort = authority;
  // User info is cut off before the port is looked for, since it may hold colons itself. A second
  // "@" stays in the host or port, where it is not allowed.
  const size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
    if (!isEscapedText(userInfo, ":")) return std::nullopt;
    // Only the first colon separates: "u:a:b" has the password "a:b", "u:" an empty one and "u"
    // none.
    const size_t colon = userInfo.find(':');
    result.user = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) result.password = std::string(userInfo.substr(colon + 1));
  }

  std::string_view portText;
  bool hasPort = false;
  // The colons of an IPv6 address are not port separators, so a bracketed host is cut at "]" and
  // only the text behind it can hold a port.
  if (hostPort.starts_with('[')) {
    const size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view literal = hostPort.substr(1, close - 1);
    if (!isIpv6(literal) && !isIpvFuture(literal)) return std::nullopt;
    result.host = std::string(literal);
    const std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      hasPort = true;
      portText = rest.substr(1);
    }
  } else {
    const size_t colon = hostPort.find(':');
    const std::string_view host = hostPort.substr(0, colon);
    if (!isEscapedText(host, "")) return std::nullopt;
    result.host = std::string(host);
    if (colon != std::string_view::npos) {
      hasPort = true;
      portText = hostPort.substr(colon + 1);
    }
  }
  if (hasPort) {
    std::optional<std::optional<int>> port = parsePort(portText);
    if (!port) return std::nullopt;
    result.port = *port;
  }
  return result;
}

std::optional<Parts> split(std::string_view text) {
  Parts parts;
  std::string_view rest = text;

  // The fragment goes first because it may hold a "?" of its own: "a#b?c" has the fragment "b?c"
  // and no query.
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (!isEscapedText(fragment, ":@/?")) return std::nullopt;  // a second "#" fails here
    parts.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }

  // Cut off before the scheme and authority are looked for, so that "a?b:c" is the path "a" with a
  // query and not a bad scheme.
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (!isEscapedText(query, ":@/?")) return std::nullopt;
    parts.query = std::string(query);
    rest = rest.substr(0, question);
  }

  const size_t schemeEnd = rest.find_first_of(":/");
  if (schemeEnd != std::string_view::npos && rest[schemeEnd] == ':') {
    // A colon before any slash ends a scheme; in a relative reference's first
    // segment it is not allowed at all.
    const std::string_view scheme = rest.substr(0, schemeEnd);
    if (!isScheme(scheme)) return std::nullopt;
    parts.scheme = std::string(scheme);
    rest = rest.substr(schemeEnd + 1);
  }

  if (rest.starts_with("//")) {
    // The search starts behind the "//": in "///a" it stops at index 2, which gives an authority
    // that is present but empty, and the path "/a".
    const size_t pathStart = rest.find('/', 2);
    const std::string_view authority = rest.substr(2, pathStart == std::string_view::npos ? rest.npos : pathStart - 2);
    if (!parseAuthority(authority)) return std::nullopt;
    parts.authority = std::string(authority);
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  }

  if (!isEscapedText(rest, ":@/")) return std::nullopt;
  parts.path = std::string(rest);
  return parts;
}

std::string compose(const Parts& parts) {
  std::string out;
  if (!parts.scheme.empty()) out += parts.scheme + ":";
  if (parts.authority) {
    out += "//" + *parts.authority;
  } else if (parts.path.starts_with("//")) {
    // Without an authority a path may not begin with "//": the text would read
    // as naming a host (RFC 3986, section 3.3). "/." keeps the path as it is.
    out += "/.";
  } else if (parts.scheme.empty() && firstSegmentHasColon(parts.path)) {
    // Nor may a relative reference's first segment hold a colon: it would read as a scheme.
    out += "./";
  }
  out += parts.path;
  // Presence is tested, not content, so an empty query keeps its "?".
  if (parts.query) out += "?" + *parts.query;
  if (parts.fragment) out += "#" + *parts.fragment;
  return out;
}

// Moves one segment at a time, with its leading slash, from `input` to the output, and lets ".."
// take the last one out again. For "/a/b/../c" the output grows to "/a/b", shrinks to "/a" and
// ends as "/a/c".
std::string removeDotSegments(std::string_view path) {
  std::string output;
  std::string_view input = path;
  // With no slash left the whole output goes, and an empty output stays empty, so ".." cannot
  // climb above the root: "/../a" gives "/a".
  auto dropLastSegment = [&output] {
    const size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Two of the three characters go; the second slash stays to start the next segment.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      dropLastSegment();
    } else if (input == "/..") {
      // The slash left in `input` is copied in the next round, so the result still names a folder:
      // "/a/b/.." gives "/a/".
      input = "/";
      dropLastSegment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // A leading slash belongs to the segment, so the search skips it. At least one character is
      // consumed here, which lets the loop end.
      const size_t next = input.find('/', input.front() == '/' ? 1 : 0);
      const std::string_view segment = input.substr(0, next);
      output += segment;
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

Parts resolve(const Parts& reference, const Parts& base) {
  Parts target;
  if (!reference.scheme.empty()) {
    target = reference;
    target.path = removeDotSegments(reference.path);
    return target;
  }
  // The fragment comes from the reference alone: the base's is dropped even when the reference is
  // empty.
  target.scheme = base.scheme;
  target.fragment = reference.fragment;
  if (reference.authority) {
    target.authority = reference.authority;
    target.path = removeDotSegments(reference.path);
    target.query = reference.query;
    return target;
  }
  target.authority = base.authority;
  // An empty path keeps the base's path: against "/a?x", "?y" gives "/a?y" and the empty reference
  // gives "/a?x".
  if (reference.path.empty()) {
    target.path = base.path;
    target.query = reference.query ? reference.query : base.query;
    return target;
  }
  target.query = reference.query;
  // "../c" against "/a/b/d" merges to "/a/b/../c" and ends as "/a/c".
  target.path = removeDotSegments(reference.path.front() == '/' ? reference.path : merge(base, reference.path));
  return target;
}

}  // namespace plat::url_syntax
