// The payment view controller and its scan screen: the options and their
// defaults, the refused ways of making it, the root screen it picks, the
// status bar it keeps, the blurred cover while inactive, the orientations it
// allows, and what a scan leads to in each mode.

#include "cardscanner/ui/CardEyePaymentViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cardscanner/entry/CardEyeDataEntryViewController.h"
#include "cardscanner/support/fake_scan_surface.h"
#include "cardscanner/ui/CardEyeViewController.h"
#include "platform/device/application_notifications.h"
#include "platform/foundation/log/log.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/window.h"
#include "support/test_environment.h"

namespace {

// Records what the controller reports, so that a test can check counts and cards once the clock
// has moved. Both methods ignore the controller they are handed.
class RecordingDelegate final : public CardEyePaymentViewControllerDelegate {
 public:
  void userDidCancelPaymentViewController(CardEyePaymentViewController& controller) override {
    (void)controller;
    ++cancels;
  }
  void userDidProvideCreditCardInfo(const std::shared_ptr<CardEyeCreditCardInfo>& card,
                                    CardEyePaymentViewController& controller) override {
    (void)controller;
    // The pointer is stored as it came, so a test can check that the very object from the scan
    // arrives, not just an equal one.
    cards.push_back(card);
  }
  int cancels = 0;
  std::vector<std::shared_ptr<CardEyeCreditCardInfo>> cards;
};

// Presents the controller from a plain root controller in a visible window, over a fake scan
// surface. A test calls make(), sets the options, then calls present(); after that it drives the
// flow through surface_ and the environment's clock.
class PaymentViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object is shared between tests, so state left by an earlier one is cleared
    // before this window becomes key.
    plat::Application::sharedApplication().resetForTesting();
    window_ = std::make_shared<plat::Window>();
    presenter_ = std::make_shared<plat::ViewController>();
    window_->setRootViewController(presenter_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The presentation is undone while the presenter and the window still exist. The clock then
    // moves on a second, so that work timed by the dismissal can run before the controller and the
    // surface are released.
    if (presenter_->presentedViewController()) presenter_->dismissViewController(false);
    env_.fastForwardBySeconds(1);
    controller_.reset();
    surface_.reset();
    window_->setHidden(true);
    window_.reset();
    plat::Screen::mainScreen().resetToDefaults();
    plat::Application::sharedApplication().resetForTesting();
    // Comes last, to run whatever the releases and resets above have queued.
    env_.runUntilIdle();
  }

  // Replaces controller_, so scanScreen() and top() look at the newest controller from here on.
  // surface_ changes only when the controller calls the factory, which captures the fixture and so
  // must not be called after the fixture is gone.
  std::shared_ptr<CardEyePaymentViewController> make(bool scanningEnabled = true) {
    controller_ = CardEyePaymentViewController::initWithPaymentDelegate(
        delegate_, scanningEnabled, [this](const plat::Rect& frame) {
          surface_ = std::make_shared<hbtest::FakeScanSurface>(frame);
          return surface_;
        });
    return controller_;
  }
  void present(plat::ModalPresentationStyle style = plat::ModalPresentationStyle::FullScreen) {
    // The style is set before presenting because the controller's answers on orientation depend on
    // it.
    controller_->setModalPresentationStyle(style);
    presenter_->presentViewController(controller_, false);
    env_.fastForwardBySeconds(1);
    // Layout is forced here so that tests can read frames straight after present().
    window_->layoutAndDisplayIfNeeded();
  }
  std::shared_ptr<CardEyeViewController> scanScreen() const {
    // The cast gives null when the root is another kind of screen, which is how tests tell the two
    // roots apart. front() needs a non-empty stack, so controller_ must have its root by now.
    return std::dynamic_pointer_cast<CardEyeViewController>(controller_->viewControllers().front());
  }
  std::shared_ptr<CardEyeDataEntryViewController> top() const {
    // Null means that the last screen on the stack is not data entry. With a single screen on the
    // stack this is the root itself, as after make(false).
    return std::dynamic_pointer_cast<CardEyeDataEntryViewController>(controller_->viewControllers().back());
  }
  static std::shared_ptr<CardEyeCreditCardInfo> card(const std::string& number) {
    auto info = std::make_shared<CardEyeCreditCardInfo>();
    info->setCardNumber(number);
    return info;
  }

