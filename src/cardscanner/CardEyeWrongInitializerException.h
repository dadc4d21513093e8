#pragma once
// Raised when one of the scanner's views or screens is made without what it
// needs: the reason names the initialiser to use instead.

#include <stdexcept>
#include <string>

struct CardEyeWrongInitializerException : std::logic_error {
  static constexpr const char* kName = "Wrong initializer";
  explicit CardEyeWrongInitializerException(const std::string& reason) : std::logic_error(reason) {}
  const char* name() const { return kName; }
};
