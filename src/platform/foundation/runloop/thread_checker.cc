#include "platform/foundation/runloop/thread_checker.h"

#include <cstdlib>
#include <string>

#include "platform/foundation/log/log.h"

namespace plat {

ThreadChecker::ThreadChecker() : thread_(std::this_thread::get_id()) {}

bool ThreadChecker::calledOnValidThread() const {
  std::lock_guard lock(mutex_);
  if (thread_ == std::thread::id()) thread_ = std::this_thread::get_id();
  return thread_ == std::this_thread::get_id();
}

void ThreadChecker::detachFromThread() {
  std::lock_guard lock(mutex_);
  thread_ = std::thread::id();
}

void ThreadChecker::assertOnValidThread([[maybe_unused]] const char* what) const {
#ifndef NDEBUG
  if (calledOnValidThread()) return;
  logLine(std::string(what) + " used off its thread");
  std::abort();
#endif
}

}  // namespace plat
