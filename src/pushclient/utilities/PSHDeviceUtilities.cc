/*
 * Reads the device profile, main bundle, user defaults, clock and sandbox when asked, caching none
 * of the readings, and turns them into the short texts and codes that reports and requests carry.
 * A missing reading becomes a placeholder such as "-1", "Not Found" or an empty string, so callers
 * get no separate error signal for it. PSHDeviceInfoDictionary gathers several of these texts, so
 * changing a helper's format changes the device description as well.
 */
#include "pushclient/utilities/PSHDeviceUtilities.h"

#include <cmath>
#include <ctime>
#include <system_error>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/PSHOpenDevID.h"
#include "pushclient/utilities/PSHVersion.h"

namespace {

constexpr const char* kNone = "-1";
constexpr const char* kWiFiNotFound = "Not Found";
// "hw.machine" is read into a 128-byte buffer with its terminator.
constexpr size_t kMachineModelBytes = 127;

std::string orNone(const std::string& value) { return value.empty() ? std::string(kNone) : value; }

}  // namespace

std::optional<plat::CarrierInfo> PSHCellularProvider() { return plat::DeviceProfile::current().carrier; }

std::string PSHCarrierName() {
  std::optional<plat::CarrierInfo> carrier = PSHCellularProvider();
  // A missing carrier and a carrier with an empty name both give "-1"; callers cannot tell them
  // apart.
  return carrier ? orNone(carrier->carrierName) : kNone;
}

std::string PSHMobileNetworkCode() {
  std::optional<plat::CarrierInfo> carrier = PSHCellularProvider();
  return carrier ? orNone(carrier->mobileNetworkCode) : kNone;
}

std::string PSHMobileCountryCode() {
  std::optional<plat::CarrierInfo> carrier = PSHCellularProvider();
  return carrier ? orNone(carrier->mobileCountryCode) : kNone;
}

int32_t PSHCarrierCode(std::string_view carrierName) {
  // The match is exact, byte for byte: another spelling or an English name of the same operator
  // gives 0.
  if (carrierName == "中国移动") return 1;
  if (carrierName == "中国联通") return 2;
  if (carrierName == "中国电信") return 3;
  return 0;
}

uint8_t PSHSisNetworkType(std::string_view carrierName, int32_t networkStatus) {
  if (networkStatus == PSHNetworkStatusReachableViaWiFi) return 4;
  // The carrier code lies between 0 and 3, so the cast loses nothing. An unlisted carrier on
  // cellular gives 0, the same byte as no network.
  if (networkStatus == PSHNetworkStatusReachableViaWWAN) return static_cast<uint8_t>(PSHCarrierCode(carrierName));
  return 0;
}

std::string PSHWiFiBSSID() {
  std::optional<plat::WiFiNetworkInfo> wifi = plat::DeviceProfile::current().wifi;
  // An empty BSSID counts as no network, so the result is not empty.
  return wifi && !wifi->bssid.empty() ? wifi->bssid : kWiFiNotFound;
}

std::string PSHWiFiSSID() {
  std::optional<plat::WiFiNetworkInfo> wifi = plat::DeviceProfile::current().wifi;
  return wifi && !wifi->ssid.empty() ? wifi->ssid : kWiFiNotFound;
}

std::string PSHMachineModel() {
  return plat::text::truncateToUtf8Bytes(plat::DeviceProfile::current().hardwareModel, kMachineModelBytes);
}

std::string PSHSystemVersion() { return orNone(plat::DeviceProfile::current().systemVersion); }

std::string PSHPreferredLanguage() {
  // The application's own "AppleLanguages" setting wins; else the device's.
  std::optional<plat::Value::Array> languages = plat::UserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages");
  // Once the setting exists it decides alone: an empty list, or one whose first element is not a
  // string, gives "-1" without asking the device.
  if (languages) {
    if (!languages->empty() && (*languages)[0].isString()) return (*languages)[0].asString();
    return kNone;
  }
  return orNone(plat::DeviceProfile::current().effectivePreferredLanguage());
}

std::string PSHAppVersionName() {
  plat::Value version = plat::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString");
  // A missing or non-string entry gives empty text here, not the "-1" used for the system version.
  return version.isString() ? version.asString() : std::string();
}

