#pragma once
// Step-by-step UTF-8 decoding shared by the text, JSON and URL code: one
// well-formed character or one invalid byte at a time, never reading past the end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace plat::text {

struct Utf8Char {
  char32_t codePoint = 0;  // U+FFFD for an invalid byte
  size_t byteLength = 1;   // bytes consumed: 1 to 4
  bool valid = false;      // false when the byte at the position starts no well-formed character
  // UTF-16 units the character takes; an invalid byte counts one.
  size_t utf16Units() const { return codePoint > 0xFFFF ? 2 : 1; }
};

// Decodes the character starting at `offset` (which must be < text.size()).
// Overlong forms, surrogates and values past U+10FFFF are invalid; an invalid
// sequence consumes exactly one byte so that decoding always makes progress.
Utf8Char decodeUtf8At(std::string_view text, size_t offset);

// How many bytes from `offset` on are ASCII (below 0x80); read a word at a
// time, since most text the system handles is ASCII.
inline size_t asciiRunLength(std::string_view text, size_t offset) {
  const size_t start = offset;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  while (text.size() - offset >= sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, text.data() + offset, sizeof word);
    if (word & kHighBits) break;
    offset += sizeof word;
  }
  while (offset < text.size() && static_cast<unsigned char>(text[offset]) < 0x80) ++offset;
  return offset - start;
}

// Appends the UTF-8 form of a code point (U+FFFD for surrogates and values past U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace plat::text
