/*
 * Holds one process-wide device record, filled with defaults on first use and then overwritten by
 * a profile or by setters; only an orientation change reaches out, to the notification centre and
 * the application.
 */
#include "platform/ui/ui_device.h"

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/application.h"

namespace plat {

UIDevice& UIDevice::currentDevice() {
  static UIDevice* device = new UIDevice();
  return *device;
}

UIDevice::UIDevice() { resetToDefaults(); }

void UIDevice::setOrientation(DeviceOrientation orientation) {
  ThreadChecker::mainThread().assertOnValidThread("UIDevice::setOrientation");
  if (orientation == orientation_) return;
  // Stored before posting, so whoever reads the device in response sees the new orientation.
  orientation_ = orientation;
  NotificationCenter::defaultCenter().post(UIDeviceOrientationDidChangeNotification, NotificationObject(this));
  Application::sharedApplication().rotateToDeviceOrientation();
}

void UIDevice::endGeneratingDeviceOrientationNotifications() {
  // Stops at zero, so a stray end cannot cancel a later begin.
  if (generating_ > 0) --generating_;
}

void UIDevice::applyDeviceProfile(const DeviceProfile& profile) {
  name_ = profile.name;
  model_ = profile.model;
  systemName_ = profile.systemName;
  systemVersion_ = profile.systemVersion;
  idiom_ = profile.interfaceIdiom;
}

void UIDevice::resetToDefaults() {
  name_ = "iPhone";
  model_ = "iPhone";
  systemName_ = "iPhone OS";
  systemVersion_ = "8.0";
  idiom_ = InterfaceIdiom::Phone;
  orientation_ = DeviceOrientation::Portrait;
  generating_ = 0;
}

}  // namespace plat
