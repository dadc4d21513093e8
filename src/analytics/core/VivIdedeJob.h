#pragma once
// Decides when recorded data are frozen into an envelope and sent: the report
// policy, the server's back-off level (defcon) and a random delay (latency)
// that the server can steer. Main thread, except the running flag, which the
// upload worker clears.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/foundation/runloop/timer.h"
#include "platform/foundation/value/value.h"

class VivIdedeJob {
 public:
  static constexpr int32_t kMaxLatency = 1800;
  static constexpr int32_t kMaxDefcon = 3;
  static constexpr const char* kStoredDefconKey = "vvDefcon";
  static constexpr const char* kLastPostKey = "lastPostInterval";

  static VivIdedeJob& sharedInstance();

  // Main thread. Trigger 0: a session started; 1: a record was added in the
  // foreground. Commits a send when the policy, the back-off level and the
  // network allow; a long-idle installation sends after a random delay.
  static void preparePerformJob(int trigger);
  // The delayed send, once its delay has passed.
  static void beginPerformJobDelay();

  // A session runs and no upload is queued or running.
  bool ready() const;
  static bool defconPass();
  bool shouldCommitJob(int trigger) const;
  static bool checkLatentCondition();
  // Sets and returns the delay of a waiting send, in seconds.
  int32_t calculateLatency();
  // 128 to 255 from the installation's signature; 0 without one.
  static int32_t latencySeed();
  // a + (a random 32-bit number mod (b − a + 1)), both bounds included.
  static int32_t randomNumFrom(int32_t a, int32_t b);

  // Upper bound of the random delay of a send, in seconds, as the host sets
  // it: a value above 1800 (taken as unsigned, so any negative one too)
  // becomes 1800.
  void setLatency_sdk(int32_t seconds);
  int32_t latency_sdk() const { return latency_sdk_.load(); }
  // The delay of the send that waits; 0 when none waits.
  int32_t latency() const { return latency_.load(); }
  bool jobRunning() const { return jobRunning_.load(); }
  void setJobRunning(bool running) { jobRunning_.store(running); }

  // The server's back-off level, 0 (none) to 3, as last stored. A value out
  // of that range (stored by an older run) is 0 everywhere: kept as it was,
  // a level no rule knows would pass every send yet drop every record.
  int32_t defcon() const;
  // Keeps the server's value, 0 when it is out of 0 to 3; a value that is no
  // number leaves the level as it was.
  void updateDefcon(const plat::Value& value);

  std::string description() const;

  // Where the network access text ("WiFi", "CellNetwork", "" for none) comes
  // from: the device, unless a test gives another source. Null restores the
  // device's.
  static void setAccessSource(std::function<std::string()> source);
  static std::string accessString();

  void resetForTesting();

 private:
  VivIdedeJob() = default;

  std::atomic<int32_t> latency_sdk_{0};
  std::atomic<int32_t> latency_{0};
  std::atomic<bool> jobRunning_{false};
  plat::Timer delayedJob_;  // main thread
};
