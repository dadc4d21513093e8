/*
 * Sends and receives datagrams over a SocketSource, whose loop events onEvents() passes to the
 * handlers. On a real network the kernel keeps the connected peer and filters by it. In an
 * in-memory network this class does both itself: connect() stores the peer's name in
 * inMemoryPeer_, send() addresses each datagram to it, and receive() skips other senders. The
 * self_ cell, shared with the source's callback, tells running code whether the socket still
 * exists.
 */
#include "platform/net/socket/udp_socket.h"

#include <sys/socket.h>

#include "platform/net/socket/in_memory_network.h"
#include "platform/net/socket/socket_source.h"

namespace plat {

std::unique_ptr<UdpSocket> UdpSocket::create(RunLoop& loop, Handlers handlers, int* error) {
  const detail::OpenedSocket opened = detail::openIpv4Socket(SOCK_DGRAM, error);
  if (opened.fd < 0) return nullptr;
  // The callback is built before the socket, so it captures this cell, which holds null until
  // construction is done and again once destruction begins.
  auto self = std::shared_ptr<UdpSocket*>(new UdpSocket*(nullptr));
  auto source = std::make_unique<detail::SocketSource>(loop, opened, [self](unsigned events) {
    if (*self) (*self)->onEvents(events);
  });
  std::unique_ptr<UdpSocket> socket(new UdpSocket(self, std::move(source), std::move(handlers)));
  *self = socket.get();
  return socket;
}

UdpSocket::UdpSocket(std::shared_ptr<UdpSocket*> self, std::unique_ptr<detail::SocketSource> source, Handlers handlers)
    : self_(std::move(self)), source_(std::move(source)), handlers_(std::move(handlers)) {}

UdpSocket::~UdpSocket() {
  *self_ = nullptr;
  close();
}

bool UdpSocket::connect(const SocketAddress& address, int* error) {
  source_->assertOnLoopThread("UdpSocket::connect");
  if (!isOpen()) {
    if (error) *error = EBADF;
    return false;
  }
  const sockaddr_in& raw = address.raw();
  // Calling connect() again on an open socket replaces the peer in either branch; a failed
  // in-memory lookup leaves the earlier one in place.
  if (source_->isInMemory()) {
    // Only remembered: a datagram peer need not exist yet.
    detail::InMemoryAddress peer;
    if (!detail::inMemoryAddressFor(SOCK_DGRAM, reinterpret_cast<const sockaddr*>(&raw), sizeof raw, &peer)) {
      if (error) *error = errno;
      return false;
    }
    inMemoryPeer_ = peer;
  } else if (::connect(source_->fd(), reinterpret_cast<const sockaddr*>(&raw), sizeof raw) != 0) {
    if (error) *error = errno;
    return false;
  }
  connected_ = true;
  return true;
}

void UdpSocket::setInterest(bool readable, bool writable) {
  // No open check is needed, as SocketSource ignores the call once it is closed.
  source_->setInterest((readable ? kFdReadable : 0u) | (writable ? kFdWritable : 0u));
}

SocketIoResult UdpSocket::send(const uint8_t* bytes, size_t length) {
  if (!isOpen()) return SocketIoResult{-1, EBADF};
  if (source_->isInMemory()) {
    if (!inMemoryPeer_) return SocketIoResult{-1, EDESTADDRREQ};
    return sendInMemory(bytes, length, *inMemoryPeer_);
  }
  return detail::ioResult(::send(source_->fd(), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT));
}

SocketIoResult UdpSocket::sendTo(const uint8_t* bytes, size_t length, const SocketAddress* address) {
  if (!isOpen()) return SocketIoResult{-1, EBADF};
  // Without an address this is a plain send(), which on an unconnected in-memory socket fails with
  // EDESTADDRREQ.
  if (!address) return send(bytes, length);
  const sockaddr_in& raw = address->raw();
  if (source_->isInMemory()) {
    detail::InMemoryAddress name;
    if (!detail::inMemoryAddressFor(SOCK_DGRAM, reinterpret_cast<const sockaddr*>(&raw), sizeof raw, &name)) {
      return SocketIoResult{-1, errno};
    }
    return sendInMemory(bytes, length, name);
  }
  return detail::ioResult(::sendto(source_->fd(), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                                   reinterpret_cast<const sockaddr*>(&raw), sizeof raw));
}

SocketIoResult UdpSocket::sendInMemory(const uint8_t* bytes, size_t length, const detail::InMemoryAddress& to) {
  const SocketIoResult sent =
      detail::ioResult(::sendto(source_->fd(), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT, to.raw(), to.length));
  // Nothing bound there: the datagram is lost, as on a network.
  if (sent.failed() && (sent.error == ECONNREFUSED || sent.error == ENOENT)) {
    // The loss is reported as a full send: 512 bytes to an unbound name return count 512 and error
    // 0, so the caller sees no failure.
    return SocketIoResult{static_cast<long>(length), 0};
  }
  return sent;
}

SocketIoResult UdpSocket::receive(uint8_t* buffer, size_t capacity) {
  if (!isOpen()) return SocketIoResult{-1, EBADF};
  // A connected socket of the real network also takes this path, because inMemoryPeer_ is set only
  // for in-memory ones.
  if (!inMemoryPeer_) return detail::ioResult(::recv(source_->fd(), buffer, capacity, MSG_DONTWAIT));
  // A connected socket hears only its peer; others' datagrams are dropped.
  for (;;) {
    detail::InMemoryAddress from;
    // Set again on every pass, since recvfrom reads it as the room available and overwrites it
    // with the sender's actual length.
    from.length = sizeof from.address;
    const SocketIoResult got = detail::ioResult(::recvfrom(source_->fd(), buffer, capacity, MSG_DONTWAIT,
                                                           reinterpret_cast<sockaddr*>(&from.address), &from.length));
    // The loop ends because the call does not block: once the queue holds only strangers'
    // datagrams, they are used up and the next call fails with EAGAIN, which is returned.
    if (got.failed() || from == *inMemoryPeer_) return got;
  }
}

void UdpSocket::close() {
  connected_ = false;
  inMemoryPeer_.reset();
  source_->close();
}

bool UdpSocket::isOpen() const { return source_->isOpen(); }

void UdpSocket::onEvents(unsigned events) {
  // This copy keeps the cell alive when a handler destroys the socket, so the check after
  // readable() reads valid memory and returns before handlers_ is used again.
  const std::shared_ptr<UdpSocket*> self = self_;
  if (events & (kFdReadable | kFdError)) {
    if (auto readable = handlers_.readable) readable();
    if (!*self || !isOpen()) return;
  }
  if (events & kFdWritable) {
    if (auto writable = handlers_.writable) writable();
  }
}

}  // namespace plat
