#include "pushclient/network/PSHTcpSocket.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/text/format.h"
#include "pushclient/protocol/PSHReceivedPacket.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHLogger.h"

PSHTcpSocket::PSHTcpSocket(std::string host, uint16_t port, std::weak_ptr<PSHTcpSocketDelegate> delegate)
    : host_(std::move(host)),
      port_(port),
      delegate_(std::move(delegate)),
      receivingBuffer_(kInitialReceiveBufferSize),
      inbound_(kReadChunkSize) {
  // Made wherever the session is, used on the thread that sets it up.
  threadChecker_.detachFromThread();
}

std::shared_ptr<PSHTcpSocket> PSHTcpSocket::create(std::string host, uint16_t port,
                                                   std::weak_ptr<PSHTcpSocketDelegate> delegate) {
  return std::shared_ptr<PSHTcpSocket>(new PSHTcpSocket(std::move(host), port, std::move(delegate)));
}

PSHTcpSocket::~PSHTcpSocket() {
  // Nobody is told: the owner let go of the socket.
  if (socket_) socket_->close();
}

bool PSHTcpSocket::setup() {
  threadChecker_.assertOnValidThread("PSHTcpSocket::setup");
  if (connectionState_ != kClosed) return true;
  if (isSetuped_) return false;

  plat::RunLoop& loop = plat::RunLoop::current();
  plat::TcpSocket::Handlers handlers;
  handlers.connected = plat::bindWeak(this, &PSHTcpSocket::onConnected);
  handlers.readable = plat::bindWeak(this, &PSHTcpSocket::onReadable);
  handlers.writable = plat::bindWeak(this, &PSHTcpSocket::onWritable);
  int error = 0;
  std::unique_ptr<plat::TcpSocket> socket = plat::TcpSocket::create(loop, std::move(handlers), &error);
  if (!socket) {
    PSHClassLogger<"PSHTcpSocket">()->logInternal(
        plat::format("create tcp socket error: errocode %d,info:%@", error, PSH_TRACE_TEXT()), PSHLevel::error());
    return false;
  }
  socket->setReceiveTimeout(plat::durationFromSeconds(kReceiveTimeoutSeconds));
  // Packets are queued whole and written together, so holding a small write
  // back until the server acknowledges the last one only adds the server's
  // delayed-ack time to a receipt or a heartbeat.
  socket->setNoDelay(true);

  const std::optional<plat::Data> addressBytes = PSHAddressDataForHost(host_, port_);
  const std::optional<plat::SocketAddress> address =
      addressBytes ? plat::SocketAddress::fromBytes(*addressBytes) : std::nullopt;
  if (!address || !socket->connect(*address)) return false;  // the socket closes as it goes

  loop_ = loop.shared_from_this();
  socket_ = std::move(socket);
  isSetuped_ = true;
  connectionState_ = kConnecting;
  return true;
}

bool PSHTcpSocket::sendData(const std::optional<plat::Data>& data) {
  threadChecker_.assertOnValidThread("PSHTcpSocket::sendData");
  if (connectionState_ != kConnected) return false;
  if (data) {
    sendQueue_.push_back(*data);
    reenableCallbacks();
  }
  return true;
}

void PSHTcpSocket::setCareAllDataSent(bool careAllDataSent) {
  careAllDataSent_ = careAllDataSent;
  if (careAllDataSent) reenableCallbacks();
}

void PSHTcpSocket::close() {
  if (!isSetuped_) return;
  PSHClassLogger<"PSHTcpSocket">()->log("关闭TCP连接", PSHLevel::debug());
  isSetuped_ = false;
  // Closing from inside the socket's own handler is safe: it stops calling.
  if (socket_) socket_->close();
  socket_.reset();
  ulSendingDataSentLen_ = 0;
  droppedPacketCount_ = sendQueue_.size();
  sendQueue_.clear();
  resetReadState();
  inboundStart_ = inboundEnd_ = 0;
  if (connectionState_ == kClosed) return;
  connectionState_ = kClosed;
  deliverLater([](PSHTcpSocketDelegate& delegate, PSHTcpSocket& socket) { delegate.connectionDidClose(socket); });
}

template <typename Call>
void PSHTcpSocket::deliverLater(Call call) {
  auto loop = loop_.lock();
  if (!loop) return;
  loop->post([self = shared_from_this(), call = std::move(call)] {
    if (auto delegate = self->delegate_.lock()) call(*delegate, *self);
  });
}

