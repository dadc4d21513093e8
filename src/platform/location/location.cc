/*
 * Turns a location fix into a dictionary and back, so that it can be stored. Both directions share
 * one set of keys, so what one writes the other finds. Reading insists on a numeric latitude and
 * longitude and forgives the rest: a member that is missing or of another type keeps the value of
 * a default Location.
 */
#include "platform/location/location.h"

namespace plat {

namespace {

// These strings are the stored form: after a change of one, records saved under the old key lose
// that member or, for the two coordinates, are refused.
constexpr const char* kLatitude = "latitude";
constexpr const char* kLongitude = "longitude";
constexpr const char* kAltitude = "altitude";
constexpr const char* kHorizontalAccuracy = "horizontalAccuracy";
constexpr const char* kVerticalAccuracy = "verticalAccuracy";
constexpr const char* kCourse = "course";
constexpr const char* kSpeed = "speed";
constexpr const char* kTimestamp = "timestamp";

double numberOr(const Value& value, double fallback) { return value.isNumber() ? value.doubleValue() : fallback; }

}  // namespace

Value Location::archiveValue() const {
  return Value::dictionary({{kLatitude, coordinate.latitude},
                            {kLongitude, coordinate.longitude},
                            {kAltitude, altitude},
                            {kHorizontalAccuracy, horizontalAccuracy},
                            {kVerticalAccuracy, verticalAccuracy},
                            {kCourse, course},
                            {kSpeed, speed},
                            {kTimestamp, timestamp}});
}

std::optional<Location> Location::fromArchiveValue(const Value& archived) {
  if (!archived[kLatitude].isNumber() || !archived[kLongitude].isNumber()) return std::nullopt;
  Location location;
  location.coordinate = {archived[kLatitude].doubleValue(), archived[kLongitude].doubleValue()};
  location.altitude = numberOr(archived[kAltitude], location.altitude);
  location.horizontalAccuracy = numberOr(archived[kHorizontalAccuracy], location.horizontalAccuracy);
  // A record with an altitude but no vertical accuracy keeps -1 here, so its altitude reads as not
  // valid.
  location.verticalAccuracy = numberOr(archived[kVerticalAccuracy], location.verticalAccuracy);
  location.course = numberOr(archived[kCourse], location.course);
  location.speed = numberOr(archived[kSpeed], location.speed);
  if (archived[kTimestamp].isDate()) location.timestamp = archived[kTimestamp].asDate();
  return location;
}

}  // namespace plat
