/*
 * Sends touches to a window by hand and checks which view receives them and in what order. Logging
 * views write the phase and the location, in their own coordinates, into a log the fixture owns.
 * The button test uses a target and actions instead, to follow a press from touch down to a lift
 * inside or outside. Began picks the receiving view, and later phases follow that choice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// Records the touches it receives, with their location in itself.
class TouchView : public View {
 public:
  TouchView(const Rect& frame, std::string name, std::vector<std::string>* log)
      : View(frame), name_(std::move(name)), log_(log) {}
  void touchesBegan(const TouchSet& touches) override { note("began", touches); }
  void touchesMoved(const TouchSet& touches) override { note("moved", touches); }
  void touchesEnded(const TouchSet& touches) override { note("ended", touches); }
  void touchesCancelled(const TouchSet& touches) override { note("cancelled", touches); }

 private:
  void note(const char* phase, const TouchSet& touches) {
    // Reads only the first touch, so the set must not be empty. The point is relative to this view
    // and turns negative once the finger is left of it or above it.
    const Point p = touches.front()->locationInView(this);
    log_->push_back(name_ + " " + phase + " " + describe(p));
  }
  std::string name_;
  std::vector<std::string>* log_;
};

class TouchTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window_ = std::make_shared<Window>(Rect(0, 0, 320, 480));
    left_ = std::make_shared<TouchView>(Rect(0, 0, 160, 480), "left", &log_);
    right_ = std::make_shared<TouchView>(Rect(160, 0, 160, 480), "right", &log_);
    // Sits at {20, 20} in the right view, which starts at x 160, so it covers x 180 to 230 and y
    // 20 to 70 of the window.
    inner_ = std::make_shared<TouchView>(Rect(20, 20, 50, 50), "inner", &log_);
    window_->addSubview(left_);
    window_->addSubview(right_);
    right_->addSubview(inner_);
    window_->makeKeyAndVisible();
  }

  std::vector<std::string> log_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<TouchView> left_, right_, inner_;
};

TEST_F(TouchTest, ATouchStaysWithTheViewItBeganIn) {
  EXPECT_EQ(window_->sendTouch(TouchPhase::Began, Point{190, 30}), inner_.get());
  window_->sendTouch(TouchPhase::Moved, Point{10, 10});  // over the left view now
  window_->sendTouch(TouchPhase::Ended, Point{5, 400});
  // Locations are the window point minus {180, 20}: {190, 30} gives {10, 10}, and {10, 10} gives
  // {-170, -10}.
  EXPECT_EQ(log_, (std::vector<std::string>{"inner began {10, 10}", "inner moved {-170, -10}",
                                            "inner ended {-175, 380}"}));
  // With the touch over, later phases have no view to go to.
  EXPECT_EQ(window_->sendTouch(TouchPhase::Moved, Point{5, 5}), nullptr);
  EXPECT_EQ(log_.size(), 3u);
}

TEST_F(TouchTest, ANewTouchCancelsTheOneStillDown) {
  window_->sendTouch(TouchPhase::Began, Point{10, 10});
  window_->sendTouch(TouchPhase::Began, Point{300, 300});
  // The cancellation carries the old touch's place, {10, 10}, and comes before the new touch
  // begins.
  EXPECT_EQ(log_, (std::vector<std::string>{"left began {10, 10}", "left cancelled {10, 10}",
                                            "right began {140, 300}"}));
}

TEST_F(TouchTest, UnhandledTouchesGoUpTheResponderChain) {
  auto plain = std::make_shared<View>(Rect(0, 0, 10, 10));  // handles nothing itself
  left_->addSubview(plain);
  // Lands in the plain view, which lies at the left view's corner, so {5, 5} is the same point in
  // both.
  window_->sendTouch(TouchPhase::Began, Point{5, 5});
  EXPECT_EQ(log_, (std::vector<std::string>{"left began {5, 5}"}));
}

TEST_F(TouchTest, IgnoredInteractionDropsTouches) {
  Application::sharedApplication().beginIgnoringInteractionEvents();
  // Calls nest: two begins need two ends before a touch gets through.
  Application::sharedApplication().beginIgnoringInteractionEvents();
  EXPECT_EQ(window_->sendTouch(TouchPhase::Began, Point{10, 10}), nullptr);
  Application::sharedApplication().endIgnoringInteractionEvents();
  EXPECT_EQ(window_->sendTouch(TouchPhase::Began, Point{10, 10}), nullptr);
  Application::sharedApplication().endIgnoringInteractionEvents();
  EXPECT_EQ(window_->sendTouch(TouchPhase::Began, Point{10, 10}), left_.get());
}

class Target {
 public:
  void tapped(Control& sender) { taps.push_back(sender.tag()); }
  std::vector<int64_t> taps;
};

TEST_F(TouchTest, ButtonSendsTouchUpInsideOnlyForATapThatEndsOnIt) {
  auto button = std::make_shared<Button>(Rect(10, 100, 100, 40));
  button->setTag(42);
  // Added last, so it lies over the left view and takes touches at x 10 to 110, y 100 to 140.
  window_->addSubview(button);
  auto target = std::make_shared<Target>();
  button->addTarget(target, &Target::tapped, kControlEventTouchUpInside);
  std::vector<std::string> events;
  button->addAction(nullptr, [&](Control&) { events.push_back("outside"); }, kControlEventTouchUpOutside);
  button->addAction(nullptr, [&](Control& sender) {
    // Tells whether the highlight is already set when touch down is sent.
    events.push_back(sender.isHighlighted() ? "down highlighted" : "down");
  }, kControlEventTouchDown);

  EXPECT_EQ(window_->sendTouch(TouchPhase::Began, Point{50, 120}), button.get());
  EXPECT_TRUE(button->isHighlighted());
  window_->sendTouch(TouchPhase::Ended, Point{55, 125});
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(target->taps, (std::vector<int64_t>{42}));

  // Dragged off before lifting: no tap.
  window_->sendTouch(TouchPhase::Began, Point{50, 120});
  window_->sendTouch(TouchPhase::Moved, Point{300, 300});
  EXPECT_FALSE(button->isHighlighted());
  window_->sendTouch(TouchPhase::Ended, Point{300, 300});
  EXPECT_EQ(target->taps.size(), 1u);
  // Both presses gave a touch down; the lift at {300, 300} gave the outside event instead of a
  // tap.
  EXPECT_EQ(events, (std::vector<std::string>{"down highlighted", "down highlighted", "outside"}));

  // A disabled button swallows the touch and sends nothing.
  button->setEnabled(false);
  // Still the button, not the left view behind it: disabling stops the events, not the hit.
  EXPECT_EQ(window_->sendTouch(TouchPhase::Began, Point{50, 120}), button.get());
  window_->sendTouch(TouchPhase::Ended, Point{50, 120});
  EXPECT_EQ(target->taps.size(), 1u);
  EXPECT_EQ(events.size(), 3u);
}

}  // namespace
}  // namespace plat
