#pragma once
// Checks that a thread-affine object is used on its own thread; the check
// aborts with a log line in debug builds and costs nothing in release builds.

#include <mutex>
#include <thread>

namespace plat {

// Usage: a member `ThreadChecker threadChecker_;` and, at the top of each
// thread-affine function, `threadChecker_.assertOnValidThread("Socket::send");`.
class ThreadChecker {
 public:
  // Bound to the constructing thread.
  ThreadChecker();

  // True on the bound thread. A detached checker binds to the first thread
  // that asks.
  bool calledOnValidThread() const;
  // Lets the object move to another thread (for instance after it was built
  // on one thread and handed to the thread that will own it).
  void detachFromThread();
  // Debug builds: logs "<what> used off its thread" and aborts.
  void assertOnValidThread(const char* what) const;

 private:
  mutable std::mutex mutex_;  // the binding may be set from whichever thread asks first
  mutable std::thread::id thread_;
};

}  // namespace plat
