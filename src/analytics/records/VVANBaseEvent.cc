/*
 * Stamps a record with the current date, time and epoch seconds when it is built, and moves the
 * common fields to and from an archive dictionary. The record subclasses call the encode and init
 * here first, then handle their own keys through the same vvan_coder helpers, which turn a missing
 * or mistyped entry into nil, zero or false instead of failing. The truncation helpers serve the
 * hash here and the millisecond durations of the subclasses.
 */
#include "analytics/records/VVANBaseEvent.h"

#include <cmath>
#include <cstdint>

#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"

VVANBaseEvent::VVANBaseEvent()
    : date_(VVANUtil::dateString()),
      time_(VVANUtil::timeString()),
      ts_(plat::Clock::shared()->secondsSince1970()) {}

void VVANBaseEvent::encodeWithCoder(plat::Value::Dictionary& coder) const {
  coder["self.sendingFlag"] = plat::Value(sendingFlag_);
  coder["self.ts"] = plat::Value(ts_);
  vvan_coder::setObject(coder, "self.type", type_);
  vvan_coder::setObject(coder, "self.date", date_);
  vvan_coder::setObject(coder, "self.time", time_);
  vvan_coder::setObject(coder, "self.session_id", session_id_);
}

bool VVANBaseEvent::initWithCoder(const plat::Value::Dictionary& coder) {
  sendingFlag_ = vvan_coder::boolean(coder, "self.sendingFlag");
  ts_ = vvan_coder::real(coder, "self.ts");
  // type_ is not optional, so a missing key gives an empty string, replacing even the type a
  // subclass constructor has set.
  type_ = vvan_coder::object(coder, "self.type").value_or(std::string());
  date_ = vvan_coder::object(coder, "self.date");
  time_ = vvan_coder::object(coder, "self.time");
  session_id_ = vvan_coder::object(coder, "self.session_id");
  return true;
}

bool VVANBaseEvent::isEqual(const VVANBaseEvent& other) const {
  if (this == &other) return true;
  return std::string_view(className()) == other.className() && ts_ == other.ts_;
}

// Equal records share ts and so share a hash. Records within one second, such as 100.2 and 100.9,
// both hash to 100 and are told apart by isEqual.
uint64_t VVANBaseEvent::hash() const { return static_cast<uint64_t>(vvanTruncateToInt64(ts_)); }

int32_t vvanTruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  // Casting a double that does not fit the integer is undefined in C++, so both ends are tested
  // before the cast.
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int64_t vvanTruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // This literal rounds up to 2^63 as a double, so the test must be >=; the next double below it
  // fits.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

namespace vvan_coder {

std::optional<std::string> object(const plat::Value::Dictionary& coder, const char* key) {
  auto found = coder.find(key);
  if (found == coder.end() || !found->second.isString()) return std::nullopt;
  return found->second.asString();
}

double real(const plat::Value::Dictionary& coder, const char* key) {
  auto found = coder.find(key);
  if (found == coder.end() || !(found->second.isDouble() || found->second.isInt())) return 0;
  return found->second.doubleValue();
}

int64_t integer(const plat::Value::Dictionary& coder, const char* key) {
  auto found = coder.find(key);
  if (found == coder.end() || !(found->second.isInt() || found->second.isDouble())) return 0;
  return found->second.integerValue();
}

bool boolean(const plat::Value::Dictionary& coder, const char* key) {
  auto found = coder.find(key);
  if (found == coder.end() || !found->second.isNumber()) return false;
  return found->second.boolValue();
}

plat::Value ofType(const plat::Value::Dictionary& coder, const char* key, plat::Value::Type type) {
  auto found = coder.find(key);
  if (found == coder.end() || found->second.type() != type) return plat::Value();
  return found->second;
}

void setObject(plat::Value::Dictionary& coder, const char* key, const std::optional<std::string>& value) {
  // An unset value writes no key, which object() later reads back as nullopt.
  if (value) coder[key] = plat::Value(*value);
}

}  // namespace vvan_coder
