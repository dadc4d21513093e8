/*
 * Holds the latest position until one caller takes it. A coordinate of exactly 0 stands for "no
 * position", both when a pair comes in and when it is taken out. One mutex guards latitude,
 * longitude and time together.
 */
#include "analytics/core/VivIdedeLocation.h"

#include "analytics/utilities/VVANLog.h"
#include "platform/foundation/clock/clock.h"

VivIdedeLocation& VivIdedeLocation::sharedInstance() {
  static VivIdedeLocation* location = new VivIdedeLocation();  // lives as long as the process
  return *location;
}

void VivIdedeLocation::setLatitude(double latitude, double longitude) {
  // A refused pair, such as 0 and 12.5, leaves the earlier position and its time in place.
  if (latitude == 0.0 || longitude == 0.0) {
    VVANLog("Latitude or longitude may be wrong.");
    return;
  }
  VivIdedeLocation& shared = sharedInstance();
  const double now = plat::Clock::shared()->secondsSince1970();
  std::lock_guard lock(shared.mutex_);
  // Replaced as a whole under one lock, so takeLocation cannot pair an old latitude with a new
  // longitude.
  shared.fix_ = Fix{latitude, longitude, now};
}

void VivIdedeLocation::setLocation(const plat::Location& location) {
  setLatitude(location.coordinate.latitude, location.coordinate.longitude);
}

double VivIdedeLocation::latitude() const {
  std::lock_guard lock(mutex_);
  return fix_.latitude;
}

void VivIdedeLocation::setLatitude(double latitude) {
  std::lock_guard lock(mutex_);
  fix_.latitude = latitude;
}

double VivIdedeLocation::longitude() const {
  std::lock_guard lock(mutex_);
  return fix_.longitude;
}

void VivIdedeLocation::setLongitude(double longitude) {
  std::lock_guard lock(mutex_);
  fix_.longitude = longitude;
}

double VivIdedeLocation::gps_time() const {
  std::lock_guard lock(mutex_);
  return fix_.gps_time;
}

void VivIdedeLocation::setGps_time(double gps_time) {
  std::lock_guard lock(mutex_);
  fix_.gps_time = gps_time;
}

std::optional<VivIdedeLocation::Fix> VivIdedeLocation::takeLocation() {
  std::lock_guard lock(mutex_);
  if (fix_.latitude == 0.0 || fix_.longitude == 0.0) return std::nullopt;
  // Copied and cleared under the same lock: two callers cannot both receive one position.
  const Fix taken = fix_;
  fix_ = Fix{};
  return taken;
}

void VivIdedeLocation::resetForTesting() {
  std::lock_guard lock(mutex_);
  fix_ = Fix{};
}
