/*
 * Sends queued datagrams one per writable event and passes what arrives, or an error, to a weakly
 * held delegate. create builds the object and then opens it; sendData and connectToHost need an
 * open socket, while the receive time-out does not. Queue changes outside close end in
 * reenableCallbacks, so the loop watches for writability only while something waits. Notices are
 * posted to the loop saved at opening, except a send time-out, which calls the delegate directly.
 */
#include "pushclient/network/PSHUdpSocket.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/text/format.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

// Nothing comes back when either step fails. connectToHost then refuses, while sendData queues the
// datagram without an address.
std::optional<plat::SocketAddress> addressOf(std::optional<std::string_view> host, uint16_t port) {
  const std::optional<plat::Data> bytes = PSHAddressDataForHost(host, port);
  if (!bytes) return std::nullopt;
  return plat::SocketAddress::fromBytes(*bytes);
}

}  // namespace

PSHUdpSocket::PSHUdpSocket(std::weak_ptr<PSHUdpSocketDelegate> delegate) : delegate_(std::move(delegate)) {}

std::shared_ptr<PSHUdpSocket> PSHUdpSocket::create(std::weak_ptr<PSHUdpSocketDelegate> delegate) {
  std::shared_ptr<PSHUdpSocket> socket(new PSHUdpSocket(std::move(delegate)));
  // Opening is a separate step because enable_shared_from_this has no owner to refer to until the
  // shared_ptr exists.
  socket->open();
  return socket;
}

void PSHUdpSocket::open() {
  plat::RunLoop& loop = plat::RunLoop::current();
  // Saved before the socket is made, so a receive time-out can still be reported when creation
  // fails.
  loop_ = loop.shared_from_this();
  isSetuped_ = true;
  plat::UdpSocket::Handlers handlers;
  handlers.readable = plat::bindWeak(this, &PSHUdpSocket::onReadable);
  handlers.writable = plat::bindWeak(this, &PSHUdpSocket::onWritable);
  int error = 0;
  socket_ = plat::UdpSocket::create(loop, std::move(handlers), &error);
  if (!socket_) {
    PSHClassLogger<"PSHUdpSocket">()->logInternal(
        plat::format("create udp socket error: errocode %d,info:%@", error, PSH_TRACE_TEXT()), PSHLevel::error());
    return;
  }
  reenableCallbacks();
}

// close posts no notice, and must not: shared_from_this throws once the last owner is gone.
PSHUdpSocket::~PSHUdpSocket() { close(); }

bool PSHUdpSocket::connectToHost(std::optional<std::string_view> host, uint16_t port) {
  threadChecker_.assertOnValidThread("PSHUdpSocket::connectToHost");
  if (!isOpen() || isConnected_) return false;
  const std::optional<plat::SocketAddress> address = addressOf(host, port);
  if (!address || !socket_->connect(*address)) return false;
  isConnected_ = true;
  PSHClassLogger<"PSHUdpSocket">()->logInternal(
      plat::format("udp socket connected to host: %@:%u,info:%@", host.value_or(""), port, PSH_TRACE_TEXT()),
      PSHLevel::debug());
  return true;
}

bool PSHUdpSocket::sendData(const plat::Data& data, std::optional<std::string_view> host, uint16_t port,
                            double timeout) {
  threadChecker_.assertOnValidThread("PSHUdpSocket::sendData");
  if (!isOpen()) return false;
  auto packet = std::make_shared<PSHUdpPacket>();
  packet->buffer = data;
  // A datagram without a usable destination is still queued; it fails when sent.
  if (host && port != 0) packet->address = addressOf(host, port);
  packet->timeout = timeout;
  if (timeout > kMinimumTimeout) {
    // The socket owns the packet, and the packet its timer.
    packet->timeoutTimer.start(plat::durationFromSeconds(timeout),
                               [this, waiting = packet.get()] { onSendTimeout(*waiting); });
  }
  sendQueue_.push_back(std::move(packet));
  reenableCallbacks();
  return true;
}

void PSHUdpSocket::receiveDataWithTimeout(double seconds) {
  threadChecker_.assertOnValidThread("PSHUdpSocket::receiveDataWithTimeout");
  // Each call makes earlier time-outs stale. After two calls the counter is 2, so a callback still
  // carrying 1 is ignored by onReceiveTimeout.
  const uint64_t generation = ++recvTimeoutGeneration_;
  recvTimeoutTimer_.start(plat::durationFromSeconds(std::max(seconds, 0.0)),
                          [this, generation] { onReceiveTimeout(generation); });
  reenableCallbacks();
}

void PSHUdpSocket::close() {
  // A second close does nothing, for instance when the destructor follows a close after an error.
  // loop_ and delegate_ are kept for notices still to be posted.
  if (!isSetuped_) return;
  PSHClassLogger<"PSHUdpSocket">()->logInternal(plat::format("close udp socket,info:%@", PSH_TRACE_TEXT()),
                                                PSHLevel::debug());
  isSetuped_ = false;
  sendQueue_.clear();  // and with the datagrams their timers
  if (socket_) socket_->close();
  socket_.reset();
  isConnected_ = false;
}

