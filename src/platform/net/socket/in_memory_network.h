#pragma once
// A stand-in for the IPv4 network inside one process, for tests: while one is
// installed, the platform's TCP and UDP sockets and its HTTP loads reach only
// the endpoints opened in it, never the system's network.

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>

namespace plat {

// Its sockets are Unix-domain sockets under names private to this process.
// Such a socket puts the bytes it sends in the receiver's queue before the
// sending call returns, so the receiver's descriptor is ready at once: a run
// loop on a virtual clock (see run_loop.h) sees every byte on its way as a
// ready descriptor, where loopback traffic may still sit in the kernel for a
// while. A connection to an address where nothing listens is refused; a
// datagram sent where nothing is bound is lost.
//
// One network at a time. Install it before the sockets that should use it
// are made (fake servers included): a socket keeps the network it was made
// in. Any thread.
class InMemoryNetwork {
 public:
  // A listening stream socket or a bound datagram socket, the caller's to
  // close. fd is -1 (with errno set) when the system refused one.
  struct Endpoint {
    int fd = -1;
    uint16_t port = 0;
  };

  // Installs a new network for the process; std::logic_error while another
  // is installed.
  InMemoryNetwork();
  // Uninstalls it. Connections made in it go on; nothing new reaches it.
  ~InMemoryNetwork();
  InMemoryNetwork(const InMemoryNetwork&) = delete;
  InMemoryNetwork& operator=(const InMemoryNetwork&) = delete;

  static bool isInstalled();

  // The server side, for fake servers: a socket of the installed network at
  // 127.0.0.1, on a port the network picks and never hands out twice.
  // `flags` may add SOCK_NONBLOCK; every socket is close-on-exec. A stream
  // socket is already listening. fd -1 with errno ENETUNREACH when no
  // network is installed.
  static Endpoint listenStream(int flags = 0);
  static Endpoint bindDatagram(int flags = 0);

  // Stream sockets the platform opens from now on get a send buffer of about
  // `bytes` (the system rounds it), so that a test fills it, and makes the
  // writer wait, with little data. 0 gives the system's default again.
  void setStreamSendBufferBytes(int bytes);
};

namespace detail {

// For the platform's own sockets. Both work only while a network is installed.

// A new socket of `type` (SOCK_STREAM or SOCK_DGRAM, with SOCK_NONBLOCK and
// the like) in the installed network; a datagram socket gets a name of its
// own, so that answers can reach it. -1 with errno in `error` when no network
// is installed or the system refuses.
int openInMemorySocket(int type, int* error);

// The Unix-domain address standing for the IPv4 `address` in the installed
// network. False (ENETUNREACH) when none is installed or the address is not
// IPv4.
struct InMemoryAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&address); }
  bool operator==(const InMemoryAddress& other) const;
};
bool inMemoryAddressFor(int type, const sockaddr* address, socklen_t length, InMemoryAddress* out);

}  // namespace detail

}  // namespace plat
