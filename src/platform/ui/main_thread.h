#pragma once
// The user interface belongs to the main thread: every ui entry point checks
// it in debug builds.

#include "platform/foundation/runloop/run_loop.h"

namespace plat::detail {

// Debug builds: logs "<what> used off the main thread" and aborts.
void assertMainThread(const char* what);

}  // namespace plat::detail
