/*
 * Reads the leading number of the system version and decides from it whether the bundle's status
 * bar setting counts. Both answers sit in function-local statics, so the first call fixes them for
 * the process.
 */
#include "cardscanner/CardEyeMacros.h"

#include "platform/foundation/bundle/bundle.h"
#include "platform/ui/ui_device.h"

int CardEyeMacros::majorVersionOf(std::string_view systemVersion) {
  int major = 0;
  for (char c : systemVersion.substr(0, systemVersion.find('.'))) {
    // The bound keeps int from overflowing: at most 100000 is multiplied, so the result stays
    // within 1000009. A non-digit ends the number, so "8b.1" gives 8.
    if (c < '0' || c > '9' || major > 100000) break;
    major = major * 10 + (c - '0');
  }
  return major;
}

int CardEyeMacros::deviceSystemMajorVersion() {
  static const int major = majorVersionOf(plat::UIDevice::currentDevice().systemVersion());
  return major;
}

bool CardEyeMacros::viewControllerBasedStatusBar(int systemMajorVersion, const plat::Value& infoValue) {
  if (systemMajorVersion < 7) return true;
  return infoValue.boolValue();
}

bool CardEyeMacros::appHasViewControllerBasedStatusBar() {
  static const bool based = viewControllerBasedStatusBar(
      deviceSystemMajorVersion(),
      plat::Bundle::mainBundle()->objectForInfoDictionaryKey("UIViewControllerBasedStatusBarAppearance"));
  return based;
}

plat::Value CardEyeMacros::localSettingForKey(std::string_view, const plat::Value&,
                                              const plat::Value& productionValue) {
  return productionValue;
}
