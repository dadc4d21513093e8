#pragma once
// Internal to the socket module: a non-blocking socket descriptor registered
// with a run loop, owned together with its source.

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/net/socket/socket_io.h"

namespace plat::detail {

// A non-blocking, close-on-exec socket standing for an IPv4 socket of `type`
// (SOCK_STREAM or SOCK_DGRAM): a socket of the installed in-memory network
// when there is one, else a real IPv4 socket. fd -1 with errno in `error` on
// failure.
struct OpenedSocket {
  int fd = -1;
  bool inMemory = false;
};
OpenedSocket openIpv4Socket(int type, int* error);

// Converts the return value of a send or receive call.
SocketIoResult ioResult(long returned);

// Loop's thread only. The callback gets the loop's events (kFdReadable,
// kFdWritable, kFdError) and is never called once close() has returned.
class SocketSource {
 public:
  // Takes ownership of the descriptor; no events are asked for until setInterest.
  SocketSource(RunLoop& loop, OpenedSocket socket, RunLoop::FdCallback callback);
  ~SocketSource();
  SocketSource(const SocketSource&) = delete;
  SocketSource& operator=(const SocketSource&) = delete;

  void setInterest(unsigned interest);
  unsigned interest() const { return interest_; }
  // Stops the events and closes the descriptor; later calls do nothing.
  void close();
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // A socket of an in-memory network, addressed by its names.
  bool isInMemory() const { return inMemory_; }
  RunLoop& loop() const { return loop_; }
  void assertOnLoopThread(const char* what) const { threadChecker_.assertOnValidThread(what); }

 private:
  RunLoop& loop_;
  int fd_;
  const bool inMemory_;
  unsigned interest_ = 0;
  FdSourceHandle source_;
  ThreadChecker threadChecker_;
};

}  // namespace plat::detail
