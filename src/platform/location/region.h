#pragma once
// A circular geographic region: a centre, a radius in metres and the
// identifier the application gave it. Local notifications may name one.

#include <string>

#include "platform/location/location.h"

namespace plat {

struct CircularRegion {
  LocationCoordinate2D center;
  double radius = 0;  // metres
  std::string identifier;
  bool notifyOnEntry = true;
  bool notifyOnExit = true;

  bool operator==(const CircularRegion&) const = default;
};

}  // namespace plat
