#pragma once
// Compares the device's system version with a dotted version text, part by
// part as numbers ("10.0" is above "9.3"); missing parts count as 0.

#include <string>
#include <string_view>

#include "platform/ui/ui_device.h"

namespace hb {

// Negative, zero or positive as `a` is below, equal to or above `b`.
inline int compareVersions(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& text) {
    long value = 0;
    size_t i = 0;
    while (i < text.size() && text[i] != '.') {
      if (text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i] - '0');
      ++i;
    }
    text.remove_prefix(i < text.size() ? i + 1 : i);
    return value;
  };
  while (!a.empty() || !b.empty()) {
    const long left = next(a);
    const long right = next(b);
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

inline bool systemVersionAtLeast(std::string_view version) {
  return compareVersions(plat::UIDevice::currentDevice().systemVersion(), version) >= 0;
}

}  // namespace hb
