#pragma once
// The notifications posted on the default centre while the host runs, kept
// by name until a step takes them: a step that waits for one finds it also
// when it came before the step began.

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/value/value.h"

class ScenarioNotificationRecord {
 public:
  // How many of one name are kept; older ones go first. A host left running
  // is not to grow without end with notifications no step asks for.
  static constexpr size_t kKeptPerName = 64;

  // Records from now on.
  ScenarioNotificationRecord();
  ScenarioNotificationRecord(const ScenarioNotificationRecord&) = delete;
  ScenarioNotificationRecord& operator=(const ScenarioNotificationRecord&) = delete;

  // The user info (or, without one, a dictionary posted as the object) of
  // the oldest notification named `name` not taken yet, absent when it had
  // neither, and it is taken; nullopt when there is none.
  std::optional<plat::Value> take(const std::string& name);

 private:
  std::mutex mutex_;  // notifications are posted from any thread
  std::map<std::string, std::deque<plat::Value>> kept_;
  plat::ObserverToken observer_;  // last: removed before what it fills
};
