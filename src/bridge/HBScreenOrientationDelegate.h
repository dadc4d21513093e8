#pragma once
// The rotation questions a screen may hand to another object: the main
// web-view controller answers them for the screens it shows over itself.

#include "platform/ui/interface_orientation.h"

class HBScreenOrientationDelegate {
 public:
  virtual ~HBScreenOrientationDelegate() = default;
  virtual bool shouldAutorotate() = 0;
  virtual plat::InterfaceOrientationMask supportedInterfaceOrientations() = 0;
  virtual bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) = 0;
};
