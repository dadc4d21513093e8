#pragma once
// The outcome of one send or receive on a socket: the bytes moved, or the
// system's error number.

#include <cerrno>
#include <cstddef>

namespace plat {

struct SocketIoResult {
  // Bytes sent or received; 0 from a stream receive means the peer closed.
  // Negative on failure.
  long count = 0;
  // errno when count is negative, else 0.
  int error = 0;

  bool failed() const { return count < 0; }
  // A non-blocking call found nothing to do: try again on the next event.
  bool wouldBlock() const { return count < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR); }
};

}  // namespace plat
