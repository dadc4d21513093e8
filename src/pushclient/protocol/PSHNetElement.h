#pragma once
// What every packet of the push connection has, sent or received: its
// version, its command and its request id.

#include <cstdint>

class PSHNetElement {
 public:
  virtual ~PSHNetElement() = default;

  uint8_t version() const { return version_; }
  void setVersion(uint8_t version) { version_ = version; }
  // The command byte.
  uint8_t protocolType() const { return protocolType_; }
  void setProtocolType(uint8_t protocolType) { protocolType_ = protocolType; }
  uint16_t rid() const { return rid_; }
  void setRid(uint16_t rid) { rid_ = rid; }

 private:
  uint8_t version_ = 0;
  uint8_t protocolType_ = 0;
  uint16_t rid_ = 0;
};

// Command bytes of the push connection.
enum PSHCommand : uint8_t {
  PSHCommandRegistration = 0,
  PSHCommandLogin = 1,
  PSHCommandHeartbeat = 2,
  PSHCommandMessageDispatch = 3,
  PSHCommandMessageReceipt = 4,  // the receipt of a dispatch: its command + 1
  PSHCommandSetTagAlias = 10,
  PSHCommandDeviceTokenReport = 13,
  PSHCommandAck = 19,
};

// The head of every outgoing packet: total length (this field included),
// version, command, rid and session id, big-endian, 10 bytes.
struct PSHRequestHeader {
  static constexpr uint16_t kSize = 10;
  static constexpr uint16_t kLengthOffset = 0;
  static constexpr uint16_t kVersionOffset = 2;
  static constexpr uint16_t kCommandOffset = 3;
  static constexpr uint16_t kRidOffset = 4;
  static constexpr uint16_t kSessionIdOffset = 6;
};

// The head of every incoming packet: the same without the session id, 6 bytes.
struct PSHReplyHeader {
  static constexpr uint16_t kSize = 6;
  static constexpr uint16_t kLengthOffset = 0;
  static constexpr uint16_t kVersionOffset = 2;
  static constexpr uint16_t kCommandOffset = 3;
  static constexpr uint16_t kRidOffset = 4;
};
