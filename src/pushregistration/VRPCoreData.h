#pragma once
// The push registration client's stored state, all in the standard user
// defaults: the last registered token, the last location, the two policies
// the service sets, the date of the last successful registration or launch
// report, and the cache of click and stay records waiting to be reported.
//
// Threads: the cache belongs to the serial message-cache queue (saveMsgId
// queues onto it; the functions marked "cache queue" run there); everything
// else belongs to the main thread. User defaults take their own lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/value/value.h"
#include "platform/location/location.h"
#include "pushregistration/VVHashArray.h"

// User-defaults keys.
inline constexpr const char* kVArevazoUserDefaultKeyForDeviceToken = "kVArevazoUserDefaultKeyForDeviceToken";
inline constexpr const char* kVArevazoUserDefaultKeyForLocation = "kVArevazoUserDefaultKeyForLocation";
inline constexpr const char* kVArevazoUserDefaultKeyForMsgs = "kVArevazoUserDefaultKeyForMsgs";
inline constexpr const char* kVArevazoUserDefaultKeyForLatestDate = "kVArevazoUserDefaultKeyForLatestDate";
inline constexpr const char* kVArevazoUserDefaultKeyForLatestLocDate = "kVArevazoUserDefaultKeyForLatestLocDate";
// Shared with the analytics client, which keeps its own send policy there.
inline constexpr const char* kVRPReportPolicyKey = "report_policy";
inline constexpr const char* kVRPTagPolicyKey = "tag_policy";

class VRPCoreData {
 public:
  // Report policies: a launch report at most once a day, none, at every activation.
  static constexpr int64_t kReportPolicyDaily = 0;
  static constexpr int64_t kReportPolicyNone = 1;
  static constexpr int64_t kReportPolicyAlways = 2;
  // Tag policy 1: the service has switched tag operations off.
  static constexpr int64_t kTagPolicyShutdown = 1;
  // The cache keeps at most this many records, dropping the oldest.
  static constexpr size_t kMaxCachedMessages = 20;
  // A stay longer than two hours is taken for a forgotten application and
  // reported as one minute.
  static constexpr double kMaxStaySeconds = 7200.0;
  static constexpr int64_t kOverlongStaySeconds = 60;

  // Made on first use, from the stored state.
  static VRPCoreData& sharedInstance();

  // The last registered token's bytes; a null token is ignored.
  void setToken(const std::optional<plat::Data>& token);
  std::optional<plat::Data> token() const;

  // Kept in memory and archived; sent with every request until a delivered
  // registration, launch or click report clears it.
  void setLocation(const std::optional<plat::Location>& location);
  const std::optional<plat::Location>& location() const;
  void clearLocation();

  // Written to user defaults only when the value changes.
  void setReportPolicy(int64_t policy);
  int64_t reportPolicy() const;
  void setTagPolicy(int64_t policy);
  int64_t tagPolicy() const;

  // True (with a log line) when today's date is the one last stamped.
  [[nodiscard]] bool launchDailySended() const;
  void updateRegisterSendedDate();
  void updateLocationSendedDate();
  void clearRegisterSendedDate();

  // Any thread. Queues the caching of a click (no duration) or a stay on the
  // message-cache queue; an empty id or no time is refused with a log line.
  void saveMsgId(const std::string& msgId, std::optional<double> ts, std::optional<double> duration);
  // Cache queue: the same, at once.
  void saveMsgIdOnQueue(const std::string& msgId, double ts, std::optional<double> duration);
  // The records to send, newest first, as "/push_logs" actions; plain
  // clicks of `exceptMsgId` are left out (its stay is not). nullopt when the
  // cache is empty. Called off the cache queue, this and the two below wait
  // for the cache changes queued before them and run on the queue.
  std::optional<plat::Value::Array> cacheMsgsArrayExceptMsgId(const std::optional<std::string>& exceptMsgId) const;
  // Empties the cache and its stored copy.
  void clearCacheMsgs();
  // The cache as it stands once the changes queued so far are made.
  const VVHashArray& msgCache() const;
  plat::DispatchQueue& msgCacheQueue() const { return *msgCacheQueue_; }

  // Forgets everything stored (the cache on its queue); the policies in
  // memory stay as they are.
  void clearAllData();
  // Forces user defaults to storage.
  void sync();

  // Reads the stored state afresh (a test's new device); the cache queue must be idle.
  void resetForTesting();

 private:
  VRPCoreData();
  void load();
  void writeCache();

  std::shared_ptr<plat::DispatchQueue> msgCacheQueue_;
  // Main thread.
  std::optional<plat::Location> location_;
  int64_t reportPolicy_ = 0;
  int64_t tagPolicy_ = 0;
  // Cache queue.
  VVHashArray msgCache_;
};
