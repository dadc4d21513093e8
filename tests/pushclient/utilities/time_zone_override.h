#pragma once
// Sets the process's time zone (TZ) for the life of the object.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pshtest {

class TimeZoneOverride {
 public:
  explicit TimeZoneOverride(const char* zone) {
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZoneOverride() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZoneOverride(const TimeZoneOverride&) = delete;
  TimeZoneOverride& operator=(const TimeZoneOverride&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace pshtest
