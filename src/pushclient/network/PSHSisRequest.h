#pragma once
// The address service's request and reply: a 128-byte UDP datagram naming
// the network, carrier, user and app, and the JSON reply naming the servers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/value.h"

class PSHSisRequest {
 public:
  static constexpr size_t kLength = 128;
  static constexpr size_t kCarrierNameOffset = 4;
  static constexpr size_t kAppKeyOffset = 42;
  static constexpr size_t kVersionOffset = 92;
  // The carrier name and the app key are cut (at a character boundary) to
  // the room before the next field, so that neither can run into another
  // field or past the datagram's end.
  static constexpr size_t kMaxCarrierNameBytes = kAppKeyOffset - kCarrierNameOffset;
  static constexpr size_t kMaxAppKeyBytes = kVersionOffset - kAppKeyOffset;

  PSHSisRequest(uint8_t networkType, uint32_t uid, std::string carrierName, std::string appkey);
  // For this device now: its carrier name, and the network type of that
  // carrier under `networkStatus` (a reachability status).
  static PSHSisRequest currentRequest(uint32_t uid, std::string appkey, int32_t networkStatus);

  uint8_t networkType() const { return networkType_; }
  const std::string& carrierName() const { return carrierName_; }

  // The 128 bytes: the length 128 (little-endian), "UE", 0, the network
  // type, the uid's low byte, the carrier name from byte 4 (over the bytes
  // before), the app key from byte 42 and the SDK version from byte 92;
  // everything else 0.
  plat::Data data() const;

 private:
  uint8_t networkType_;
  uint32_t uid_;
  std::string carrierName_;
  std::string appkey_;
};

// The reply: "ips" (used when it holds at least kMinimumIps entries: the core
// server, the default connection address and the report endpoint) and "user"
// (the attribute report endpoint).
struct PSHSisResponse {
  static constexpr size_t kMinimumIps = 3;

  // Absent when the reply has none, or when it is not an array of strings.
  std::optional<std::vector<std::string>> ips;
  // Absent unless a non-empty string.
  std::optional<std::string> user;

  // Anything but a JSON object with entries (no data included) reads as a
  // reply without either.
  static PSHSisResponse responseWithData(const std::optional<plat::Data>& data);

  bool hasAddresses() const { return ips && ips->size() >= kMinimumIps; }
};
