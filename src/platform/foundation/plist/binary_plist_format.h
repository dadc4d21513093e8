#pragma once
// The binary property-list layout shared by its reader and writer: the magic,
// the trailer, the object markers and big-endian numbers of any width.
//
// A list is "bplist00", the objects, a table of their offsets, and a 32-byte
// trailer: six unused bytes, the width of an offset, the width of an object
// reference (each 1 to 8 bytes), the object count, the top object's index and
// the table's offset (each 8 bytes). An object begins with a marker byte: the
// type in the high nibble, a length or width in the low one.

#include <cstddef>
#include <cstdint>

namespace plat::plist::detail {

inline constexpr char kBinaryPlistMagic[] = "bplist00";
inline constexpr size_t kBinaryMagicSize = sizeof kBinaryPlistMagic - 1;
inline constexpr size_t kBinaryTrailerSize = 32;
inline constexpr uint8_t kMaxBinaryWidth = 8;

// High nibbles of the marker byte.
enum BinaryObjectType : uint8_t {
  kSingletonType = 0x0,  // 0x08 false, 0x09 true
  kIntegerType = 0x1,    // 2^n bytes
  kRealType = 0x2,       // 2^n bytes
  kDateType = 0x3,       // 0x33: an 8-byte real, seconds since 2001
  kDataType = 0x4,
  kAsciiStringType = 0x5,
  kUtf16StringType = 0x6,  // big-endian units
  kUidType = 0x8,          // n + 1 bytes
  kArrayType = 0xA,
  kSetType = 0xC,
  kDictionaryType = 0xD,  // the key references, then the value references
};
inline constexpr uint8_t kFalseMarker = 0x08;
inline constexpr uint8_t kTrueMarker = 0x09;
inline constexpr uint8_t kDateMarker = 0x33;
// A length of 15 or more: the low nibble is 0xF and an integer object follows.
inline constexpr uint8_t kLengthFollows = 0xF;

inline uint64_t readBigEndian(const uint8_t* at, size_t width) {
  uint64_t number = 0;
  for (size_t i = 0; i < width; ++i) number = (number << 8) | at[i];
  return number;
}

// The fewest bytes (1 to 8) that hold `number`.
inline uint8_t bytesNeeded(uint64_t number) {
  uint8_t width = 1;
  while (width < kMaxBinaryWidth && (number >> (8 * width)) != 0) ++width;
  return width;
}

}  // namespace plat::plist::detail
