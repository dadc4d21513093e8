/*
 * Reads and writes single settings in the standard user defaults and builds the upload counters
 * and the last-post record on top of the same guarded write, which ignores missing values and
 * empty keys.
 */
#include "analytics/storage/VivIdedeConfig.h"

#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/defaults/user_defaults.h"

plat::Value VivIdedeConfig::configureWithKey(const std::string& key) {
  return plat::UserDefaults::standardUserDefaults()->objectForKey(key);
}

void VivIdedeConfig::setConfigure(const plat::Value& value, const std::string& key) {
  // The defaults write their file on every change; a failed write is logged
  // by them and retried with the next change.
  (void)saveConfigure(value, key);
}

bool VivIdedeConfig::saveConfigure(const plat::Value& value, const std::string& key) {
  if (value.isAbsent() || value.isNull() || key.empty()) return false;
  auto defaults = plat::UserDefaults::standardUserDefaults();
  // Accepting the value is not enough for true: the defaults must also have no change left to
  // write.
  return defaults->setObject(value, key) && !defaults->hasUnwrittenChanges();
}

void VivIdedeConfig::removeConfigureWithKey(const std::string& key) {
  if (key.empty()) return;
  plat::UserDefaults::standardUserDefaults()->removeObjectForKey(key);
}

void VivIdedeConfig::incrementRequest(bool success, int32_t milliseconds) {
  const std::string key = success ? "vvSuccessfulRequests" : "vvFailedRequests";
  const plat::Value stored = configureWithKey(key);
  // An absent counter counts as 0, so the first request stores 1 and a stored 4 becomes 5.
  setConfigure(plat::Value(stored.isAbsent() ? 1 : stored.integerValue() + 1), key);
  // A time below 1 ms leaves the previous one in place.
  if (milliseconds >= 1) setConfigure(plat::Value(milliseconds), "vvLastRequestSpentMS");
}

void VivIdedeConfig::setLastPostDate() {
  setConfigure(plat::Value(VVANUtil::dateString()), "lastPostDate");
  setConfigure(plat::Value(plat::Clock::shared()->secondsSince1970()), "lastPostInterval");
}
