#pragma once
// The common base of the records the analytics client keeps between recording
// and upload: what kind, when (date, time of day, seconds since 1970) and in
// which session. Records are archived into the cache file under their class
// name and the keys below, a stored format that the next run reads.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/value/value.h"

class VVANBaseEvent {
 public:
  // Stamped with now: the local date and time of day, and `ts`.
  VVANBaseEvent();
  virtual ~VVANBaseEvent() = default;

  // The archived class name ("VVANEvent", ...).
  virtual const char* className() const { return "VVANBaseEvent"; }

  // Writes "self.sendingFlag", "self.ts", "self.type", "self.date",
  // "self.time", "self.session_id" (objects only when set); subclasses add
  // their keys after these.
  virtual void encodeWithCoder(plat::Value::Dictionary& coder) const;
  // Sets each field from its key; a missing or mistyped object leaves nil, a
  // missing or mistyped number 0. False when the record cannot be restored.
  virtual bool initWithCoder(const plat::Value::Dictionary& coder);

  // One line on the system log while the client's log is on.
  virtual void outputZADav() const {}

  // Same object, or same class with equal `ts`.
  bool isEqual(const VVANBaseEvent& other) const;
  bool isEqualToEvent(const VVANBaseEvent& other) const { return isEqual(other); }
  uint64_t hash() const;

  const std::string& type() const { return type_; }
  void setType(std::string type) { type_ = std::move(type); }
  const std::optional<std::string>& date() const { return date_; }
  const std::optional<std::string>& time() const { return time_; }
  const std::optional<std::string>& session_id() const { return session_id_; }
  void setSession_id(std::optional<std::string> sessionID) { session_id_ = std::move(sessionID); }
  double ts() const { return ts_; }
  void setTs(double ts) { ts_ = ts; }
  bool sendingFlag() const { return sendingFlag_; }
  void setSendingFlag(bool flag) { sendingFlag_ = flag; }

 protected:
  // "(null)" for a missing session, as the log lines show it.
  std::string sessionText() const { return session_id_.value_or("(null)"); }

 private:
  std::string type_;
  std::optional<std::string> date_;
  std::optional<std::string> time_;
  std::optional<std::string> session_id_;
  double ts_ = 0;
  bool sendingFlag_ = false;
};

// A double truncated toward zero into the integer type, saturating at its
// ends (NaN gives 0): a bad clock or duration never converts undefined.
int32_t vvanTruncateToInt32(double value);
int64_t vvanTruncateToInt64(double value);

// Typed reads of an archive dictionary, shared by the record classes.
namespace vvan_coder {
std::optional<std::string> object(const plat::Value::Dictionary& coder, const char* key);
double real(const plat::Value::Dictionary& coder, const char* key);
int64_t integer(const plat::Value::Dictionary& coder, const char* key);
bool boolean(const plat::Value::Dictionary& coder, const char* key);
// The value under the key when it is of the given type; absent otherwise.
plat::Value ofType(const plat::Value::Dictionary& coder, const char* key, plat::Value::Type type);
void setObject(plat::Value::Dictionary& coder, const char* key, const std::optional<std::string>& value);
}  // namespace vvan_coder
