#pragma once
// Custom events and page views as the host records them: checks the event
// identifier, builds the record and queues it as a work item. Any thread; the
// pairing of timed begins and ends and the page views are done on the main
// thread (VivIdedeInternal), in queue order.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/value/value.h"

class VivIdedeEvent {
 public:
  static constexpr size_t kMaxEventIDBytes = 128;
  // Durations from this many milliseconds on are dropped, as are negative ones.
  static constexpr int64_t kMaxDurationMs = 7'200'000;

  // Not empty, at most 128 UTF-8 bytes, and more than white space; a
  // non-empty identifier that fails is refused with a warning line.
  static bool validEventID(const std::string& eventID);

  static void eventJob(const std::string& eventID, const std::optional<std::string>& label, int64_t acc, int64_t du);
  static void event(const std::string& eventID) { eventJob(eventID, std::nullopt, 1, 0); }
  static void event(const std::string& eventID, const std::string& label) { eventJob(eventID, label, 1, 0); }
  static void eventAcc(const std::string& eventID, int64_t acc) { eventJob(eventID, std::nullopt, acc, 0); }
  static void eventLabelAcc(const std::string& eventID, const std::string& label, int64_t acc) {
    eventJob(eventID, label, acc, 0);
  }
  static void eventDurations(const std::string& eventID, int32_t ms) { eventJob(eventID, std::nullopt, 1, ms); }
  static void eventLabelDurations(const std::string& eventID, const std::string& label, int32_t ms) {
    eventJob(eventID, label, 1, ms);
  }

  static void beginEvent(const std::string& eventID, const std::string& label = std::string());
  static void endEvent(const std::string& eventID, const std::string& label = std::string());
  // Needs a primary key and at least one attribute.
  static void beginEventPrimarykey(const std::string& eventID, const std::string& primaryKey,
                                   const plat::Value::Dictionary& attributes);
  static void endEventPrimarykey(const std::string& eventID, const std::string& primaryKey);

  // Keyed events: at most 10 attributes (11 with "__ct__"), the first ones
  // in the dictionary's order; a duration of at least 1 ms is kept.
  static void event(const std::string& eventID, const plat::Value::Dictionary& attributes) {
    eventAttributesDurations(eventID, attributes, 0);
  }
  static void eventAttributesDurations(const std::string& eventID, const plat::Value::Dictionary& attributes,
                                       int32_t ms);
  // Game events: attribute values of any kind, at most 10.
  static void gameEvent(const std::string& eventID, const plat::Value::Dictionary& attributes) {
    gameEventAttributesDurations(eventID, attributes, 0);
  }
  static void gameEventAttributesDurations(const std::string& eventID, const plat::Value::Dictionary& attributes,
                                           int32_t ms);

  static void logPageView(const std::string& pageName, int32_t seconds);
  static void beginLogPageView(const std::string& pageName);
  static void endLogPageView(const std::string& pageName);

 private:
  static void keyedEvent(const std::string& eventID, const plat::Value::Dictionary& attributes, int32_t ms,
                         bool game);
};
