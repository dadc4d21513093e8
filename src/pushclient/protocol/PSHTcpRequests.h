#pragma once
// The requests the push client sends on its connection: registration, login,
// heartbeat, device-token report, tags and alias, and the receipts that
// acknowledge what the server sent.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "pushclient/protocol/PSHRequest.h"

class PSHReceivedPacket;
class PSHMessageDispatch;

// Command 0, version 8. Registers this device and application.
class PSHRegistrationRequest : public PSHRequest {
 public:
  static constexpr uint8_t kVersion = 8;
  static constexpr uint8_t kControlFlag =
      PSHControlFlagAckOrRespRequired | PSHControlFlagIsExclusive | PSHControlFlagHasHighPriority;

  explicit PSHRegistrationRequest(std::weak_ptr<PSHRequestEnvironment> environment);

 protected:
  bool packData(plat::Data& packet, PSHRequestEnvironment& environment) override;
};

// Command 1, version 10. Logs in with the stored identity.
class PSHLoginRequest : public PSHRequest {
 public:
  static constexpr uint8_t kVersion = 10;
  static constexpr uint8_t kControlFlag =
      PSHControlFlagAckOrRespRequired | PSHControlFlagIsExclusive | PSHControlFlagHasHighPriority;

  explicit PSHLoginRequest(std::weak_ptr<PSHRequestEnvironment> environment);

 protected:
  bool packData(plat::Data& packet, PSHRequestEnvironment& environment) override;
};

// Command 2, version 2. Keeps the connection alive.
class PSHHeartbeatRequest : public PSHRequest {
 public:
  static constexpr uint8_t kVersion = 2;
  static constexpr uint8_t kControlFlag =
      PSHControlFlagLoginRequired | PSHControlFlagHasHighPriority | PSHControlFlagAckOrRespRequiredForVersion1;

  explicit PSHHeartbeatRequest(std::weak_ptr<PSHRequestEnvironment> environment);

 protected:
  bool packData(plat::Data& packet, PSHRequestEnvironment& environment) override;
};

// Command 13, version 2. Tells the server the device token.
class PSHDeviceTokenReportRequest : public PSHRequest {
 public:
  static constexpr uint8_t kVersion = 2;
  static constexpr uint8_t kControlFlag =
      PSHControlFlagLoginRequired | PSHControlFlagIsExclusive | PSHControlFlagCanBeQueuedIfNotLogin;

  explicit PSHDeviceTokenReportRequest(std::weak_ptr<PSHRequestEnvironment> environment);

 protected:
  bool packData(plat::Data& packet, PSHRequestEnvironment& environment) override;
};

// Command 10, version 4. Sets the device's tags and alias.
class PSHSetTagAlias : public PSHRequest {
 public:
  static constexpr uint8_t kVersion = 4;
  static constexpr uint8_t kControlFlag = PSHControlFlagLoginRequired | PSHControlFlagIsExclusive |
                                          PSHControlFlagCanBeQueuedIfNotLogin |
                                          PSHControlFlagAckOrRespRequiredForVersion1;
  // A packet of this many bytes or more is refused, and its caller answered
  // with kTooLongResultCode.
  static constexpr size_t kMaxPacketLength = 1024;
  static constexpr int32_t kTooLongResultCode = 6008;

  explicit PSHSetTagAlias(std::weak_ptr<PSHRequestEnvironment> environment);

  // Absent: the request leaves the tags (or the alias) as they are.
  const std::optional<std::set<std::string>>& tags() const { return tags_; }
  void setTags(std::optional<std::set<std::string>> tags) { tags_ = std::move(tags); }
  const std::optional<std::string>& alias() const { return alias_; }
  void setAlias(std::optional<std::string> alias) { alias_ = std::move(alias); }

  // Another set-tags request stands for this one when both carry tags or
  // both carry none; otherwise when exactly one of the two carries an alias.
  bool isEqualToRequest(const PSHRequest& other) const override;

 protected:
  bool packData(plat::Data& packet, PSHRequestEnvironment& environment) override;

 private:
  std::optional<std::set<std::string>> tags_;
  std::optional<std::string> alias_;
};

// Acknowledges a packet from the server: the packet's command + 1, its
// version and its rid.
class PSHReceipt : public PSHRequest {
 public:
  static constexpr uint8_t kControlFlag = PSHControlFlagLoginRequired | PSHControlFlagCanBeQueuedIfNotLogin;

  // The stored uid is taken now.
  PSHReceipt(std::weak_ptr<PSHRequestEnvironment> environment, const PSHReceivedPacket& received);

  uint16_t statusCode() const { return statusCode_; }
  void setStatusCode(uint16_t statusCode) { statusCode_ = statusCode; }
  uint32_t toUid() const { return toUid_; }
  bool isReceipt() const override { return true; }

 protected:
  bool packData(plat::Data& packet, PSHRequestEnvironment& environment) override;
  bool isOfClassOf(const PSHRequest& other) const override;

 private:
  uint16_t statusCode_ = 0;
  uint32_t toUid_ = 0;
};

// The receipt of a message dispatch (command 4): the receipt's body, then the
// message's type and id.
class PSHMessageReceipt : public PSHReceipt {
 public:
  PSHMessageReceipt(std::weak_ptr<PSHRequestEnvironment> environment, const PSHMessageDispatch& dispatch);

  uint8_t messageType() const { return messageType_; }
  uint32_t messageID() const { return messageID_; }

 protected:
  bool packData(plat::Data& packet, PSHRequestEnvironment& environment) override;
  bool isOfClassOf(const PSHRequest& other) const override;

 private:
  uint8_t messageType_ = 0;
  uint32_t messageID_ = 0;
};
