#pragma once
// Sets (or unsets) one environment variable for the life of the object, and
// re-reads the time zone, so that tests can fix TZ, LANG and LC_ALL.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace sctest {

class EnvironmentOverride {
 public:
  EnvironmentOverride(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
    apply(value);
  }
  ~EnvironmentOverride() { apply(previous_); }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
    ::tzset();
  }

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace sctest
