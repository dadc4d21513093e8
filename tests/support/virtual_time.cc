#include "support/virtual_time.h"

#include "platform/foundation/runloop/run_loop.h"

namespace hbtest {

bool fastForwardMainLoop(plat::Duration duration, plat::Duration realTimeLimit) {
  plat::RunLoop& loop = plat::RunLoop::main();
  const plat::MonotonicTime end = loop.now() + duration;
  // A timer at the end, so that the clock stops exactly there.
  plat::TimerHandle endMark = loop.addTimerAt(end, [] {});
  const bool reached = loop.runUntil([&] { return loop.now() >= end; }, duration + realTimeLimit);
  endMark.cancel();
  return reached;
}

}  // namespace hbtest