void PSHTcpSocket::reenableCallbacks() {
  if (!socket_ || !socket_->isOpen()) return;
  socket_->setInterest(true, careAllDataSent_ || !sendQueue_.empty());
}

void PSHTcpSocket::onConnected(int error) {
  if (error != 0) {
    PSHClassLogger<"PSHTcpSocket">()->logInternal(
        plat::format("connect to host failed with error code: %d,info:%@", error, PSH_TRACE_TEXT()), PSHLevel::error());
    return close();
  }
  if (connectionState_ != kConnecting) return;
  connectionState_ = kConnected;
  PSHClassLogger<"PSHTcpSocket">()->logInternal(
      plat::format("connected to host: %@ port: %u,info:%@", host_, port_, PSH_TRACE_TEXT()), PSHLevel::debug());
  reenableCallbacks();
  deliverLater([](PSHTcpSocketDelegate& delegate, PSHTcpSocket& socket) { delegate.connectionDidSetup(socket); });
}

void PSHTcpSocket::onWritable() {
  if (sendQueue_.empty()) {
    reenableCallbacks();
    deliverLater(
        [](PSHTcpSocketDelegate& delegate, PSHTcpSocket& socket) { delegate.connectionSendQueueEmpty(socket); });
    return;
  }
  const plat::Data& first = sendQueue_.front();
  if (first.size() < ulSendingDataSentLen_) {
    PSHClassLogger<"PSHTcpSocket">()->logInternal(plat::format("send data error: data len %zu < sent len %lu,info:%@",
                                                               first.size(), ulSendingDataSentLen_, PSH_TRACE_TEXT()),
                                                  PSHLevel::error());
    return close();
  }
  const plat::SocketIoResult sent = sendQueued();
  if (sent.wouldBlock()) return reenableCallbacks();
  if (sent.failed()) {
    // A reset connection ends here with an error, not with a signal.
    PSHClassLogger<"PSHTcpSocket">()->log(plat::format("tcp send data error :%d", sent.error), PSHLevel::error());
    return close();
  }
  retireSent(static_cast<size_t>(sent.count));
  reenableCallbacks();
}

plat::SocketIoResult PSHTcpSocket::sendQueued() {
  // A burst of small packets (receipts) goes out in one write instead of a
  // loop pass and a system call each; the rest of the first packet leads.
  const plat::Data& first = sendQueue_.front();
  if (sendQueue_.size() == 1 || first.size() - ulSendingDataSentLen_ >= kMaxWriteSize) {
    return socket_->send(first.data() + ulSendingDataSentLen_, first.size() - ulSendingDataSentLen_);
  }
  writeBuffer_.assign(first.begin() + static_cast<std::ptrdiff_t>(ulSendingDataSentLen_), first.end());
  for (auto packet = std::next(sendQueue_.begin());
       packet != sendQueue_.end() && writeBuffer_.size() + packet->size() <= kMaxWriteSize; ++packet) {
    writeBuffer_.insert(writeBuffer_.end(), packet->begin(), packet->end());
  }
  return socket_->send(writeBuffer_.data(), writeBuffer_.size());
}

void PSHTcpSocket::retireSent(size_t count) {
  // Each packet written completely leaves the queue and is reported; a
  // packet cut by the kernel stays first with its written part counted.
  std::vector<plat::Data> written;
  while (count > 0 && !sendQueue_.empty()) {
    const size_t rest = sendQueue_.front().size() - ulSendingDataSentLen_;
    if (count < rest) {
      ulSendingDataSentLen_ += count;
      return;
    }
    count -= rest;
    written.push_back(std::move(sendQueue_.front()));
    sendQueue_.pop_front();
    ulSendingDataSentLen_ = 0;
  }
  if (written.empty()) return;
  // One notice task per write, telling of each packet in order.
  deliverLater([written = std::move(written)](PSHTcpSocketDelegate& delegate, PSHTcpSocket& socket) {
    for (const plat::Data& data : written) delegate.connectionDidSendData(socket, data);
  });
}

void PSHTcpSocket::onReadable() {
  // Packets are read for as long as bytes are there; a packet cut anywhere,
  // even inside its prefix, waits for the rest on the next event.
  while (socket_ && socket_->isOpen()) {
    if (receivedPrefixLen_ < kLengthPrefixSize && !readPrefix()) return;
    if (!readBody()) return;
    deliverPacket();
    resetReadState();
  }
}

