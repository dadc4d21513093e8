#pragma once
// Where the push client finds its servers: the address service's host names,
// fallback address and ports, the core server's name and port, the default
// connection address and the default report URLs. Built-in defaults lie under
// a reserved domain that never resolves (and a documentation-only IPv4
// block), so a real application names its servers in "PushConfig.plist" and
// tests point the client at servers on the loopback address.

#include <array>
#include <cstdint>
#include <string>

#include "platform/foundation/value/value.h"

// Optional keys of the configuration file ("PushConfig.plist"); each
// replaces one default below.
inline constexpr const char* kPSHConfigAddressServiceHostsKey = "ADDRESS_SERVICE_HOSTS";  // array of 4 names
inline constexpr const char* kPSHConfigAddressServiceFallbackIPKey = "ADDRESS_SERVICE_FALLBACK_IP";
inline constexpr const char* kPSHConfigAddressServicePortKey = "ADDRESS_SERVICE_PORT";
inline constexpr const char* kPSHConfigAddressServiceRetryPortKey = "ADDRESS_SERVICE_RETRY_PORT";
inline constexpr const char* kPSHConfigCoreServerHostKey = "CORE_SERVER_HOST";
inline constexpr const char* kPSHConfigCoreServerPortKey = "CORE_SERVER_PORT";
inline constexpr const char* kPSHConfigDefaultConnectionAddressKey = "DEFAULT_CONNECTION_ADDRESS";  // "host:port"
inline constexpr const char* kPSHConfigReportURLKey = "REPORT_URL";
inline constexpr const char* kPSHConfigAttributeReportURLKey = "ATTRIBUTE_REPORT_URL";

struct PSHServerEndpoints {
  // Tried by the stored host index, modulo 4.
  std::array<std::string, 4> addressServiceHosts = {"sis1.push.example.invalid", "sis2.push.example.invalid",
                                                    "sis3.push.example.invalid", "sis4.push.example.invalid"};
  // Used when the selected name does not resolve.
  std::string addressServiceFallbackIP = "192.0.2.1";
  uint16_t addressServicePort = 19000;    // first attempt
  uint16_t addressServiceRetryPort = 80;  // second attempt
  std::string coreHost = "core.push.example.invalid";
  uint16_t corePort = 3000;
  // Host and port text, used when neither the address service nor the core
  // host name answers.
  std::string defaultConnectionAddress = "192.0.2.1:3000";
  // Their paths ("/v2/report", "/v1/user/") are kept for the addresses the
  // address service names.
  std::string defaultReportURL = "http://report.push.example.invalid/v2/report";
  std::string defaultAttributeURL = "http://user.push.example.invalid/v1/user/";

  // The defaults, with the values the configuration dictionary gives. A value
  // of the wrong form is ignored with a warning and its default kept.
  static PSHServerEndpoints fromConfigDictionary(const plat::Value& config);

  bool operator==(const PSHServerEndpoints&) const = default;
};