  // Declared first, so it is built before the other members and destroyed after them; the window,
  // the controllers and the surface live entirely inside the environment.
  hbtest::TestEnvironment env_{{.device = true}};
  plat::LogCapture log_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<plat::ViewController> presenter_;
  std::shared_ptr<CardEyePaymentViewController> controller_;
  std::shared_ptr<hbtest::FakeScanSurface> surface_;
};

TEST_F(PaymentViewControllerTest, AFreshControllerHasTheDefaultOptionsAndSaysSo) {
  auto controller = make();
  EXPECT_TRUE(controller->collectCVV());
  EXPECT_TRUE(controller->collectExpiry());
  EXPECT_FALSE(controller->collectPostalCode());
  EXPECT_TRUE(controller->allowFreelyRotatingCardGuide());
  EXPECT_EQ(controller->detectionMode(), CardEyeDetectionModeCardImageAndNumber);
  const std::string description = controller->description();
  // The text before the first "; " is skipped, so only the option list is compared. The mode's
  // label follows the last option with no separator, and the postal code, which is off, is not
  // listed.
  EXPECT_EQ(description.substr(description.find("; ")),
            "; ; collectExpiry; collectCVV; allowFreelyRotatingCardGuideDetectNumber}");

  // The postal code under its second name, and options living in the context.
  controller->setCollectZip(true);
  EXPECT_TRUE(controller->collectPostalCode());
  // Written under one name and read under the other, in both directions, to show that the two
  // names share one value.
  controller->setCollectPostalCode(false);
  EXPECT_FALSE(controller->collectZip());
  controller->setDetectionMode(CardEyeDetectionModeAutomatic);
  EXPECT_EQ(controller->context()->config()->detectionMode(), CardEyeDetectionModeAutomatic);
  EXPECT_NE(controller->description().find("DetectAuto}"), std::string::npos);
}

TEST_F(PaymentViewControllerTest, ItIsMadeOnlyWithADelegate) {
  EXPECT_EQ(CardEyePaymentViewController::initWithPaymentDelegate(nullptr), nullptr);
  EXPECT_TRUE(log_.contains("Failed to initialize CardEyePaymentViewController -- no delegate provided"));
  // Caught by hand rather than with EXPECT_THROW, because the name and the text of the exception
  // are checked too. FAIL() ends the test if nothing is thrown.
  try {
    CardEyePaymentViewController::initWithRootViewController(std::make_shared<plat::ViewController>());
    FAIL() << "no exception";
  } catch (const CardEyeWrongInitializerException& exception) {
    EXPECT_STREQ(exception.name(), "Wrong initializer");
    EXPECT_STREQ(exception.what(),
                 "The designated initializer for CardEyePaymentViewController is -initWithPaymentDelegate:");
  }
}

TEST_F(PaymentViewControllerTest, TheRootIsTheScanScreenUnlessScanningIsOffOrThereIsNoScanView) {
  auto scanning = make();
  EXPECT_NE(scanScreen(), nullptr);
  EXPECT_FALSE(scanning->currentViewControllerIsDataEntry());
  EXPECT_FALSE(scanning->shouldAutorotate());

  // controller_ now holds the manual controller, so top() reads that one; the first stays alive
  // through the local variable.
  auto manual = make(false);
  auto entry = top();
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->manualEntry());
  EXPECT_TRUE(manual->currentViewControllerIsDataEntry());
  EXPECT_TRUE(manual->shouldAutorotate());

  // A build without a scan view opens manual entry too.
  auto viewless = CardEyePaymentViewController::initWithPaymentDelegate(delegate_, true, {});
  // The empty factory is passed directly instead of through make(), so controller_ is not this
  // controller and the helpers can't be used on it.
  EXPECT_NE(std::dynamic_pointer_cast<CardEyeDataEntryViewController>(viewless->viewControllers().front()), nullptr);
}

