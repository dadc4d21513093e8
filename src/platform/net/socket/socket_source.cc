/*
 * Opens the descriptors the sockets run on and binds each to a run loop. openIpv4Socket picks the
 * in-memory or the real network, SocketSource holds the descriptor until it closes, and ioResult
 * pairs a failed call with its errno.
 */
#include "platform/net/socket/socket_source.h"

#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/socket/in_memory_network.h"

namespace plat::detail {

OpenedSocket openIpv4Socket(int type, int* error) {
  if (InMemoryNetwork::isInstalled()) return OpenedSocket{openInMemorySocket(type | SOCK_NONBLOCK, error), true};
  const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 && error) *error = errno;
  return OpenedSocket{fd, false};
}

SocketIoResult ioResult(long returned) {
  if (returned >= 0) return SocketIoResult{returned, 0};
  return SocketIoResult{-1, errno};
}

SocketSource::SocketSource(RunLoop& loop, OpenedSocket socket, RunLoop::FdCallback callback)
    : loop_(loop), fd_(socket.fd), inMemory_(socket.inMemory) {
  source_ = loop_.addFdSource(fd_, 0, std::move(callback));
}

SocketSource::~SocketSource() { close(); }

void SocketSource::setInterest(unsigned interest) {
  if (!isOpen()) return;
  interest_ = interest;
  source_.setInterest(interest);
}

void SocketSource::close() {
  if (!isOpen()) return;
  // The loop must stop watching the descriptor before it is closed and its
  // number handed out again.
  source_.remove();
  ::close(fd_);
  // With -1 here isOpen() is false, so the destructor's close() after an explicit one cannot close
  // a number since reused.
  fd_ = -1;
  interest_ = 0;
}

}  // namespace plat::detail
