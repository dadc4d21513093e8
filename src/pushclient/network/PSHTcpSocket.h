#pragma once
// The push connection's TCP socket: connects without blocking, writes queued
// packets in order (several in one write when they are waiting), cuts the incoming stream into packets by their
// 2-byte length prefix and hands each decoded packet to its delegate.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/value/value.h"
#include "platform/net/socket/tcp_socket.h"

class PSHTcpSocket;
class PSHReceivedPacket;

// Every notice arrives on the socket's loop one run-loop turn after the event.
class PSHTcpSocketDelegate {
 public:
  virtual ~PSHTcpSocketDelegate() = default;
  virtual void connectionDidSetup(PSHTcpSocket& socket) = 0;
  // Once per connection that was connecting or connected.
  virtual void connectionDidClose(PSHTcpSocket& socket) = 0;
  virtual void connectionDidReceiveElement(PSHTcpSocket& socket, const std::shared_ptr<PSHReceivedPacket>& element) = 0;
  virtual void connectionDidSendData(PSHTcpSocket& socket, const plat::Data& data) = 0;
  // The write queue ran empty while careAllDataSent is set.
  virtual void connectionSendQueueEmpty(PSHTcpSocket& socket) = 0;
};

// Lives on the thread that calls setup (the push client thread). A closed
// socket is not used again: the session makes a new one for every connect.
class PSHTcpSocket : public std::enable_shared_from_this<PSHTcpSocket> {
 public:
  enum ConnectionState : int { kClosed = 0, kConnecting = 1, kConnected = 2 };
  static constexpr size_t kInitialReceiveBufferSize = 1024;
  static constexpr double kReceiveTimeoutSeconds = 10.0;
  static constexpr size_t kLengthPrefixSize = 2;
  // The most bytes of several queued packets joined into one write.
  static constexpr size_t kMaxWriteSize = 64 * 1024;
  // The most bytes taken from the connection in one read.
  static constexpr size_t kReadChunkSize = 16 * 1024;

  // Nothing is opened yet. `host` is a dotted IPv4 address, "localhost" or "loopback".
  static std::shared_ptr<PSHTcpSocket> create(std::string host, uint16_t port,
                                              std::weak_ptr<PSHTcpSocketDelegate> delegate);
  ~PSHTcpSocket();
  PSHTcpSocket(const PSHTcpSocket&) = delete;
  PSHTcpSocket& operator=(const PSHTcpSocket&) = delete;

  // Opens the socket on the current run loop and starts connecting. True
  // when connecting (or already connecting or connected); false when the
  // socket or the address cannot be made or the connect call fails.
  bool setup();
  // Queues a packet (an absent one is ignored). True whenever connected,
  // false otherwise (nothing is queued then).
  bool sendData(const std::optional<plat::Data>& data);
  void setCareAllDataSent(bool careAllDataSent);
  // Closes the connection, drops the write queue and tells the delegate
  // connectionDidClose when it was connecting or connected.
  void close();

  bool isConnected() const { return connectionState_ == kConnected; }
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  int connectionState() const { return connectionState_; }
  bool careAllDataSent() const { return careAllDataSent_; }
  std::weak_ptr<PSHTcpSocketDelegate> delegate() const { return delegate_; }
  // The receive buffer grows to the largest packet seen and never shrinks.
  size_t receiveBufferSize() const { return receivingBuffer_.size(); }
  size_t sendQueueCount() const { return sendQueue_.size(); }
  // The packets queued that were not (or not completely) written: those in
  // the queue, or after a close those the close dropped.
  size_t unsentPacketCount() const { return isSetuped_ ? sendQueue_.size() : droppedPacketCount_; }

 private:
  PSHTcpSocket(std::string host, uint16_t port, std::weak_ptr<PSHTcpSocketDelegate> delegate);
  void onConnected(int error);
  void onReadable();
  void onWritable();
  // Writes the unsent rest of the first packet, with as many whole packets
  // after it as fit kMaxWriteSize.
  plat::SocketIoResult sendQueued();
  // Takes the `count` bytes written off the front of the queue.
  void retireSent(size_t count);
  void reenableCallbacks();
  // Reads what has arrived of the current packet; false when the connection
  // closed or nothing more can be read now.
  // Copies up to `capacity` received bytes to `into`, reading the
  // connection only once the bytes read before are used up.
  plat::SocketIoResult receiveBuffered(uint8_t* into, size_t capacity);
  bool readPrefix();
  bool readBody();
  void deliverPacket();
  void resetReadState();
  // True when the receive finished something; closes the socket on the
  // peer's close or an error.
  bool acceptReceived(const plat::SocketIoResult& received);
  template <typename Call>
  void deliverLater(Call call);

  plat::ThreadChecker threadChecker_;
  const std::string host_;
  const uint16_t port_;
  std::weak_ptr<PSHTcpSocketDelegate> delegate_;
  std::weak_ptr<plat::RunLoop> loop_;
  std::unique_ptr<plat::TcpSocket> socket_;
  int connectionState_ = kClosed;
  bool isSetuped_ = false;
  bool careAllDataSent_ = false;

  std::deque<plat::Data> sendQueue_;
  size_t droppedPacketCount_ = 0;
  size_t ulSendingDataSentLen_ = 0;
  plat::Data writeBuffer_;  // the joined packets of the current write

  // The packet being read: its prefix (2 bytes, possibly arriving one at a
  // time), its total length and the body bytes received so far, placed after
  // the prefix's room in receivingBuffer_.
  plat::Data receivingBuffer_;
  uint8_t receivingBufferLength_[kLengthPrefixSize] = {};
  size_t receivedPrefixLen_ = 0;
  uint16_t packageSize_ = 0;
  size_t ulReceivedLen_ = 0;
  // Bytes read from the connection that the packet reader has not taken yet.
  plat::Data inbound_;
  size_t inboundStart_ = 0;
  size_t inboundEnd_ = 0;
};
