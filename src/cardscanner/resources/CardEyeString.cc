/*
 * Converts text, bytes and dictionaries into hexadecimal digests, percent-escaped queries and
 * Base64, and reads Base64 back. The functions share no state. The query builder sends keys and
 * values through the URL escaper, so a "&" or "=" inside a value cannot be taken for one it writes
 * itself. Encoding to Base64 is left to the platform with line breaks added afterwards, while
 * decoding is done here character by character, which lets it skip white space.
 */
#include "cardscanner/resources/CardEyeString.h"

#include <array>
#include <cctype>

#include "platform/foundation/text/text.h"
#include "platform/security/crypto/crypto.h"

namespace {

// A character's position is its six-bit value, found by search when decoding: 'A' is 0, 'a' 26,
// '0' 52, '/' 63.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string describe(const plat::Value& value) {
  return value.isString() ? value.asString() : value.description();
}

}  // namespace

std::string CardEyeString::md5(std::string_view text) {
  const plat::crypto::Md5Digest digest = plat::crypto::md5(text);
  return plat::text::hexString(digest.data(), digest.size());
}

std::string CardEyeString::stringByURLEncodingAllCharactersInString(std::string_view text) {
  static constexpr std::string_view kKept = "!#'*-._";
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size() * 3);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The range test comes first because isalnum depends on the C locale and might accept higher
    // bytes. Each byte of a multi-byte character is escaped by itself: "é" (C3 A9) gives "%C3%A9".
    if (byte < 0x80 && (std::isalnum(byte) || kKept.find(c) != std::string_view::npos)) {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    }
  }
  return escaped;
}

std::string CardEyeString::queryStringWithDictionary(const plat::Value::Dictionary& dictionary) {
  auto escaped = [](const plat::Value& value) { return stringByURLEncodingAllCharactersInString(describe(value)); };
  std::string query;
  for (const auto& [key, value] : dictionary) {
    const std::string name = stringByURLEncodingAllCharactersInString(key);
    if (value.isArray()) {
      // An empty array adds nothing, not even its key.
      for (const plat::Value& element : value.asArray()) query += name + "=" + escaped(element) + "&";
    } else if (value.isDictionary()) {
      for (const auto& [innerKey, innerValue] : value.asDictionary()) {
        // Key "a" with inner key "b" and value 1 gives "a%5Bb%5D=1". Only this one level is
        // opened; a container nested deeper is written as its escaped description.
        query += name + "%5B" + stringByURLEncodingAllCharactersInString(innerKey) + "%5D=" + escaped(innerValue) + "&";
      }
    } else if (value.isNull()) {
      query += name + "=&";
    } else {
      query += name + "=" + escaped(value) + "&";
    }
  }
  // Each pair ends in "&", so one is left over. An empty dictionary leaves no text, and pop_back
  // on an empty string is undefined.
  if (!query.empty()) query.pop_back();
  return query;
}

std::string CardEyeString::stringByBase64EncodingData(const plat::Data& data, size_t lineLength) {
  const std::string encoded = plat::text::base64Encode(data);
  if (lineLength == 0) return encoded;
  // The count goes up a group of four at a time; the break follows the group
  // that brings it to the length or past it, the last group included.
  std::string broken;
  broken.reserve(encoded.size() + encoded.size() / 4 + 1);
  // With a line length of 6 the count goes 4, 8, so the break follows the eighth character.
  size_t onLine = 0;
  for (size_t i = 0; i < encoded.size(); i += 4) {
    broken.append(encoded, i, 4);
    onLine += 4;
    if (onLine >= lineLength) {
      broken += '\n';
      onLine = 0;
    }
  }
  return broken;
}

std::optional<plat::Data> CardEyeString::decodeBase64WithString(std::string_view text) {
  plat::Data decoded;
  decoded.reserve(text.size() * 3 / 4);
  std::array<uint8_t, 4> group{};
  size_t filled = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    if (c == '=') {
      // One character carries six bits, too few for a byte. Otherwise "=" ends the reading, and
      // whatever follows it is ignored.
      if (filled == 1) return std::nullopt;
      break;
    }
    const size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    group[filled++] = static_cast<uint8_t>(value);
    if (filled == 4) {
      // Four six-bit values make three bytes: "TWFu" is 19, 22, 5, 46 and gives 77, 97, 110
      // ("Man"). The casts drop the bits shifted past the byte.
      decoded.push_back(static_cast<uint8_t>(group[0] << 2 | group[1] >> 4));
      decoded.push_back(static_cast<uint8_t>(group[1] << 4 | group[2] >> 2));
      decoded.push_back(static_cast<uint8_t>(group[2] << 6 | group[3]));
      filled = 0;
    }
  }
  // A short last group (padded or not) carries one or two bytes.
  if (filled >= 2) decoded.push_back(static_cast<uint8_t>(group[0] << 2 | group[1] >> 4));
  if (filled == 3) decoded.push_back(static_cast<uint8_t>(group[1] << 4 | group[2] >> 2));
  return decoded;
}
