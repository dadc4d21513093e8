/*
 * Stops a debug build, after logging the caller's name, when called off the main thread.
 */
#include "platform/ui/main_thread.h"

#include <cstdlib>

#include "platform/foundation/log/log.h"

namespace plat::detail {

void assertMainThread(const char* what) {
#ifndef NDEBUG
  if (RunLoop::isMainThread()) return;
  log("%s used off the main thread", what);
  std::abort();
#else
  (void)what;
#endif
}

}  // namespace plat::detail
