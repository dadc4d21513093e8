#pragma once
// The main screen: its size in points, which follows the interface
// orientation, and its scale (pixels per point).

#include "platform/graphics/geometry.h"

namespace plat {

struct DeviceProfile;

class Screen {
 public:
  static constexpr Size kDefaultPortraitSize{320, 568};
  static constexpr double kDefaultScale = 2;

  static Screen& mainScreen();

  // The whole screen in points: portrait size, with width and height swapped
  // while the status bar is in a landscape orientation.
  Rect bounds() const;
  Size portraitSize() const { return portraitSize_; }
  double scale() const { return scale_; }
  // The size of the screen's current display mode, in pixels: the portrait
  // size times the scale (the mode does not turn with the interface).
  Size currentModeSize() const { return Size{portraitSize_.width * scale_, portraitSize_.height * scale_}; }

  // For the host and tests. A size or scale that is not positive is ignored.
  void setPortraitSize(Size size);
  void setScale(double scale);
  // Takes the screen size and scale of a device profile (a profile scale of
  // 0, "none reported", leaves the scale as it is).
  void applyDeviceProfile(const DeviceProfile& profile);
  void resetToDefaults();

 private:
  Screen() = default;
  Size portraitSize_ = kDefaultPortraitSize;
  double scale_ = kDefaultScale;
};

}  // namespace plat
