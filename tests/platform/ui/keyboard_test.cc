// The keyboard: will- and did-notifications with its frames, once per change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/screen.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// Writes each keyboard notification down as one line of text: name, begin frame, end frame,
// duration. Comparing the whole list then checks order, number and content together.
class KeyboardTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Fixes the bottom edge at 667, from which the frames expected below are counted.
    Screen::mainScreen().setPortraitSize(Size{375, 667});
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                             UIKeyboardWillHideNotification, UIKeyboardDidHideNotification}) {
      tokens_.push_back(NotificationCenter::defaultCenter().addObserver(name, [this](const Notification& n) {
        const std::optional<Rect> begin = Keyboard::frameFromUserInfo(n.userInfo, UIKeyboardFrameBeginUserInfoKey);
        const std::optional<Rect> end = Keyboard::frameFromUserInfo(n.userInfo, UIKeyboardFrameEndUserInfoKey);
        // A frame that cannot be read shows up as a dash, so the comparison fails with a readable
        // line and no empty optional is dereferenced.
        lines_.push_back(n.name + " " + (begin ? begin->description() : "-") + " " +
                         (end ? end->description() : "-") + " " +
                         std::to_string(n.userInfo[UIKeyboardAnimationDurationUserInfoKey].doubleValue()));
      }));
    }
  }
  void TearDown() override {
    // The callbacks capture the fixture, so they are dropped while it is still whole.
    tokens_.clear();
    Screen::mainScreen().resetToDefaults();
    UiTest::TearDown();
  }

  std::vector<ObserverToken> tokens_;
  std::vector<std::string> lines_;
};

TEST_F(KeyboardTest, RisesAndFallsAtTheBottomOfTheScreen) {
  // Up, the 216 high keyboard starts at 667 - 216 = 451; down, it keeps its size and starts just
  // below the screen.
  const std::string up = "{{0, 451}, {375, 216}}";
  const std::string down = "{{0, 667}, {375, 216}}";
  Keyboard keyboard;
  keyboard.show();
  // A second show while it is already up must add no line.
  keyboard.show();
  EXPECT_TRUE(keyboard.isVisible());
  EXPECT_EQ(lines_, (std::vector<std::string>{"UIKeyboardWillShowNotification " + down + " " + up + " 0.250000"}));
  runFor(Keyboard::kAnimationDuration);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[1], "UIKeyboardDidShowNotification " + down + " " + up + " 0.250000");

  // Hidden before the animation ended: the pending did-notification comes first.
  keyboard.hide();
  // No time passes between the two calls, so the did-hide can only come from show() itself, ahead
  // of its will-show. The last did-show is still pending when the lines are compared.
  keyboard.show();
  EXPECT_EQ(lines_, (std::vector<std::string>{lines_[0], lines_[1],
                                              "UIKeyboardWillHideNotification " + up + " " + down + " 0.250000",
                                              "UIKeyboardDidHideNotification " + up + " " + down + " 0.250000",
                                              "UIKeyboardWillShowNotification " + down + " " + up + " 0.250000"}));
}

TEST_F(KeyboardTest, PendingNotificationGoesWithTheKeyboard) {
  {
    Keyboard keyboard;
    keyboard.show();
  }
  // Well past the animation: only the will-show remains, since the did-show was dropped when the
  // keyboard was destroyed.
  runFor(1);
  EXPECT_EQ(lines_.size(), 1u);
  EXPECT_EQ(Keyboard::frameFromUserInfo(Value::dictionary({{"k", "{{1, 2}, {3, 4}}"}}), "k"), Rect(1, 2, 3, 4));
  // A value that is no string, or no dictionary at all, gives no frame.
  EXPECT_EQ(Keyboard::frameFromUserInfo(Value::dictionary({{"k", 5}}), "k"), std::nullopt);
  EXPECT_EQ(Keyboard::frameFromUserInfo(Value(), "k"), std::nullopt);
}

// The bar above the keys is part of the keyboard: taking the input views
// again while it is up announces the new size as a will-show and did-show.
TEST_F(KeyboardTest, AccessoryBarAddsToTheKeyboardAndReloadingAnnouncesTheNewSize) {
  const std::string down = "{{0, 667}, {375, 260}}";
  const std::string withBar = "{{0, 407}, {375, 260}}";
  const std::string withoutBar = "{{0, 451}, {375, 216}}";
  Keyboard keyboard;
  // The height is remembered though nothing is announced: the show below already uses 216 + 44 =
  // 260 and so starts at 667 - 260 = 407.
  keyboard.reloadInputViews(44);
  EXPECT_TRUE(lines_.empty()) << "nothing to announce while the keyboard is down";
  keyboard.show();
  runFor(Keyboard::kAnimationDuration);
  keyboard.reloadInputViews(44);
  EXPECT_EQ(lines_.size(), 2u) << "an unchanged height says nothing";
  // Without the bar the top drops from 407 to 451. The keyboard stays up, so the begin frame is
  // the old raised one, not the one below the screen.
  keyboard.reloadInputViews(0);
  runFor(Keyboard::kAnimationDuration);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "UIKeyboardWillShowNotification " + down + " " + withBar + " 0.250000",
                        "UIKeyboardDidShowNotification " + down + " " + withBar + " 0.250000",
                        "UIKeyboardWillShowNotification " + withBar + " " + withoutBar + " 0.250000",
                        "UIKeyboardDidShowNotification " + withBar + " " + withoutBar + " 0.250000",
                    }));
  EXPECT_EQ(keyboard.accessoryHeight(), 0);
}

}  // namespace
}  // namespace plat
