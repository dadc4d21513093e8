/*
 * Builds a log entry from its innermost records outwards, with literal values and values computed
 * from an event's index, so that equal event counts give equal content on every run. Each call
 * makes new objects, which lets a test unset or replace fields at any depth without touching
 * another test's entry. The event count is the one thing a caller chooses; the rest of the entry
 * has a fixed size. Ids and times agree between the records where they describe the same thing.
 */
#pragma once
// A complete log entry as the tests and the benchmark use it: every field of
// every record set, with `events` events of two properties each.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analytics/thrift/VVTUALogEntry.h"

namespace vvttest {

// The index determines all that varies. Index 8 gives the text "checkout-1", since 8 % 7 is 1, the
// count 8, the number 258 and the time 1700000008000. Texts therefore repeat every seven events
// while counts and times do not.
inline std::shared_ptr<VVTEvent> sampleEvent(int index) {
  auto text = std::make_shared<VVTPropertyValue>();
  text->setString_value("checkout-" + std::to_string(index % 7));
  auto number = std::make_shared<VVTPropertyValue>();
  // Each property value has just one of its two fields set, the text or the number, so both the
  // set and the unset state occur in every event.
  number->setLong_value(index);
  VVTMap<VVTPropertyValue> properties =
      std::map<std::string, std::shared_ptr<VVTPropertyValue>>{{"screen", text}, {"count", number}};
  return std::make_shared<VVTEvent>("tap_button", std::move(properties), 250 + index, 1,
                                    1700000000000LL + index * 1000LL);
}

// The events argument must not be negative, because it is cast to size_t for the reserve below.
// Zero is allowed and leaves the event list empty.
inline std::shared_ptr<VVTUALogEntry> completeLogEntry(int events) {
  auto appInfo = std::make_shared<VVTAppInfo>("5f1a2b3c4d5e6f7a8b9c0d1e", "2.3.1", 231, "com.example.shop", 1, "4.2.0",
                                              "enterprise", "hybrid", "1.0", 2);
  auto deviceInfo =
      std::make_shared<VVTDeviceInfo>("0f1e2d3c4b5a69788796a5b4c3d2e1f0", "idmd5", "02:00:00:00:00:00", "open-dev-id",
                                      "iPhone7,2", "arm64", "iOS", "8.1", std::make_shared<VVTResolution>(1334, 750),
                                      false, "board", "Apple", 1400000000000LL, "Foxconn", "manuid", "Kim's phone");
  auto miscInfo =
      std::make_shared<VVTMiscInfo>(8, "zh", "CN", 31.2304, 121.4737, "China Mobile", 120, "Shop", 2, "LTE");

  std::vector<std::shared_ptr<VVTEvent>> eventList;
  eventList.reserve(static_cast<size_t>(events));
  for (int i = 0; i < events; ++i) eventList.push_back(sampleEvent(i));
  // The index -1 keeps this extra event distinct from those in the list, whose indices start at 0.
  // As -1 % 7 is -1 in C++, its text is "checkout--1", and its time lies one second before the
  // first event's. It is present even when no events are asked for.
  auto instant = std::make_shared<VVTInstantMsg>(
      "session-1", std::vector{std::make_shared<VVTError>(1700000000500LL, "NSRangeException: index 3", 1)},
      std::move(eventList), std::vector{sampleEvent(-1)});

  // Shares its id with the instant message above, and its length 600000 is the end time minus the
  // start time. Keep the three numbers in step when changing one.
  auto session = std::make_shared<VVTSession>(
      "session-1", 1700000000000LL, 1700000600000LL, 600000,
      std::vector{std::make_shared<VVTPage>("home", 12000), std::make_shared<VVTPage>("cart", 4000)},
      std::vector{std::make_shared<VVTLocation>(31.2304, 121.4737, 1700000001000LL)},
      std::make_shared<VVTTraffic>(2048, 65536));

  auto imprint = std::make_shared<VVTImprint>(
      std::map<std::string, std::shared_ptr<VVTImprintValue>>{
          {"codex", std::make_shared<VVTImprintValue>("1", 1690000000000LL, "guid-codex")},
          {"report_policy", std::make_shared<VVTImprintValue>("6", 1690000000001LL, "guid-policy")}},
      4, "imprint-checksum");
  // The journal entry ends at the same id and time as the "oid" snapshot, and that id is also the
  // first value of the device info.
  auto idTracking = std::make_shared<VVTIdTracking>(
      std::map<std::string, std::shared_ptr<VVTIdSnapshot>>{
          {"idfv", std::make_shared<VVTIdSnapshot>("A1B2C3D4-0000-1111-2222-333344445555", 1690000000000LL, 1)},
          {"oid", std::make_shared<VVTIdSnapshot>("0f1e2d3c4b5a69788796a5b4c3d2e1f0", 1690000000000LL, 2)}},
      std::vector{
          std::make_shared<VVTIdJournal>("oid", "old-oid", "0f1e2d3c4b5a69788796a5b4c3d2e1f0", 1690000000000LL)},
      "checksum");

  // The records are moved into the entry, which leaves the local pointers empty, so nothing may
  // use them after this statement.
  return std::make_shared<VVTUALogEntry>(
      std::make_shared<VVTClientStats>(12, 1, 340), std::move(appInfo), std::move(deviceInfo), std::move(miscInfo),
      std::make_shared<VVTActivateMsg>(1600000000000LL), std::vector{std::move(instant)},
      std::vector{std::move(session)}, std::move(imprint), std::move(idTracking),
      std::make_shared<VVTActiveUser>("weibo", "user-42"),
      std::make_shared<VVTControlPolicy>(std::make_shared<VVTLatent>(30, 45000)));
}

}  // namespace vvttest
