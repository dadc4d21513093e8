#pragma once
// The texts that describe the device, the application and the time in the
// service clients' requests. Read afresh on every call; a missing value is "".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/device_profile.h"

namespace serviceclient {

class ProtocolData {
 public:
  // Now, in the local time zone: "yyyy-MM-dd", "HH:mm:ss", "HH:mm:ss.SSS".
  static std::string dateString();
  static std::string timeString();
  static std::string timeMSString();
  static std::string latString() { return std::string(); }
  static std::string lngString() { return std::string(); }
  static std::string cpuString() { return std::string(); }
  static std::string osString() { return "iOS"; }

  // The vendor identifier of the device profile (upper-case UUID text).
  static std::string deviceIDVendorString();
  // The hardware address of interface "en0" ("%02X:..."); nullopt, after a
  // line on standard output, when there is none.
  static std::optional<std::string> deviceMacString();
  // The open device identifier; "" when it cannot be had.
  static std::string openDevIDString();
  // A new random UUID, upper-case with hyphens.
  static std::string UUIDString();
  static std::string UUIDMD5String();
  // The hardware model of the device profile ("iPhone7,2"), never the host's
  // machine name, which the access rule would take for a simulator.
  static std::string deviceModelString();
  // "<height> x <width>" in pixels.
  static std::string resolutionString();
  // Points times the scale (a scale of 0 or less: the points as they are),
  // truncated toward zero and held within 32 bits, so that a device profile
  // with outlandish values still gives a number.
  static int32_t screenPixels(double points, double scale);
  static std::string osVersionString();

  // "0" for the portrait orientations (1 and 2), "1" for every other value.
  static std::string orientationString();
  static std::string orientationStringForOrientation(int64_t orientation);
  // This platform has no orientation sensor: the device reports the
  // undetermined orientation (0), as a phone does until asked to track it.
  static int64_t deviceOrientation() { return 0; }

  // Probes the two paths below the device folder, the device's file system.
  static bool isDeviceJailBreak();
  static std::string deviceJailBreakString() { return isDeviceJailBreak() ? "YES" : "NO"; }
  static bool isPad();

  // "WiFi", "CellNetwork" or "".
  static std::string accessString();
  // The access rule itself: a simulator is on Wi-Fi; else "en0" among the
  // non-loopback IPv4 interfaces means Wi-Fi, any other means cellular, none "".
  static std::string accessStringFor(const plat::DeviceProfile& profile,
                                     const std::optional<std::vector<std::string>>& ipv4InterfaceNames);
  // Names of the interfaces with an IPv4 address that are not loopback (up or
  // not), each once, as the phone names them (phoneInterfaceNames); nullopt
  // when the interfaces cannot be listed.
  static std::optional<std::vector<std::string>> ipv4InterfaceNames();
  // This machine's interface names as a phone would give them: a cellular
  // data link ("wwan", "rmnet", "ccmni" or "ppp", as the platform's
  // reachability tells them) is "pdp_ip<n>", any other link "en<n>", each
  // numbered in order of appearance. So the first Wi-Fi or wired link is
  // "en0", the name the access rule looks for.
  static std::vector<std::string> phoneInterfaceNames(const std::vector<std::string>& hostNames);

  static std::string carrierString();
  // Values of the main bundle's information dictionary.
  static std::string appPackageNameString();
  static std::string appDisplayNameString();
  static std::string appBundleVersionString();
  static std::string appShortVersionString();
  // The region of the preferred language ("zh-Hans-CN" gives "CN"), else of
  // the process locale ("en_US.UTF-8" gives "US"); "" when neither has one.
  static std::string countryString();
  // The application's "AppleLanguages" setting first, else the device's.
  static std::string languageString();
  // Whole hours from GMT, truncated toward zero: +5:30 gives "5".
  static std::string timezoneString();
  static int32_t timezoneHours();

  // 32 upper-case hex digits of the MD5 of the text's UTF-8 bytes up to the
  // first zero byte.
  static std::string md5Value(std::string_view text);
};

}  // namespace serviceclient
