#pragma once
// The two policies between the facade and the requests: what a device token
// leads to (a registration for a new token, a launch report per the report
// policy for a known one) and how an opened message's click is reported
// (now, after the cached records, or not at all). Main thread.

#include <memory>

#include "platform/foundation/value/value.h"
#include "pushregistration/VRPMessage.h"

class VRPIntermediateLogic {
 public:
  static void registerDeviceToken(const plat::Data& token);
  static void prepareForClickReport(const std::shared_ptr<const VRPMessage>& message);
};
