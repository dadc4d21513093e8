#pragma once
// The device profile: what the phone would say about its hardware, system,
// screen, carrier and Wi-Fi network, kept in the device folder so that a test
// or the host can change it and every process of the device sees it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

enum class InterfaceIdiom { Unspecified, Phone, Pad };

// The cellular provider of the SIM card.
struct CarrierInfo {
  std::string carrierName;
  std::string mobileCountryCode;
  std::string mobileNetworkCode;
  std::string isoCountryCode;
  bool operator==(const CarrierInfo&) const = default;
};

// The Wi-Fi network the device is joined to.
struct WiFiNetworkInfo {
  std::string ssid;
  std::string bssid;
  bool operator==(const WiFiNetworkInfo&) const = default;
};

// Read from <device>/DeviceProfile.plist; every value the file lacks (or holds
// with the wrong type) has a phone-like default. The defaults describe a real
// phone, not a simulator: a maker code as hardware model, a model name that
// does not end in "Simulator".
struct DeviceProfile {
  std::string hardwareModel = "iPhone7,2";  // the "hw.machine" value
  std::string model = "iPhone";
  std::string systemName = "iPhone OS";
  std::string systemVersion = "9.3.5";
  InterfaceIdiom interfaceIdiom = InterfaceIdiom::Phone;
  // The main screen's bounds in points and its scale; a scale of 0 means the
  // screen reports none.
  double screenWidth = 375;
  double screenHeight = 667;
  double screenScale = 2;
  // The appearance the user chose in the system's settings: pages see it as
  // prefers-color-scheme. Stored as "appearance": "light" or "dark".
  bool darkAppearance = false;
  // Absent: no SIM card.
  std::optional<CarrierInfo> carrier = CarrierInfo{"中国移动", "460", "00", "cn"};
  // Absent: not joined to a Wi-Fi network.
  std::optional<WiFiNetworkInfo> wifi = WiFiNetworkInfo{"HomeNetwork", "a4:2b:b0:8c:1e:4d"};
  // Empty: the device's language setting decides (see effectivePreferredLanguage).
  std::string preferredLanguage;
  // The name the user gave the device.
  std::string name = "iPhone";
  // The identifier for the vendor, an upper-case UUID. The first read of a
  // device without one makes one and stores it, so that it stays the same.
  std::string vendorIdentifier;

  bool operator==(const DeviceProfile&) const = default;

  // preferredLanguage when set, else the device's first preferred language,
  // else "en".
  std::string effectivePreferredLanguage() const;

  // The profile of the current device folder, read now.
  static DeviceProfile current();
  // Reads the profile, lets `change` edit it and writes it back, all under the
  // profile's lock, so that concurrent updates from several processes are
  // not lost. False (with a log line) when it cannot be written; the file
  // keeps its previous contents.
  static bool update(const std::function<void(DeviceProfile&)>& change);

  static std::filesystem::path file();
};

// A string system value by its sysctl name, as the profile gives it
// ("hw.machine": the hardware model); none for a name the device does not answer.
std::optional<std::string> sysctlStringByName(std::string_view name);

}  // namespace plat
