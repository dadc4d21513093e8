#pragma once
// A remote-notification payload as the push registration client reads it: the
// service's message id, the alert text, the badge and how a click on it is
// reported. Made on the main thread; read-only afterwards.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/value/value.h"

class VRPMessage {
 public:
  // Reads "d" (the message id), "p" (the click policy, 0 unless 0, 1 or 2)
  // and the "aps" alert text and badge; the receipt time is now.
  explicit VRPMessage(const plat::Value& payload);

  const std::string& msgId() const { return msgId_; }
  // Absent when the payload carried no alert text.
  const std::optional<std::string>& alert() const { return alert_; }
  // Seconds since 1970 when the payload was received.
  double ts() const { return ts_; }
  int64_t badge() const { return badge_; }
  int64_t clickPolicy() const { return clickPolicy_; }

  // True when the message came from this client's service (it has an id).
  bool isFromRuriv() const { return !msgId_.empty(); }
  std::string description() const;

 private:
  std::string msgId_;
  std::optional<std::string> alert_;
  double ts_ = 0;
  int64_t badge_ = 0;
  int64_t clickPolicy_ = 0;
};
