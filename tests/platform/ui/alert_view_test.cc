// Alerts: their buttons' places, the tap that tells the delegate and
// dismisses, and the key window they take and give back.

#include "platform/ui/alert_view.h"

#include <gtest/gtest.h>

#include "platform/ui/screen.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// Each tap is kept in order, along with what isVisible() said during the callback. The flag starts
// out false, so finding it true later proves both that the delegate was called and that the alert
// was still up at that moment.
struct RecordingDelegate : AlertViewDelegate {
  void alertViewClickedButtonAtIndex(AlertView& alertView, int64_t buttonIndex) override {
    clicked.push_back(buttonIndex);
    visibleWhenTold = alertView.isVisible();
  }
  std::vector<int64_t> clicked;
  bool visibleWhenTold = false;
};

// A finger down and up at the button's centre, in its alert's window.
void tap(AlertView& alert, int64_t index) {
  // These shared pointers keep the button and window alive until the touch is over, even if ending
  // it dismisses the alert and drops its own references.
  std::shared_ptr<Button> button = alert.buttonAtIndex(index);
  std::shared_ptr<Window> window = alert.alertWindow();
  // Lay out first, because the button's bounds and its place in the window are only worth
  // converting once its frame is set.
  window->layoutAndDisplayIfNeeded();
  const Point centre = button->convertPointToView(button->bounds().center(), window.get());
  window->sendTouch(TouchPhase::Began, centre);
  window->sendTouch(TouchPhase::Ended, centre);
}

TEST_F(UiTest, AlertButtonTapTellsTheDelegateThenDismissesAndGivesTheKeyWindowBack) {
  auto main = std::make_shared<Window>();
  // There must be a key window before the alert shows, or the last check would have nothing to see
  // given back.
  main->makeKeyAndVisible();
  auto alert = std::make_shared<AlertView>("Title", "A message long enough to wrap onto a second line in the box",
                                           std::string("Cancel"));
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->addButtonWithTitle("Open"), 1);
  auto delegate = std::make_shared<RecordingDelegate>();
  alert->setDelegate(delegate);
  alert->show();
  alert->show();  // once
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(Application::sharedApplication().keyWindow(), alert->alertWindow().get());
  alert->alertWindow()->layoutAndDisplayIfNeeded();
  // Two buttons side by side, the cancel button on the left, below the text.
  const Rect cancel = alert->buttonAtIndex(0)->frame();
  const Rect open = alert->buttonAtIndex(1)->frame();
  EXPECT_EQ(cancel.origin.x, 0);
  EXPECT_EQ(open.origin.x, AlertView::kWidth / 2);
  EXPECT_EQ(cancel.origin.y, open.origin.y);
  // The bottom edge of the button row meets the bottom of the alert, with no gap below.
  EXPECT_DOUBLE_EQ(cancel.maxY(), alert->bounds().height());
  EXPECT_NEAR(alert->center().y, Screen::mainScreen().bounds().center().y, 1);

  // The weak pointer watches the alert's lifetime without prolonging it.
  std::weak_ptr<AlertView> weak = alert;
  alert.reset();  // the platform holds a shown alert
  ASSERT_FALSE(weak.expired());
  // The temporary from lock() lives until tap() returns, so the alert cannot vanish in the middle
  // of the touch. It is gone after this statement, which lets the expired() check below succeed.
  tap(*weak.lock(), 1);
  EXPECT_EQ(delegate->clicked, std::vector<int64_t>{1});
  EXPECT_TRUE(delegate->visibleWhenTold);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(Application::sharedApplication().keyWindow(), main.get());
}

TEST_F(UiTest, AlertButtonsStackWithTheCancelButtonLast) {
  // OK gets index 0, One 1 and Two 2, yet from top to bottom the order is 1, 2, 0. An index
  // therefore says when a button was added, not where it sits.
  auto alert = std::make_shared<AlertView>("T", "", std::string("OK"));
  alert->addButtonWithTitle("One");
  alert->addButtonWithTitle("Two");
  alert->show();
  alert->alertWindow()->layoutAndDisplayIfNeeded();
  EXPECT_LT(alert->buttonAtIndex(1)->frame().origin.y, alert->buttonAtIndex(2)->frame().origin.y);
  EXPECT_LT(alert->buttonAtIndex(2)->frame().origin.y, alert->buttonAtIndex(0)->frame().origin.y);
  EXPECT_EQ(alert->buttonTitleAtIndex(2), "Two");
  // An index past the last button gives an empty title instead of failing.
  EXPECT_EQ(alert->buttonTitleAtIndex(3), "");
  alert->dismissWithClickedButtonIndex(0, false);
  // No loop turn runs in between, so the alert has to be gone by the time the dismissing call
  // returns.
  EXPECT_FALSE(alert->isVisible());
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

}  // namespace
}  // namespace plat
