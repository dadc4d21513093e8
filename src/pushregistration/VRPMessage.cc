/*
 * Turns a notification payload into fixed fields, with 0 standing in for a missing badge.
 */
#include "pushregistration/VRPMessage.h"

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/text/format.h"
#include "pushregistration/utilities/VArevazoUtils.h"

VRPMessage::VRPMessage(const plat::Value& payload) {
  VArevazoUtils::outLog("VRPMessage dict [%@]", payload);
  msgId_ = VArevazoUtils::getStringFromDictionary(payload, "d");
  const int64_t policy = VArevazoUtils::getIntergerFromDictionary(payload, "p");
  clickPolicy_ = policy >= 0 && policy <= 2 ? policy : 0;

  const plat::Value aps = VArevazoUtils::getDictionaryFromDictionary(payload, "aps");
  const plat::Value& alert = aps["alert"];
  // The alert is either plain text or a dictionary with the text under "body"; with any other kind
  // alert_ stays absent.
  if (alert.isString()) {
    alert_ = alert.asString();
  } else if (alert.isDictionary()) {
    alert_ = VArevazoUtils::getStringFromDictionary(alert, "body");
  } else {
    VArevazoUtils::outLog("error:apsAlert [%@]", alert);
  }
  const int64_t badge = VArevazoUtils::getIntergerFromDictionary(aps, "badge");
  // The helper marks a missing number with kAbsentInteger, which must not be taken for a real
  // badge.
  badge_ = badge == VArevazoUtils::kAbsentInteger ? 0 : badge;
  ts_ = plat::Clock::shared()->secondsSince1970();
}

std::string VRPMessage::description() const {
  return plat::format("Message id [%@] alert [%@] badge [%ld] p [%ld]", msgId_,
                      alert_ ? plat::Value(*alert_) : plat::Value(), badge_, clickPolicy_);
}
