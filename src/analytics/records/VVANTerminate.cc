/*
 * Archives, restores and logs the session-end record, adding duration, page views and location to
 * the base fields. Numbers are written even when zero, so a record without a location stores zeros
 * and reads back the same.
 */
#include "analytics/records/VVANTerminate.h"

#include "analytics/utilities/VVANLog.h"

void VVANTerminate::encodeWithCoder(plat::Value::Dictionary& coder) const {
  VVANBaseEvent::encodeWithCoder(coder);
  coder["self.duration"] = plat::Value(duration_);
  coder["self.pageViews"] = plat::Value(pageViews_);
  coder["self.latitude"] = plat::Value(latitude_);
  coder["self.longitude"] = plat::Value(longitude_);
  coder["self.gps_time"] = plat::Value(gps_time_);
}

bool VVANTerminate::initWithCoder(const plat::Value::Dictionary& coder) {
  VVANBaseEvent::initWithCoder(coder);
  duration_ = vvan_coder::real(coder, "self.duration");
  plat::Value pages = vvan_coder::ofType(coder, "self.pageViews", plat::Value::Type::Array);
  // A missing or mistyped list becomes an empty one, so the record still restores. pages is a
  // local copy, which lets its array be moved out.
  pageViews_ = pages.isArray() ? std::move(pages.asArray()) : plat::Value::Array();
  latitude_ = vvan_coder::real(coder, "self.latitude");
  longitude_ = vvan_coder::real(coder, "self.longitude");
  gps_time_ = vvan_coder::integer(coder, "self.gps_time");
  return true;
}

void VVANTerminate::outputZADav() const {
  if (!VVANLogEnabled()) return;
  std::string text = plat::format("session_id=%@, duration=%f", sessionText(), duration_);
  if (!pageViews_.empty()) text += plat::format(",pageViews=%@", plat::Value(pageViews_));
  VVANLog("session: %@", text);
}