std::string PSHTimeZoneString() {
  const auto now = static_cast<std::time_t>(std::floor(plat::Clock::shared()->secondsSince1970()));
  std::tm local{};
  if (!localtime_r(&now, &local)) return kNone;
  // The offset in force at this moment, so it includes daylight saving time.
  const long offsetSeconds = local.tm_gmtoff;
  const long hours = offsetSeconds / 3600;  // truncates toward zero
  // Negative numbers bring their own sign, and the plus is added from one full hour upward. 28800
  // seconds give "+8", 19800 give "+5" with the half hour dropped, 1800 give "0" and -12600 give
  // "-3".
  return offsetSeconds < 3600 ? std::to_string(hours) : "+" + std::to_string(hours);
}

std::string PSHScreenResolution() {
  const plat::DeviceProfile profile = plat::DeviceProfile::current();
  const bool reportsScale = profile.screenScale > 0;
  // An unspecified idiom is treated as a phone; other idioms get a fixed resolution that depends
  // only on whether a scale is reported.
  if (profile.interfaceIdiom != plat::InterfaceIdiom::Phone &&
      profile.interfaceIdiom != plat::InterfaceIdiom::Unspecified) {
    return reportsScale ? "2048x1536" : "1024x768";
  }
  if (!reportsScale) return "320*480";
  const double height = profile.screenHeight * profile.screenScale;
  // Height times scale picks one of three classes, not the exact size: 480 at scale 1 gives
  // "320x480", 480 at scale 2 is 960 and gives "640x960", 568 at scale 2 is 1136 and gives
  // "640x1136". Taller screens stay in that last class.
  if (height <= 480) return "320x480";
  if (height > 960) return "640x1136";
  return "640x960";
}

std::string PSHNetworkStatusName(int32_t networkStatus) {
  switch (networkStatus) {
    case PSHNetworkStatusUnknown: return "NetworkUnknown";
    case PSHNetworkStatusNotReachable: return "NotReachable";
    case PSHNetworkStatusReachableViaWiFi: return "ReachableViaWiFi";
    case PSHNetworkStatusReachableViaWWAN: return "ReachableViaWWAN";
    default: return "";
  }
}

std::optional<std::filesystem::path> PSHLibraryDirectory(bool create) {
  const plat::Sandbox sandbox = plat::Sandbox::current();
  // Without `create` the path is only composed: the disk is not checked, so the folder may be
  // absent.
  if (!create) return sandbox.root() / "Library";
  const std::filesystem::path library = sandbox.libraryDirectory();
  std::error_code error;
  // The error_code overload does not throw; a failed check counts as no directory and leads to the
  // log line and nullopt.
  if (std::filesystem::is_directory(library, error)) return library;
  static const std::shared_ptr<PSHLogger> logger = PSHLogger::loggerForClass("PSHDeviceUtilities");
  logger->logMessage("get LIB dir error", std::nullopt, &PSHLevel::error());
  return std::nullopt;
}

std::string PSHOpenDevIDString() {
  // The prefix takes 6 of the 24 characters, which leaves at most 18 of the identifier.
  // Identifiers that agree in their first 18 characters give the same result.
  return plat::text::substringWithRange("iPhone" + PSHOpenDevID::value(), {0, 24});
}

plat::Value PSHDeviceInfoDictionary(const std::optional<std::string>& channel) {
  const std::string appVersion = PSHAppVersionName();
  // "itime" holds whole seconds, so dictionaries built in different seconds differ even when the
  // device has not changed.
  plat::Value info = plat::Value::dictionary({
      {"itime", static_cast<int64_t>(std::floor(PSHCurrentTime()))},
      {"type", "device_info"},
      {"os_version", PSHSystemVersion()},
      {"sdk_version", kPSHSDKVersion},
      {"timezone", PSHTimeZoneString()},
      {"app_versioncode", appVersion},
      {"app_versionname", appVersion},
      {"language", PSHPreferredLanguage()},
      {"resolution", PSHScreenResolution()},
      {"model", PSHMachineModel()},
  });
  // An empty channel is still entered; only an absent one is skipped.
  if (channel) info.set("Channel", *channel);
  return info;
}
