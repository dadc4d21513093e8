// The demo bundle's device page, used as a user would: it shows the device's
// facts, hears the keyboard's window events (taller with the form bar above
// the keys, shorter once the page hides it), closes the keyboard, plays
// digits, writes to the log and shows the splash screen for two seconds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DemoEcho.h"
#include "bridge/HBPluginClassRegistry.h"
#include "platform/device/system_sound.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/web/web_view.h"
#include "plugins/Console/HBLogger.h"
#include "plugins/Device/HBDevice.h"
#include "plugins/Keyboard/HackishAccessoryHiding.h"
#include "plugins/Keyboard/HybridKeyboard.h"
#include "plugins/PlaySound/PlaySound.h"
#include "plugins/SplashScreen/HBSplashScreen.h"
#include "plugins/support/plugin_screen.h"
#include "shell/AppUUID.h"

namespace {

using ::testing::ElementsAre;

class DeviceDemoPageTest : public hbtest::PluginScreenTest {
protected:
  DeviceDemoPageTest()
      : PluginScreenTest(HB_SOURCE_DIR "/app/demo", Page::Real) {}

  void SetUp() override {
    HBPluginClassRegistry &registry = HBPluginClassRegistry::sharedInstance();
    registry.registerClass<DemoEcho>("DemoEcho");
    registry.registerClass<HBSplashScreen>("HBSplashScreen");
    registry.registerClass<HybridKeyboard>("HybridKeyboard");
    registry.registerClass<HBDevice>("HBDevice");
    registry.registerClass<HBLogger>("HBLogger");
    registry.registerClass<PlaySound>("PlaySound");
    plat::SystemSounds::shared().reset();
    PluginScreenTest::SetUp();
  }
  void TearDown() override {
    plat::SystemSounds::shared().reset();
    PluginScreenTest::TearDown();
  }

  template <typename Plugin>
  std::shared_ptr<Plugin> plugin(const std::string &className) const {
    const auto &plugins = controller()->pluginObjects();
    auto found = plugins.find(className);
    return found == plugins.end()
               ? nullptr
               : std::dynamic_pointer_cast<Plugin>(found->second);
  }
  bool tapPage(const std::string &selector) {
    return controller()->webView()->tapElementMatchingSelector(selector);
  }
  std::string keyboardEvents() {
    return evaluate("(window.keyboardEvents || []).join(',')");
  }
  bool runUntilEvents(const std::string &expected) {
    return runUntil([&] { return keyboardEvents() == expected; });
  }
};

TEST_F(DeviceDemoPageTest, FactsKeyboardSoundsLogAndSplash) {
  // The splash covered the page from launch until it had loaded.
  auto splash = plugin<HBSplashScreen>("HBSplashScreen");
  ASSERT_TRUE(splash);
  ASSERT_TRUE(runUntilPageLoads());
  EXPECT_FALSE(splash->isVisible());

  ASSERT_TRUE(controller()->webView()->tapElementWithText(
      "Device, keyboard, splash, sounds and log"));
  ASSERT_TRUE(runUntil([this] {
    return evaluate("String(window.deviceInfo !== undefined)") == "true";
  })) << ::testing::PrintToString(log_.lines());
  EXPECT_EQ(evaluate("window.deviceInfo.model"), "iPhone7,2");
  EXPECT_EQ(evaluate("window.deviceInfo.uuid"),
            AppUUID::sharedInstance().uuidForDevice());
  EXPECT_EQ(evaluate("window.deviceInfo.deviceWidth"), "750.000000");
  EXPECT_EQ(evaluate("document.getElementById('dev-screen').textContent"),
            "750 x 1334 px");

  // The keyboard, with the form bar above its keys.
  std::shared_ptr<plat::WebView> page = controller()->webView();
  ASSERT_EQ(hackishlyFoundBrowserView(*page)->className(), "UIWebBrowserView");
  ASSERT_TRUE(tapPage("#kb-field"));
  ASSERT_TRUE(runUntilEvents("keyboardshow 260,showkeyboard 260"))
      << keyboardEvents();
  EXPECT_EQ(evaluate("String(hybrid.plugins.Keyboard.isVisible)"), "true");

  // Tapping the page's button takes the focus: the keyboard goes, then the bar.
  ASSERT_TRUE(tapPage("#kb-bar"));
  ASSERT_TRUE(runUntilEvents(
      "keyboardshow 260,showkeyboard 260,keyboardhide,hidekeyboard"))
      << keyboardEvents();
  ASSERT_TRUE(
      runUntil([&] { return hackishlyHidesInputAccessoryView(*page); }));
  EXPECT_EQ(hackishlyFoundBrowserView(*page)->className(),
            kHackishSubclassName);
  EXPECT_EQ(hackishlyFoundBrowserView(*page)->inputAccessoryView(), nullptr);
  ASSERT_TRUE(tapPage("#kb-field"));
  ASSERT_TRUE(runUntilEvents(
      "keyboardshow 260,showkeyboard 260,keyboardhide,hidekeyboard,"
      "keyboardshow 216,showkeyboard 216"))
      << keyboardEvents();
  ASSERT_TRUE(page->typeText("42"));
  runFor(0.3);
  snapshot("Keyboard", "device-page-keyboard");
  ASSERT_TRUE(tapPage("#kb-close"));
  ASSERT_TRUE(runUntil([this] {
    return evaluate("String(hybrid.plugins.Keyboard.isVisible)") == "false";
  }));

  // Locked scrolling keeps the page at its top.
  ASSERT_TRUE(tapPage("#kb-scroll"));
  ASSERT_TRUE(runUntil([&] { return !page->scrollView()->isScrollEnabled(); }));
  page->scrollView()->setContentOffset(plat::Point{0, 200});
  EXPECT_EQ(page->scrollView()->contentOffset(), (plat::Point{0, 0}));
  ASSERT_TRUE(tapPage("#kb-scroll"));
  ASSERT_TRUE(runUntil([&] { return page->scrollView()->isScrollEnabled(); }));

  // Digits half a second apart, and two lines in the log.
  evaluate("document.getElementById('sound-text').value = '19'");
  ASSERT_TRUE(tapPage("#sound-play"));
  ASSERT_TRUE(runUntil(
      [] { return plat::SystemSounds::shared().playedFiles().size() == 2; }));
  const std::vector<plat::PlayedSound> played =
      plat::SystemSounds::shared().playLog();
  EXPECT_EQ(plat::SystemSounds::shared().playedFiles()[0].filename(), "1.wav");
  EXPECT_EQ(plat::SystemSounds::shared().playedFiles()[1].filename(), "9.wav");
  EXPECT_DOUBLE_EQ(plat::toSeconds(played[1].time - played[0].time), 0.5);
  ASSERT_TRUE(tapPage("#console-log"));
  ASSERT_TRUE(runUntil(
      [this] { return log_.contains("WARN: This line came from the page"); }));
  EXPECT_TRUE(log_.contains("The device page says hello"));

  // The splash again, for two seconds.
  ASSERT_TRUE(tapPage("#splash-show"));
  ASSERT_TRUE(runUntil([&] { return splash->isVisible(); }));
  ASSERT_TRUE(splash->imageView());
  snapshot("SplashScreen", "device-page-splash");
  // The page's own two-second timer hides it.
  ASSERT_TRUE(runUntilInRealTime([&] { return !splash->isVisible(); }));
  EXPECT_EQ(evaluate("document.getElementById('splash-answer').textContent"),
            "Splash shown and hidden again.");
}

} // namespace
