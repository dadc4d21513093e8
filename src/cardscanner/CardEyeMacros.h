#pragma once
// What the scanner's screens ask of the system: its major version and whether
// the application lets each view controller choose the status bar.

#include <string_view>

#include "platform/foundation/value/value.h"

class CardEyeMacros {
 public:
  // The device's system major version, worked out once per process.
  static int deviceSystemMajorVersion();
  // The integer before the first "." ("8.1.2" gives 8; "7" gives 7; 0 when none).
  static int majorVersionOf(std::string_view systemVersion);

  // Worked out once per process: yes below system 7, else the main bundle's
  // "UIViewControllerBasedStatusBarAppearance" (no when absent).
  static bool appHasViewControllerBasedStatusBar();
  static bool viewControllerBasedStatusBar(int systemMajorVersion, const plat::Value& infoValue);

  // Always the production value.
  static plat::Value localSettingForKey(std::string_view key, const plat::Value& defaultValue,
                                        const plat::Value& productionValue);
};
