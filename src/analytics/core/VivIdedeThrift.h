#pragma once
// Turns what the analytics client recorded into the one log entry of the next
// envelope (sessions, instant messages, client statistics, the server's
// imprint, identity tracking, the first-launch record), serialises and
// compresses it; and handles the server's reply: its acceptance, the imprint
// it carries, and the identity tracking it confirms. The log entry is built on
// the main thread and changed by replies on the upload worker: one lock
// guards it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/thrift/VVTIdentity.h"
#include "analytics/thrift/VVTImprint.h"
#include "analytics/thrift/VVTUALogEntry.h"
#include "platform/foundation/value/value.h"

class VVANEkv;
class VVANError;
class VVANEvent;
class VVANTerminate;

class VivIdedeThrift {
 public:
  static constexpr const char* kStoredImprintKey = "vvImprint";
  static constexpr const char* kStoredIdTrackingKey = "vvIDTracking";
  static constexpr const char* kStoredActivateMsgKey = "vvActivateMsg";
  // Logs of this many bytes or more are dropped, before and after
  // compression.
  static constexpr size_t kMaxPlainBytes = 0x400000;
  static constexpr size_t kMaxCompressedKilobytes = 205;

  static VivIdedeThrift& sharedInstance();

  // Main thread. The compressed log entry of the recorded data; nullopt when
  // there is none (an oversized log also drops the records).
  [[nodiscard]] std::optional<plat::Data> entityData();
  // Main thread. The serialised log entry; also sets the envelope's length.
  [[nodiscard]] std::optional<plat::Data> toData();
  // The time of the first-launch record the entry carries, if it carries one.
  std::optional<int64_t> activateMsTime() const;
  // After an envelope carrying the first-launch record of `ms` was
  // committed: the time is stored (unless it is already) and the record
  // travels no more.
  void setActivateMsgFlag(int64_t ms);

  // Upload worker. Whether the reply accepts the upload; an accepted reply's
  // valid imprint is merged into the stored one.
  [[nodiscard]] bool verifyResponseData(const plat::Data& data);
  // After an accepted upload: the identity changes reported are confirmed.
  void saveIdTracking();
  void clearControlPolicy();

  // The value of the stored imprint's property, when there is one.
  static std::optional<std::string> imprintPropertyValueWithKey(const std::string& key);
  static bool validateImprintChecksum(const VVTImprint* imprint);
  static std::string generateImprintChecksum(const VVTImprint& imprint);

  // A log entry read from serialised bytes; what was read before a fault
  // stays (the fault is logged).
  static std::shared_ptr<VVTUALogEntry> fromData(const plat::Data& data);

  // A copy of the log entry as it stands.
  VVTUALogEntry logEntry() const;

  // Builds afresh, as at creation (the stored settings of the device the
  // test installed are read again).
  void resetForTesting();

 private:
  VivIdedeThrift();

  void build();
  void buildLogEntry();
  void buildActivateMsg();
  void buildIdTracking();
  void writeIdTracking();
  void buildClientStats();
  void buildSessionsAndInstantMessages();
  void buildSessions();
  void buildInstantMessages();
  void buildImprint();
  void updateImprint(const VVTImprint& imprint);
  void buildControlPolicy();

  mutable std::mutex mutex_;
  std::shared_ptr<VVTUALogEntry> UALogEntry_;
  std::shared_ptr<VVTIdTracking> idTracking_;
};
