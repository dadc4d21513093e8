#pragma once
// The far end of a push connection in tests: a listener at 127.0.0.1 (in the
// installed in-memory network, else on loopback) driven with plain blocking
// calls from the test thread, each bounded by a time-out.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fakeservices/server_socket.h"
#include "platform/foundation/value/value.h"

namespace pshtest {

class TcpPeer {
 public:
  TcpPeer() {
    const fakeservices::ServerSocket listener = fakeservices::openServerSocket(SOCK_STREAM, 0, "TcpPeer");
    listener_ = listener.fd;
    port_ = listener.port;
    bound(listener_);
  }
  ~TcpPeer() {
    closeConnection();
    ::close(listener_);
  }
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  uint16_t port() const { return port_; }

  // Takes the connection the client made.
  bool accept() {
    connection_ = ::accept(listener_, nullptr, nullptr);
    if (connection_ < 0) return false;
    bound(connection_);
    return true;
  }
  void send(const plat::Data& bytes) const {
    ASSERT_EQ(::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Exactly `count` bytes, or fewer when the connection ends first.
  plat::Data receive(size_t count) const {
    plat::Data bytes(count);
    size_t have = 0;
    while (have < count) {
      const ssize_t got = ::recv(connection_, bytes.data() + have, count - have, 0);
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    bytes.resize(have);
    return bytes;
  }
  // A normal close, or (with `reset`, over TCP) an abortive one that sends a reset.
  void closeConnection(bool reset = false) {
    if (connection_ < 0) return;
    if (reset) {
      linger abort{1, 0};
      ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(connection_);
    connection_ = -1;
  }

 private:
  static void bound(int fd) {
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }

  int listener_ = -1;
  int connection_ = -1;
  uint16_t port_ = 0;
};

}  // namespace pshtest
