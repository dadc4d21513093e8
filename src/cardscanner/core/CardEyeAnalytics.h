#pragma once
// The scan report: builds the parameters of each scan event (the scanner's
// frame count and its most recent frames) and sends them nowhere, so no
// report ever leaves the device. Main thread.

#include <memory>
#include <string>

#include "platform/foundation/value/value.h"

class CardEyeCardScanner;
class CardEyeContext;

class CardEyeAnalytics {
 public:
  // `context` is held weakly; null for the report a scan configuration makes.
  explicit CardEyeAnalytics(std::weak_ptr<CardEyeContext> context) : context_(std::move(context)) {}
  static std::shared_ptr<CardEyeAnalytics> initWithContext(std::weak_ptr<CardEyeContext> context) {
    return std::make_shared<CardEyeAnalytics>(std::move(context));
  }

  std::shared_ptr<CardEyeContext> context() const { return context_.lock(); }
  void setContext(std::weak_ptr<CardEyeContext> context) { context_ = std::move(context); }
  const std::string& sessionID() const { return sessionID_; }
  void setSessionID(std::string sessionID) { sessionID_ = std::move(sessionID); }

  // Labels: "scan_start", "scan_detection", "scan_success", "scan_manual_entry", "scan_cancel".
  void reportEventWithLabel(const std::string& label, const CardEyeCardScanner* scanner);
  // Does nothing: the report goes nowhere.
  void reportEvent(const std::string& label, const plat::Value& data);

  // A new empty dictionary.
  plat::Value scanBaseParams() const;
  // The base parameters, "num_frames_scanned" and, from one frame on,
  // "recent_frames": up to 20 entries of the scanner's frame ring, each with
  // its "frame_index". A null scanner counts no frames.
  plat::Value scanParams(const CardEyeCardScanner* scanner) const;

 private:
  std::weak_ptr<CardEyeContext> context_;
  std::string sessionID_;
};
