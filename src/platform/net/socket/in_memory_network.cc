/*
 * Stands in for IPv4 with Unix-domain sockets in the abstract namespace. A server endpoint is
 * bound to a name built from its network's generation, socket kind, address and port; a target
 * IPv4 address is translated by the same function, so the two meet only when all of these agree.
 * The installed network is one optional record behind a mutex. Functions copy what they need from
 * it and make their socket calls after releasing the lock.
 */
#include "platform/net/socket/in_memory_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace plat {

namespace {

constexpr uint16_t kFirstPort = 20000;

// The installed network. Guarded: sockets are made on any thread.
struct Installed {
  // Part of each name: ports start over at kFirstPort in a new network, and sockets left from an
  // earlier one may still hold the same address and port.
  uint64_t generation = 0;
  // One sequence serves both stream and datagram endpoints.
  uint16_t nextPort = kFirstPort;
  int streamSendBufferBytes = 0;  // 0: the system's default
};
std::mutex installedNetworkMutex;
std::optional<Installed> installedNetwork;
// Outlives the networks, so that a second one gets generation 2 and not 1 again.
uint64_t lastGeneration = 0;

std::optional<uint64_t> installedGeneration() {
  std::lock_guard lock(installedNetworkMutex);
  if (!installedNetwork) return std::nullopt;
  return installedNetwork->generation;
}

std::optional<Installed> installedSettings() {
  std::lock_guard lock(installedNetworkMutex);
  return installedNetwork;
}

// The type may also carry SOCK_NONBLOCK or SOCK_CLOEXEC; the mask leaves only the kind of socket.
bool isDatagram(int type) { return (type & 0xf) == SOCK_DGRAM; }

// Names in the abstract namespace vanish with their sockets; the process id
// and the generation keep test processes and earlier networks apart.
detail::InMemoryAddress nameFor(uint64_t generation, int type, const sockaddr_in& address) {
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  const std::string name = "hb-net/" + std::to_string(::getpid()) + "/" + std::to_string(generation) +
                           (isDatagram(type) ? "/udp/" : "/tcp/") + host + ":" + std::to_string(ntohs(address.sin_port));
  detail::InMemoryAddress result;
  result.address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace, no file.
  std::memcpy(result.address.sun_path + 1, name.data(), name.size());
  // Counts the leading zero byte and the name, with no terminator. In the abstract namespace each
  // byte within the length belongs to the name, so a different length would be a different
  // address.
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return result;
}

// close may overwrite errno, so the error that matters is put back. Returning -1 lets callers use
// the result as the fd.
int closeFailed(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

InMemoryNetwork::Endpoint openEndpoint(int type, int flags) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint64_t generation = 0;
  {
    // Generation and port are taken under one lock, so that threads opening endpoints together
    // don't get the same port and both values belong to one network.
    std::lock_guard lock(installedNetworkMutex);
    if (!installedNetwork) {
      errno = ENETUNREACH;
      return {};
    }
    generation = installedNetwork->generation;
    address.sin_port = htons(installedNetwork->nextPort++);
  }
  const int fd = ::socket(AF_UNIX, type | flags | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  const detail::InMemoryAddress name = nameFor(generation, type, address);
  if (::bind(fd, name.raw(), name.length) != 0) return {closeFailed(fd), 0};
  // Only stream sockets listen; a datagram socket is ready once bound.
  if (!isDatagram(type) && ::listen(fd, SOMAXCONN) != 0) return {closeFailed(fd), 0};
  return {fd, ntohs(address.sin_port)};
}

}  // namespace

InMemoryNetwork::InMemoryNetwork() {
  std::lock_guard lock(installedNetworkMutex);
  if (installedNetwork) throw std::logic_error("InMemoryNetwork: another network is installed");
  // The send buffer size stays 0, so a setting made in an earlier network doesn't carry over.
  installedNetwork = Installed{++lastGeneration, kFirstPort};
}

InMemoryNetwork::~InMemoryNetwork() {
  std::lock_guard lock(installedNetworkMutex);
  installedNetwork.reset();
}

bool InMemoryNetwork::isInstalled() { return installedGeneration().has_value(); }

void InMemoryNetwork::setStreamSendBufferBytes(int bytes) {
  std::lock_guard lock(installedNetworkMutex);
  // Read when openInMemorySocket makes a stream socket; sockets already open keep their size, and
  // listening endpoints don't use it.
  if (installedNetwork) installedNetwork->streamSendBufferBytes = bytes;
}

InMemoryNetwork::Endpoint InMemoryNetwork::listenStream(int flags) { return openEndpoint(SOCK_STREAM, flags); }

InMemoryNetwork::Endpoint InMemoryNetwork::bindDatagram(int flags) { return openEndpoint(SOCK_DGRAM, flags); }

namespace detail {

bool InMemoryAddress::operator==(const InMemoryAddress& other) const {
  // Compares just the bytes in use, the family and the name; the length test comes first so that
  // one name being the start of another isn't a match.
  return length == other.length && std::memcmp(&address, &other.address, length) == 0;
}

int openInMemorySocket(int type, int* error) {
  // Reports the code both through `error`, which may be null, and in errno.
  auto fail = [error](int code) {
    if (error) *error = code;
    errno = code;
    return -1;
  };
  const std::optional<Installed> settings = installedSettings();
  if (!settings) return fail(ENETUNREACH);
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno);
  const int sendBuffer = settings->streamSendBufferBytes;
  if (!isDatagram(type) && sendBuffer > 0 &&
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0) {
    closeFailed(fd);
    // closeFailed has kept errno, so this is still setsockopt's error.
    return fail(errno);
  }
  // A stream socket needs no name, since answers come back over its connection.
  if (isDatagram(type)) {
    // An address of only the family asks the system for a fresh abstract name.
    const sa_family_t family = AF_UNIX;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&family), sizeof family) != 0) {
      closeFailed(fd);
      return fail(errno);
    }
  }
  return fd;
}

bool inMemoryAddressFor(int type, const sockaddr* address, socklen_t length, InMemoryAddress* out) {
  const std::optional<uint64_t> generation = installedGeneration();
  // The order matters: the family is read only once the pointer and length are known to be good.
  if (!generation || !address || length < socklen_t(sizeof(sockaddr_in)) || address->sa_family != AF_INET) {
    errno = ENETUNREACH;
    return false;
  }
  sockaddr_in ipv4{};
  // Copied rather than cast, so the caller's buffer needs no particular alignment.
  std::memcpy(&ipv4, address, sizeof ipv4);
  *out = nameFor(*generation, type, ipv4);
  return true;
}

}  // namespace detail

}  // namespace plat
