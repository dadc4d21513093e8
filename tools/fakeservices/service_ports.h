#pragma once
// Where the demo's services listen, read from the demo's own configuration:
// the push servers from the bundle's "PushConfig.plist" (as the push client
// reads it), the push registration and analytics upload services from the
// host table that routes those clients' fixed host names (hbhost --hosts).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct ServicePorts {
  uint16_t addressService = 0;  // UDP
  uint16_t core = 0;            // TCP
  uint16_t report = 0;          // HTTP: reports and attribute reports
  uint16_t registration = 0;    // HTTP
  uint16_t upload = 0;          // HTTP
};

// Nullopt, with `error` saying what is missing, when the configuration
// cannot be read, names a server that is not on 127.0.0.1, or leaves a port
// out; the host table must route each of the clients' host names to
// 127.0.0.1 with a port.
std::optional<ServicePorts> readServicePorts(const std::filesystem::path& bundle, const std::filesystem::path& hosts,
                                             std::string& error);
