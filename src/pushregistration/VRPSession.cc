/*
 * Measures a stay as the difference between two readings of the process clock; a set startTime_ is
 * what marks a stay as running.
 */
#include "pushregistration/VRPSession.h"

#include "platform/foundation/clock/clock.h"
#include "pushregistration/utilities/VArevazoUtils.h"

bool VRPSession::startSession() {
  if (startTime_) VArevazoUtils::outLog("startSession:warning:startTime is not nil!You must stop first!recreated!");
  startTime_ = plat::Clock::shared()->secondsSince1970();
  return true;
}

bool VRPSession::stopSession() {
  if (!startTime_) {
    VArevazoUtils::outLog("stopSession:error,startTime is nil!You must start first!return!");
    return false;
  }
  durationTime_ = plat::Clock::shared()->secondsSince1970() - *startTime_;
  // Clearing the start makes a second stop return false and keep the earlier length.
  startTime_.reset();
  return true;
}
