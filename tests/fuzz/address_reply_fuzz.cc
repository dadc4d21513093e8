// Feeds arbitrary bytes to the push client's reading of the address service's
// reply, then builds the server addresses the reply names as the address
// controller does. Bad replies read as empty, never a crash; every address
// made survives its stored dictionary form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/foundation/log/log.h"
#include "pushclient/model/PSHAddress.h"
#include "pushclient/model/PSHServerEndpoints.h"
#include "pushclient/network/PSHSisRequest.h"

namespace {

void checkStored(const std::optional<PSHAddress>& address) {
  if (!address) return;
  if (address->host().empty()) std::abort();
  const std::optional<PSHAddress> restored = PSHAddress::addressWithDictionary(address->infoDictionary());
  if (!restored || restored->host() != address->host() || restored->port() != address->port()) std::abort();
  (void)address->description();
  // A report address is stored as its URL and read back from it on the next launch.
  if (address->httpWrapAddress()) (void)PSHAddress::addressWithURL(*address->httpWrapAddress());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::LogCapture quiet;
  const PSHServerEndpoints endpoints;
  const PSHSisResponse response = PSHSisResponse::responseWithData(plat::Data(data, data + size));
  if (response.user) {
    if (response.user->empty()) std::abort();
    checkStored(PSHAddress::addressWithString(*response.user, endpoints.defaultAttributeURL));
  }
  if (response.hasAddresses()) {
    const auto& ips = *response.ips;
    checkStored(PSHAddress::addressWithString(ips[0]));
    checkStored(PSHAddress::addressWithString(ips[1]));
    checkStored(PSHAddress::addressWithString(ips[2], endpoints.defaultReportURL));
  }
  return 0;
}
