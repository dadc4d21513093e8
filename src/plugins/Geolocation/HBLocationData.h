#pragma once
// The geolocation plugin's bookkeeping: the last fix, the callbacks waiting
// for one position, and the watches.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/location/location.h"

struct HBLocationData {
  uint64_t locationStatus = 0;  // kept for plugins written against it; never used
  // The last fix received; none until the first update.
  std::optional<plat::Location> locationInfo;
  // Callback ids waiting for one position, in the order asked; none until first
  // needed.
  std::optional<std::vector<std::string>> locationCallbacks;
  // The page's watch id → that watch's callback id; none until the first watch.
  std::optional<std::map<std::string, std::string>> watchCallbacks;
};
