// The keyboard plugin as the page's queue calls it: the exact scripts for
// every appearance and disappearance of the keyboard, with its height in the
// controller's view; scrolling switched off and kept at the top left; the
// accessory bar's switch, which does nothing when unchanged.

#include "plugins/Keyboard/HybridKeyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/HBPluginClassRegistry.h"
#include "platform/foundation/text/text.h"
#include "platform/ui/keyboard.h"
#include "plugins/support/plugin_screen.h"

namespace {

using plat::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char *kEvalAndFetch =
    "hybrid.require('hybrid/exec').nativeEvalAndFetch(function(){";

std::string showScript(const std::string &height) {
  return "hybrid.plugins.Keyboard.isVisible = true; "
         "hybrid.fireWindowEvent('native.keyboardshow', { "
         "'keyboardHeight': " +
         height + " }); ";
}
std::string secondShowScript(const std::string &height) {
  return "hybrid.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': " +
         height + " }); ";
}
const std::string kHideScript =
    "hybrid.plugins.Keyboard.isVisible = false; "
    "hybrid.fireWindowEvent('native.keyboardhide'); ";
const std::string kSecondHideScript =
    "hybrid.fireWindowEvent('native.hidekeyboard'); ";

// A scroll-view delegate that is not the plugin.
class OtherDelegate : public plat::ScrollViewDelegate {};

class HybridKeyboardTest : public hbtest::PluginScreenTest {
protected:
  HybridKeyboardTest() : PluginScreenTest("Keyboard/fixtures/bundle") {}
  void SetUp() override {
    PluginScreenTest::SetUp();
    HBPluginClassRegistry::sharedInstance().registerClass<HybridKeyboard>(
        "HybridKeyboard");
    plugin_ = std::dynamic_pointer_cast<HybridKeyboard>(
        controller()->getCommandInstance("Keyboard"));
    ASSERT_TRUE(plugin_);
    webView()->clearScripts();
  }
  void TearDown() override {
    plugin_.reset();
    PluginScreenTest::TearDown();
  }

  // The scripts the plugin had evaluated in the page since the last call,
  // without the bridge's wrapping.
  std::vector<std::string> pageScripts() {
    runUntilIdle();
    std::vector<std::string> scripts;
    for (const std::string &script : webView()->evaluatedScripts()) {
      if (!plat::text::hasPrefix(script, kEvalAndFetch))
        continue;
      scripts.push_back(
          script.substr(std::string(kEvalAndFetch).size(),
                        script.size() - std::string(kEvalAndFetch).size() - 2));
    }
    webView()->clearScripts();
    return scripts;
  }

  std::shared_ptr<HybridKeyboard> plugin_;
};

TEST_F(HybridKeyboardTest,
       EachAppearanceSendsBothShowScriptsAndEachDisappearanceBothHideScripts) {
  plat::Keyboard keyboard;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    keyboard.show();
    EXPECT_THAT(pageScripts(),
                ElementsAre(showScript("216"), secondShowScript("216")));
    runFor(plat::Keyboard::kAnimationDuration);
    EXPECT_THAT(pageScripts(), IsEmpty()) << "the did-show says nothing more";
    keyboard.hide();
    EXPECT_THAT(pageScripts(), ElementsAre(kHideScript, kSecondHideScript));
    runFor(plat::Keyboard::kAnimationDuration);
    EXPECT_THAT(pageScripts(), IsEmpty());
  }
  // A keyboard with a bar above its keys is taller; heights keep their
  // fraction and lose trailing zeros.
  keyboard.reloadInputViews(37.5);
  keyboard.show();
  EXPECT_THAT(pageScripts(),
              ElementsAre(showScript("253.5"), secondShowScript("253.5")));
  keyboard.reloadInputViews(44);
  EXPECT_THAT(pageScripts(),
              ElementsAre(showScript("260"), secondShowScript("260")));
  EXPECT_THAT(answers(), IsEmpty()) << "the plugin never answers";
}

TEST_F(HybridKeyboardTest, HeightIsMeasuredInTheControllersView) {
  // The view is twice as large as the screen's points: the keyboard's height
  // doubles.
  controller()->view()->setTransform(
      plat::AffineTransform::makeScale(0.5, 0.5));
  plat::Keyboard keyboard;
  keyboard.show();
  EXPECT_THAT(pageScripts(),
              ElementsAre(showScript("432"), secondShowScript("432")));
  controller()->view()->setTransform(plat::AffineTransform::identity());
}

TEST_F(HybridKeyboardTest, DisabledScrollingKeepsEveryOffsetAtTheTopLeft) {
  const std::shared_ptr<plat::ScrollView> scrollView = webView()->scrollView();
  scrollView->setContentSize(plat::Size{375, 2000});
  sendPageCommand("Keyboard", "disableScroll", {Value(true)});
  EXPECT_TRUE(plugin_->disableScroll());
  EXPECT_FALSE(scrollView->isScrollEnabled());
  EXPECT_EQ(scrollView->delegate(), plugin_);
  // Even a program's scrolling (the focus scrolling a field into view) comes
  // back.
  scrollView->setContentOffset(plat::Point{0, 300});
  EXPECT_EQ(scrollView->contentOffset(), (plat::Point{0, 0}));
  scrollView->scrollRectToVisible(plat::Rect(0, 1500, 10, 10));
  EXPECT_EQ(scrollView->contentOffset(), (plat::Point{0, 0}));

  // The same value again changes nothing, not even the delegate.
  auto other = std::make_shared<OtherDelegate>();
  scrollView->setDelegate(other);
  sendPageCommand("Keyboard", "disableScroll", {Value(true)});
  EXPECT_EQ(scrollView->delegate(), other);
  // Without an argument nothing happens.
  sendPageCommand("Keyboard", "disableScroll", {});
  EXPECT_TRUE(plugin_->disableScroll());

  sendPageCommand("Keyboard", "disableScroll", {Value(false)});
  EXPECT_FALSE(plugin_->disableScroll());
  EXPECT_TRUE(scrollView->isScrollEnabled());
  EXPECT_EQ(scrollView->delegate(), nullptr);
  scrollView->setContentOffset(plat::Point{0, 300});
  EXPECT_EQ(scrollView->contentOffset(), (plat::Point{0, 300}));
  EXPECT_THAT(answers(), IsEmpty());
}

TEST_F(HybridKeyboardTest, AccessoryBarSwitchFollowsItsArgument) {
  sendPageCommand("Keyboard", "hideKeyboardAccessoryBar", {});
  EXPECT_FALSE(plugin_->hideKeyboardAccessoryBar());
  sendPageCommand("Keyboard", "hideKeyboardAccessoryBar", {Value(true)});
  EXPECT_TRUE(plugin_->hideKeyboardAccessoryBar());
  sendPageCommand("Keyboard", "hideKeyboardAccessoryBar", {Value(0)});
  EXPECT_FALSE(plugin_->hideKeyboardAccessoryBar());
  // The fake web view has no browser view: nothing is found to change.
  EXPECT_THAT(answers(), IsEmpty());
}

} // namespace
