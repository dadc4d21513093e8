#pragma once
// Base-64 for byte arguments and byte results that travel to and from the page
// as text: a lenient decoder and the standard encoder (RFC 4648, one line).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

// Passed as the length of HBBase64Decode: the text is NUL-terminated and its
// length is measured first.
inline constexpr size_t kHBBase64MeasureLength = std::numeric_limits<size_t>::max();

// Decodes whatever alphabet characters the text holds and skips every other
// byte (padding, line breaks, white space, bytes of 128 and above), so that
// text wrapped or padded by any encoder decodes alike. Each group of four
// characters gives three bytes; a final group of three gives two bytes, of two
// one byte, of one nothing. A null text gives no bytes.
plat::Data HBBase64Decode(const char* text, size_t length);
plat::Data HBBase64Decode(std::string_view text);

// Standard alphabet with "=" padding, no line breaks. A null buffer gives "".
std::string HBBase64Encode(const uint8_t* bytes, size_t length);

// The byte-object forms of the two operations, and their plain-named forwards.
plat::Data HBDataFromBase64String(std::string_view text);
std::string HBBase64EncodedString(const plat::Data& bytes);
plat::Data dataFromBase64String(std::string_view text);
std::string base64EncodedString(const plat::Data& bytes);
