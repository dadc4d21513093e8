/*
 * Wraps an IPv4 address and port held in network byte order, made from text or raw sockaddr_in
 * bytes and turned back into text; both ways of making one give nullopt for input that doesn't
 * fit.
 */
#include "platform/net/socket/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace plat {

std::optional<SocketAddress> SocketAddress::ipv4(std::string_view host, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // An exact match: "Localhost" goes on to inet_pton and is refused, as other names are.
  if (host == "localhost") {
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return SocketAddress(address);
  }
  const std::string text(host);
  if (text.empty() || inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return std::nullopt;
  return SocketAddress(address);
}

std::optional<SocketAddress> SocketAddress::fromBytes(const Data& bytes) {
  // The exact size keeps the copy below within the data.
  if (bytes.size() != sizeof(sockaddr_in)) return std::nullopt;
  sockaddr_in address{};
  std::memcpy(&address, bytes.data(), sizeof address);
  if (address.sin_family != AF_INET) return std::nullopt;
  return SocketAddress(address);
}

std::string SocketAddress::host() const {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address_.sin_addr, text, sizeof text);
  return text;
}

uint16_t SocketAddress::port() const { return ntohs(address_.sin_port); }

std::string SocketAddress::description() const { return host() + ":" + std::to_string(port()); }

bool SocketAddress::operator==(const SocketAddress& other) const {
  // Leaves out the structure's padding, which fromBytes copies as it comes.
  return address_.sin_addr.s_addr == other.address_.sin_addr.s_addr && address_.sin_port == other.address_.sin_port;
}

}  // namespace plat
