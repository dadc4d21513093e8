/*
 * Wraps a payload and its kind in an event, posts it to the main run loop and, when it runs there,
 * passes it to VivIdedeInternal.
 */
#include "analytics/core/VVWorkDispatch.h"

#include <mutex>

#include "analytics/core/VivIdedeInternal.h"
#include "platform/foundation/runloop/run_loop.h"

const plat::Value& VVDispatchEvent::value() const {
  // One shared absent value, since the returned reference must outlive the call.
  static const plat::Value absent;
  const auto* held = std::get_if<plat::Value>(&object);
  return held ? *held : absent;
}

void VVWorkDispatch::sendEvent(VVDispatchEvent::Payload payload, int kind) {
  static std::mutex order;  // items reach the main loop in the order they were sent
  VVDispatchEvent event{static_cast<int16_t>(kind), std::move(payload)};
  std::lock_guard lock(order);
  plat::RunLoop::main().post([event = std::move(event)] { workWithEvent(event); });
}

void VVWorkDispatch::workWithEvent(const VVDispatchEvent& event) { VivIdedeInternal::sharedInstance().workEvent(event); }