TEST_F(PaymentViewControllerTest, OnlyTheFirstAppearanceStoresTheStatusBarWhichComesBackAfterwards) {
  plat::Application& application = plat::Application::sharedApplication();
  // Set before presenting, and different from the Default style the controller applies, so the
  // stored and the applied style can't be mistaken for each other.
  application.setStatusBarStyle(plat::StatusBarStyle::LightContent);
  make();
  present();
  EXPECT_EQ(controller_->originalStatusBarStyle(), plat::StatusBarStyle::LightContent);
  EXPECT_EQ(application.statusBarStyle(), plat::StatusBarStyle::Default);
  // The appearance calls are made by hand, so the same controller goes through a second appearance
  // without being dismissed.
  controller_->viewWillDisappear(false);
  EXPECT_EQ(application.statusBarStyle(), plat::StatusBarStyle::LightContent);
  // A third style, in place before the second appearance. If that appearance stored the style
  // again, the check below would find BlackOpaque instead of LightContent.
  application.setStatusBarStyle(plat::StatusBarStyle::BlackOpaque);
  controller_->viewWillAppear(false);
  EXPECT_EQ(controller_->originalStatusBarStyle(), plat::StatusBarStyle::LightContent);
}

TEST_F(PaymentViewControllerTest, SuppressedConfirmationWarnsOfTheFieldsItBlocks) {
  make();
  controller_->setSuppressScanConfirmation(true);
  // Expiry and CVV are on by default, so turning on the postal code puts all three names in the
  // warning.
  controller_->setCollectPostalCode(true);
  present();
  EXPECT_TRUE(log_.contains("Warning: suppressScanConfirmation blocks collectExpiry/collectCVV/collectPostalCode."));
  // Nothing blocked, nothing said.
  presenter_->dismissViewController(false);
  env_.fastForwardBySeconds(1);
  // log_ already holds the warning from the first half, so the absence of a second one is checked
  // in a capture of its own.
  plat::LogCapture quiet;
  make();
  controller_->setSuppressScanConfirmation(true);
  controller_->setCollectExpiry(false);
  controller_->setCollectCVV(false);
  present();
  EXPECT_FALSE(quiet.contains("Warning: suppressScanConfirmation blocks"));
}

TEST_F(PaymentViewControllerTest, TheScreenIsCoveredWhileInactiveUnlessTheBlurIsOff) {
  plat::Application& application = plat::Application::sharedApplication();
  // Starts from the active state, so that the next line is a real change from active to inactive.
  application.transitionTo(plat::ApplicationState::Active);
  make();
  present();
  application.transitionTo(plat::ApplicationState::Inactive);
  ASSERT_NE(controller_->obfuscatingView(), nullptr);
  EXPECT_EQ(controller_->obfuscatingView()->superview(), application.keyWindow());
  application.transitionTo(plat::ApplicationState::Active);
  // The cover is not expected to be gone at once; the check waits 0.6 seconds after the return to
  // active.
  env_.fastForwardBySeconds(0.6);
  EXPECT_EQ(controller_->obfuscatingView(), nullptr);

  controller_->setDisableBlurWhenBackgrounding(true);
  const size_t subviews = application.keyWindow()->subviews().size();
  application.transitionTo(plat::ApplicationState::Inactive);
  EXPECT_EQ(controller_->obfuscatingView(), nullptr);
  EXPECT_EQ(application.keyWindow()->subviews().size(), subviews);
  application.transitionTo(plat::ApplicationState::Active);
}

TEST_F(PaymentViewControllerTest, ASheetMayTurnEveryWayAndFullScreenOnlyPortrait) {
  make();
  present(plat::ModalPresentationStyle::FormSheet);
  EXPECT_TRUE(controller_->isBeingPresentedModally());
  EXPECT_EQ(controller_->supportedInterfaceOrientations(), plat::kInterfaceOrientationMaskAll);
  // The scan screen is asked as well, since it must agree with the navigation controller around
  // it.
  EXPECT_EQ(scanScreen()->supportedInterfaceOrientations(), plat::kInterfaceOrientationMaskAll);
  presenter_->dismissViewController(false);
  env_.fastForwardBySeconds(1);
  // Only the style changes here and nothing is presented again, so the portrait-only answers below
  // come from a controller that is off the screen.
  controller_->setModalPresentationStyle(plat::ModalPresentationStyle::FullScreen);
  EXPECT_FALSE(controller_->isBeingPresentedModally());
  EXPECT_EQ(controller_->supportedInterfaceOrientations(), plat::kInterfaceOrientationMaskPortrait);
  EXPECT_TRUE(controller_->shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation::Portrait));
  EXPECT_FALSE(controller_->shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation::LandscapeLeft));
}

