// The device plugin as the page calls it: one OK answer whose values are all
// text, from the device profile, the screen's pixels, the device identifier
// and the file system holding the home folder; the bundle's settings reach
// the page first when there are any.

#include "plugins/Device/HBDevice.h"

#include <sys/statvfs.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "bridge/HBPluginClassRegistry.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/ui/application.h"
#include "plugins/support/plugin_screen.h"
#include "shell/AppUUID.h"

namespace {

namespace fs = std::filesystem;
using plat::Value;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixes the device's data before the page asks, then compares the plugin's answer with those
// literals or with values the test works out itself. deviceInfo() makes one request and hands back
// its message for the tests that need just the values.
class HBDeviceTest : public hbtest::PluginScreenTest {
protected:
  HBDeviceTest() : PluginScreenTest("Device/fixtures/bundle") {}
  void SetUp() override {
    PluginScreenTest::SetUp();
    HBPluginClassRegistry::sharedInstance().registerClass<HBDevice>("HBDevice");
    // Known values make the expected texts below independent of the machine the tests run on.
    ASSERT_TRUE(plat::DeviceProfile::update([](plat::DeviceProfile &profile) {
      profile.hardwareModel = "iPhone8,1";
      profile.systemVersion = "9.3.2";
      profile.name = "Li Lei’s phone";
    }));
    // Comes after the update because it passes on the current profile; the other way round the
    // application would be given the old one.
    plat::Application::sharedApplication().applyDeviceProfile(
        plat::DeviceProfile::current());
    // The home folder is there, as on any installed application.
    (void)plat::Sandbox::current().documentsDirectory();
    // Drops the scripts that loading the page left behind.
    webView()->clearScripts();
  }

