#pragma once
// The session-end record: how long the session lasted, the page views
// finished in it, and the location reported with it (0 when none).

#include <cstdint>

#include "analytics/records/VVANBaseEvent.h"

class VVANTerminate : public VVANBaseEvent {
 public:
  explicit VVANTerminate(double duration = 0) : duration_(duration) { setType("terminate"); }

  const char* className() const override { return "VVANTerminate"; }
  // Base keys, then "self.duration", "self.pageViews", "self.latitude",
  // "self.longitude", "self.gps_time".
  void encodeWithCoder(plat::Value::Dictionary& coder) const override;
  bool initWithCoder(const plat::Value::Dictionary& coder) override;
  void outputZADav() const override;

  double duration() const { return duration_; }
  void setDuration(double duration) { duration_ = duration; }
  // [page name, seconds] pairs.
  const plat::Value::Array& pageViews() const { return pageViews_; }
  plat::Value::Array& pageViews() { return pageViews_; }
  double latitude() const { return latitude_; }
  void setLatitude(double latitude) { latitude_ = latitude; }
  double longitude() const { return longitude_; }
  void setLongitude(double longitude) { longitude_ = longitude; }
  // Milliseconds since 1970.
  int64_t gps_time() const { return gps_time_; }
  void setGps_time(int64_t time) { gps_time_ = time; }
  bool hasGPSInfo() const { return latitude_ != 0 && longitude_ != 0 && gps_time_ > 0; }

 private:
  double duration_ = 0;
  plat::Value::Array pageViews_;
  double latitude_ = 0;
  double longitude_ = 0;
  int64_t gps_time_ = 0;
};
