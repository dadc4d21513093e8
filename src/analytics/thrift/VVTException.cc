/*
 * Each exception composes its whole description in the constructor, which the factories all go
 * through, so what() only returns a pointer into the object, valid as long as the exception lives.
 */
#include "analytics/thrift/VVTException.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

VVTException::VVTException(std::string name, std::string reason, std::optional<plat::Error> error)
    : name_(std::move(name)), reason_(std::move(reason)), error_(std::move(error)) {
  if (error_) userInfo_ = plat::Value::dictionary({{"error", plat::Value(error_->description())}});
  // Uses the members because the parameters have been moved from by now.
  description_ = name_ + ": " + reason_;
  if (!userInfo_.isAbsent()) description_ += "\n  userInfo = " + userInfo_.description();
}

VVTException VVTException::exceptionWithName(std::string name) { return VVTException(std::move(name), "unknown"); }

VVTException VVTException::exceptionWithName(std::string name, std::string reason) {
  return VVTException(std::move(name), std::move(reason));
}

VVTException VVTException::exceptionWithName(std::string name, std::string reason, std::optional<plat::Error> error) {
  return VVTException(std::move(name), std::move(reason), std::move(error));
}

std::string VVTException::description() const { return description_; }

std::string vvtReason(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring consumes a va_list, so it runs on a copy and leaves args for the real formatting.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The size passed counts the terminator: "abc" gives length 3 and size 4, the NUL landing on the
  // string's own. A formatting error (negative length) yields an empty text.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}