bool PSHTcpSocket::acceptReceived(const plat::SocketIoResult& received) {
  if (received.wouldBlock()) return false;
  if (received.failed()) {
    PSHClassLogger<"PSHTcpSocket">()->log(plat::format("tcp read error occured: errocode %d", received.error),
                                          PSHLevel::error());
    close();
    return false;
  }
  if (received.count == 0) {
    // The peer closed, between packets or inside one.
    PSHClassLogger<"PSHTcpSocket">()->log("tcp connection closed by remote", PSHLevel::info());
    close();
    return false;
  }
  return true;
}

plat::SocketIoResult PSHTcpSocket::receiveBuffered(uint8_t* into, size_t capacity) {
  // One system call takes in what has arrived of a burst, instead of two
  // (prefix and body) per packet.
  if (inboundStart_ == inboundEnd_) {
    const plat::SocketIoResult received = socket_->receive(inbound_.data(), inbound_.size());
    if (received.count <= 0) return received;
    inboundStart_ = 0;
    inboundEnd_ = static_cast<size_t>(received.count);
  }
  const size_t count = std::min(capacity, inboundEnd_ - inboundStart_);
  std::memcpy(into, inbound_.data() + inboundStart_, count);
  inboundStart_ += count;
  return plat::SocketIoResult{static_cast<long>(count), 0};
}

bool PSHTcpSocket::readPrefix() {
  const plat::SocketIoResult received =
      receiveBuffered(receivingBufferLength_ + receivedPrefixLen_, kLengthPrefixSize - receivedPrefixLen_);
  if (!acceptReceived(received)) return false;
  receivedPrefixLen_ += static_cast<size_t>(received.count);
  if (receivedPrefixLen_ < kLengthPrefixSize) return false;

  packageSize_ = static_cast<uint16_t>((receivingBufferLength_[0] << 8) | receivingBufferLength_[1]);
  if (packageSize_ < kLengthPrefixSize) {
    // A packet cannot be shorter than its own prefix: the stream is out of
    // step and nothing after this can be trusted.
    PSHClassLogger<"PSHTcpSocket">()->log(plat::format("tcp read invalid package size: %u", packageSize_),
                                          PSHLevel::error());
    close();
    return false;
  }
  if (packageSize_ > receivingBuffer_.size()) {
    PSHClassLogger<"PSHTcpSocket">()->log("read stream error ", PSHLevel::debug());
    receivingBuffer_.resize(packageSize_);
  }
  return true;
}

bool PSHTcpSocket::readBody() {
  const size_t bodySize = packageSize_ - kLengthPrefixSize;
  if (ulReceivedLen_ == bodySize) return true;
  const plat::SocketIoResult received =
      receiveBuffered(receivingBuffer_.data() + kLengthPrefixSize + ulReceivedLen_, bodySize - ulReceivedLen_);
  if (!acceptReceived(received)) return false;
  ulReceivedLen_ += static_cast<size_t>(received.count);
  return ulReceivedLen_ == bodySize;
}

void PSHTcpSocket::deliverPacket() {
  receivingBuffer_[0] = receivingBufferLength_[0];
  receivingBuffer_[1] = receivingBufferLength_[1];
  std::shared_ptr<PSHReceivedPacket> packet =
      PSHReceivedPacket::packetWithBuffer(receivingBuffer_.data(), packageSize_);
  PSHClassLogger<"PSHTcpSocket">()->logInternal(
      plat::format(
          "read element:%@,info:%@",
          packet ? plat::format("command %u rid %u", packet->protocolType(), packet->rid()) : std::string("(null)"),
          PSH_TRACE_TEXT()),
      PSHLevel::debug());
  // A packet the client does not understand is dropped; the stream goes on.
  if (!packet) return;
  deliverLater([packet](PSHTcpSocketDelegate& delegate, PSHTcpSocket& socket) {
    delegate.connectionDidReceiveElement(socket, packet);
  });
}

void PSHTcpSocket::resetReadState() {
  receivedPrefixLen_ = 0;
  receivingBufferLength_[0] = receivingBufferLength_[1] = 0;
  packageSize_ = 0;
  ulReceivedLen_ = 0;
}
