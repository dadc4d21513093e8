#pragma once
// The last position the host gave, with the time it was given; the next
// session end takes it (and clears it), so a position is reported with one
// session only. The host may set it from any thread.

#include <mutex>
#include <optional>

#include "platform/location/location.h"

class VivIdedeLocation {
 public:
  struct Fix {
    double latitude = 0;
    double longitude = 0;
    double gps_time = 0;  // seconds since 1970
  };

  static VivIdedeLocation& sharedInstance();

  // A pair with a zero in it is refused ("Latitude or longitude may be
  // wrong." while the log is on); any other pair is kept with now's time.
  static void setLatitude(double latitude, double longitude);
  // The fix's coordinate, under the same rule.
  static void setLocation(const plat::Location& location);

  // Plain reads and writes of the kept position.
  double latitude() const;
  void setLatitude(double latitude);
  double longitude() const;
  void setLongitude(double longitude);
  double gps_time() const;
  void setGps_time(double gps_time);
  // The kept position when both coordinates are non-zero, cleared in the
  // same step, so that two session ends never both report it.
  std::optional<Fix> takeLocation();

  void resetForTesting();

 private:
  VivIdedeLocation() = default;

  mutable std::mutex mutex_;
  Fix fix_;
};
