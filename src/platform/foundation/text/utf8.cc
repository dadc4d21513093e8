/*
 * Converts between UTF-8 bytes and code points, one character per call, with no state kept between
 * calls. Decoding takes the length from the lead byte, gathers six bits from each continuation
 * byte and then rejects values that the length or Unicode does not allow. Encoding replaces what
 * cannot be encoded instead of failing.
 */
#include "platform/foundation/text/utf8.h"

namespace plat::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Char decodeUtf8At(std::string_view text, size_t offset) {
  const Utf8Char invalid{kReplacement, 1, false};
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return {lead, 1, true};

  size_t length = 0;
  char32_t codePoint = 0;
  // The smallest code point each length may encode; anything below is overlong.
  char32_t minimum = 0;
  // C0 and C1 could only start overlong forms and F5 upward only values past U+10FFFF, so they are
  // refused along with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return invalid;
  }
  // A character cut off by the end of the text counts as one invalid byte.
  if (text.size() - offset < length) return invalid;
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[offset + i]);
    if (!isContinuation(byte)) return invalid;
    // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  // E0 80 80 gives 0, below 0x800; F4 90 80 80 gives 0x110000, past the last code point.
  if (codePoint < minimum || codePoint > 0x10FFFF) return invalid;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return invalid;
  return {codePoint, length, true};
}

void appendUtf8(std::string& out, char32_t codePoint) {
  // Replaced before the length is chosen, so U+FFFD takes the three-byte branch.
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = kReplacement;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace plat::text
