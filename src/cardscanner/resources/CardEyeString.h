#pragma once
// Text helpers of the scanner: MD5 digests (for the library's build tag),
// URL escaping and query strings, and Base64 that tolerates white space.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

class CardEyeString {
 public:
  // 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
  static std::string md5(std::string_view text);
  // Percent-escapes (upper-case hex) every byte except letters, digits and ! # ' * - . _
  static std::string stringByURLEncodingAllCharactersInString(std::string_view text);
  // "key=value&…" in the dictionary's order, keys and values escaped from
  // their descriptions: arrays repeat the key, dictionaries give
  // "key%5Binner%5D=value", null gives "key=".
  static std::string queryStringWithDictionary(const plat::Value::Dictionary& dictionary);
  // Base64 with "=" padding; with a line length, "\n" after each group of four
  // that brings the characters since the last break to that length or past
  // it, the last group included (0 never breaks).
  static std::string stringByBase64EncodingData(const plat::Data& data, size_t lineLength = 0);
  // Skips spaces, tabs, line and form feeds and carriage returns; nullopt on
  // any other character outside the alphabet, or "=" second in a group.
  static std::optional<plat::Data> decodeBase64WithString(std::string_view text);
};