  // The one answer to getDeviceInfo.
  Value deviceInfo() {
    webView()->clearScripts();
    sendPageCommand("Device", "getDeviceInfo", {}, "Device1");
    const std::vector<hbtest::PageAnswer> heard = answers();
    EXPECT_EQ(heard.size(), 1u);
    // EXPECT does not stop the function, and a fatal ASSERT cannot be used in one that returns a
    // value. Without this check heard[0] would read past an empty list.
    if (heard.empty())
      return Value();
    EXPECT_EQ(heard[0].callbackId, "Device1");
    // The OK status as the bare number that also appears in the script, as in
    // nativeCallback('Device2',1,...).
    EXPECT_EQ(heard[0].status, 1);
    EXPECT_FALSE(heard[0].keepCallback);
    return heard[0].message;
  }
};

TEST_F(HBDeviceTest, AnswersTheDeviceDictionaryAsText) {
  struct statvfs info {};
  // Queries the file system that holds the home folder, so the expected size is that of the
  // machine running the test.
  ASSERT_EQ(statvfs(plat::Sandbox::current().root().c_str(), &info), 0);
  // 0.0009765625 is 1/1024, applied twice to turn bytes into MiB: 1073741824 bytes give 1024. The
  // arithmetic stays in float because the result is compared as text with six decimals, and double
  // could print other digits.
  const float mebibytes =
      static_cast<float>(uint64_t(info.f_blocks) * info.f_frsize) *
      0.0009765625f * 0.0009765625f;

  const Value answer = deviceInfo();
  ASSERT_TRUE(answer.isDictionary());
  // The exact count makes an added key fail here; the ten keys are checked one by one below.
  EXPECT_EQ(answer.asDictionary().size(), 10u);
  for (const auto &[key, value] : answer.asDictionary())
    EXPECT_TRUE(value.isString()) << key;
  EXPECT_EQ(answer["model"].stringValue(), "iPhone8,1");
  EXPECT_EQ(answer["platform"].stringValue(), "iOS");
  EXPECT_EQ(answer["version"].stringValue(), "9.3.2");
  EXPECT_EQ(answer["uuid"].stringValue(),
            AppUUID::sharedInstance().uuidForDevice());
  // Thirty-two lower-case hexadecimal digits, without dashes.
  EXPECT_TRUE(std::regex_match(answer["uuid"].stringValue(),
                               std::regex("[0-9a-f]{32}")))
      << answer["uuid"].stringValue();
  EXPECT_EQ(answer["hybrid"].stringValue(), "3.8.0");
  EXPECT_EQ(answer["deviceName"].stringValue(), "Li Lei’s phone");
  // The total, not the free space, in MiB with six decimals.
  EXPECT_EQ(answer["memery"].stringValue(), plat::format("%f", mebibytes));
  // The first digit must not be zero, so the "0.000000" of a failed query cannot pass.
  EXPECT_TRUE(std::regex_match(answer["memery"].stringValue(),
                               std::regex("[1-9][0-9]*\\.[0-9]{6}")));
  EXPECT_EQ(answer["isRoot"].stringValue(), "0");
  // A 375 x 667 point screen at scale 2.
  EXPECT_EQ(answer["deviceWidth"].stringValue(), "750.000000");
  EXPECT_EQ(answer["deviceHeight"].stringValue(), "1334.000000");
  EXPECT_TRUE(log_.contains("The device is NOT jail broken!"));
  // The deprecation line belongs to the bundle's settings, and this bundle has none.
  EXPECT_FALSE(log_.contains("Deprecation warning"));
  // Without a Settings.plist, the answer is the only script.
  EXPECT_EQ(webView()->evaluatedScripts().size(), 1u);
}

TEST_F(HBDeviceTest, JailbreakProbeSchemeThatOpensMakesIsRootOne) {
  // One scheme that opens is enough for "1"; "http" is there as an ordinary one beside it.
  plat::Application::sharedApplication().setOpenableSchemes(
      {"http", "jbpackages"});
  EXPECT_EQ(deviceInfo()["isRoot"].stringValue(), "1");
  EXPECT_TRUE(log_.contains("The device is jail broken!"));
}

TEST_F(HBDeviceTest, UnreadableHomeFileSystemGivesZeroStorageAndALogLine) {
  // SetUp created the folder, so it has to be removed afterwards for the query to fail.
  fs::remove_all(plat::Sandbox::current().root());
  const Value answer = deviceInfo();
  // The failure still yields a text in the usual format, so the page needs no special case for a
  // missing value.
  EXPECT_EQ(answer["memery"].stringValue(), "0.000000");
  EXPECT_TRUE(log_.contains("Error Obtaining System Memory Info: Domain = "
                            "NSCocoaErrorDomain, Code = 4"));
  EXPECT_EQ(answer["model"].stringValue(), "iPhone8,1")
      << "the rest of the answer stands";
}

TEST_F(HBDeviceTest, BundleSettingsReachThePageBeforeTheAnswer) {
  // Written while the page is already loaded; the settings reach the page with the request that
  // follows.
  ASSERT_TRUE(plat::plist::writeFile(
      plat::Bundle::mainBundle()->bundlePath() / "Settings.plist",
      Value::dictionary({{"server", "example.com"}}),
      plat::plist::Format::Xml));
  webView()->clearScripts();
  // Sent directly and not through deviceInfo(), because this test looks at the raw scripts and
  // their order.
  sendPageCommand("Device", "getDeviceInfo", {}, "Device2");
  runUntilIdle();
  const std::vector<std::string> scripts = webView()->evaluatedScripts();
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_THAT(scripts[0], HasSubstr("window.Settings = {"));
  EXPECT_THAT(scripts[0], HasSubstr("example.com"));
  // The settings come first and the answer last, so window.Settings is set by the time the page's
  // callback runs.
  EXPECT_THAT(scripts.back(), HasSubstr("nativeCallback('Device2',1,"));
  EXPECT_TRUE(log_.contains(
      "Deprecation warning: window.Setting will be removed Aug 2013."));
}

} // namespace
