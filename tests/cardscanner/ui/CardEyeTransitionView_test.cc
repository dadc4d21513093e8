/*
 * Checks the view that shows a captured card over black with a white flash on top, and the panel
 * that blocks touches during a wait. Card sizes are compared after layout, since the share of the
 * preview's width depends on the status bar's orientation and on the kind of device. Timed
 * behaviour is checked by moving the environment's clock and by reading the recorded animations.
 * The application and the device are shared objects, so the fixture puts back what the tests
 * change on them.
 */
#include "cardscanner/ui/CardEyeTransitionView.h"

#include <gtest/gtest.h>

#include <numbers>

#include "cardscanner/ui/CardEyeModalActivityIndicator.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/animation_recorder.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/window.h"
#include "support/test_environment.h"

namespace {

using plat::Rect;

// A plain picture, 856 by 540 by default, drawn at scale 1 so that its size in points equals its
// size in pixels.
std::shared_ptr<plat::Image> cardPicture(double width = 856, double height = 540) {
  auto bitmap = plat::BitmapContext::create(plat::Size{width, height}, 1);
  bitmap->context().setFillColor(plat::Color::rgba255(40, 90, 160));
  bitmap->context().fillRect(Rect(0, 0, width, height));
  return bitmap->makeImage();
}

class CardEyeTransitionViewTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::Application::sharedApplication().resetForTesting(); }
  void TearDown() override {
    plat::Application::sharedApplication().resetForTesting();
    // Some cases switch the device to a pad, which would otherwise carry over into later tests.
    plat::UIDevice::currentDevice().setUserInterfaceIdiom(plat::InterfaceIdiom::Phone);
    env_.runUntilIdle();
  }

  hbtest::TestEnvironment env_{{.device = true}};
};

TEST_F(CardEyeTransitionViewTest, TheCardFillsMostOfThePreviewOverBlackUnderAClearFlash) {
  struct Case {
    plat::InterfaceOrientation statusBar;
    plat::InterfaceIdiom idiom;
    Rect frame;
    // The expected width of the card on screen, as a share of the preview's width. The share is
    // smaller in landscape, where the preview is wider than it is high.
    double width;
  };
  const Case cases[] = {
      {plat::InterfaceOrientation::Portrait, plat::InterfaceIdiom::Phone, {0, 26, 320, 426}, 320 * 0.935},
      {plat::InterfaceOrientation::Portrait, plat::InterfaceIdiom::Pad, {0, 0, 768, 1024}, 768 * 0.885},
      {plat::InterfaceOrientation::LandscapeRight, plat::InterfaceIdiom::Phone, {0, 0, 568, 426}, 568 * 0.484},
      {plat::InterfaceOrientation::LandscapeLeft, plat::InterfaceIdiom::Pad, {0, 0, 1024, 768}, 1024 * 0.493},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frame.description());
    // Orientation and device kind are set before the view is made, so they are in place whenever
    // it reads them.
    plat::Application::sharedApplication().setStatusBarOrientation(c.statusBar);
    plat::UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
    auto transition = std::make_shared<CardEyeTransitionView>(c.frame, cardPicture(), plat::AffineTransform());
    transition->layoutIfNeeded();
    const Rect card = transition->cardView()->frame();
    EXPECT_NEAR(card.width(), c.width, 1e-9);
    // The height follows the picture's proportions. On the portrait phone the width is 320 * 0.935
    // = 299.2, which gives a height of about 188.7.
    EXPECT_NEAR(card.height(), c.width * 540 / 856, 1e-9);
    EXPECT_NEAR(card.midX(), c.frame.width() / 2, 1e-9);
    EXPECT_NEAR(card.midY(), c.frame.height() / 2, 1e-9);
    // The radius follows the picture's width of 856 and not the width on screen, so it is about
    // 25.68 in each case.
    EXPECT_NEAR(transition->cardView()->layer()->cornerRadius(), 856.0 / 300 * 9, 1e-9);
    EXPECT_EQ(transition->whiteView()->frame(), transition->bounds());
    EXPECT_EQ(transition->whiteView()->alpha(), 0.0);
  }
  auto transition =
      std::make_shared<CardEyeTransitionView>(Rect(0, 0, 320, 426), cardPicture(), plat::AffineTransform());
  EXPECT_EQ(transition->backgroundColor(), plat::Color::blackColor());
  EXPECT_EQ(transition->autoresizingMask(), plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  EXPECT_EQ(transition->cardView()->contentMode(), plat::ContentMode::ScaleAspectFit);
  EXPECT_EQ(transition->cardView()->layer()->borderWidth(), 2.0);
  EXPECT_TRUE(transition->cardView()->layer()->masksToBounds());
  // The flash lies over the card.
  EXPECT_EQ(transition->subviews().back(), transition->whiteView());
}

