#include "platform/foundation/runloop/thread_checker.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/runloop/run_loop.h"

namespace plat {

ThreadChecker::ThreadChecker() : thread_(std::this_thread::get_id()) {}

ThreadChecker::ThreadChecker(MainThreadTag) : boundToMainThread_(true) {}

const ThreadChecker& ThreadChecker::mainThread() {
  static const ThreadChecker checker{MainThreadTag{}};
  return checker;
}

bool ThreadChecker::calledOnValidThread() const {
  // Asked of the kernel, not remembered: a forked child's only thread is its main thread.
  if (boundToMainThread_) return RunLoop::isMainThread();
  std::lock_guard lock(mutex_);
  if (thread_ == std::thread::id()) thread_ = std::this_thread::get_id();
  return thread_ == std::this_thread::get_id();
}

void ThreadChecker::detachFromThread() {
  if (boundToMainThread_) return;
  std::lock_guard lock(mutex_);
  thread_ = std::thread::id();
}

void ThreadChecker::assertOnValidThread([[maybe_unused]] const char* what) const {
#ifndef NDEBUG
  if (calledOnValidThread()) return;
  // Straight to standard error, past any log capture: nobody could read a
  // captured line once the process has aborted.
  std::fprintf(stderr, "%s used off %s\n", what, boundToMainThread_ ? "the main thread" : "its thread");
  std::abort();
#endif
}

void assertMainThread(const char* what) { ThreadChecker::mainThread().assertOnValidThread(what); }

}  // namespace plat
