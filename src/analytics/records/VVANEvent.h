#pragma once
// A counted or timed event: its identifier, an optional label, an
// accumulation count and a duration in milliseconds.

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/records/VVANBaseEvent.h"

class VVANEvent : public VVANBaseEvent {
 public:
  VVANEvent() { setType("event"); }

  const char* className() const override { return "VVANEvent"; }
  // Base keys, then "self.event_id", "self.label", "self.acc", "self.du"
  // (both as 32-bit integers: larger values do not survive a restart) and
  // "self.values".
  void encodeWithCoder(plat::Value::Dictionary& coder) const override;
  bool initWithCoder(const plat::Value::Dictionary& coder) override;
  void outputZADav() const override;

  // du = (now − ts) × 1000, truncated to 32 bits.
  void updateDu();

  const std::string& event_id() const { return event_id_; }
  void setEvent_id(std::string id) { event_id_ = std::move(id); }
  const std::optional<std::string>& label() const { return label_; }
  void setLabel(std::optional<std::string> label) { label_ = std::move(label); }
  int64_t acc() const { return acc_; }
  void setAcc(int64_t acc) { acc_ = acc; }
  int64_t du() const { return du_; }
  void setDu(int64_t du) { du_ = du; }
  const plat::Value& values() const { return values_; }

 private:
  std::string event_id_;
  std::optional<std::string> label_;
  int64_t acc_ = 0;
  int64_t du_ = 0;
  plat::Value values_;  // only restored from archives
};
