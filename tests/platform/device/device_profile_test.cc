/*
 * Tests the device profile kept in a property list: its defaults, what update stores and current
 * reads back, and what happens when the file is damaged, a write fails or threads update at once.
 * The DeviceProfile calls take no device argument, so the TempDevice alive at that moment decides
 * whose profile they see. The fixture gives each test a device of its own, which is why the tests
 * can start from the defaults.
 */
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/device/device_profile.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "support/device_fixture.h"
#include "support/moved_aside.h"

namespace {

namespace fs = std::filesystem;
using plat::CarrierInfo;
using plat::DeviceProfile;
using plat::InterfaceIdiom;
using plat::WiFiNetworkInfo;

class DeviceProfileTest : public ::testing::Test {
 protected:
  hbtest::TempDevice device_;
};

TEST_F(DeviceProfileTest, FreshDeviceLooksLikeARealPhone) {
  const DeviceProfile profile = DeviceProfile::current();
  EXPECT_EQ(profile.hardwareModel, "iPhone7,2");
  // This and the next line already follow from the equality above. They spell out the machine
  // names a simulator reports, so they still guard the default if the expected model is changed.
  EXPECT_NE(profile.hardwareModel, "x86_64");
  EXPECT_NE(profile.hardwareModel, "i386");
  EXPECT_EQ(profile.model, "iPhone");
  EXPECT_FALSE(profile.model.ends_with("Simulator")) << "simulator checks look at the model's end";
  EXPECT_EQ(profile.systemName, "iPhone OS");
  EXPECT_EQ(profile.systemVersion, "9.3.5");
  EXPECT_EQ(profile.interfaceIdiom, InterfaceIdiom::Phone);
  // Sizes are in points: 375 by 667 at scale 2 is 750 by 1334 pixels.
  EXPECT_EQ(profile.screenWidth, 375);
  EXPECT_EQ(profile.screenHeight, 667);
  EXPECT_EQ(profile.screenScale, 2);
  EXPECT_EQ(profile.carrier, (CarrierInfo{"中国移动", "460", "00", "cn"}));
  ASSERT_TRUE(profile.wifi.has_value());
  EXPECT_FALSE(profile.wifi->ssid.empty());
  EXPECT_TRUE(std::regex_match(profile.wifi->bssid, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}")));
  EXPECT_EQ(profile.effectivePreferredLanguage(), "en") << "the device's language setting";
  // An upper-case UUID of version 4: the third group starts with 4 and the fourth with 8, 9, A or
  // B.
  EXPECT_TRUE(std::regex_match(profile.vendorIdentifier,
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << profile.vendorIdentifier;
}

TEST_F(DeviceProfileTest, VendorIdentifierIsMadeOnceAndKept) {
  // This first read also writes: the identifier is made here and stored, so the file exists
  // although update was not called.
  const std::string first = DeviceProfile::current().vendorIdentifier;
  EXPECT_TRUE(fs::exists(device_.deviceFolder() / "DeviceProfile.plist"));
  EXPECT_EQ(DeviceProfile::current().vendorIdentifier, first);

  // While it is in scope, this second device takes the fixture's place for current().
  hbtest::TempDevice otherDevice;
  EXPECT_NE(DeviceProfile::current().vendorIdentifier, first) << "each device has its own";
}

TEST_F(DeviceProfileTest, UpdatedValuesAreReadBack) {
  ASSERT_TRUE(DeviceProfile::update([](DeviceProfile& profile) {
    profile.hardwareModel = "iPad4,1";
    profile.model = "iPad";
    profile.systemVersion = "7.1.2";
    profile.interfaceIdiom = InterfaceIdiom::Pad;
    profile.screenWidth = 768;
    profile.screenHeight = 1024;
    // Zero is a stored value like others and must not be read as missing, which would bring back
    // the default 2.
    profile.screenScale = 0;
    // A fresh device has a carrier, so the file must record that there is none. Merely leaving the
    // entry out could not be told from a profile that never set it.
    profile.carrier.reset();
    profile.wifi = WiFiNetworkInfo{"Office", "00:11:22:33:44:55"};
    profile.preferredLanguage = "zh-Hans";
    profile.vendorIdentifier = "11111111-2222-4333-8444-555555555555";
  }));
  const DeviceProfile profile = DeviceProfile::current();
  EXPECT_EQ(profile.hardwareModel, "iPad4,1");
  EXPECT_EQ(profile.model, "iPad");
  EXPECT_EQ(profile.systemVersion, "7.1.2");
  EXPECT_EQ(profile.interfaceIdiom, InterfaceIdiom::Pad);
  EXPECT_EQ(profile.screenHeight, 1024);
  EXPECT_EQ(profile.screenScale, 0);
  EXPECT_EQ(profile.carrier, std::nullopt) << "no SIM card stays no SIM card";
  EXPECT_EQ(profile.wifi, (WiFiNetworkInfo{"Office", "00:11:22:33:44:55"}));
  EXPECT_EQ(profile.effectivePreferredLanguage(), "zh-Hans");
  EXPECT_EQ(profile.vendorIdentifier, "11111111-2222-4333-8444-555555555555");

  // The change starts from the stored profile, not from the defaults, so the iPad values set above
  // survive.
  ASSERT_TRUE(DeviceProfile::update([](DeviceProfile& p) { p.wifi.reset(); }));
  EXPECT_EQ(DeviceProfile::current().wifi, std::nullopt);
  EXPECT_EQ(DeviceProfile::current().hardwareModel, "iPad4,1") << "other values stay";
}

TEST_F(DeviceProfileTest, LanguageFollowsTheDeviceSettingUntilSet) {
  // An empty change still stores a profile. It must not freeze the language of that moment, or the
  // device setting made next would have no effect.
  DeviceProfile::update([](DeviceProfile&) {});
  plat::Device::setPreferredLanguages({"de-DE", "en"});
  EXPECT_EQ(DeviceProfile::current().effectivePreferredLanguage(), "de-DE");
}

TEST_F(DeviceProfileTest, MistypedOrUnreadableValuesFallBackToDefaults) {
  const fs::path file = DeviceProfile::file();
  // Written past DeviceProfile to get values update could not produce. Only systemVersion is
  // usable; each of the others has a wrong type or an unknown name and falls back alone, without
  // dragging the good value along.
  ASSERT_TRUE(plat::plist::writeFile(file,
                                     plat::Value::dictionary({{"hardwareModel", 12},
                                                              {"systemVersion", "8.4"},
                                                              {"screenScale", "two"},
                                                              {"carrier", "none"},
                                                              {"interfaceIdiom", "watch"}}),
                                     plat::plist::Format::Xml));
  DeviceProfile profile = DeviceProfile::current();
  EXPECT_EQ(profile.hardwareModel, "iPhone7,2");
  EXPECT_EQ(profile.systemVersion, "8.4");
  EXPECT_EQ(profile.screenScale, 2);
  EXPECT_TRUE(profile.carrier.has_value());
  EXPECT_EQ(profile.interfaceIdiom, InterfaceIdiom::Phone);

  { std::ofstream(file, std::ios::trunc) << "garbage"; }
  // Opened before the read, because the message is logged while current() loads the file.
  plat::LogCapture capture;
  profile = DeviceProfile::current();
  // With the whole file unreadable, even the 8.4 read a moment ago gives way to the default.
  EXPECT_EQ(profile.systemVersion, "9.3.5");
  EXPECT_TRUE(capture.contains("the device profile"));
  // The first reader's new vendor identifier replaced the file: what it
  // replaced was kept.
  const std::vector<fs::path> aside = hbtest::filesMovedAside(file);
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream kept(aside.front());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "garbage");
}

TEST_F(DeviceProfileTest, FailedWriteKeepsTheStoredProfile) {
  ASSERT_TRUE(DeviceProfile::update([](DeviceProfile& p) { p.systemVersion = "8.0"; }));
  // Armed only after the first update, which needs its write to succeed. The count of 1 hits the
  // write of the next update.
  plat::FileFaults::failNthWrite(1);
  plat::LogCapture capture;
  EXPECT_FALSE(DeviceProfile::update([](DeviceProfile& p) { p.systemVersion = "10.0"; }));
  // Cleared before the read, so that the fault cannot reach a later write.
  plat::FileFaults::reset();
  EXPECT_EQ(DeviceProfile::current().systemVersion, "8.0");
  EXPECT_TRUE(capture.contains("the device profile cannot be written"));
}

TEST_F(DeviceProfileTest, ConcurrentUpdatesAreAllKept) {
  constexpr int kThreads = 6;
  constexpr int kUpdates = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      // Each update reads the width, adds one and writes it back. If two threads could interleave
      // between the read and the write, an increment would be lost.
      for (int i = 0; i < kUpdates; ++i) DeviceProfile::update([](DeviceProfile& p) { p.screenWidth += 1; });
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 6 threads with 10 updates each add 60, so the width ends at 435.
  EXPECT_EQ(DeviceProfile::current().screenWidth, 375 + kThreads * kUpdates);
}

}  // namespace