TEST_F(PaymentViewControllerTest, AGuideNotFreeToTurnFollowsOnlySupportedOrientations) {
  plat::UIDevice& device = plat::UIDevice::currentDevice();
  make();
  controller_->setAllowFreelyRotatingCardGuide(false);
  present();
  // Not free: the navigation controller's own orientations, all but upside
  // down on a phone; upside down keeps the orientation in use.
  EXPECT_EQ(scanScreen()->defaultSupportedOverlayOrientation(), plat::InterfaceOrientation::Portrait);
  device.setOrientation(plat::DeviceOrientation::PortraitUpsideDown);
  EXPECT_EQ(scanScreen()->deviceOrientation(), plat::InterfaceOrientation::Portrait);
  // Device and interface landscape are named from opposite sides: a device turned to its left
  // needs an interface turned to the right, hence LandscapeRight below.
  device.setOrientation(plat::DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(scanScreen()->deviceOrientation(), plat::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(controller_->initialInterfaceOrientationForViewcontroller(), static_cast<int64_t>(plat::InterfaceOrientation::LandscapeRight));
  // Lying flat keeps the last orientation.
  device.setOrientation(plat::DeviceOrientation::FaceUp);
  EXPECT_EQ(scanScreen()->deviceOrientation(), plat::InterfaceOrientation::LandscapeRight);
  // Free to turn: every orientation.
  controller_->setAllowFreelyRotatingCardGuide(true);
  device.setOrientation(plat::DeviceOrientation::PortraitUpsideDown);
  EXPECT_EQ(scanScreen()->deviceOrientation(), plat::InterfaceOrientation::PortraitUpsideDown);
  // The device object is shared and TearDown does not reset it, so the test puts it back to
  // portrait itself.
  device.setOrientation(plat::DeviceOrientation::Portrait);
}

TEST_F(PaymentViewControllerTest, WithoutManualEntryOnlyTheCancelButtonIsLaidOut) {
  make();
  // Set before presenting, so the scan screen is built and laid out without the button.
  controller_->setDisableManualEntryButtons(true);
  present();
  EXPECT_EQ(scanScreen()->manualEntryButton(), nullptr);
  const plat::Rect preview = surface_->cameraPreviewFrame();
  const plat::Rect cancel = scanScreen()->cancelButton()->frame();
  EXPECT_EQ(cancel.origin.x, preview.origin.x + 5);
  // The lower edge of the button lies 5 points above the lower edge of the preview. A preview
  // starting at y 20 and 400 high would put it at 20 + 400 - 5 = 415.
  EXPECT_EQ(cancel.origin.y + cancel.size.height, preview.origin.y + preview.size.height - 5);
}

TEST_F(PaymentViewControllerTest, ASoftShadowFramesTheCameraPicture) {
  make();
  present();
  const std::shared_ptr<plat::Layer>& shadow = scanScreen()->shadowLayer();
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(surface_->view()->layer()->sublayers().front(), shadow) << "under the scan view's own layers";
  EXPECT_EQ(shadow->shadowRadius(), 3.0);
  EXPECT_EQ(shadow->shadowColor(), plat::Color::blackColor());
  EXPECT_EQ(shadow->shadowOffset(), (plat::Size{0, 0}));
  EXPECT_EQ(shadow->shadowOpacity(), 0.5);
  // Clipping to the bounds would cut away the part of the shadow that lies outside the layer.
  EXPECT_FALSE(shadow->masksToBounds());
  // A negative inset grows the rectangle by 3 points on each side, so a preview of 320 by 426
  // would give a path of 326 by 432.
  EXPECT_EQ(shadow->shadowPath(), plat::Path::rect(surface_->cameraPreviewFrame().insetBy(-3, -3)));
}

// What one scan leads to, by mode.
TEST_F(PaymentViewControllerTest, AScanLeadsToConfirmationOrStraightToTheDelegate) {
  // One row is one scan: the mode and options going in, the card reported, and then whether data
  // entry opens and how many cancels and cards the delegate gets. No row expects more than one of
  // the three outcomes.
  struct Case {
    const char* name;
    CardEyeDetectionMode mode;
    bool suppressConfirmation;
    std::shared_ptr<CardEyeCreditCardInfo> card;
    bool confirmation;
    int cancels;
    size_t cards;
  };
  const Case cases[] = {
      {"number: confirmation", CardEyeDetectionModeCardImageAndNumber, false, card("4111111111111111"), true, 0, 0},
      {"number, confirmation suppressed", CardEyeDetectionModeCardImageAndNumber, true, card("4111111111111111"), false,
       0, 1},
      {"no number: cancel", CardEyeDetectionModeCardImageAndNumber, false, card(""), false, 1, 0},
      {"image only, no number: the card", CardEyeDetectionModeCardImageOnly, false, card(""), false, 0, 1},
      {"image only with a number: no confirmation", CardEyeDetectionModeCardImageOnly, false, card("4111111111111111"),
       false, 0, 1},
      {"no card at all: cancel", CardEyeDetectionModeCardImageAndNumber, false, nullptr, false, 1, 0},
      {"image only, no card at all: cancel", CardEyeDetectionModeCardImageOnly, false, nullptr, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new delegate for each row, so its counts start at zero.
    delegate_ = std::make_shared<RecordingDelegate>();
    make();
    controller_->setSuppressScanConfirmation(c.suppressConfirmation);
    present();
    // The mode is set on the surface's own configuration, not on the controller, so the last check
    // of the round can show whether it was carried over.
    surface_->config()->setDetectionMode(c.mode);
    surface_->report(c.card);
    env_.fastForwardBySeconds(1);
    // top() is null while the scan screen is still last on the stack, so this compares the opening
    // of data entry with the row.
    EXPECT_EQ(top() != nullptr, c.confirmation);
    EXPECT_EQ(controller_->currentViewControllerIsDataEntry(), c.confirmation);
    EXPECT_EQ(controller_->isNavigationBarHidden(), false);
    EXPECT_EQ(delegate_->cancels, c.cancels);
    EXPECT_EQ(delegate_->cards.size(), c.cards);
    if (!delegate_->cards.empty()) {
      // Compares pointers: the delegate must get the reported object itself.
      EXPECT_EQ(delegate_->cards.front(), c.card);
    }
    // The view's mode is the context's afterwards (automatic may have become image only).
    EXPECT_EQ(controller_->detectionMode(), c.card ? c.mode : CardEyeDetectionModeCardImageAndNumber);
    // Frees the presenter for the next row's controller.
    presenter_->dismissViewController(false);
    env_.fastForwardBySeconds(1);
  }
}

TEST_F(PaymentViewControllerTest, ATurnedCardFloatsInWithAPositiveSize) {
  make();
  present();
  surface_->turnCardAQuarter();
  surface_->report(card("4111111111111111"));
  // Read before the clock moves: the data entry screen must be on the stack as soon as the scan is
  // reported, while the card is still floating.
  auto entry = top();
  ASSERT_NE(entry, nullptr);
  const plat::Size bounds = surface_->transitionCardView()->bounds().size;
  // Width and height change places under a quarter turn, so bounds of 300 by 190 must give 190 by
  // 300. Turning the size as a plain vector could give -190 instead, which is why the sign
  // matters.
  EXPECT_NEAR(entry->cardImageSize().width, bounds.height, 1e-9);
  EXPECT_NEAR(entry->cardImageSize().height, bounds.width, 1e-9);
  env_.fastForwardBySeconds(1);
  // The picture has arrived in the size the floating card had.
  ASSERT_NE(entry->cardView(), nullptr);
  EXPECT_FALSE(entry->cardView()->isHidden());
  // Once the card has arrived, the floating copy is gone and the entry screen's own card view
  // shows the picture.
  EXPECT_EQ(entry->floatingCardView(), nullptr);
}

}  // namespace
