/*
 * Builds keyed events from caller attributes, and archives, restores and logs them. A new record
 * passes the reserved-key test, takes its type, and only then has its attributes filtered, because
 * the filter reads that type to choose between text-only and any-kind values. Restoring skips the
 * filter and takes the stored dictionary as it is.
 */
#include "analytics/records/VVANEkv.h"

#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"

std::shared_ptr<VVANEkv> VVANEkv::initWithId(const std::string& id, const std::optional<std::string>& key,
                                             const plat::Value::Dictionary& values, bool isGKV) {
  for (const char* reserved : {"id", "ts", "du"}) {
    if (values.contains(reserved)) {
      plat::log("ZADAV: (ERROR) 关键字id, ts, du是统计SDK保留字段，不能作为key使用。");
      return nullptr;
    }
  }
  auto record = std::make_shared<VVANEkv>();
  record->id_ = id;
  record->key_ = key;
  // Must come before processDictionary, which reads type(); the constructor's "ekv" would
  // otherwise make a game event lose its non-text values.
  record->setType(isGKV ? "gkv" : "ekv");
  record->values_ = record->processDictionary(values);
  return record;
}

plat::Value::Dictionary VVANEkv::processDictionary(const plat::Value::Dictionary& values) const {
  const bool gkv = type() == "gkv";
  // Of 15 entries, 10 are looked at, or 11 when "__ct__" is among them; the extra place goes to
  // whichever entry comes eleventh.
  const size_t limit = values.contains("__ct__") ? 11 : 10;
  plat::Value::Dictionary taken;
  size_t looked = 0;
  for (const auto& [key, value] : values) {
    // Rejected entries count too: with three numbers among the first ten, an "ekv" keeps at most
    // seven attributes.
    if (looked++ == limit) break;
    if (!gkv && value.isString()) {
      // Two long keys that become equal once cut share one entry, and the later value replaces the
      // earlier.
      taken[VVANUtil::getString(key, kMaxKeyBytes)] = plat::Value(VVANUtil::getString(value.asString(), kMaxValueBytes));
    } else if (gkv && !value.isAbsent()) {
      taken[VVANUtil::getString(key, kMaxKeyBytes)] = value;
    } else if (gkv) {
      plat::log("ZADAV: (ERROR) Ruriv event's keys and values must be string ,key's max length 64 and value's max "
                "length 256");
    } else {
      plat::log("ZADAV: (ERROR) Ruriv event's keys and values must be string ,key's max length 128 and value's max "
                "length 256");
    }
  }
  return taken;
}

void VVANEkv::encodeWithCoder(plat::Value::Dictionary& coder) const {
  VVANBaseEvent::encodeWithCoder(coder);
  coder["self.du"] = plat::Value(du_);
  coder["self.id"] = plat::Value(id_);
  vvan_coder::setObject(coder, "self.key", key_);
  coder["self.values"] = plat::Value(values_);
}

bool VVANEkv::initWithCoder(const plat::Value::Dictionary& coder) {
  VVANBaseEvent::initWithCoder(coder);
  du_ = static_cast<int32_t>(vvan_coder::integer(coder, "self.du"));
  id_ = vvan_coder::object(coder, "self.id").value_or(std::string());
  key_ = vvan_coder::object(coder, "self.key");
  plat::Value values = vvan_coder::ofType(coder, "self.values", plat::Value::Type::Dictionary);
  values_ = values.isDictionary() ? std::move(values.asDictionary()) : plat::Value::Dictionary();
  return true;
}

void VVANEkv::outputZADav() const {
  if (!VVANLogEnabled()) return;
  std::string text = plat::format("session_id=%@, id=%@", sessionText(), id_);
  if (du_ >= 1) text += plat::format(", duration=%d", du_);
  if (key_ && !key_->empty()) text += plat::format(",key=%@", *key_);
  if (!values_.empty()) text += plat::format(",values=%@", plat::Value(values_));
  VVANLog(type() == "gkv" ? "gkv: %@" : "ekv: %@", text);
}

void VVANEkv::updateDu() {
  // A ts 1.5 seconds back gives 1500. If the clock was set back the result is negative, and
  // outputZADav leaves it out.
  du_ = vvanTruncateToInt32((plat::Clock::shared()->secondsSince1970() - ts()) * 1000);
}
