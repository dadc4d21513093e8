/*
 * Turns the bytes of one push packet into an object of the class its command byte selects.
 * packetWithBuffer checks the frame before a constructor runs. The constructors then read with a
 * cursor, base class first, so bodyOffset is set before a response's subclass reads its own
 * fields.
 */
#include "pushclient/protocol/PSHReceivedPacket.h"

#include <algorithm>

#include "pushclient/protocol/PSHPacketReader.h"
#include "pushclient/protocol/PSHTcpResponses.h"
#include "pushclient/utilities/PSHLogger.h"

std::shared_ptr<PSHReceivedPacket> PSHReceivedPacket::packetWithBuffer(const uint8_t* buffer, size_t length) {
  if (!buffer || length < PSHReplyHeader::kSize) return nullptr;
  // Bytes 0x01 0x2C name 300 bytes, so a buffer of 299 is refused.
  const size_t headerLength = (static_cast<size_t>(buffer[0]) << 8) | buffer[1];
  if (headerLength > length) return nullptr;
  // No packet is longer than its 16-bit length can say.
  const auto packetLength = static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF));
  switch (buffer[PSHReplyHeader::kCommandOffset]) {
    case PSHCommandRegistration: return std::make_shared<PSHRegistrationResponse>(buffer, packetLength);
    case PSHCommandLogin: return std::make_shared<PSHLoginResponse>(buffer, packetLength);
    case PSHCommandMessageDispatch: return std::make_shared<PSHMessageDispatch>(buffer, packetLength);
    case PSHCommandDeviceTokenReport: return std::make_shared<PSHDeviceTokenReportResponse>(buffer, packetLength);
    case PSHCommandAck: return std::make_shared<PSHAck>(buffer, packetLength);
    default: break;
  }
  PSHClassLogger<"PSHReceivedPacket">()->logMessage("receive unrecognized command", std::nullopt, &PSHLevel::error());
  return nullptr;
}

PSHReceivedPacket::PSHReceivedPacket(const uint8_t* buffer, uint16_t length) {
  // The reads must keep the wire order, as each moves the cursor: 2, 3, 4, then 6.
  uint16_t cursor = PSHReplyHeader::kVersionOffset;
  setVersion(PSHReadUInt8(buffer, cursor, length));
  setProtocolType(PSHReadUInt8(buffer, cursor, length));
  setRid(PSHReadUInt16(buffer, cursor, length));
}

void PSHReceivedPacket::handleReceipt(PSHReceiptHandler&) {}

PSHResponse::PSHResponse(const uint8_t* buffer, uint16_t length) : PSHReceivedPacket(buffer, length) {
  uint16_t cursor = PSHReplyHeader::kSize;
  statusCode_ = PSHReadUInt16(buffer, cursor, length);
  // The text follows only a status other than 0. With status 0 the body starts at 8; after a
  // 5-byte text it starts at 8 + 2 + 5 = 15.
  if (statusCode_ != 0) errorDescription_ = PSHReadString(buffer, cursor, length);
  bodyOffset_ = cursor;
}
