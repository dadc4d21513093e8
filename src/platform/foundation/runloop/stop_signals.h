#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/runloop/run_loop.h"

namespace plat {

// Turns an interrupt (SIGINT) or a termination request (SIGTERM) into a call
// on a run loop's thread: the signal handler only writes a byte to a pipe,
// which the loop watches. For a program's main function; one at a time in a
// process. Destroying it stops watching, restores the default handlers and
// closes the pipe.
class StopSignals {
 public:
  // Null, with errno set, when the pipe cannot be made.
  static std::unique_ptr<StopSignals> install(RunLoop& loop, std::function<void()> onSignal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  StopSignals() = default;
  FdSourceHandle source_;
};

}  // namespace plat
