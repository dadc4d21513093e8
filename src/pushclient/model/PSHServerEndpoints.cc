/*
 * Lays the values of a configuration dictionary over the built-in server defaults. Each key is
 * handled on its own by take(), which passes a present value to a lambda that checks it and stores
 * it. A refused value causes a warning and leaves that default in place, while an absent key is
 * passed over silently. One bad value therefore does not stop the others from being applied.
 */
#include "pushclient/model/PSHServerEndpoints.h"

#include <optional>

#include "platform/foundation/text/format.h"
#include "platform/foundation/url/url.h"
#include "platform/net/socket/socket_address.h"
#include "pushclient/model/PSHAddress.h"
#include "pushclient/utilities/PSHLogAlert.h"

namespace {

void warnIgnored(const char* key, const plat::Value& value) {
  PSHLogWarningAlert("VAred WARNING",
                     plat::format("PushConfig value for %@ is not usable and is ignored: %@", key, value));
}

std::optional<uint16_t> portValue(const plat::Value& value) {
  // The range is tested before the narrowing cast, which would otherwise turn 65536 into port 0. A
  // port written as text, such as "3000", is refused.
  if (!value.isInt() || value.asInt() < 1 || value.asInt() > 65535) return std::nullopt;
  return static_cast<uint16_t>(value.asInt());
}

bool isHostName(const plat::Value& value) {
  // The excluded characters keep out a whole URL or a "host:port" pair, since ports have keys of
  // their own. Other characters are not checked.
  return value.isString() && !value.asString().empty() && value.asString().find_first_of(" /:") == std::string::npos;
}

bool isHttpUrl(const plat::Value& value) {
  if (!value.isString()) return false;
  const std::optional<plat::Url> url = plat::Url::parse(value.asString());
  return url && (url->scheme() == "http" || url->scheme() == "https") && url->host() && !url->host()->empty();
}

// Applies the key's value through `apply` when present; warns when `apply`
// refuses it.
template <typename Apply>
void take(const plat::Value& config, const char* key, Apply apply) {
  const plat::Value& value = config[key];
  if (value.isAbsent()) return;
  // An `apply` that returns false must not have changed the endpoints, because the warning says
  // that the value is ignored.
  if (!apply(value)) warnIgnored(key, value);
}

}  // namespace

PSHServerEndpoints PSHServerEndpoints::fromConfigDictionary(const plat::Value& config) {
  PSHServerEndpoints endpoints;
  take(config, kPSHConfigAddressServiceHostsKey, [&](const plat::Value& value) {
    // The list must have exactly as many names as the default array, which is 4; a shorter or
    // longer one is refused as a whole.
    if (!value.isArray() || value.size() != endpoints.addressServiceHosts.size()) return false;
    // All names are checked before the first is stored, so one bad name keeps all four defaults
    // and never leaves a mixture.
    for (const plat::Value& host : value.asArray()) {
      if (!isHostName(host)) return false;
    }
    for (size_t i = 0; i < endpoints.addressServiceHosts.size(); ++i) {
      endpoints.addressServiceHosts[i] = value[i].asString();
    }
    return true;
  });
  take(config, kPSHConfigAddressServiceFallbackIPKey, [&](const plat::Value& value) {
    // The address is parsed only to test its form, so port 0 is just a filler. The text itself is
    // what gets stored.
    if (!value.isString() || !plat::SocketAddress::ipv4(value.asString(), 0)) return false;
    endpoints.addressServiceFallbackIP = value.asString();
    return true;
  });
  take(config, kPSHConfigAddressServicePortKey, [&](const plat::Value& value) {
    const auto port = portValue(value);
    if (port) endpoints.addressServicePort = *port;
    return port.has_value();
  });
  take(config, kPSHConfigAddressServiceRetryPortKey, [&](const plat::Value& value) {
    const auto port = portValue(value);
    if (port) endpoints.addressServiceRetryPort = *port;
    return port.has_value();
  });
  take(config, kPSHConfigCoreServerHostKey, [&](const plat::Value& value) {
    if (!isHostName(value)) return false;
    endpoints.coreHost = value.asString();
    return true;
  });
  take(config, kPSHConfigCoreServerPortKey, [&](const plat::Value& value) {
    const auto port = portValue(value);
    if (port) endpoints.corePort = *port;
    return port.has_value();
  });
  take(config, kPSHConfigDefaultConnectionAddressKey, [&](const plat::Value& value) {
    // Parsed only as a check; the parsed address is discarded and the original text kept.
    if (!value.isString() || !PSHAddress::addressWithString(value.asString())) return false;
    endpoints.defaultConnectionAddress = value.asString();
    return true;
  });
  take(config, kPSHConfigReportURLKey, [&](const plat::Value& value) {
    if (!isHttpUrl(value)) return false;
    endpoints.defaultReportURL = value.asString();
    return true;
  });
  take(config, kPSHConfigAttributeReportURLKey, [&](const plat::Value& value) {
    if (!isHttpUrl(value)) return false;
    endpoints.defaultAttributeURL = value.asString();
    return true;
  });
  return endpoints;
}
