/*
 * Opens the socket a fake server listens on and reports the port it really got. openServerSocket()
 * chooses between the in-memory network and a real loopback socket; failures on either way end in
 * refused(), which throws with the owner's name and the system's error text.
 */
#include "fakeservices/server_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/net/socket/in_memory_network.h"

namespace fakeservices {

namespace {

// Reads errno, so it has to be called before another call can overwrite the failed one's value.
[[noreturn]] void refused(const char* owner, const char* what) {
  throw std::runtime_error(std::string(owner) + ": " + what + ": " + std::strerror(errno));
}

ServerSocket openOnLoopback(int type, int flags, const char* owner, uint16_t port) {
  const int fd = ::socket(AF_INET, type | flags | SOCK_CLOEXEC, 0);
  if (fd < 0) refused(owner, "socket");
  // A listener may take over its port from connections still closing; a
  // datagram socket with the option could share its port with another one
  // bound there, which must be refused instead.
  if (type == SOCK_STREAM) {
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // bind takes port 0 as a request for a free port, and getsockname then overwrites address with
  // the one chosen, which is what the returned port is read from.
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, SOMAXCONN) != 0)) {
    // close may change errno, so the value of the failed call is kept and put back for refused()
    // to report.
    const int error = errno;
    ::close(fd);
    errno = error;
    const std::string where = port == 0 ? "the loopback interface" : "127.0.0.1 port " + std::to_string(port);
    refused(owner, ("cannot listen on " + where).c_str());
  }
  return ServerSocket{fd, ntohs(address.sin_port)};
}

}  // namespace

ServerSocket openServerSocket(int type, int flags, const char* owner, uint16_t port) {
  // A fixed port goes to loopback even when the in-memory network is installed; only port 0 can be
  // served in memory. There, a type other than SOCK_STREAM gets a datagram socket.
  if (port != 0 || !plat::InMemoryNetwork::isInstalled()) return openOnLoopback(type, flags, owner, port);
  const plat::InMemoryNetwork::Endpoint endpoint = type == SOCK_STREAM ? plat::InMemoryNetwork::listenStream(flags)
                                                                       : plat::InMemoryNetwork::bindDatagram(flags);
  if (endpoint.fd < 0) refused(owner, "cannot open in the in-memory network");
  return ServerSocket{endpoint.fd, endpoint.port};
}

}  // namespace fakeservices
