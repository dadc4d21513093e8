/*
 * Builds a packet by appending fields to one buffer, integers with the high byte first.
 * setPacketLen goes last: it overwrites the first two bytes, which must already be set aside, with
 * the total size.
 */
#include "pushclient/protocol/PSHMakePacket.h"

#include "pushclient/utilities/PSHLogger.h"

void PSHMakePacket::appendInt16(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  packet_.insert(packet_.end(), bytes, bytes + 2);
}

void PSHMakePacket::appendInt32(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  packet_.insert(packet_.end(), bytes, bytes + 4);
}

void PSHMakePacket::appendString(std::string_view utf8) {
  appendDataWithLength(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

void PSHMakePacket::appendDataWithLength(const uint8_t* bytes, size_t length) {
  appendInt16(static_cast<uint16_t>(length));
  // An empty field is just its two zero length bytes, and the pointer is not read then.
  if (length > 0) packet_.insert(packet_.end(), bytes, bytes + length);
}

// The length counts its own two bytes, as the TCP reader expects: 300 bytes in all give 0x01,
// 0x2C. On false the buffer is unchanged.
bool PSHMakePacket::setPacketLen() {
  const size_t length = packet_.size();
  if (length < 2) {
    PSHClassLogger<"PSHMakePacket">()->logMessage("packet too short", std::nullopt, &PSHLevel::error());
    return false;
  }
  if (length > 0xFFFF) {
    PSHClassLogger<"PSHMakePacket">()->logMessage("packet too long", std::nullopt, &PSHLevel::error());
    return false;
  }
  packet_[0] = static_cast<uint8_t>(length >> 8);
  packet_[1] = static_cast<uint8_t>(length);
  return true;
}
