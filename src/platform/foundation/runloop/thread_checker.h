#pragma once
// The one check that thread-affine code runs where it belongs: on the main
// thread, or on the one thread an object lives on (its loop's thread).

#include <mutex>
#include <thread>

namespace plat {

// Usage, for an object that lives on one thread: a member
// `ThreadChecker threadChecker_;` and, at the top of each thread-affine
// function, `threadChecker_.assertOnValidThread("Socket::send");`. For code
// that belongs to the main thread (the user interface, the bridge):
// `ThreadChecker::mainThread().assertOnValidThread("View::setFrame");`.
// A failed assertion writes "<what> used off its thread" ("... off the main
// thread") to standard error, past any log capture, and aborts in builds with
// assertions (the debug and sanitizer builds); release builds check nothing.
class ThreadChecker {
 public:
  // Bound to the constructing thread.
  ThreadChecker();
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // Bound to the main thread (the process's initial thread, the one that runs
  // RunLoop::main()) for good.
  static const ThreadChecker& mainThread();

  // True on the bound thread. A detached checker binds to the first thread
  // that asks.
  bool calledOnValidThread() const;
  // Lets the object move to another thread (for instance after it was built
  // on one thread and handed to the thread that will own it).
  void detachFromThread();
  // Logs and aborts off the bound thread, in builds with assertions.
  void assertOnValidThread(const char* what) const;

 private:
  struct MainThreadTag {};
  explicit ThreadChecker(MainThreadTag);

  const bool boundToMainThread_ = false;
  mutable std::mutex mutex_;  // the binding may be set from whichever thread asks first
  mutable std::thread::id thread_;
};

// ThreadChecker::mainThread().assertOnValidThread(what), for code that belongs
// to the main thread.
void assertMainThread(const char* what);

}  // namespace plat
