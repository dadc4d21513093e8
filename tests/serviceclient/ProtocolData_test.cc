/*
 * Checks the attributes a client reports about the device, the application, the time and the
 * network. The fixture pins their sources: the device profile, the bundle's version keys, the
 * clock and the time zone. Tests then change one source and read again, which also shows that
 * values are not kept from an earlier read. Rules with many edge cases, such as pixel sizes and
 * network kinds, are tested through functions that take their input as arguments, so they do not
 * depend on the machine.
 */
#include <net/if.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device/device_profile.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/log/log.h"
#include "serviceclient/environment_override.h"
#include "serviceclient/facades.h"
#include "support/device_fixture.h"
#include "support/test_environment.h"

namespace {

using plat::Value;

// Gives each test a phone with known values on a device of its own. The identifier cache is
// cleared on both sides because it outlives a single test.
template <typename Facade>
class ProtocolDataTest : public ::testing::Test {
 protected:
  using Data = typename Facade::ProtocolData;

  // The bundle has no display name key, so appDisplayNameString is expected to be empty. The body
  // runs after the members are built, with the temporary device already in place.
  ProtocolDataTest()
      : device_(Value::Dictionary{{"CFBundleIdentifier", "com.example.reg"},
                                  {"CFBundleVersion", "42"},
                                  {"CFBundleShortVersionString", "1.2"}}) {
    Facade::OpenDevID::clearCachedValue();
    plat::DeviceProfile::update([](plat::DeviceProfile& profile) {
      profile.hardwareModel = "iPhone6,2";
      profile.model = "iPhone";
      profile.systemVersion = "7.1.2";
      profile.interfaceIdiom = plat::InterfaceIdiom::Phone;
      // Sizes are in points: 320 x 568 at scale 2 gives 640 x 1136 pixels, which resolutionString
      // reports with the height first.
      profile.screenWidth = 320;
      profile.screenHeight = 568;
      profile.screenScale = 2;
      profile.carrier = plat::CarrierInfo{"Carrier One", "460", "01", "cn"};
      // The country comes from the region at the end of this tag, not from the carrier's "cn":
      // CountryFallsBackToTheProcessLocale keeps the carrier and still gets an empty country when
      // the tag and the locale lack a region.
      profile.preferredLanguage = "zh-Hans-CN";
      profile.vendorIdentifier = "0F1E2D3C-4B5A-4968-8776-655443322110";
    });
  }
  ~ProtocolDataTest() override {
    Facade::OpenDevID::clearCachedValue();
  }

  static void changeProfile(const std::function<void(plat::DeviceProfile&)>& change) {
    ASSERT_TRUE(plat::DeviceProfile::update(change));
  }

