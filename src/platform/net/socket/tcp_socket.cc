#include "platform/net/socket/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "platform/net/socket/in_memory_network.h"
#include "platform/net/socket/socket_source.h"

namespace plat {

std::unique_ptr<TcpSocket> TcpSocket::create(RunLoop& loop, Handlers handlers, int* error) {
  const detail::OpenedSocket opened = detail::openIpv4Socket(SOCK_STREAM, error);
  if (opened.fd < 0) return nullptr;
  // The source's callback needs the socket's address, which exists only once
  // the socket does; it reaches the socket through this cell.
  auto self = std::shared_ptr<TcpSocket*>(new TcpSocket*(nullptr));
  auto source = std::make_unique<detail::SocketSource>(loop, opened, [self](unsigned events) {
    if (*self) (*self)->onEvents(events);
  });
  std::unique_ptr<TcpSocket> socket(new TcpSocket(self, std::move(source), std::move(handlers)));
  *self = socket.get();
  return socket;
}

TcpSocket::TcpSocket(std::shared_ptr<TcpSocket*> self, std::unique_ptr<detail::SocketSource> source, Handlers handlers)
    : self_(std::move(self)), source_(std::move(source)), handlers_(std::move(handlers)) {}

TcpSocket::~TcpSocket() {
  *self_ = nullptr;
  close();
}

bool TcpSocket::connect(const SocketAddress& address, int* error) {
  source_->assertOnLoopThread("TcpSocket::connect");
  if (!isOpen() || connecting_) {
    if (error) *error = EBADF;
    return false;
  }
  if (source_->isInMemory()) return connectInMemory(address, error);
  const sockaddr_in& raw = address.raw();
  if (::connect(source_->fd(), reinterpret_cast<const sockaddr*>(&raw), sizeof raw) != 0 && errno != EINPROGRESS) {
    if (error) *error = errno;
    return false;
  }
  // Also when the connect finished at once: the outcome is always reported
  // from the loop, never from inside this call.
  connecting_ = true;
  applyInterest();
  return true;
}

bool TcpSocket::connectInMemory(const SocketAddress& address, int* error) {
  const sockaddr_in& raw = address.raw();
  detail::InMemoryAddress name;
  if (!detail::inMemoryAddressFor(SOCK_STREAM, reinterpret_cast<const sockaddr*>(&raw), sizeof raw, &name)) {
    if (error) *error = errno;
    return false;
  }
  pendingConnectError_ = ::connect(source_->fd(), name.raw(), name.length) == 0 ? 0 : errno;
  connecting_ = true;
  applyInterest();
  if (pendingConnectError_ != 0) {
    // A refusal is known at once here; it is reported from the loop all the
    // same, as a connect over the network reports it.
    source_->loop().post([self = self_] {
      if (*self && (*self)->connecting_) (*self)->onEvents(kFdError);
    });
  }
  return true;
}

void TcpSocket::setInterest(bool readable, bool writable) {
  wantsReadable_ = readable;
  wantsWritable_ = writable;
  applyInterest();
}

void TcpSocket::applyInterest() {
  if (!isOpen()) return;
  if (connecting_) return source_->setInterest(kFdWritable);
  source_->setInterest((wantsReadable_ ? kFdReadable : 0u) | (wantsWritable_ ? kFdWritable : 0u));
}

bool TcpSocket::setReceiveTimeout(Duration timeout) {
  if (!isOpen()) return false;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval value{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  return ::setsockopt(source_->fd(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0;
}

bool TcpSocket::setNoDelay(bool noDelay) {
  if (!isOpen()) return false;
  const int value = noDelay ? 1 : 0;
  return ::setsockopt(source_->fd(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

SocketIoResult TcpSocket::send(const uint8_t* bytes, size_t length) {
  if (!isOpen()) return SocketIoResult{-1, EBADF};
  return detail::ioResult(::send(source_->fd(), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT));
}

SocketIoResult TcpSocket::receive(uint8_t* buffer, size_t capacity) {
  if (!isOpen()) return SocketIoResult{-1, EBADF};
  return detail::ioResult(::recv(source_->fd(), buffer, capacity, MSG_DONTWAIT));
}

void TcpSocket::close() {
  connecting_ = false;
  source_->close();
}

bool TcpSocket::isOpen() const { return source_->isOpen(); }

void TcpSocket::onEvents(unsigned events) {
  if (connecting_) {
    int error = pendingConnectError_;
    socklen_t length = sizeof error;
    if (error == 0 && ::getsockopt(source_->fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    // Writable without an error can still be a connect that has not ended
    // (a spurious wake); only a settled outcome is reported.
    if (error == 0 && !(events & (kFdWritable | kFdError))) return;
    connecting_ = false;
    applyInterest();
    if (auto connected = handlers_.connected) connected(error);
    return;
  }
  // A handler may close or destroy the socket: each runs from a copy, and
  // nothing of the socket is touched after one unless it is still there.
  const std::shared_ptr<TcpSocket*> self = self_;
  if (events & (kFdReadable | kFdError)) {
    if (auto readable = handlers_.readable) readable();
    if (!*self || !isOpen()) return;
  }
  if ((events & kFdWritable) && wantsWritable_) {
    if (auto writable = handlers_.writable) writable();
  }
}

}  // namespace plat
