/*
 * Archives, restores and logs counted or timed events on top of the base fields. The duration runs
 * from the record's ts to the moment updateDu is called, so ts must hold the start time by then.
 */
#include "analytics/records/VVANEvent.h"

#include "analytics/utilities/VVANLog.h"
#include "platform/foundation/clock/clock.h"

void VVANEvent::encodeWithCoder(plat::Value::Dictionary& coder) const {
  VVANBaseEvent::encodeWithCoder(coder);
  coder["self.event_id"] = plat::Value(event_id_);
  vvan_coder::setObject(coder, "self.label", label_);
  coder["self.acc"] = plat::Value(static_cast<int32_t>(acc_));
  coder["self.du"] = plat::Value(static_cast<int32_t>(du_));
  // Nothing in this class sets values_ except restoring, so this carries a restored dictionary
  // over when the record is archived again.
  if (!values_.isAbsent()) coder["self.values"] = values_;
}

bool VVANEvent::initWithCoder(const plat::Value::Dictionary& coder) {
  VVANBaseEvent::initWithCoder(coder);
  event_id_ = vvan_coder::object(coder, "self.event_id").value_or(std::string());
  label_ = vvan_coder::object(coder, "self.label");
  acc_ = static_cast<int32_t>(vvan_coder::integer(coder, "self.acc"));
  du_ = static_cast<int32_t>(vvan_coder::integer(coder, "self.du"));
  values_ = vvan_coder::ofType(coder, "self.values", plat::Value::Type::Dictionary);
  return true;
}

void VVANEvent::outputZADav() const {
  if (!VVANLogEnabled()) return;
  std::string text = plat::format("session_id=%@, event=%@", sessionText(), event_id_);
  if (label_ && !label_->empty()) text += plat::format(", label=%@", *label_);
  // Zero, the value before updateDu or setDu, and negative durations are left out of the line.
  if (du_ >= 1) text += plat::format(", du=%ld", du_);
  VVANLog("event: %@", text);
}

void VVANEvent::updateDu() {
  du_ = vvanTruncateToInt32((plat::Clock::shared()->secondsSince1970() - ts()) * 1000);
}
