#pragma once
// Writer primitives of the push wire format: big-endian integers, strings and
// byte runs with a 16-bit count, and the packet's length in its first bytes.

#include <cstdint>
#include <string_view>

#include "platform/foundation/value/value.h"

// Appends to a packet buffer it does not own.
class PSHMakePacket {
 public:
  explicit PSHMakePacket(plat::Data& packet) : packet_(packet) {}

  void appendInt8(uint8_t value) { packet_.push_back(value); }
  void appendInt16(uint16_t value);
  void appendInt32(uint32_t value);
  // The text's UTF-8 bytes after their u16 count; empty text is the count 0
  // alone. Text of 65536 bytes or more does not fit the count; the packet it
  // goes into is then too long and refused by setPacketLen.
  void appendString(std::string_view utf8);
  // The bytes after their u16 count, like appendString.
  void appendDataWithLength(const uint8_t* bytes, size_t length);
  void appendDataWithLength(const plat::Data& data) { appendDataWithLength(data.data(), data.size()); }

  // Writes the buffer's length into bytes 0-1. False, with the error line
  // "packet too short" (below 2 bytes) or "packet too long" (65536 bytes or
  // more), when it cannot.
  bool setPacketLen();

 private:
  plat::Data& packet_;
};
