/*
 * Passes the time by moving the run loop's virtual clock forward if it has one, and otherwise by
 * blocking the thread.
 */
#include "platform/foundation/runloop/thread_sleep.h"

#include <memory>
#include <thread>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/run_loop.h"

namespace plat {

void sleepForTimeInterval(double seconds) {
  // The negated comparison also catches NaN, which `seconds <= 0` would let through.
  if (!(seconds > 0))
    return;
  const Duration duration = durationFromSeconds(seconds);
  if (auto virtualClock =
          std::dynamic_pointer_cast<VirtualClock>(RunLoop::current().clock())) {
    virtualClock->advance(duration);
    return;
  }
  std::this_thread::sleep_for(duration);
}

} // namespace plat
