#pragma once
// Decides when recorded data are frozen into an envelope and sent: the report
// policy, the server's back-off level (defcon) and a random delay.

#include <atomic>
#include <cstdint>

#include "platform/foundation/value/value.h"

class VivIdedeJob {
 public:
  static constexpr int32_t kMaxLatency = 1800;
  static constexpr int32_t kMaxDefcon = 3;
  static constexpr const char* kStoredDefconKey = "vvDefcon";

  static VivIdedeJob& sharedInstance();

  // Main thread. Trigger 0: a session started; 1: a record was added in the
  // foreground.
  static void preparePerformJob(int trigger);

  // Upper bound of the random delay of a send, in seconds, as the host sets
  // it: a value above 1800 (taken as unsigned, so any negative one too)
  // becomes 1800.
  void setLatency_sdk(int32_t seconds);
  int32_t latency_sdk() const { return latency_sdk_.load(); }

  // The server's back-off level, 0 (none) to 3, as last stored. A value out
  // of that range, stored by an older run, reads as the nearest level: kept
  // as it was, a back-off level no rule knows would pass every send yet drop
  // every record.
  int32_t defcon() const;
  // Keeps the server's value, brought into 0 to 3; a value that is no number
  // leaves the level as it was.
  void updateDefcon(const plat::Value& value);

  void resetForTesting();

 private:
  VivIdedeJob() = default;

  std::atomic<int32_t> latency_sdk_{0};
};
