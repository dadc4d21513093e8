/*
 * Finds free loopback ports by binding sockets to them and reading back what the system gave.
 * Choosing several ports keeps every socket open until the end, while checking one port closes its
 * socket at once.
 */
#include "fakeservices/support/free_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace fakeservices_test {

namespace {

// Binds a socket of `type` at `port` (0: any); the port, or 0 when refused.
uint16_t bindLoopback(int type, uint16_t port, int& fd) {
  // Handed back even when the bind fails, so the caller closes it whenever it is not negative.
  fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  const int yes = 1;
  if (fd >= 0 && type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  // For port 0 the system picks the number at bind, and only `getsockname` tells which.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace

std::vector<uint16_t> freeLoopbackPorts(size_t count) {
  std::vector<uint16_t> ports;
  std::vector<int> held;  // kept bound until all are chosen, so that none repeats
  while (ports.size() < count) {
    int tcp = -1, udp = -1;
    const uint16_t port = bindLoopback(SOCK_STREAM, 0, tcp);
    held.push_back(tcp);
    // TCP picks the number and UDP must get the same one. Without the zero check, two failed binds
    // would compare equal and add port 0.
    if (port != 0 && bindLoopback(SOCK_DGRAM, port, udp) == port) ports.push_back(port);
    held.push_back(udp);
  }
  for (int fd : held) {
    if (fd >= 0) ::close(fd);
  }
  return ports;
}

bool loopbackPortIsFree(int type, uint16_t port) {
  int fd = -1;
  const bool free = bindLoopback(type, port, fd) == port;
  if (fd >= 0) ::close(fd);
  return free;
}

}  // namespace fakeservices_test
