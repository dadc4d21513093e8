#pragma once
// The analytics client's persistent settings: keys in the standard user
// defaults, each change written at once. The defaults are thread-safe, so the
// main thread and the upload worker may both use it.

#include <string>

#include "platform/foundation/value/value.h"

class VivIdedeConfig {
 public:
  // The stored object, or absent.
  static plat::Value configureWithKey(const std::string& key);
  // Absent or null values and empty keys are ignored.
  static void setConfigure(const plat::Value& value, const std::string& key);
  // The same; true only once the value is on disk.
  [[nodiscard]] static bool saveConfigure(const plat::Value& value, const std::string& key);
  // An empty key is ignored.
  static void removeConfigureWithKey(const std::string& key);

  // The upload counters the next log entry reports: "vvSuccessfulRequests"
  // or "vvFailedRequests" goes up by one; a time of at least 1 ms is kept
  // under "vvLastRequestSpentMS".
  static void incrementRequest(bool success, int32_t milliseconds);
  // "lastPostDate" (date text) and "lastPostInterval" (seconds since 1970)
  // of now.
  static void setLastPostDate();
};
