#pragma once
// The push client's UDP socket: single IPv4 datagrams sent with a send
// time-out each and received with one receive time-out, for the address
// lookup and the session's report socket.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/runloop/timer.h"
#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"
#include "platform/net/socket/socket_address.h"
#include "platform/net/socket/udp_socket.h"

class PSHUdpSocket;

// Told on the socket's loop, one run-loop turn after the event (a send
// time-out at once).
class PSHUdpSocketDelegate {
 public:
  virtual ~PSHUdpSocketDelegate() = default;
  virtual void didSendData(const plat::Data& data, PSHUdpSocket& socket) = 0;
  virtual void didNotSendData(const plat::Data& data, PSHUdpSocket& socket) = 0;
  // Exactly the bytes received, at most PSHUdpSocket::kReceiveBufferSize.
  virtual void didReceivedData(const plat::Data& data, PSHUdpSocket& socket) = 0;
  // Domain PSHUdpSocket::kSystemErrorDomain with errno as code, or
  // kTimeoutErrorDomain with code 0.
  virtual void didNotReceivedDataAtUdpSocket(PSHUdpSocket& socket, const plat::Error& error) = 0;
};

// One datagram waiting to be sent.
struct PSHUdpPacket {
  int type = 0;
  plat::Data buffer;
  // None: the socket's connected peer, if any.
  std::optional<plat::SocketAddress> address;
  double timeout = 0;
  plat::Timer timeoutTimer;
};

// Lives on the thread that made it (the push client thread) and runs its
// socket and timers on that thread's loop.
class PSHUdpSocket : public std::enable_shared_from_this<PSHUdpSocket> {
 public:
  static constexpr size_t kReceiveBufferSize = 16384;
  static constexpr const char* kSystemErrorDomain = "udp sys error";
  static constexpr const char* kTimeoutErrorDomain = "udp time out";
  // Send time-outs at or below this make no timer: the datagram waits.
  static constexpr double kMinimumTimeout = 0.001;

  // Opens the socket on the current run loop. A socket the system refuses
  // leaves an object whose calls return false.
  static std::shared_ptr<PSHUdpSocket> create(std::weak_ptr<PSHUdpSocketDelegate> delegate);
  // Closes the socket and stops its timers.
  ~PSHUdpSocket();
  PSHUdpSocket(const PSHUdpSocket&) = delete;
  PSHUdpSocket& operator=(const PSHUdpSocket&) = delete;

  // Fixes the peer (a dotted IPv4 address, "localhost" or "loopback").
  // False without a socket, when already connected, or when the host is
  // missing or not such an address.
  bool connectToHost(std::optional<std::string_view> host, uint16_t port);
  // Queues one datagram, to `host` and `port` when both are given. False
  // without an open socket. A send time-out above kMinimumTimeout reports
  // the datagram as not sent if it is still waiting when the time is up.
  bool sendData(const plat::Data& data, std::optional<std::string_view> host, uint16_t port, double timeout);
  // Starts (or restarts) the receive time-out; also when closed, so that a
  // caller waiting for an answer always hears something.
  void receiveDataWithTimeout(double seconds);
  // Drops the waiting datagrams and closes the socket. The receive time-out
  // keeps running.
  void close();

  bool isConnected() const { return isConnected_; }
  bool isSetuped() const { return isSetuped_; }
  bool isOpen() const { return socket_ && socket_->isOpen(); }
  size_t sendQueueCount() const { return sendQueue_.size(); }
  std::weak_ptr<PSHUdpSocketDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<PSHUdpSocketDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  explicit PSHUdpSocket(std::weak_ptr<PSHUdpSocketDelegate> delegate);
  void open();
  void onReadable();
  void onWritable();
  void reenableCallbacks();
  void onSendTimeout(const PSHUdpPacket& timedOut);
  void onReceiveTimeout(uint64_t generation);
  // Runs `call` with the delegate on the next turn of the socket's loop.
  template <typename Call>
  void deliverLater(Call call);

  plat::ThreadChecker threadChecker_;
  std::weak_ptr<plat::RunLoop> loop_;
  std::weak_ptr<PSHUdpSocketDelegate> delegate_;
  std::unique_ptr<plat::UdpSocket> socket_;
  std::deque<std::shared_ptr<PSHUdpPacket>> sendQueue_;
  plat::Timer recvTimeoutTimer_;
  uint64_t recvTimeoutGeneration_ = 0;
  bool isSetuped_ = false;
  bool isConnected_ = false;
};
