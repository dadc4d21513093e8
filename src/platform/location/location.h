#pragma once
// A location fix as the location manager reports it: where (latitude and
// longitude in degrees), how high and how exact, how fast and which way, and
// when. Clients keep fixes in their stored state through its archive form.

#include <cstdint>
#include <optional>

#include "platform/foundation/value/value.h"

namespace plat {

// Failures of the location manager: an Error of this domain with one of these
// codes (its description is the platform's generic sentence).
inline constexpr const char* kCLErrorDomain = "kCLErrorDomain";
enum LocationErrorCode : int64_t {
  kCLErrorLocationUnknown = 0,  // no fix can be had just now; the manager keeps trying
  kCLErrorDenied = 1,           // the user took the application's permission away
  kCLErrorNetwork = 2,
};

struct LocationCoordinate2D {
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  bool operator==(const LocationCoordinate2D&) const = default;
};

struct Location {
  LocationCoordinate2D coordinate;
  double altitude = 0;            // metres above sea level
  double horizontalAccuracy = 0;  // metres; negative when the coordinate is not valid
  double verticalAccuracy = -1;   // metres; negative when the altitude is not valid
  double course = -1;             // degrees from north; negative when unknown
  double speed = -1;              // metres per second; negative when unknown
  Date timestamp;

  bool operator==(const Location&) const = default;

  // A dictionary of numbers and a date, for keyed archives and property lists.
  Value archiveValue() const;
  // nullopt unless the dictionary holds both coordinates as numbers; other
  // members missing take their defaults.
  static std::optional<Location> fromArchiveValue(const Value& archived);
};

}  // namespace plat