TEST_F(CardEyeTransitionViewTest, ATurnedCardKeepsItsScaleForTheWholeDisplay) {
  const auto quarter = plat::AffineTransform::makeRotation(-std::numbers::pi / 2);
  auto transition = std::make_shared<CardEyeTransitionView>(Rect(0, 0, 320, 426), cardPicture(), quarter);
  transition->layoutIfNeeded();
  // Turned a quarter: the card's width runs down the screen.
  EXPECT_NEAR(transition->cardView()->frame().height(), 320 * 0.935, 1e-9);
  // A share of the new width would be 300 * 0.935 = 280.5. The card must stay at 299.2 and only
  // move to the new centre, x = 150.
  transition->setFrame(Rect(0, 0, 300, 400));
  transition->layoutIfNeeded();
  EXPECT_NEAR(transition->cardView()->frame().height(), 320 * 0.935, 1e-9);
  EXPECT_NEAR(transition->cardView()->center().x, 150, 1e-9);

  // Without a picture the card keeps the turn it was given.
  auto empty = std::make_shared<CardEyeTransitionView>(Rect(0, 0, 320, 426), nullptr, quarter);
  empty->layoutIfNeeded();
  EXPECT_EQ(empty->cardView()->transform(), quarter);
}

TEST_F(CardEyeTransitionViewTest, TheFlashFadesInHalfASecondAndAlwaysCompletes) {
  auto transition =
      std::make_shared<CardEyeTransitionView>(Rect(0, 0, 320, 426), cardPicture(), plat::AffineTransform());
  int completions = 0;
  transition->animateWithCompletion([&completions] { ++completions; });
  const plat::AnimationRecord *flash = plat::AnimationRecorder::shared().last("view");
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->duration, 0.5);
  // The view already holds its final alpha while the recorded animation is still running.
  EXPECT_EQ(transition->whiteView()->alpha(), 0.0);
  env_.fastForwardBySeconds(0.49);
  EXPECT_EQ(completions, 0);
  // Brings the total to 0.51 seconds, just past the flash's 0.5, so the completion must have run
  // exactly once.
  env_.fastForwardBySeconds(0.02);
  EXPECT_EQ(completions, 1);

  // Cut short, it completes all the same.
  transition->animateWithCompletion([&completions] { ++completions; });
  // Ends the running animation without moving the clock. The count of 2 shows that the completion
  // runs here as well, and that the first one was not called again.
  plat::AnimationRecorder::shared().completeAllNow();
  EXPECT_EQ(completions, 2);
}

TEST_F(CardEyeTransitionViewTest, TheWaitingPanelBlocksTouchesUntilDismissed) {
  auto window = std::make_shared<plat::Window>(plat::Screen::mainScreen().bounds());
  window->makeKeyAndVisible();
  auto panel = std::make_shared<CardEyeModalActivityIndicator>("Processing");
  const Rect screen = plat::Screen::mainScreen().bounds();
  EXPECT_EQ(panel->bounds(), Rect(0, 0, screen.width(), screen.height()));
  EXPECT_EQ(panel->transform(), plat::AffineTransform::makeScale(1.8, 1.8));
  // The label is centred, being 160 wide and starting 80 left of the middle. Its top lies 45
  // points below the middle of the screen: 80 - 30 - 5.
  EXPECT_EQ(panel->label()->frame(), Rect(screen.width() / 2 - 80, screen.height() / 2 + 80 - 30 - 5, 160, 30));
  EXPECT_EQ(panel->label()->text(), "Processing");
  EXPECT_FALSE(panel->spinner()->hidesWhenStopped());
  EXPECT_EQ(panel->spinner()->center(), screen.center());

  // Someone else is already ignoring touches: dismissing ends only the panel's
  // share.
  auto &application = plat::Application::sharedApplication();
  // Requests to ignore touches are counted: this makes one, show() adds a second, and dismiss()
  // must take back just that one.
  application.beginIgnoringInteractionEvents();
  panel->show();
  EXPECT_EQ(panel->superview(), window.get());
  EXPECT_EQ(panel->center(), screen.center());
  // The panel starts at 1.8 times its size and settles to normal; the transform has its final
  // value as soon as show() returns.
  EXPECT_TRUE(panel->transform().isIdentity());
  EXPECT_EQ(plat::AnimationRecorder::shared().last("view")->duration, 0.35);
  // The spinner waits for the 0.35 second animation to end, so it is still here and turns after
  // 0.36 seconds.
  EXPECT_FALSE(panel->spinner()->isAnimating());
  env_.fastForwardBySeconds(0.36);
  EXPECT_TRUE(panel->spinner()->isAnimating());

  panel->dismiss();
  // The second call must do nothing. If it gave back another request, the one made by the test
  // would be lost and touches would be accepted too early.
  panel->dismiss();
  EXPECT_EQ(panel->superview(), nullptr);
  EXPECT_TRUE(application.isIgnoringInteractionEvents());
  // Ending the test's own request brings the count to zero, which shows that the panel left none
  // behind.
  application.endIgnoringInteractionEvents();
  EXPECT_FALSE(application.isIgnoringInteractionEvents());
}

}  // namespace
