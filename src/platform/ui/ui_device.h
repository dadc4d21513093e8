#pragma once
// The device as the user interface sees it: model, system name and version,
// user-interface idiom, and the physical orientation with its notification.

#include <string>

#include "platform/device/device_profile.h"
#include "platform/ui/interface_orientation.h"

namespace plat {

// Posted on the default centre, object the device, when the orientation changes.
inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

// Named apart from plat::Device, the device folder. Main thread only.
class UIDevice {
 public:
  static UIDevice& currentDevice();

  // The name the user gave the device.
  const std::string& name() const { return name_; }
  const std::string& model() const { return model_; }
  const std::string& localizedModel() const { return model_; }
  const std::string& systemName() const { return systemName_; }
  const std::string& systemVersion() const { return systemVersion_; }
  InterfaceIdiom userInterfaceIdiom() const { return idiom_; }
  // Every device here can run tasks in the background.
  bool isMultitaskingSupported() const { return true; }

  DeviceOrientation orientation() const { return orientation_; }
  // Posts UIDeviceOrientationDidChangeNotification when the value changes,
  // whether or not anyone asked for orientation notifications (the platform
  // itself always follows them, to turn the interface).
  void setOrientation(DeviceOrientation orientation);
  // Counted; kept for callers that balance their requests.
  void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
  void endGeneratingDeviceOrientationNotifications();
  bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

  // For the host and tests.
  void setName(std::string name) { name_ = std::move(name); }
  void setModel(std::string model) { model_ = std::move(model); }
  void setSystemName(std::string name) { systemName_ = std::move(name); }
  void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }
  void setUserInterfaceIdiom(InterfaceIdiom idiom) { idiom_ = idiom; }
  // Name, model, system name and version and idiom of a device profile.
  void applyDeviceProfile(const DeviceProfile& profile);
  // Named and modelled "iPhone", "iPhone OS", "8.0", phone, portrait.
  void resetToDefaults();

 private:
  UIDevice();
  std::string name_;
  std::string model_;
  std::string systemName_;
  std::string systemVersion_;
  InterfaceIdiom idiom_ = InterfaceIdiom::Phone;
  DeviceOrientation orientation_ = DeviceOrientation::Portrait;
  int generating_ = 0;
};

}  // namespace plat
