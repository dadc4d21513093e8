#pragma once
// Text as the platform counts it: lengths and ranges in UTF-16 units over
// UTF-8 strings, UTF-8 byte budgets, percent-escaping (upper-case hex) and base-64.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

namespace plat::text {

// A range in UTF-16 units, as the platform's string ranges are.
struct Range {
  size_t location = 0;
  size_t length = 0;
  size_t end() const { return location + length; }
  bool operator==(const Range&) const = default;
};
inline constexpr size_t kNotFound = static_cast<size_t>(-1);

// Length in UTF-16 units (a character outside the basic plane counts two).
// Invalid UTF-8 bytes count one unit each.
size_t utf16Length(std::string_view utf8);
// Byte offset in `utf8` of the UTF-16 offset; an offset that falls inside a
// surrogate pair or past the end is clamped to the character's start / the end.
size_t utf8OffsetOfUtf16(std::string_view utf8, size_t utf16Offset);
// The substring covering the UTF-16 range (clamped to the text). Both ends
// are mapped with utf8OffsetOfUtf16, so a character is never split.
std::string substringWithRange(std::string_view utf8, Range range);
// The first occurrence of `needle`, as a UTF-16 range, or {kNotFound, 0}
// (also for an empty needle).
Range rangeOfString(std::string_view utf8, std::string_view needle);
// Conversions between UTF-8 and UTF-16 code units; invalid UTF-8 bytes and
// unpaired surrogates become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);
// The longest prefix of at most `maxBytes` bytes that does not split a
// character (an invalid byte counts as a character of its own).
std::string truncateToUtf8Bytes(std::string_view utf8, size_t maxBytes);

std::string toLower(std::string_view ascii);  // ASCII letters only, as used for keys
std::string toUpper(std::string_view ascii);
bool equalsIgnoringCase(std::string_view a, std::string_view b);  // ASCII case folding
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
// Removes ASCII white space (space, tab, line feed, carriage return, vertical
// tab, form feed) at both ends.
std::string trimWhitespace(std::string_view s);

// Characters left as they are by percentEscape.
enum class EscapeSet {
  Unreserved,      // A-Z a-z 0-9 - . _ ~
  UrlPathAllowed,  // unreserved plus ! $ & ' ( ) * + , ; = : @ /
  UrlQueryAllowed, // path-allowed plus ?
  // The platform's older "add percent escapes" call: keeps every printable
  // ASCII character (including # [ ] / ? : @) except " % < > \ ^ ` { | };
  // escapes space, control characters and every byte >= 0x80.
  LegacyUrl,
};
// Escapes every byte outside the set as %XX with upper-case hex digits.
std::string percentEscape(std::string_view utf8, EscapeSet keep = EscapeSet::Unreserved);
// Decodes %XX sequences; nullopt when a sequence is malformed or the result is not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Standard base-64 (RFC 4648, "=" padding, no line breaks).
std::string base64Encode(const uint8_t* bytes, size_t length);
inline std::string base64Encode(const Data& bytes) { return base64Encode(bytes.data(), bytes.size()); }
// Strict decoding: nullopt on any character outside the alphabet (white space
// included), a length that is not a multiple of four, misplaced "=" or
// non-zero bits in the padding.
std::optional<Data> base64Decode(std::string_view text);

// Hexadecimal text of bytes, lower-case.
std::string hexString(const uint8_t* bytes, size_t length);

}  // namespace plat::text
