#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/device/device_profile.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/log/log.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHOpenDevID.h"
#include "support/device_fixture.h"
#include "support/test_environment.h"
#include "time_zone_override.h"

namespace {

namespace fs = std::filesystem;
using plat::DeviceProfile;
using plat::InterfaceIdiom;
using ::testing::ElementsAre;

class PSHDeviceUtilitiesTest : public ::testing::Test {
 protected:
  // An ASSERT inside a helper leaves only the helper, so after a refused edit the test runs on
  // with the old profile and its later checks fail too.
  void change(const std::function<void(DeviceProfile&)>& edit) { ASSERT_TRUE(DeviceProfile::update(edit)); }

  hbtest::TempDevice device_{plat::Value::Dictionary{{"CFBundleIdentifier", "com.example.push"},
                                                     {"CFBundleShortVersionString", "2.1.0"}}};
};

TEST_F(PSHDeviceUtilitiesTest, CarrierOfTheSimCard) {
  EXPECT_EQ(PSHCarrierName(), "中国移动");
  EXPECT_EQ(PSHMobileCountryCode(), "460");
  EXPECT_EQ(PSHMobileNetworkCode(), "00");
  ASSERT_TRUE(PSHCellularProvider().has_value());

  // Without a carrier the provider itself is an empty optional, while the three text functions
  // answer "-1".
  change([](DeviceProfile& p) { p.carrier.reset(); });
  EXPECT_EQ(PSHCellularProvider(), std::nullopt);
  EXPECT_EQ(PSHCarrierName(), "-1");
  EXPECT_EQ(PSHMobileCountryCode(), "-1");
  EXPECT_EQ(PSHMobileNetworkCode(), "-1");

  change([](DeviceProfile& p) { p.carrier = plat::CarrierInfo{"", "", "", ""}; });
  EXPECT_EQ(PSHCarrierName(), "-1") << "a carrier without a name has none";
}

TEST_F(PSHDeviceUtilitiesTest, CarrierCodesAndNetworkTypeOfTheAddressRequest) {
  struct TypeCase {
    const char* carrier;
    int32_t status;
    int32_t code;
    uint8_t networkType;
  };
  // On WWAN the network type equals the carrier code, 1 to 3, or 0 for an unknown carrier. On WiFi
  // it is 4 whatever the carrier, and for the remaining statuses 0. The carrier code depends on
  // the name alone, so 中国移动 stays 1 even when nothing is reachable.
  const TypeCase table[] = {
      {"中国移动", PSHNetworkStatusReachableViaWWAN, 1, 1},
      {"中国联通", PSHNetworkStatusReachableViaWWAN, 2, 2},
      {"中国电信", PSHNetworkStatusReachableViaWWAN, 3, 3},
      {"Other Mobile", PSHNetworkStatusReachableViaWWAN, 0, 0},
      {"-1", PSHNetworkStatusReachableViaWWAN, 0, 0},
      {"-1", PSHNetworkStatusReachableViaWiFi, 0, 4},
      {"中国移动", PSHNetworkStatusReachableViaWiFi, 1, 4},
      {"中国移动", PSHNetworkStatusNotReachable, 1, 0},
      {"中国移动", PSHNetworkStatusUnknown, 1, 0},
      {"中国移动", 1, 1, 0},
  };
  for (const TypeCase& row : table) {
    SCOPED_TRACE(std::string(row.carrier) + " " + std::to_string(row.status));
    EXPECT_EQ(PSHCarrierCode(row.carrier), row.code);
    EXPECT_EQ(PSHSisNetworkType(row.carrier, row.status), row.networkType);
  }
}

TEST_F(PSHDeviceUtilitiesTest, WiFiNetworkNames) {
  change([](DeviceProfile& p) { p.wifi = plat::WiFiNetworkInfo{"Office", "00:11:22:33:44:55"}; });
  EXPECT_EQ(PSHWiFiSSID(), "Office");
  EXPECT_EQ(PSHWiFiBSSID(), "00:11:22:33:44:55");
  change([](DeviceProfile& p) { p.wifi.reset(); });
  EXPECT_EQ(PSHWiFiSSID(), "Not Found");
  EXPECT_EQ(PSHWiFiBSSID(), "Not Found");
}

TEST_F(PSHDeviceUtilitiesTest, HardwareSystemLanguageAndVersion) {
  EXPECT_EQ(PSHMachineModel(), "iPhone7,2");
  EXPECT_EQ(PSHSystemVersion(), "9.3.5");
  EXPECT_EQ(PSHAppVersionName(), "2.1.0");

  change([](DeviceProfile& p) {
    // The buffer's last byte goes to the terminating NUL: of 200 characters, 128 - 1 = 127 come
    // back.
    p.hardwareModel = std::string(200, 'm');
    p.systemVersion = "";
  });
  EXPECT_EQ(PSHMachineModel(), std::string(127, 'm')) << "what fits the 128-byte buffer";
  EXPECT_EQ(PSHSystemVersion(), "-1");

  // A missing version gives an empty string here, not the "-1" used for an empty system version.
  device_.setInfoDictionary({{"CFBundleIdentifier", "com.example.push"}});
  EXPECT_EQ(PSHAppVersionName(), "");
  device_.setInfoDictionary({{"CFBundleIdentifier", "com.example.push"}, {"CFBundleShortVersionString", " 3.0 "}});
  EXPECT_EQ(PSHAppVersionName(), " 3.0 ") << "as it stands";
}

TEST_F(PSHDeviceUtilitiesTest, PreferredLanguage) {
  EXPECT_EQ(PSHPreferredLanguage(), "en") << "the device's language";
  change([](DeviceProfile& p) { p.preferredLanguage = "zh-Hans"; });
  EXPECT_EQ(PSHPreferredLanguage(), "zh-Hans");

  auto defaults = plat::UserDefaults::standardUserDefaults();
  // An "AppleLanguages" list in the defaults wins over the profile's language, and its first entry
  // is taken. An empty list gives "-1" and does not fall back to the "zh-Hans" still set in the
  // profile.
  defaults->setObject(plat::Value::array({"fr", "en"}), "AppleLanguages");
  EXPECT_EQ(PSHPreferredLanguage(), "fr");
  defaults->setObject(plat::Value::array({}), "AppleLanguages");
  EXPECT_EQ(PSHPreferredLanguage(), "-1");
}

TEST_F(PSHDeviceUtilitiesTest, TimeZoneInWholeHours) {
  // POSIX zone strings count westward, so "CST-8" is eight hours ahead of UTC and reads "+8". Part
  // hours are cut toward zero: 5:30 ahead gives "+5", and 3:30 behind gives "-3", where rounding
  // down would give "-4". Half an hour either way becomes "0" without a sign.
  const std::pair<const char*, const char*> table[] = {
      {"UTC0", "0"},          {"CST-8", "+8"},         {"EST5", "-5"},          {"<+0030>-0:30", "0"},
      {"<+0530>-5:30", "+5"}, {"<-0330>3:30", "-3"},   {"<+01>-1", "+1"},       {"<-0030>0:30", "0"},
  };
  for (const auto& [zone, text] : table) {
    pshtest::TimeZoneOverride override(zone);
    EXPECT_EQ(PSHTimeZoneString(), text) << zone;
  }
}

TEST_F(PSHDeviceUtilitiesTest, ScreenResolutionTable) {
  struct ScreenCase {
    InterfaceIdiom idiom;
    double height;
    double scale;
    const char* resolution;
  };
  // For phones, height times scale picks the row: 480 * 1 and 240 * 2 both make 480 and give
  // "320x480". One point more, 481, already moves to "640x960", and 667 * 2 = 1334 stays at the
  // largest phone entry, "640x1136". A scale of 0 selects a fallback, written with an asterisk for
  // phones.
  const ScreenCase table[] = {
      {InterfaceIdiom::Phone, 480, 1, "320x480"},   {InterfaceIdiom::Phone, 480, 2, "640x960"},
      {InterfaceIdiom::Phone, 568, 2, "640x1136"},  {InterfaceIdiom::Phone, 667, 2, "640x1136"},
      {InterfaceIdiom::Phone, 240, 2, "320x480"},   {InterfaceIdiom::Phone, 481, 1, "640x960"},
      {InterfaceIdiom::Phone, 568, 0, "320*480"},   {InterfaceIdiom::Unspecified, 568, 2, "640x1136"},
      {InterfaceIdiom::Pad, 1024, 2, "2048x1536"},  {InterfaceIdiom::Pad, 1024, 0, "1024x768"},
  };
  for (const ScreenCase& row : table) {
    SCOPED_TRACE(std::string(row.resolution) + " " + std::to_string(row.height));
    change([&row](DeviceProfile& p) {
      p.interfaceIdiom = row.idiom;
      p.screenHeight = row.height;
      p.screenScale = row.scale;
    });
    EXPECT_EQ(PSHScreenResolution(), row.resolution);
  }
}

TEST_F(PSHDeviceUtilitiesTest, NetworkStatusNames) {
  const std::pair<int32_t, const char*> table[] = {
      {-1, "NetworkUnknown"}, {0, "NotReachable"}, {2, "ReachableViaWiFi"}, {3, "ReachableViaWWAN"}, {1, ""}, {7, ""},
  };
  // Statuses without a name, such as 1 and 7, give an empty string, not "NetworkUnknown", which
  // belongs to -1.
  for (const auto& [status, name] : table) EXPECT_EQ(PSHNetworkStatusName(status), name) << status;
}

TEST_F(PSHDeviceUtilitiesTest, LibraryDirectory) {
  const fs::path library = device_.sandbox().root() / "Library";
  EXPECT_EQ(PSHLibraryDirectory(false), library) << "named, not made";
  EXPECT_EQ(PSHLibraryDirectory(true), library);
  EXPECT_TRUE(fs::is_directory(library));

  // A plain file takes the directory's place, so creating it must fail. The braces around the
  // stream close the file before the call.
  fs::remove_all(library);
  { std::ofstream(library) << "a file in the way"; }
  plat::LogCapture capture;
  EXPECT_EQ(PSHLibraryDirectory(true), std::nullopt);
  EXPECT_TRUE(capture.contains("VAredLog ERROR: get LIB dir error"));
}

TEST_F(PSHDeviceUtilitiesTest, DeviceInfoDictionary) {
  // The clock starts at a fraction of .75 so that "itime" shows whether seconds are cut or
  // rounded: 1600000000 is expected, not 1600000001.
  hbtest::TestEnvironment env({.startSecondsSince1970 = 1600000000.75, .sharedClock = true});
  pshtest::TimeZoneOverride zone("CST-8");
  plat::Value info = PSHDeviceInfoDictionary("appstore");

  EXPECT_EQ(info, plat::Value::dictionary({
                      {"itime", 1600000000},
                      {"type", "device_info"},
                      {"os_version", "9.3.5"},
                      {"sdk_version", "1.8.2"},
                      {"timezone", "+8"},
                      {"app_versioncode", "2.1.0"},
                      {"app_versionname", "2.1.0"},
                      {"language", "en"},
                      {"resolution", "640x1136"},
                      {"Channel", "appstore"},
                      {"model", "iPhone7,2"},
                  }));
  // Pins the stored type as well as the value.
  EXPECT_TRUE(info["itime"].isInt());
  // Without a channel the key is left out altogether, not set to an empty value.
  EXPECT_FALSE(PSHDeviceInfoDictionary(std::nullopt).contains("Channel"));
}

}  // namespace