  // 1600000000 is 2020-09-13 12:26:40 UTC; the quarter second shows up as ".250" in timeMSString.
  hbtest::TestEnvironment env_{{.startSecondsSince1970 = 1600000000.25, .sharedClock = true}};
  // Fixes the zone so that expected times do not depend on the host. Overrides made inside a test
  // replace it for their own scope.
  sctest::EnvironmentOverride timeZone_{"TZ", "UTC0"};
  hbtest::TempDevice device_;
};
TYPED_TEST_SUITE(ProtocolDataTest, sctest::Facades, sctest::FacadeNames);

TYPED_TEST(ProtocolDataTest, AttributesOfTheFixtureDevice) {
  using Data = typename TestFixture::Data;
  struct Row {
    const char* name;
    // The readers are stored as functions and run in the loop below, so the table itself reads
    // nothing from the device.
    std::function<std::string()> read;
    std::string expected;
  };
  const Row rows[] = {
      {"dateString", &Data::dateString, "2020-09-13"},
      {"timeString", &Data::timeString, "12:26:40"},
      {"timeMSString", &Data::timeMSString, "12:26:40.250"},
      {"latString", &Data::latString, ""},
      {"lngString", &Data::lngString, ""},
      {"cpuString", &Data::cpuString, ""},
      {"deviceIDVendorString", &Data::deviceIDVendorString, "0F1E2D3C-4B5A-4968-8776-655443322110"},
      {"deviceModelString", &Data::deviceModelString, "iPhone6,2"},
      {"resolutionString", &Data::resolutionString, "1136 x 640"},
      {"osString", &Data::osString, "iOS"},
      {"osVersionString", &Data::osVersionString, "7.1.2"},
      {"orientationString", &Data::orientationString, "1"},
      {"deviceJailBreakString", &Data::deviceJailBreakString, "NO"},
      {"carrierString", &Data::carrierString, "Carrier One"},
      {"appPackageNameString", &Data::appPackageNameString, "com.example.reg"},
      {"appDisplayNameString", &Data::appDisplayNameString, ""},
      {"appBundleVersionString", &Data::appBundleVersionString, "42"},
      {"appShortVersionString", &Data::appShortVersionString, "1.2"},
      {"countryString", &Data::countryString, "CN"},
      {"languageString", &Data::languageString, "zh-Hans-CN"},
      {"timezoneString", &Data::timezoneString, "0"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.read(), row.expected) << row.name;
  EXPECT_FALSE(Data::isPad());
  // The identifier is made at run time, so it is compared with what the same facade's OpenDevID
  // gives instead of a fixed text.
  EXPECT_EQ(Data::openDevIDString(), TypeParam::OpenDevID::value());
  EXPECT_EQ(Data::openDevIDString().size(), 40u);
}

// The profile is a file anyone can edit: values no screen has still give
// numbers, never an undefined conversion.
TYPED_TEST(ProtocolDataTest, ScreenPixelsStayWithin32Bits) {
  using Data = typename TestFixture::Data;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // The product is taken first and then truncated toward zero: 320.75 x 2 is 641.5 and gives 641,
  // and -10.5 gives -10. A scale that is zero, negative or not a number counts as 1. Products
  // beyond the 32-bit range, infinities included, stop at its ends, and points that are not a
  // number give 0.
  struct Case {
    double points;
    double scale;
    int32_t pixels;
  };
  const Case cases[] = {
      {320, 2, 640},         {320.9, 0, 320},       {320.75, 2, 641},     {-10.5, 1, -10},
      {568, -3, 568},        {1e12, 2, INT32_MAX},  {-1e12, 2, INT32_MIN}, {infinity, 1, INT32_MAX},
      {-infinity, 1, INT32_MIN}, {nan, 2, 0},       {320, nan, 320},      {1073741823.75, 2, 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(Data::screenPixels(c.points, c.scale), c.pixels) << c.points << " x " << c.scale;

  this->changeProfile([](plat::DeviceProfile& profile) {
    profile.screenWidth = 1e300;
    profile.screenHeight = -1e300;
  });
  // Height comes first, so the negative extreme is on the left.
  EXPECT_EQ(Data::resolutionString(), "-2147483648 x 2147483647");
}

TYPED_TEST(ProtocolDataTest, ProfileChangesAreReadAfresh) {
  using Data = typename TestFixture::Data;
  this->changeProfile([](plat::DeviceProfile& profile) {
    // A scale of 0 counts as 1, so the resolution below equals the size in points.
    profile.screenScale = 0;  // a screen that reports no scale
    profile.carrier.reset();
    profile.interfaceIdiom = plat::InterfaceIdiom::Pad;
    profile.preferredLanguage = "en-US";
  });
  EXPECT_EQ(Data::resolutionString(), "568 x 320");
  EXPECT_EQ(Data::carrierString(), "");
  EXPECT_TRUE(Data::isPad());
  EXPECT_EQ(Data::countryString(), "US");
  EXPECT_EQ(Data::languageString(), "en-US");

  // The folder is made inside the test device, not at the root of the host. Its presence alone
  // turns the answer from the fixture's "NO" to "YES".
  std::filesystem::create_directories(plat::Device::folder() / "Applications/Cydia.app");
  EXPECT_TRUE(Data::isDeviceJailBreak());
  EXPECT_EQ(Data::deviceJailBreakString(), "YES");
}

TYPED_TEST(ProtocolDataTest, CountryFallsBackToTheProcessLocale) {
  using Data = typename TestFixture::Data;
  // "Hans" is a script, not a region, so this tag names no country and the environment is
  // consulted.
  this->changeProfile([](plat::DeviceProfile& profile) { profile.preferredLanguage = "zh-Hans"; });
  struct Case {
    std::optional<std::string> lcAll;
    std::optional<std::string> lang;
    std::string expected;
  };
  // LC_ALL is taken before LANG, and what follows "." or "@" is dropped. A region may be digits,
  // as in "es_419". "C.UTF-8" has no region, yet LANG is not tried after it: a set LC_ALL settles
  // the answer even when that is empty.
  const Case cases[] = {
      {"de_DE.UTF-8", "fr_FR.UTF-8", "DE"},
      {std::nullopt, "pt_BR.UTF-8@euro", "BR"},
      {std::nullopt, "es_419", "419"},
      {"C.UTF-8", "fr_FR", ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Both overrides end with the iteration, so no row sees the variables of the row before it.
    const sctest::EnvironmentOverride lcAll("LC_ALL", c.lcAll);
    const sctest::EnvironmentOverride lang("LANG", c.lang);
    EXPECT_EQ(Data::countryString(), c.expected) << c.lcAll.value_or("-") << " " << c.lang.value_or("-");
  }
}

TYPED_TEST(ProtocolDataTest, LanguageOfTheApplicationSettingWins) {
  using Data = typename TestFixture::Data;
  const auto defaults = plat::UserDefaults::standardUserDefaults();
  // The first entry wins over the profile's "zh-Hans-CN".
  defaults->setObject(Value::array({"fr-CA", "en"}), "AppleLanguages");
  EXPECT_EQ(Data::languageString(), "fr-CA");
  // An empty list still counts as a setting: the result is empty and does not fall back to the
  // profile.
  defaults->setObject(Value::array(), "AppleLanguages");
  EXPECT_EQ(Data::languageString(), "");
}

TYPED_TEST(ProtocolDataTest, TimeZoneInWholeHoursTruncatedTowardZero) {
  using Data = typename TestFixture::Data;
  struct Case {
    const char* zone;  // POSIX form: the sign is west of Greenwich
    std::string hours;
  };
  // "IST-5:30" lies 5.5 hours east and gives 5. "NST+3:30" is -3.5 and gives -3, where rounding
  // down would give -4. Half an hour west gives "0" without a minus sign.
  const Case cases[] = {{"UTC0", "0"},         {"IST-5:30", "5"}, {"NST+3:30", "-3"}, {"XXX+0:30", "0"},
                        {"CST-8", "8"},        {"EST+5", "-5"},   {"XXX-13:45", "13"}};
  for (const Case& c : cases) {
    const sctest::EnvironmentOverride zone("TZ", c.zone);
    EXPECT_EQ(Data::timezoneString(), c.hours) << c.zone;
    EXPECT_EQ(Data::timezoneHours(), std::stoi(c.hours)) << c.zone;
  }
  // Eight hours east turns 12:26:40 into 20:26:40, still on the same date.
  const sctest::EnvironmentOverride zone("TZ", "CST-8");
  EXPECT_EQ(Data::dateString(), "2020-09-13");
  EXPECT_EQ(Data::timeMSString(), "20:26:40.250");
  // 40.250 plus 0.999 seconds is 41.249, so the milliseconds must carry into the seconds.
  this->env_.clock()->advance(std::chrono::milliseconds(999));
  EXPECT_EQ(Data::timeMSString(), "20:26:41.249");
}

TYPED_TEST(ProtocolDataTest, OrientationIsZeroOnlyForPortrait) {
  using Data = typename TestFixture::Data;
  // iOS device orientations run from 0 to 6, so the loop also tries one value beyond each end.
  // Portrait and portrait upside down, 1 and 2, both give "0".
  for (int64_t orientation = -1; orientation <= 7; ++orientation) {
    const bool portrait = orientation == 1 || orientation == 2;
    EXPECT_EQ(Data::orientationStringForOrientation(orientation), portrait ? "0" : "1") << orientation;
  }
  EXPECT_EQ(Data::orientationString(), Data::orientationStringForOrientation(Data::deviceOrientation()));
}

TYPED_TEST(ProtocolDataTest, AccessKind) {
  using Data = typename TestFixture::Data;
  using Names = std::optional<std::vector<std::string>>;
  // Left at its defaults, which must not look like a simulator. The three profiles after it each
  // differ by a single field that marks one.
  plat::DeviceProfile phone;
  plat::DeviceProfile simulator;
  simulator.model = "iPhone Simulator";
  plat::DeviceProfile x86;
  x86.hardwareModel = "x86_64";
  plat::DeviceProfile i386;
  i386.hardwareModel = "i386";
  struct Case {
    const plat::DeviceProfile* profile;
    Names names;
    std::string expected;
  };
  // Wi-Fi wins even when the cellular interface is listed first. An empty list and an unreadable
  // one both give an empty string, while a simulator reports "WiFi" whatever its interfaces are.
  const Case cases[] = {
      {&phone, Names{{"pdp_ip0", "en0"}}, "WiFi"},
      {&phone, Names{{"pdp_ip0"}}, "CellNetwork"},
      {&phone, Names{std::vector<std::string>{}}, ""},
      {&phone, std::nullopt, ""},  // the interfaces could not be listed
      {&simulator, Names{std::vector<std::string>{}}, "WiFi"},
      {&x86, std::nullopt, "WiFi"},
      {&i386, Names{{"pdp_ip0"}}, "WiFi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Data::accessStringFor(*c.profile, c.names), c.expected)
        << c.profile->model << "/" << c.profile->hardwareModel;
  }
  // This machine's interfaces go by the phone's names: its first Wi-Fi or
  // wired link is "en0", so a host on Ethernet is not taken for cellular.
  using Host = std::vector<std::string>;
  struct NameCase {
    Host host;
    Host phoneNames;
    std::string access;
  };
  // Wired, wireless and bridge names become "en" and modem names "pdp_ip", each family numbered
  // from 0 in the order met. So "rmnet_data0", "wlan0" gives "pdp_ip0", "en0" and not "en1".
  const NameCase nameCases[] = {
      {Host{"eth0"}, Host{"en0"}, "WiFi"},
      {Host{"wlan0", "eth0", "docker0"}, Host{"en0", "en1", "en2"}, "WiFi"},
      {Host{"wwan0"}, Host{"pdp_ip0"}, "CellNetwork"},
      {Host{"rmnet0", "ccmni1", "ppp0"}, Host{"pdp_ip0", "pdp_ip1", "pdp_ip2"}, "CellNetwork"},
      {Host{"rmnet_data0", "wlan0"}, Host{"pdp_ip0", "en0"}, "WiFi"},
      {Host{}, Host{}, ""},
  };
  for (const NameCase& c : nameCases) {
    const Host phoneNames = Data::phoneInterfaceNames(c.host);
    EXPECT_EQ(phoneNames, c.phoneNames) << ::testing::PrintToString(c.host);
    // Feeds the translated names into the rule tested above, so the two steps are checked as a
    // chain.
    EXPECT_EQ(Data::accessStringFor(phone, phoneNames), c.access) << ::testing::PrintToString(c.host);
  }

  // The device's own answer follows the same rule over this machine's interfaces.
  EXPECT_EQ(Data::accessString(), Data::accessStringFor(plat::DeviceProfile::current(), Data::ipv4InterfaceNames()));
  const auto names = Data::ipv4InterfaceNames();
  // Must be an ASSERT, as the loop below dereferences the optional.
  ASSERT_TRUE(names);
  for (const std::string& name : *names) {
    // Only prefixes can be checked, since the number and order of interfaces depend on the host. A
    // host with none passes.
    EXPECT_TRUE(name.starts_with("en") || name.starts_with("pdp_ip")) << name << " (loopback is left out)";
  }
}

TYPED_TEST(ProtocolDataTest, IdentifiersAndDigests) {
  using Data = typename TestFixture::Data;
  // The fixed "4" and the [89AB] are the version and variant digits of a random UUID; lowercase
  // letters do not match.
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  const std::string first = Data::UUIDString();
  EXPECT_TRUE(std::regex_match(first, uuid)) << first;
  EXPECT_NE(Data::UUIDString(), first);
  // The digest is of a value that is not returned, so just its form can be checked.
  EXPECT_TRUE(std::regex_match(Data::UUIDMD5String(), std::regex("[0-9A-F]{32}")));
  EXPECT_EQ(Data::md5Value("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // The explicit length makes a five-byte string with a zero byte inside. The digest equals that
  // of "abc", so hashing stops at the zero byte.
  EXPECT_EQ(Data::md5Value(std::string("abc\0x", 5)), "900150983CD24FB0D6963F7D28E17F72");
}

TYPED_TEST(ProtocolDataTest, MacAddressOfAMissingInterfaceIsReportedOnStandardOutput) {
  using Data = typename TestFixture::Data;
  // The test needs "en0" to be missing, which depends on the host, so it is skipped where the
  // interface exists.
  if (if_nametoindex("en0") != 0) GTEST_SKIP() << "this machine has an interface named en0";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Data::deviceMacString(), std::nullopt);
  // Fetching the text also ends the capture begun above, so later output reaches the console
  // again.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: if_nametoindex error\n");
}

}  // namespace
