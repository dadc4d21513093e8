#pragma once
// The one funnel of everything the analytics client records: a caller on any
// thread wraps a record in a work item, and the work item runs later on the
// main thread, in the order the items were sent, never inside the call that
// sent it.

#include <cstdint>
#include <memory>
#include <variant>

#include "analytics/records/VVANBaseEvent.h"
#include "platform/foundation/value/value.h"

// The kinds of work item.
enum VVDispatchEventType : int16_t {
  VVDispatchSessionStart = 0,  // no payload
  VVDispatchSessionEnd = 1,    // number: the session's seconds
  VVDispatchCountedEvent = 2,  // VVANEvent
  VVDispatchCrashError = 3,    // VVANError
  VVDispatchKeyedEvent = 4,    // VVANEkv
  VVDispatchEventBegin = 5,    // VVANEvent
  VVDispatchEventEnd = 6,      // VVANEvent
  VVDispatchEkvBegin = 7,      // VVANEkv
  VVDispatchEkvEnd = 8,        // VVANEkv
  VVDispatchPageDuration = 9,  // [page name, seconds]
  VVDispatchPageBegin = 10,    // page name
  VVDispatchPageEnd = 11,      // page name
  VVDispatchProfileSignIn = 12,   // {"VRProfileProvider", "VRProfilePUID"}
  VVDispatchProfileSignOff = 13,  // no payload
};

// One work item: its kind and its payload (none, a record or a value).
struct VVDispatchEvent {
  using Payload = std::variant<std::monostate, std::shared_ptr<VVANBaseEvent>, plat::Value>;

  int16_t eEventType = 0;
  Payload object;

  // The record payload as `Record`; null for any other payload.
  template <class Record>
  std::shared_ptr<Record> record() const {
    const auto* held = std::get_if<std::shared_ptr<VVANBaseEvent>>(&object);
    return held ? std::dynamic_pointer_cast<Record>(*held) : nullptr;
  }
  // The value payload; absent for any other payload.
  const plat::Value& value() const;
};

class VVWorkDispatch {
 public:
  // Any thread. The kind is cut to 16 bits.
  static void sendEvent(VVDispatchEvent::Payload payload, int kind);
  // Main thread: hands the item to the client's containers.
  static void workWithEvent(const VVDispatchEvent& event);
};
