#pragma once
// Letting virtual time pass on the main loop while real work runs on other
// threads (a camera's frames recognised on a capture queue): that work holds
// virtual time still for as long as it takes in real time.

#include <chrono>

#include "platform/foundation/clock/clock.h"

namespace hbtest {

// Runs the main loop until `duration` of its clock's time has passed; timers
// due in that span fire in order. Unlike RunLoop::runFor, which gives up
// after as much real time as it runs virtual time, it waits up to
// `realTimeLimit` for work held up elsewhere. False when that limit ran out.
bool fastForwardMainLoop(plat::Duration duration, plat::Duration realTimeLimit = std::chrono::seconds(60));

}  // namespace hbtest
