#pragma once
// A server address of the push client: host, port and, for the report
// endpoints, the HTTP URL built for it. Made from "host:port" text, from its
// dictionary form or from a stored URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

class PSHAddress {
 public:
  // The port of an address whose text gives none, or gives 0.
  static constexpr uint16_t kDefaultPort = 80;
  // Keys of the dictionary form.
  static constexpr const char* kHostKey = "kPSHAddressHostKey";
  static constexpr const char* kPortKey = "kPSHAddressPortKey";

  // "host:port": the host is the text before the first ":" and must not be
  // empty; the port is the integer the second piece begins with. A missing,
  // zero or out-of-range port is kDefaultPort. Further pieces are ignored.
  static std::optional<PSHAddress> addressWithString(std::string_view text);
  // The dictionary form (kHostKey must be a non-empty string).
  static std::optional<PSHAddress> addressWithDictionary(const plat::Value& dictionary);
  // Host and port from `text` as above, and the HTTP URL
  // "http://host:port<path>" whose path is that of `resourceAddress` (the
  // text from the first "/" after its "//"), or "http://host:port" when it
  // has none.
  static std::optional<PSHAddress> addressWithString(std::string_view text, std::string_view resourceAddress);
  // A stored report URL: host and port from the URL (the scheme's default
  // port when it names none), the URL itself as the HTTP URL. nullopt when
  // the text is not a URL with a host.
  static std::optional<PSHAddress> addressWithURL(std::string_view url);

  PSHAddress(std::string host, uint16_t port, std::optional<std::string> httpWrapAddress = std::nullopt);

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  const std::optional<std::string>& httpWrapAddress() const { return httpWrapAddress_; }
  void setHttpWrapAddress(std::optional<std::string> address) { httpWrapAddress_ = std::move(address); }

  // {kHostKey: host, kPortKey: port}.
  plat::Value infoDictionary() const;
  // "host:port", for log lines.
  std::string description() const;

  bool operator==(const PSHAddress&) const = default;

 private:
  std::string host_;
  uint16_t port_;
  std::optional<std::string> httpWrapAddress_;
};
