#include "analytics/utilities/VVANLog.h"

#include <atomic>

namespace {

// Read by every thread that logs.
std::atomic<bool>& logSwitch() {
  static std::atomic<bool> enabled{false};
  return enabled;
}

}  // namespace

bool VVANLogEnabled() { return logSwitch().load(); }

void VVANSetLogEnabled(bool enabled) { logSwitch().store(enabled); }
