/*
 * Collects five port numbers from two files and refuses the whole set at the first problem. The
 * plist comes first, and the servers it names must be on the loopback address before their ports
 * are accepted; the last two ports come from looking up the clients' fixed service URLs in the
 * host table. The steps share one error string, and a failure skips the steps after it, so the
 * first reason is the one the caller sees.
 */
#include "service_ports.h"

#include <algorithm>

#include "analytics/core/VVANWorker.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/url/url.h"
#include "platform/net/socket/host_table.h"
#include "pushclient/model/PSHServerEndpoints.h"
#include "pushregistration/VRPInstallation.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// The port of an http URL on the loopback address; 80 when it names none.
std::optional<uint16_t> loopbackPort(const std::string& address, const char* what, std::string& error) {
  std::optional<plat::Url> url = plat::Url::parse(address);
  // The host is compared as text, so a URL without a host and one that says localhost are both
  // refused.
  if (!url || url->host() != kLoopback) {
    error = std::string(what) + " is " + address + ", not on " + kLoopback;
    return std::nullopt;
  }
  return url->port() ? static_cast<uint16_t>(*url->port()) : uint16_t{80};
}

// The port the table routes the URL's host to.
std::optional<uint16_t> routedPort(const plat::HostTable& table, const std::string& address, const char* what,
                                   std::string& error) {
  std::optional<plat::Url> url = plat::Url::parse(address);
  // A URL that does not parse, one without a host and a host absent from the table all leave entry
  // null, and so share the error below.
  const plat::HostTableEntry* entry = url && url->host() ? table.find(*url->host()) : nullptr;
  if (!entry || entry->address != kLoopback || !entry->port) {
    error = std::string("the host table routes no ") + what + " (" + (url && url->host() ? *url->host() : address) +
            ") to " + kLoopback + " with a port";
    return std::nullopt;
  }
  return entry->port;
}

}  // namespace

std::optional<ServicePorts> readServicePorts(const std::filesystem::path& bundle, const std::filesystem::path& hosts,
                                             std::string& error) {
  const std::filesystem::path configFile = bundle / "PushConfig.plist";
  plat::Error readError;
  std::optional<plat::Value> config = plat::plist::readFile(configFile, &readError);
  if (!config || !config->isDictionary()) {
    error = configFile.string() + ": " + (config ? "not a dictionary" : readError.description());
    return std::nullopt;
  }
  const PSHServerEndpoints push = PSHServerEndpoints::fromConfigDictionary(*config);
  const bool lookupsStayHere = std::all_of(push.addressServiceHosts.begin(), push.addressServiceHosts.end(),
                                           [](const std::string& host) { return host == kLoopback; });
  // ServicePorts keeps port numbers and no hosts, so a server elsewhere has to be refused here;
  // the caller could not tell afterwards.
  if (!lookupsStayHere || push.coreHost != kLoopback) {
    error = configFile.string() + ": the push address service and core server are not on " + kLoopback;
    return std::nullopt;
  }
  std::optional<plat::HostTable> table = plat::HostTable::load(hosts, error);
  if (!table) return std::nullopt;

  ServicePorts ports;
  ports.addressService = push.addressServicePort;
  ports.core = push.corePort;
  // The attribute URL is looked at only once the report URL has passed, so that error still
  // describes the first failure.
  std::optional<uint16_t> report = loopbackPort(push.defaultReportURL, "the push report URL", error);
  std::optional<uint16_t> attributes = report ? loopbackPort(push.defaultAttributeURL, "the attribute URL", error)
                                              : std::nullopt;
  if (!report || !attributes) return std::nullopt;
  // Reports and attribute reports share one field in ServicePorts, so their ports must agree: 8080
  // and 8080 pass, 8080 and 8081 are refused.
  if (*attributes != *report) {
    error = configFile.string() + ": the report and attribute URLs name different ports";
    return std::nullopt;
  }
  ports.report = *report;
  // Both URLs are constants of the clients' own classes, so a changed host name there needs a
  // matching entry in the host table.
  std::optional<uint16_t> registration =
      routedPort(*table, VRPInstallation::kDefaultServiceURL, "push registration service", error);
  std::optional<uint16_t> upload =
      registration ? routedPort(*table, VVANWorker::kDefaultUploadURL, "analytics upload service", error)
                   : std::nullopt;
  if (!registration || !upload) return std::nullopt;
  ports.registration = *registration;
  ports.upload = *upload;
  return ports;
}
