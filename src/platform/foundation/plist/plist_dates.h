#pragma once
// Property lists count time from 2001-01-01 00:00:00 UTC, plat::Date from
// 1970; and binary dates here are limited to what the library can hold.

#include <cmath>
#include <cstdint>
#include <limits>

namespace plat::plist::detail {

inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

// The library underneath keeps a binary date's whole seconds since 2001 in 32 bits.
inline bool inBinaryDateRange(double secondsSince2001) {
  if (!std::isfinite(secondsSince2001)) return false;
  double whole = std::floor(secondsSince2001);
  return whole >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
         whole <= static_cast<double>(std::numeric_limits<int32_t>::max());
}

}  // namespace plat::plist::detail
