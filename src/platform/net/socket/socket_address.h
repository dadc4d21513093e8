#pragma once
// An IPv4 socket address (address and port) for the socket classes, made from
// dotted text or from the raw bytes of a struct sockaddr_in.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

namespace plat {

class SocketAddress {
 public:
  // A dotted IPv4 address ("127.0.0.1"); "localhost" is 127.0.0.1. nullopt
  // for anything else: host names are resolved by HostResolver first.
  static std::optional<SocketAddress> ipv4(std::string_view host, uint16_t port);
  // The bytes of a struct sockaddr_in of this system (16 bytes, family
  // AF_INET); nullopt for any other size or family.
  static std::optional<SocketAddress> fromBytes(const Data& bytes);

  // The address as dotted text, and the port in host byte order.
  std::string host() const;
  uint16_t port() const;
  // "host:port", for log lines.
  std::string description() const;

  const sockaddr_in& raw() const { return address_; }

  bool operator==(const SocketAddress& other) const;

 private:
  explicit SocketAddress(const sockaddr_in& address) : address_(address) {}

  sockaddr_in address_{};
};

}  // namespace plat
