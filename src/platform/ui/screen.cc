/*
 * Holds one process-wide screen whose size is stored in portrait and turned on each bounds() call,
 * so a rotation needs no update here.
 */
#include "platform/ui/screen.h"

#include <cmath>

#include "platform/device/device_profile.h"
#include "platform/ui/application.h"

namespace plat {

Screen& Screen::mainScreen() {
  static Screen* screen = new Screen();
  return *screen;
}

Rect Screen::bounds() const {
  if (isLandscape(Application::sharedApplication().statusBarOrientation())) {
    // The default 320 by 568 becomes 568 by 320.
    return Rect(0, 0, portraitSize_.height, portraitSize_.width);
  }
  return Rect(Point{}, portraitSize_);
}

void Screen::setPortraitSize(Size size) {
  // Written as !(x > 0) so that NaN, which fails every comparison, is refused too.
  if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) return;
  portraitSize_ = size;
}

void Screen::setScale(double scale) {
  if (scale > 0 && std::isfinite(scale)) scale_ = scale;
}

void Screen::applyDeviceProfile(const DeviceProfile& profile) {
  setPortraitSize(Size{profile.screenWidth, profile.screenHeight});
  setScale(profile.screenScale);
}

void Screen::resetToDefaults() {
  portraitSize_ = kDefaultPortraitSize;
  scale_ = kDefaultScale;
}

}  // namespace plat