void PSHUdpSocket::reenableCallbacks() {
  if (!isOpen()) return;
  // Write interest follows the queue, because an idle UDP socket is nearly always writable and
  // would keep waking the loop with nothing to send.
  socket_->setInterest(true, !sendQueue_.empty());
}

template <typename Call>
void PSHUdpSocket::deliverLater(Call call) {
  auto loop = loop_.lock();
  if (!loop) return;
  // The socket travels with the notice, so the delegate can tell which
  // socket spoke even after dropping it.
  loop->post([self = shared_from_this(), call = std::move(call)] {
    // The delegate is looked up when the notice runs, so one replaced in the meantime hears it and
    // one already gone is skipped.
    if (auto delegate = self->delegate_.lock()) call(*delegate, *self);
  });
}

void PSHUdpSocket::onWritable() {
  if (sendQueue_.empty()) return reenableCallbacks();
  std::shared_ptr<PSHUdpPacket> packet = sendQueue_.front();
  sendQueue_.pop_front();
  packet->timeoutTimer.stop();

  // Null leaves the destination to the connected peer. Once connected, an address given with the
  // datagram is ignored.
  const plat::SocketAddress* destination = isConnected_ || !packet->address ? nullptr : &*packet->address;
  const plat::SocketIoResult sent = socket_->sendTo(packet->buffer.data(), packet->buffer.size(), destination);
  if (sent.wouldBlock()) {
    // The system's buffer is full: the datagram keeps its place.
    sendQueue_.push_front(std::move(packet));
    return reenableCallbacks();
  }
  if (sent.failed()) {
    PSHClassLogger<"PSHUdpSocket">()->logInternal(
        plat::format("udp send error occured: errocode %d,info:%@", sent.error, PSH_TRACE_TEXT()), PSHLevel::error());
    // A failed send closes the whole socket, not just this datagram. The local packet outlives the
    // cleared queue, so the notice below can still copy its bytes.
    close();
  } else if (static_cast<size_t>(sent.count) == packet->buffer.size()) {
    deliverLater([data = packet->buffer](PSHUdpSocketDelegate& delegate, PSHUdpSocket& socket) {
      delegate.didSendData(data, socket);
    });
    return reenableCallbacks();
  } else {
    PSHClassLogger<"PSHUdpSocket">()->logInternal(
        plat::format("udp send warning : send bytes %zu != packet bytes %lu,info:%@", sent.count, packet->buffer.size(),
                     PSH_TRACE_TEXT()),
        PSHLevel::warn());
  }
  // Reached after a failed send and after a short one; a complete send has already returned.
  deliverLater([data = packet->buffer](PSHUdpSocketDelegate& delegate, PSHUdpSocket& socket) {
    delegate.didNotSendData(data, socket);
  });
  reenableCallbacks();
}

void PSHUdpSocket::onReadable() {
  plat::Data buffer(kReceiveBufferSize);
  const plat::SocketIoResult received = socket_->receive(buffer.data(), buffer.size());
  if (received.wouldBlock()) return;
  if (received.failed()) {
    PSHClassLogger<"PSHUdpSocket">()->logInternal(
        plat::format("udp read error occured: errocode %d,info:%@", received.error, PSH_TRACE_TEXT()),
        PSHLevel::error());
    close();
    deliverLater([code = received.error](PSHUdpSocketDelegate& delegate, PSHUdpSocket& socket) {
      delegate.didNotReceivedDataAtUdpSocket(socket, plat::Error{kSystemErrorDomain, code, {}});
    });
    return;
  }
  // A count of 0 is a valid empty datagram in UDP, not the peer closing, so it is delivered as
  // empty data.
  buffer.resize(static_cast<size_t>(received.count));
  deliverLater([data = std::move(buffer)](PSHUdpSocketDelegate& delegate, PSHUdpSocket& socket) {
    delegate.didReceivedData(data, socket);
  });
  reenableCallbacks();
}

// Matches by address, not content, so of two waiting datagrams with equal bytes only the one whose
// time ran out is removed. The queue is up to date before the delegate is called, since it may
// call straight back into this socket.
void PSHUdpSocket::onSendTimeout(const PSHUdpPacket& timedOut) {
  auto queued = std::find_if(sendQueue_.begin(), sendQueue_.end(),
                             [&](const std::shared_ptr<PSHUdpPacket>& packet) { return packet.get() == &timedOut; });
  if (queued == sendQueue_.end()) return;
  // Kept past its removal: the report below reads it.
  const std::shared_ptr<PSHUdpPacket> packet = *queued;
  sendQueue_.erase(queued);
  reenableCallbacks();
  // Reported at once, not on the next turn.
  if (auto delegate = delegate_.lock()) delegate->didNotSendData(packet->buffer, *this);
}

void PSHUdpSocket::onReceiveTimeout(uint64_t generation) {
  if (generation != recvTimeoutGeneration_) return;
  recvTimeoutTimer_.stop();
  deliverLater([](PSHUdpSocketDelegate& delegate, PSHUdpSocket& socket) {
    delegate.didNotReceivedDataAtUdpSocket(socket, plat::Error{kTimeoutErrorDomain, 0, {}});
  });
}
