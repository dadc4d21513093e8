#pragma once
// Plain functions of the push client that describe the device: hardware,
// system, carrier, Wi-Fi network, network status, screen, time zone and
// language, and the device-info dictionary of its reports. Stateless;
// callable from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device/device_profile.h"
#include "platform/foundation/value/value.h"

// The reachability status values the push client works with.
enum PSHNetworkStatus : int32_t {
  PSHNetworkStatusUnknown = -1,
  PSHNetworkStatusNotReachable = 0,
  PSHNetworkStatusReachableViaWiFi = 2,  // Wi-Fi or any other non-cellular route
  PSHNetworkStatusReachableViaWWAN = 3,  // cellular
};

// The carrier of the SIM card; nullopt without one.
std::optional<plat::CarrierInfo> PSHCellularProvider();
// The carrier's name, mobile network code and mobile country code, or "-1".
std::string PSHCarrierName();
std::string PSHMobileNetworkCode();
std::string PSHMobileCountryCode();
// 1, 2 and 3 for the three operators the push service knows, 0 for any other.
int32_t PSHCarrierCode(std::string_view carrierName);
// The network-type byte of the address request: 4 on Wi-Fi, the carrier code
// on cellular, 0 otherwise.
uint8_t PSHSisNetworkType(std::string_view carrierName, int32_t networkStatus);

// The current Wi-Fi network's BSSID and SSID, or "Not Found".
std::string PSHWiFiBSSID();
std::string PSHWiFiSSID();

// The hardware model ("hw.machine"), at most 127 bytes.
std::string PSHMachineModel();
// The system version, or "-1".
std::string PSHSystemVersion();
// The first of the preferred languages ("AppleLanguages"), or "-1".
std::string PSHPreferredLanguage();
// The main bundle's "CFBundleShortVersionString" as it stands, or "".
std::string PSHAppVersionName();
// Whole hours of the local time zone's offset: "+8", "0", "-5".
std::string PSHTimeZoneString();
// "640x1136", "640x960" or "320x480" on a phone, "2048x1536" on other devices
// ("320*480" and "1024x768" when the screen reports no scale).
std::string PSHScreenResolution();
// "NetworkUnknown", "NotReachable", "ReachableViaWiFi", "ReachableViaWWAN", or "".
std::string PSHNetworkStatusName(int32_t networkStatus);

// The application's Library folder, made when `create`. nullopt (with the
// error line "get LIB dir error") when it is not there.
std::optional<std::filesystem::path> PSHLibraryDirectory(bool create);

// "iPhone" followed by the open device identifier, cut to 24 characters.
std::string PSHOpenDevIDString();

// The device description of the device report and the crash records. The
// "Channel" entry is left out when there is no channel.
plat::Value PSHDeviceInfoDictionary(const std::optional<std::string>& channel);
