/*
 * Archives, restores and logs the error record, and turns it into a flat attribute dictionary,
 * adding one optional text to what the base record stores.
 */
#include "analytics/records/VVANError.h"

#include "analytics/utilities/VVANLog.h"

void VVANError::encodeWithCoder(plat::Value::Dictionary& coder) const {
  VVANBaseEvent::encodeWithCoder(coder);
  vvan_coder::setObject(coder, "self.context", context_);
}

bool VVANError::initWithCoder(const plat::Value::Dictionary& coder) {
  VVANBaseEvent::initWithCoder(coder);
  context_ = vvan_coder::object(coder, "self.context");
  return true;
}

void VVANError::outputZADav() const {
  if (!VVANLogEnabled()) return;
  VVANLog("error: %@", plat::format("session_id=%@, context=%@", sessionText(), context_.value_or("(null)")));
}

plat::Value::Dictionary VVANError::attributes() const {
  plat::Value::Dictionary attributes{{"message_type", plat::Value("error")}};
  // An unset text leaves its key out here, whereas the log line prints "(null)" in its place.
  if (context_) attributes["context"] = plat::Value(*context_);
  if (session_id()) attributes["session_id"] = plat::Value(*session_id());
  return attributes;
}
