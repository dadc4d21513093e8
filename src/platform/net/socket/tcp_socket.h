#pragma once
// A TCP client socket as a run-loop source: a non-blocking connect whose
// completion is reported on the loop, then readable and writable events. In
// an installed InMemoryNetwork it is a stream socket of that network.

#include <functional>
#include <memory>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/socket/socket_address.h"
#include "platform/net/socket/socket_io.h"

namespace plat {

namespace detail {
class SocketSource;
}

// Lives on the thread of the loop it was made on; every call and every
// handler runs there. Handlers may close or destroy the socket.
class TcpSocket {
 public:
  struct Handlers {
    // The connect finished: 0, or the errno that ended it.
    std::function<void(int error)> connected;
    // Data, the peer's close or an error can be read. An error or hang-up on
    // the connection is reported here too, so that receive() sees it.
    std::function<void()> readable;
    std::function<void()> writable;
  };

  // A non-blocking IPv4 stream socket on `loop`; null, with errno in `error`,
  // when the system refuses one.
  static std::unique_ptr<TcpSocket> create(RunLoop& loop, Handlers handlers, int* error = nullptr);
  // Closes the socket.
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Starts connecting without waiting; the outcome arrives through
  // `connected`. False, with errno in `error`, when the connect call itself
  // fails (the socket then stays unconnected and may be closed).
  bool connect(const SocketAddress& address, int* error = nullptr);
  bool isConnecting() const { return connecting_; }

  // The events wanted once connected (while connecting, only the completion
  // is watched). Both false pauses the socket.
  void setInterest(bool readable, bool writable);

  // SO_RCVTIMEO, for a socket that is ever read in blocking mode.
  bool setReceiveTimeout(Duration timeout);
  // TCP_NODELAY: a write goes out at once instead of waiting for the peer to
  // acknowledge the previous small one.
  bool setNoDelay(bool noDelay);

  // Non-blocking; a send to a connection the peer reset fails with EPIPE
  // (or ECONNRESET) instead of raising SIGPIPE.
  SocketIoResult send(const uint8_t* bytes, size_t length);
  // Non-blocking; count 0 means the peer closed the connection.
  SocketIoResult receive(uint8_t* buffer, size_t capacity);

  // Stops every event and closes the descriptor; later calls do nothing and
  // no handler runs again.
  void close();
  bool isOpen() const;

 private:
  TcpSocket(std::shared_ptr<TcpSocket*> self, std::unique_ptr<detail::SocketSource> source, Handlers handlers);
  bool connectInMemory(const SocketAddress& address, int* error);
  void onEvents(unsigned events);
  void applyInterest();

  // Points at this socket until it is destroyed, so that code running after
  // a handler can tell whether the handler destroyed it.
  std::shared_ptr<TcpSocket*> self_;
  std::unique_ptr<detail::SocketSource> source_;
  Handlers handlers_;
  bool connecting_ = false;
  // How a connect in an in-memory network failed, until reported.
  int pendingConnectError_ = 0;
  bool wantsReadable_ = false;
  bool wantsWritable_ = false;
};

}  // namespace plat
