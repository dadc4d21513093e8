/*
 * Decodes the bodies of packets from the push server and hands each result to a PSHReceiptHandler.
 * The constructors read fields in wire order through a cursor that moves on with each read, so
 * reordering two reads misplaces whatever follows. handleReceipt then tells the handler which
 * packet arrived. For responses, the general acknowledgement callback runs before the one for the
 * specific command.
 */
#include "pushclient/protocol/PSHTcpResponses.h"

#include "pushclient/protocol/PSHPacketReader.h"
#include "pushclient/protocol/PSHTcpRequests.h"
#include "pushclient/utilities/PSHLogger.h"

PSHRegistrationResponse::PSHRegistrationResponse(const uint8_t* buffer, uint16_t length)
    : PSHResponse(buffer, length) {
  // With any other status the fields keep their defaults: uid 0, no password and no registration
  // id. onRegisterRespond still gets the packet, so it has to look at the status first.
  if (statusCode() != 0) return;
  uint16_t cursor = bodyOffset();
  uid_ = PSHReadUInt32(buffer, cursor, length);
  password_ = PSHReadString(buffer, cursor, length);
  registrationID_ = PSHReadString(buffer, cursor, length);
}

void PSHRegistrationResponse::handleReceipt(PSHReceiptHandler& handler) {
  handler.onAckOrRespReceived(*this);
  handler.onRegisterRespond(*this);
}

PSHLoginResponse::PSHLoginResponse(const uint8_t* buffer, uint16_t length) : PSHResponse(buffer, length) {
  if (statusCode() != 0) return;
  uint16_t cursor = bodyOffset();
  sessionID_ = PSHReadUInt32(buffer, cursor, length);
  serverVersion_ = PSHReadUInt16(buffer, cursor, length);
}

void PSHLoginResponse::handleReceipt(PSHReceiptHandler& handler) {
  handler.onAckOrRespReceived(*this);
  handler.onLoginRespond(*this);
}

PSHDeviceTokenReportResponse::PSHDeviceTokenReportResponse(const uint8_t* buffer, uint16_t length)
    : PSHResponse(buffer, length) {}

void PSHDeviceTokenReportResponse::handleReceipt(PSHReceiptHandler& handler) {
  // The acknowledgement is passed on whatever the status; only the upload record below depends on
  // success.
  handler.onAckOrRespReceived(*this);
  if (statusCode() != 0) return;
  handler.recordCurrentDeviceTokenUploaded();
  static const std::shared_ptr<PSHLogger> logger = PSHLogger::loggerForClass("PSHDeviceTokenReportResponse");
  logger->logMessage("upload device token success", std::nullopt, &PSHLevel::force());
}

PSHHeartbeatResponse::PSHHeartbeatResponse(const uint8_t* buffer, uint16_t length) : PSHResponse(buffer, length) {}

PSHAck::PSHAck(const uint8_t* buffer, uint16_t length) : PSHReceivedPacket(buffer, length) {
  // An acknowledgement's body starts right after the reply header, and its status is the third
  // body byte.
  uint16_t cursor = PSHReplyHeader::kSize;
  reqCmd_ = PSHReadUInt8(buffer, cursor, length);
  stepCode_ = PSHReadUInt8(buffer, cursor, length);
  statusCode_ = PSHReadUInt8(buffer, cursor, length);
  timestamp_ = PSHReadUInt64(buffer, cursor, length);
}

void PSHAck::handleReceipt(PSHReceiptHandler& handler) { handler.onAckOrRespReceived(*this); }

PSHMessageDispatch::PSHMessageDispatch(const uint8_t* buffer, uint16_t length) : PSHReceivedPacket(buffer, length) {
  uint16_t cursor = PSHReplyHeader::kSize;
  fromUid_ = PSHReadUInt32(buffer, cursor, length);
  messageType_ = PSHReadUInt8(buffer, cursor, length);
  messageID_ = PSHReadUInt32(buffer, cursor, length);
  messageContent_ = PSHReadString(buffer, cursor, length);
  if (!messageContent_) return;
  // Only the last line is the message.
  const size_t lastBreak = messageContent_->rfind('\n');
  // For "a\nhi" the break is at index 1, so two characters go and "hi" stays. Content ending in a
  // line break becomes an empty string, not nullopt.
  if (lastBreak != std::string::npos) messageContent_->erase(0, lastBreak + 1);
}

void PSHMessageDispatch::handleReceipt(PSHReceiptHandler& handler) {
  if (messageType_ == kTagAliasResultType) {
    handler.doSetTagsAliasCallbackWithRetJson(messageContent_);
    return;
  }
  handler.dispatchMessage(*this);
  auto receipt = std::make_shared<PSHMessageReceipt>(handler.requestEnvironment(), *this);
  receipt->send();
}
