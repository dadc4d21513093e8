/*
 * Builds the fixed-size datagram that asks the address service for servers and reads its JSON
 * reply. The constructor cuts the texts to their field widths, and data() relies on that when it
 * copies them in unchecked. Reply parsing never fails outright: unusable parts are left absent, so
 * callers test hasAddresses() first.
 */
#include "pushclient/network/PSHSisRequest.h"

#include <algorithm>

#include "platform/foundation/text/text.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHVersion.h"

namespace {

// No bounds check: offset plus text size must stay within bytes. The version is not cut, so it
// must fit the 36 bytes from 92 to 128.
void writeText(plat::Data& bytes, size_t offset, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<ptrdiff_t>(offset));
}

}  // namespace

PSHSisRequest::PSHSisRequest(uint8_t networkType, uint32_t uid, std::string carrierName, std::string appkey)
    : networkType_(networkType),
      uid_(uid),
      carrierName_(plat::text::truncateToUtf8Bytes(carrierName, kMaxCarrierNameBytes)),
      appkey_(plat::text::truncateToUtf8Bytes(appkey, kMaxAppKeyBytes)) {}

PSHSisRequest PSHSisRequest::currentRequest(uint32_t uid, std::string appkey, int32_t networkStatus) {
  std::string carrierName = PSHCarrierName();
  // Worked out from the uncut name, and before the name is moved away below.
  const uint8_t networkType = PSHSisNetworkType(carrierName, networkStatus);
  return PSHSisRequest(networkType, uid, std::move(carrierName), std::move(appkey));
}

plat::Data PSHSisRequest::data() const {
  plat::Data bytes(kLength, 0);
  bytes[0] = static_cast<uint8_t>(kLength & 0xFF);  // unlike the TCP packets, little-endian
  bytes[1] = static_cast<uint8_t>(kLength >> 8);
  bytes[2] = 'U';
  bytes[3] = 'E';
  bytes[4] = 0;
  bytes[5] = networkType_;
  bytes[6] = static_cast<uint8_t>(uid_ & 0xFF);
  // Must follow the header writes: a name of three bytes or more replaces bytes 4 to 6.
  writeText(bytes, kCarrierNameOffset, carrierName_);
  writeText(bytes, kVersionOffset, kPSHSDKVersion);
  writeText(bytes, kAppKeyOffset, appkey_);
  return bytes;
}

PSHSisResponse PSHSisResponse::responseWithData(const std::optional<plat::Data>& data) {
  PSHSisResponse response;
  const std::optional<plat::Value> json = PSHJSONObjectFromData(data);
  if (!json || !json->isDictionary() || json->empty()) return response;

  const plat::Value& ips = (*json)["ips"];
  if (ips.isArray()) {
    std::vector<std::string> addresses;
    const bool allStrings = std::all_of(ips.asArray().begin(), ips.asArray().end(), [&](const plat::Value& entry) {
      if (!entry.isString()) return false;
      addresses.push_back(entry.asString());
      return true;
    });
    // One non-string entry discards the whole list; an empty array gives a present but empty list,
    // which hasAddresses() rejects.
    if (allStrings) response.ips = std::move(addresses);
  }
  const plat::Value& user = (*json)["user"];
  if (user.isString() && !user.asString().empty()) response.user = user.asString();
  return response;
}
