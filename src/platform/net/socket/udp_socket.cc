#include "platform/net/socket/udp_socket.h"

#include <sys/socket.h>

#include "platform/net/socket/socket_source.h"

namespace plat {

std::unique_ptr<UdpSocket> UdpSocket::create(RunLoop& loop, Handlers handlers, int* error) {
  const int fd = detail::openIpv4Socket(SOCK_DGRAM, error);
  if (fd < 0) return nullptr;
  auto self = std::shared_ptr<UdpSocket*>(new UdpSocket*(nullptr));
  auto source = std::make_unique<detail::SocketSource>(loop, fd, [self](unsigned events) {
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
  if (::connect(source_->fd(), reinterpret_cast<const sockaddr*>(&raw), sizeof raw) != 0) {
    if (error) *error = errno;
    return false;
  }
  connected_ = true;
  return true;
}

void UdpSocket::setInterest(bool readable, bool writable) {
  source_->setInterest((readable ? kFdReadable : 0u) | (writable ? kFdWritable : 0u));
}

SocketIoResult UdpSocket::send(const uint8_t* bytes, size_t length) {
  if (!isOpen()) return SocketIoResult{-1, EBADF};
  return detail::ioResult(::send(source_->fd(), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT));
}

SocketIoResult UdpSocket::sendTo(const uint8_t* bytes, size_t length, const SocketAddress* address) {
  if (!isOpen()) return SocketIoResult{-1, EBADF};
  if (!address) return send(bytes, length);
  const sockaddr_in& raw = address->raw();
  return detail::ioResult(::sendto(source_->fd(), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                                   reinterpret_cast<const sockaddr*>(&raw), sizeof raw));
}

SocketIoResult UdpSocket::receive(uint8_t* buffer, size_t capacity) {
  if (!isOpen()) return SocketIoResult{-1, EBADF};
  return detail::ioResult(::recv(source_->fd(), buffer, capacity, MSG_DONTWAIT));
}

void UdpSocket::close() {
  connected_ = false;
  source_->close();
}

bool UdpSocket::isOpen() const { return source_->isOpen(); }

void UdpSocket::onEvents(unsigned events) {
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
