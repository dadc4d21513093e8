#include "pushclient/protocol/PSHPacketReader.h"

#include <cstring>

#include "platform/foundation/text/text.h"

namespace {

// Once a field ran past the end, the cursor stays here: a 16-bit cursor
// advanced past 65535 must not wrap back into the packet and make later
// fields read real bytes.
constexpr uint16_t kExhausted = 0xFFFF;

// Advances the cursor by `width`; true with the field's start when the field
// lies wholly inside the packet.
bool claim(uint16_t& cursor, size_t width, uint16_t length, uint16_t& start) {
  const size_t end = static_cast<size_t>(cursor) + width;
  start = cursor;
  if (end > 0xFFFF) {
    cursor = kExhausted;
    return false;
  }
  cursor = static_cast<uint16_t>(end);
  return end <= length;
}

uint64_t readBigEndian(const uint8_t* bytes, uint16_t& cursor, uint16_t length, size_t width) {
  uint16_t start;
  if (!claim(cursor, width, length, start)) return 0;
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[start + i];
  return value;
}

}  // namespace

uint8_t PSHReadUInt8(const uint8_t* bytes, uint16_t& cursor, uint16_t length) {
  return static_cast<uint8_t>(readBigEndian(bytes, cursor, length, 1));
}

uint16_t PSHReadUInt16(const uint8_t* bytes, uint16_t& cursor, uint16_t length) {
  return static_cast<uint16_t>(readBigEndian(bytes, cursor, length, 2));
}

uint32_t PSHReadUInt32(const uint8_t* bytes, uint16_t& cursor, uint16_t length) {
  return static_cast<uint32_t>(readBigEndian(bytes, cursor, length, 4));
}

uint64_t PSHReadUInt64(const uint8_t* bytes, uint16_t& cursor, uint16_t length) {
  return readBigEndian(bytes, cursor, length, 8);
}

std::optional<std::string> PSHReadString(const uint8_t* bytes, uint16_t& cursor, uint16_t length) {
  const uint16_t count = PSHReadUInt16(bytes, cursor, length);
  if (count == 0) return std::string();
  uint16_t start;
  if (!claim(cursor, count, length, start)) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(bytes + start);
  const void* nul = std::memchr(text, 0, count);
  const size_t size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : count;
  std::string_view content(text, size);
  if (!plat::text::isValidUtf8(content)) return std::nullopt;
  return std::string(content);
}
