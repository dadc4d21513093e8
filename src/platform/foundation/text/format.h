#pragma once
// Fills a format string the way the platform's string formatting does, so that
// the system's own log formats ("config.xml parse error line %ld col %ld") are
// written in the code exactly as they read.
//
// Each conversion takes the next argument: %@ writes an object's description
// (a Value's description, text as it is, numbers in their shortest form);
// %s writes text; %d %i %u %ld %lu %lld %llu %zu %x %X %o write integers; %f %e %g
// (with flags, width and precision) write doubles; %c a character; %% a percent
// sign. A conversion without an argument writes nothing; surplus arguments are
// ignored. Numbers given to %@ or %s and text given to a number conversion are
// converted as the platform would.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/foundation/value/value.h"

namespace plat {

class FormatArg {
 public:
  using Storage = std::variant<int64_t, uint64_t, double, std::string, Value>;

  template <typename T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>)
  FormatArg(T v) : storage_(static_cast<int64_t>(v)) {}
  template <typename T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
  FormatArg(T v) : storage_(static_cast<uint64_t>(v)) {}
  FormatArg(bool v) : storage_(static_cast<int64_t>(v ? 1 : 0)) {}
  FormatArg(double v) : storage_(v) {}
  FormatArg(float v) : storage_(static_cast<double>(v)) {}
  FormatArg(const char* v) : storage_(std::string(v ? v : "(null)")) {}
  FormatArg(std::string v) : storage_(std::move(v)) {}
  FormatArg(std::string_view v) : storage_(std::string(v)) {}
  FormatArg(const Value& v) : storage_(v) {}

  const Storage& storage() const { return storage_; }

 private:
  Storage storage_;
};

std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return formatArgs(fmt, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace plat
