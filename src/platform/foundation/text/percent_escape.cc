/*
 * Escapes text byte by byte as %XX and decodes it again. percentEscape asks keeps() about each
 * byte, while percentDecode needs no set: it converts every sequence and copies the rest, so "+"
 * stays "+" and does not become a space.
 */
#include <string_view>

#include "platform/foundation/text/text.h"

namespace plat::text {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isIn(unsigned char c, std::string_view set) { return set.find(static_cast<char>(c)) != std::string_view::npos; }

bool keeps(EscapeSet set, unsigned char c) {
  switch (set) {
    case EscapeSet::Unreserved: return isUnreserved(c);
    case EscapeSet::UrlPathAllowed: return isUnreserved(c) || isIn(c, "!$&'()*+,;=:@/");
    case EscapeSet::UrlQueryAllowed: return isUnreserved(c) || isIn(c, "!$&'()*+,;=:@/?");
    case EscapeSet::LegacyUrl: return c > 0x20 && c < 0x7F && !isIn(c, "\"%<>\\^`{|}");
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// No set keeps "%", so text that is already escaped is escaped again: "%20" becomes "%2520".
std::string percentEscape(std::string_view utf8, EscapeSet keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    // Must be unsigned: a negative char would give a negative index into kHex. The bytes C3 A9
    // come out as "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if (keeps(keep, c)) {
      out += ch;
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A sequence needs the "%" and two more characters; i is below size(), so the subtraction
    // cannot wrap.
    if (text.size() - i < 3) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Checked on the whole result, because one character may be spread over several sequences, as in
  // "%C3%A9".
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

}  // namespace plat::text
