#pragma once
// The packets the push server sends: registration, login and device-token
// responses, acknowledgements and push messages.

#include <cstdint>
#include <optional>
#include <string>

#include "pushclient/protocol/PSHReceivedPacket.h"

// Command 0. With status 0: the uid, password and registration id assigned.
class PSHRegistrationResponse : public PSHResponse {
 public:
  PSHRegistrationResponse(const uint8_t* buffer, uint16_t length);

  uint32_t uid() const { return uid_; }
  const std::optional<std::string>& password() const { return password_; }
  const std::optional<std::string>& registrationID() const { return registrationID_; }

  void handleReceipt(PSHReceiptHandler& handler) override;

 private:
  uint32_t uid_ = 0;
  std::optional<std::string> password_;
  std::optional<std::string> registrationID_;
};

// Command 1. With status 0: the session id and the server's version.
class PSHLoginResponse : public PSHResponse {
 public:
  PSHLoginResponse(const uint8_t* buffer, uint16_t length);

  uint32_t sessionID() const { return sessionID_; }
  uint16_t serverVersion() const { return serverVersion_; }

  void handleReceipt(PSHReceiptHandler& handler) override;

 private:
  uint32_t sessionID_ = 0;
  uint16_t serverVersion_ = 0;
};

// Command 13: the status alone.
class PSHDeviceTokenReportResponse : public PSHResponse {
 public:
  PSHDeviceTokenReportResponse(const uint8_t* buffer, uint16_t length);

  // Also records the token as uploaded when the status is 0.
  void handleReceipt(PSHReceiptHandler& handler) override;
};

// No command maps to it; kept for the server's heartbeat answer.
class PSHHeartbeatResponse : public PSHResponse {
 public:
  PSHHeartbeatResponse(const uint8_t* buffer, uint16_t length);
};

// Command 19: the server acknowledges a request.
class PSHAck : public PSHReceivedPacket {
 public:
  PSHAck(const uint8_t* buffer, uint16_t length);

  uint8_t reqCmd() const { return reqCmd_; }
  uint8_t stepCode() const { return stepCode_; }
  uint8_t statusCode() const { return statusCode_; }
  uint64_t timestamp() const { return timestamp_; }

  void handleReceipt(PSHReceiptHandler& handler) override;

 private:
  uint8_t reqCmd_ = 0;
  uint8_t stepCode_ = 0;
  uint8_t statusCode_ = 0;
  uint64_t timestamp_ = 0;
};

// Command 3: a push message.
class PSHMessageDispatch : public PSHReceivedPacket {
 public:
  // Messages of this type carry a tags/alias result and get no receipt.
  static constexpr uint8_t kTagAliasResultType = 20;

  PSHMessageDispatch(const uint8_t* buffer, uint16_t length);

  uint32_t fromUid() const { return fromUid_; }
  uint8_t messageType() const { return messageType_; }
  uint32_t messageID() const { return messageID_; }
  // The text after the content's last line break (all of it when it has
  // none); nullopt when the content did not fit the packet or is not UTF-8.
  const std::optional<std::string>& messageContent() const { return messageContent_; }

  // A tags/alias result goes to the tags/alias manager; any other message to
  // the message centre, followed by its receipt (also for a repeated message).
  void handleReceipt(PSHReceiptHandler& handler) override;

 private:
  uint32_t fromUid_ = 0;
  uint8_t messageType_ = 0;
  uint32_t messageID_ = 0;
  std::optional<std::string> messageContent_;
};
