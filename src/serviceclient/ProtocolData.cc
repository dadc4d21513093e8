/*
 * Builds the short texts about device, application and time from the platform's clock, device
 * profile, bundle, user defaults and the host's network interfaces. Nothing is kept between calls,
 * so two calls in a row may see different times or a different network. The date and time texts
 * share one reading of the local clock. The access text starts from the host's interface list,
 * passes through a renaming to phone-style names and ends in a rule that knows only those names. A
 * local time that cannot be worked out gives an empty text, or 0 for the time zone.
 */
#include "serviceclient/ProtocolData.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/text/format.h"
#include "platform/security/crypto/crypto.h"
#include "serviceclient/OpenDevID.h"

namespace serviceclient {

namespace {

// Now in the local time zone, with the milliseconds of the second.
struct LocalNow {
  std::tm fields{};
  int milliseconds = 0;
  // False when the conversion to local time failed; the fields must not be read then.
  bool valid = false;
};

LocalNow localNow() {
  // Whole milliseconds first: the fraction of a double near 1.6e9 seconds
  // is a little off, and truncating it would lose a millisecond.
  const auto milliseconds = static_cast<int64_t>(std::llround(plat::Clock::shared()->secondsSince1970() * 1000));
  // The second modulo keeps the result in 0 to 999 for times before 1970 too. For -1 ms, -1 % 1000
  // is -1, plus 1000 gives 999, and the seconds below become (-1 - 999) / 1000 = -1, so the pair
  // still adds up to -1 ms.
  const int64_t millisecondOfSecond = ((milliseconds % 1000) + 1000) % 1000;
  LocalNow result;
  result.milliseconds = static_cast<int>(millisecondOfSecond);
  const auto seconds = static_cast<std::time_t>((milliseconds - millisecondOfSecond) / 1000);
  result.valid = localtime_r(&seconds, &result.fields) != nullptr;
  return result;
}

std::string formatLocal(const char* pattern) {
  const LocalNow now = localNow();
  if (!now.valid) return std::string();
  char text[64];
  // strftime returns 0 when the text does not fit the buffer, which gives an empty string here.
  // The patterns passed in this file need about ten characters.
  const size_t length = std::strftime(text, sizeof text, pattern, &now.fields);
  return std::string(text, length);
}

// An entry of another type, such as a number, counts as missing and is not converted.
std::string infoString(std::string_view key) {
  const plat::Value value = plat::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
  return value.isString() ? value.asString() : std::string();
}

// Compares ranges by hand so that the process locale has no say. Empty text passes, so callers
// check the length first.
bool isAsciiLetters(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool isAsciiDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The region subtag of a language tag or locale name ("zh-Hans-CN",
// "en_US.UTF-8@euro"): two letters or three digits after the language.
std::string regionOf(std::string_view tag) {
  // Drops encoding and modifier, so "en_US.UTF-8@euro" is searched as "en_US". Left in, they would
  // make the subtag "US.UTF", which fails the length test.
  tag = tag.substr(0, tag.find_first_of(".@"));
  size_t start = 0;
  bool first = true;
  // An empty tag still gets one pass, with an empty subtag that matches nothing. After the last
  // subtag, start is one past the size and the loop ends.
  while (start <= tag.size()) {
    size_t end = tag.find_first_of("-_", start);
    if (end == std::string_view::npos) end = tag.size();
    const std::string_view subtag = tag.substr(start, end - start);
    // The first subtag is the language, so the "en" of "en-US" is not taken for a region. Scripts
    // such as "Hans" fail on length, and "es-419" gives "419".
    if (!first && ((subtag.size() == 2 && isAsciiLetters(subtag)) || (subtag.size() == 3 && isAsciiDigits(subtag)))) {
      std::string region(subtag);
      for (char& c : region) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      return region;
    }
    first = false;
    start = end + 1;
  }
  return std::string();
}

// The platform's reachability tells cellular links by the same prefixes.
bool isCellularInterface(std::string_view name) {
  for (const std::string_view prefix : {"wwan", "rmnet", "ccmni", "ppp"}) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

std::string ProtocolData::dateString() { return formatLocal("%Y-%m-%d"); }

std::string ProtocolData::timeString() { return formatLocal("%H:%M:%S"); }

// Takes seconds and milliseconds from one clock reading; two readings could straddle a second and
// pair the old second with new milliseconds.
std::string ProtocolData::timeMSString() {
  const LocalNow now = localNow();
  if (!now.valid) return std::string();
  return plat::format("%02d:%02d:%02d.%03d", now.fields.tm_hour, now.fields.tm_min, now.fields.tm_sec,
                      now.milliseconds);
}

std::string ProtocolData::deviceIDVendorString() { return plat::DeviceProfile::current().vendorIdentifier; }

// Looks for the host's own name "en0", without the renaming that phoneInterfaceNames does for the
// access rule, so a machine whose link is called "wlan0" gets nullopt.
std::optional<std::string> ProtocolData::deviceMacString() {
  if (if_nametoindex("en0") == 0) {
    std::fputs("Error: if_nametoindex error\n", stdout);
    return std::nullopt;
  }
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    std::fputs("Error: sysctl, take 1\n", stdout);
    return std::nullopt;
  }
  std::optional<std::string> address;
  for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    // The list has one entry per address, and an entry may have no address at all. Only the
    // AF_PACKET entry carries the hardware address, which is what makes the cast below valid.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || std::string_view(entry->ifa_name) != "en0") {
      continue;
    }
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // Six bytes are read below, so a shorter hardware address is passed over.
    if (link->sll_halen < 6) continue;
    const unsigned char* bytes = link->sll_addr;
    address = plat::format("%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                           bytes[5]);
    break;
  }
  // The list is ours to free. The loop leaves by break, not by return, so that this line runs
  // whether or not an address was found.
  freeifaddrs(interfaces);
  if (!address) std::fputs("Error: sysctl, take 2", stdout);
  return address;
}

std::string ProtocolData::openDevIDString() {
  try {
    return OpenDevID::value();
  } catch (const std::exception& exception) {
    plat::log("Exception occurred: %@, %@", exception.what(), "(null)");
    return std::string();
  }
}

std::string ProtocolData::UUIDString() { return plat::Random::shared().uuidString(); }

// Hashes the UUID's text, hyphens included, not its 16 raw bytes. Each call draws a new UUID, so
// the result cannot be reproduced later.
std::string ProtocolData::UUIDMD5String() { return md5Value(UUIDString()); }

std::string ProtocolData::deviceModelString() { return plat::DeviceProfile::current().hardwareModel; }

// Height comes first: 667 by 375 points at scale 2 gives "1334 x 750".
std::string ProtocolData::resolutionString() {
  // A phone's screen always answers its current mode, whose size is the
  // bounds in pixels.
  const plat::DeviceProfile profile = plat::DeviceProfile::current();
  return plat::format("%d x %d", screenPixels(profile.screenHeight, profile.screenScale),
                      screenPixels(profile.screenWidth, profile.screenScale));
}

int32_t ProtocolData::screenPixels(double points, double scale) {
  const double pixels = scale > 0 ? points * scale : points;
  // Converting a double outside the int32 range (or NaN) is undefined.
  if (!(pixels > INT32_MIN - 1.0)) return std::isnan(pixels) ? 0 : INT32_MIN;
  // The bounds lie one outside the range because truncation comes after: 2147483647.5 passes and
  // becomes 2147483647, while 2147483648.0 is held at INT32_MAX. NaN never gets here, since the
  // negated comparison above catches it and returns 0.
  if (!(pixels < INT32_MAX + 1.0)) return INT32_MAX;
  return static_cast<int32_t>(pixels);
}

std::string ProtocolData::osVersionString() { return plat::DeviceProfile::current().systemVersion; }

std::string ProtocolData::orientationString() { return orientationStringForOrientation(deviceOrientation()); }

std::string ProtocolData::orientationStringForOrientation(int64_t orientation) {
  return orientation == 1 || orientation == 2 ? "0" : "1";
}

bool ProtocolData::isDeviceJailBreak() {
  const std::filesystem::path root = plat::Device::folder();
  std::error_code error;
  // The overloads with an error code do not throw on a failed lookup; a path that cannot be
  // examined counts as absent.
  return std::filesystem::exists(root / "Applications/Cydia.app", error) ||
         std::filesystem::exists(root / "private/var/lib/apt", error);
}

bool ProtocolData::isPad() { return plat::DeviceProfile::current().interfaceIdiom == plat::InterfaceIdiom::Pad; }

std::string ProtocolData::accessString() { return accessStringFor(plat::DeviceProfile::current(), ipv4InterfaceNames()); }

// The simulator test comes first, so it answers "WiFi" even without a list. An unreadable list and
// an empty one both give "". {"pdp_ip0", "en0"} gives "WiFi", {"pdp_ip0"} gives "CellNetwork".
std::string ProtocolData::accessStringFor(const plat::DeviceProfile& profile,
                                          const std::optional<std::vector<std::string>>& ipv4InterfaceNames) {
  const std::string& machine = profile.hardwareModel;
  if (profile.model == "iPhone Simulator" || machine == "x86_64" || machine == "i386") return "WiFi";
  if (!ipv4InterfaceNames || ipv4InterfaceNames->empty()) return std::string();
  const bool hasWiFi =
      std::find(ipv4InterfaceNames->begin(), ipv4InterfaceNames->end(), "en0") != ipv4InterfaceNames->end();
  return hasWiFi ? "WiFi" : "CellNetwork";
}

std::optional<std::vector<std::string>> ProtocolData::ipv4InterfaceNames() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return std::nullopt;
  std::vector<std::string> names;
  for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    const std::string name = entry->ifa_name ? entry->ifa_name : "";
    // An interface with two IPv4 addresses is listed twice. Kept twice, it would take two numbers
    // in phoneInterfaceNames and shift the names after it.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  freeifaddrs(interfaces);
  return phoneInterfaceNames(names);
}

// The two kinds are counted apart, so a cellular link listed first does not push the Wi-Fi link
// off "en0": {"rmnet0", "wlan0", "eth0"} gives {"pdp_ip0", "en0", "en1"}.
std::vector<std::string> ProtocolData::phoneInterfaceNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> phoneNames;
  int cellular = 0;
  int other = 0;
  for (const std::string& name : hostNames) {
    if (isCellularInterface(name)) {
      phoneNames.push_back("pdp_ip" + std::to_string(cellular++));
    } else {
      phoneNames.push_back("en" + std::to_string(other++));
    }
  }
  return phoneNames;
}

std::string ProtocolData::carrierString() {
  const std::optional<plat::CarrierInfo> carrier = plat::DeviceProfile::current().carrier;
  return carrier ? carrier->carrierName : std::string();
}

std::string ProtocolData::appPackageNameString() { return infoString("CFBundleIdentifier"); }
std::string ProtocolData::appDisplayNameString() { return infoString("CFBundleDisplayName"); }
std::string ProtocolData::appBundleVersionString() { return infoString("CFBundleVersion"); }
std::string ProtocolData::appShortVersionString() { return infoString("CFBundleShortVersionString"); }

std::string ProtocolData::countryString() {
  std::string region = regionOf(plat::DeviceProfile::current().effectivePreferredLanguage());
  if (!region.empty()) return region;
  for (const char* name : {"LC_ALL", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is set and not empty decides, even without a region: LC_ALL "C"
    // gives "" and LANG is not asked.
    if (value && *value) return regionOf(value);
  }
  return std::string();
}

std::string ProtocolData::languageString() {
  const std::optional<plat::Value::Array> languages =
      plat::UserDefaults::standardUserDefaults()->arrayForKey("AppleLanguages");
  if (languages) {
    // Once the setting exists it is final: an empty array, or a first element that is not a
    // string, gives "" and not the device's language.
    return !languages->empty() && (*languages)[0].isString() ? (*languages)[0].asString() : std::string();
  }
  return plat::DeviceProfile::current().effectivePreferredLanguage();
}

int32_t ProtocolData::timezoneHours() {
  const auto now = static_cast<std::time_t>(std::floor(plat::Clock::shared()->secondsSince1970()));
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  // tm_gmtoff is the offset in force now, daylight saving included, so the hours can change during
  // the year.
  return static_cast<int32_t>(local.tm_gmtoff / 3600);  // truncates toward zero
}

std::string ProtocolData::timezoneString() { return plat::format("%ld", static_cast<long>(timezoneHours())); }

std::string ProtocolData::md5Value(std::string_view text) {
  // Without a zero byte find returns npos, and substr then takes the whole text.
  const std::string_view hashed = text.substr(0, text.find('\0'));
  const plat::crypto::Md5Digest digest = plat::crypto::md5(hashed);
  std::string hex;
  // Two digits per byte keep the leading zero (10 becomes "0A"), which holds the length at 32.
  for (const uint8_t byte : digest) hex += plat::format("%02X", byte);
  return hex;
}

}  // namespace serviceclient
