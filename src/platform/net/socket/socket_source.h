#pragma once
// Internal to the socket module: a non-blocking socket descriptor registered
// with a run loop, owned together with its source.

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/net/socket/socket_io.h"

namespace plat::detail {

// Opens a non-blocking, close-on-exec IPv4 socket of `type` (SOCK_STREAM or
// SOCK_DGRAM); -1 with errno in `error` on failure.
int openIpv4Socket(int type, int* error);

// Converts the return value of a send or receive call.
SocketIoResult ioResult(long returned);

// Loop's thread only. The callback gets the loop's events (kFdReadable,
// kFdWritable, kFdError) and is never called once close() has returned.
class SocketSource {
 public:
  // Takes ownership of `fd`; no events are asked for until setInterest.
  SocketSource(RunLoop& loop, int fd, RunLoop::FdCallback callback);
  ~SocketSource();
  SocketSource(const SocketSource&) = delete;
  SocketSource& operator=(const SocketSource&) = delete;

  void setInterest(unsigned interest);
  unsigned interest() const { return interest_; }
  // Stops the events and closes the descriptor; later calls do nothing.
  void close();
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  RunLoop& loop() const { return loop_; }
  void assertOnLoopThread(const char* what) const { threadChecker_.assertOnValidThread(what); }

 private:
  RunLoop& loop_;
  int fd_;
  unsigned interest_ = 0;
  FdSourceHandle source_;
  ThreadChecker threadChecker_;
};

}  // namespace plat::detail
