#pragma once
// Facts about the device for the page: hardware model, system version,
// device identifier, bridge version, the name the user gave the device,
// total storage, screen size in pixels and whether the device is jailbroken.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/HBPlugin.h"
#include "platform/foundation/value/value.h"

// Main thread only.
class HBDevice : public HBPlugin {
public:
  // A jailbroken device has a package manager that opens this scheme.
  static constexpr const char *kJailbreakProbeURL = "jbpackages://";

  explicit HBDevice(const std::shared_ptr<plat::WebView> &webView);

  // No arguments. Answers OK with the device dictionary (every value a
  // string); a "Settings" property list in the bundle is first set as the
  // page's window.Settings.
  void getDeviceInfo(const HBInvokedUrlCommand &command);

  // "model", "platform", "version", "uuid", "hybrid", "deviceName",
  // "memery", "isRoot", "deviceWidth", "deviceHeight".
  plat::Value deviceProperties() const;
  bool isJailBreak() const;
  // The total size of the file system holding the home folder, in MiB; 0
  // (after a log line) when it cannot be read.
  float getTotalDiskSpace() const;
  // The size in bytes of the file system holding the home folder; none when
  // it cannot be read.
  std::optional<uint64_t> memorySize() const;
  static std::string hybridVersion();
  // The hardware model identifier ("hw.machine"), such as iPhone7,2.
  static std::string modelVersion();
};
