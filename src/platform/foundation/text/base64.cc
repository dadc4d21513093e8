/*
 * Turns bytes into base-64 or hex text, and base-64 text back into bytes. Both base-64 directions
 * gather up to 24 bits in one integer, as three bytes or four sextets, and treat a shorter last
 * group apart. Decoding accepts only what encoding would produce, so two different texts never
 * decode to the same bytes.
 */
#include "platform/foundation/text/text.h"

namespace plat::text {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encode(const uint8_t* bytes, size_t length) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // The bytes 4D 61 6E become 0x4D616E, which splits into the sextets 19, 22, 5 and 46: "TWFu".
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const size_t rest = length - i;
  if (rest == 0) return out;
  // Missing bytes count as zero bits, so a lone 4D gives the sextets 19 and 16: "TQ==".
  uint32_t group = uint32_t{bytes[i]} << 16;
  if (rest == 2) group |= uint32_t{bytes[i + 1]} << 8;
  out += kAlphabet[(group >> 18) & 63];
  out += kAlphabet[(group >> 12) & 63];
  out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  out += '=';
  return out;
}

std::optional<Data> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  // A text that is not empty has at least four characters here, so size() - 2 stays in range.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

  Data out;
  out.reserve(text.size() / 4 * 3);
  const size_t dataChars = text.size() - padding;
  uint32_t group = 0;
  for (size_t i = 0; i < dataChars; ++i) {
    const int sextet = sextetOf(text[i]);
    if (sextet < 0) return std::nullopt;  // includes a "=" before the end
    group = (group << 6) | static_cast<uint32_t>(sextet);
    if (i % 4 == 3) {
      out.push_back(static_cast<uint8_t>(group >> 16));
      out.push_back(static_cast<uint8_t>(group >> 8));
      out.push_back(static_cast<uint8_t>(group));
      group = 0;
    }
  }
  // The last group: 2 characters carry one byte, 3 carry two; the bits the
  // padding stands for must be zero, or the text is not canonical base-64.
  if (padding == 2) {
    // Two characters hold 12 bits, four more than a byte: "TQ==" leaves 0x4D0 and yields 4D, while
    // "TR==" leaves 0x4D1 and is refused.
    if (group & 0x0F) return std::nullopt;
    out.push_back(static_cast<uint8_t>(group >> 4));
  } else if (padding == 1) {
    // Three characters hold 18 bits, two more than the two bytes need.
    if (group & 0x03) return std::nullopt;
    out.push_back(static_cast<uint8_t>(group >> 10));
    out.push_back(static_cast<uint8_t>(group >> 2));
  }
  return out;
}

std::string hexString(const uint8_t* bytes, size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace plat::text
