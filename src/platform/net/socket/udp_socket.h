#pragma once
// A UDP socket as a run-loop source: datagrams sent to a fixed peer or to an
// address each, received one at a time, with readable and writable events. In
// an installed InMemoryNetwork it is a datagram socket of that network.

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/socket/in_memory_network.h"
#include "platform/net/socket/socket_address.h"
#include "platform/net/socket/socket_io.h"

namespace plat {

namespace detail {
class SocketSource;
}

// Lives on the thread of the loop it was made on; every call and every
// handler runs there. Handlers may close or destroy the socket.
class UdpSocket {
 public:
  struct Handlers {
    // A datagram (or an error the system queued for the socket) can be read.
    std::function<void()> readable;
    std::function<void()> writable;
  };

  // A non-blocking IPv4 datagram socket on `loop`; null, with errno in
  // `error`, when the system refuses one.
  static std::unique_ptr<UdpSocket> create(RunLoop& loop, Handlers handlers, int* error = nullptr);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Fixes the peer: send() goes there and only its datagrams are received.
  // Datagram sockets connect at once. False with errno in `error`.
  bool connect(const SocketAddress& address, int* error = nullptr);
  bool isConnected() const { return connected_; }

  void setInterest(bool readable, bool writable);

  // One datagram to the connected peer, or to `address` (null: none, which
  // fails unless connected). Never raises SIGPIPE.
  SocketIoResult send(const uint8_t* bytes, size_t length);
  SocketIoResult sendTo(const uint8_t* bytes, size_t length, const SocketAddress* address);
  // One datagram; the part beyond `capacity` is discarded.
  SocketIoResult receive(uint8_t* buffer, size_t capacity);

  void close();
  bool isOpen() const;

 private:
  UdpSocket(std::shared_ptr<UdpSocket*> self, std::unique_ptr<detail::SocketSource> source, Handlers handlers);
  void onEvents(unsigned events);
  SocketIoResult sendInMemory(const uint8_t* bytes, size_t length, const detail::InMemoryAddress& to);

  std::shared_ptr<UdpSocket*> self_;  // see TcpSocket
  std::unique_ptr<detail::SocketSource> source_;
  Handlers handlers_;
  bool connected_ = false;
  // The fixed peer of a socket in an in-memory network.
  std::optional<detail::InMemoryAddress> inMemoryPeer_;
};

}  // namespace plat
