#include "platform/net/socket/socket_source.h"

#include <sys/socket.h>
#include <unistd.h>

namespace plat::detail {

int openIpv4Socket(int type, int* error) {
  const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 && error) *error = errno;
  return fd;
}

SocketIoResult ioResult(long returned) {
  if (returned >= 0) return SocketIoResult{returned, 0};
  return SocketIoResult{-1, errno};
}

SocketSource::SocketSource(RunLoop& loop, int fd, RunLoop::FdCallback callback) : loop_(loop), fd_(fd) {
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
  fd_ = -1;
  interest_ = 0;
}

}  // namespace plat::detail
