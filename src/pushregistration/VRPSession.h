#pragma once
// How long the user stays in the application after opening a pushed message:
// started when the application becomes active for it, stopped when it
// resigns. Main thread; times from the process clock.

#include <memory>
#include <optional>

#include "pushregistration/VRPMessage.h"

class VRPSession {
 public:
  explicit VRPSession(std::shared_ptr<const VRPMessage> message) : message_(std::move(message)) {}

  const std::shared_ptr<const VRPMessage>& message() const { return message_; }

  // Starts the stay now (again, with a warning, when one is running); true.
  bool startSession();
  // Ends the stay and keeps its length; false, with an error line, when none
  // was started.
  [[nodiscard]] bool stopSession();
  // Seconds of the last stay that was stopped.
  double duration() const { return durationTime_; }
  double durationTime() const { return durationTime_; }
  // When the running stay began; absent when none is running.
  std::optional<plat::Date> startTime() const {
    return startTime_ ? std::optional<plat::Date>(plat::Date{*startTime_}) : std::nullopt;
  }

 private:
  std::shared_ptr<const VRPMessage> message_;
  std::optional<double> startTime_;
  double durationTime_ = 0;
};
