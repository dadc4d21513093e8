// The card-scan plugin as the page meets it: a scan presents the card
// scanner as a form sheet; a scanned card confirmed with Done, a scan with
// the confirmation suppressed and a number typed by hand each reach the page
// as one success callback with the number; a cancel, or a scan that found no
// camera, answers nothing; manual entry goes back to the camera.

#include "plugins/CardScanner/CardScanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/HBPluginResult.h"
#include "cardscanner/entry/CardEyeDataEntryViewController.h"
#include "cardscanner/support/fake_scan_surface.h"
#include "cardscanner/ui/CardEyeViewController.h"
#include "plugins/support/plugin_screen.h"

namespace {

// Scanning and typing both deliver this number, so the tests can demand that either path hands the
// page the same sixteen digits, with no spaces between groups.
constexpr const char* kVisa = "4111111111111111";

// Builds the expectation through HBPluginResult itself, so a test compares the whole script,
// callback id and number together, without spelling out the script format here.
std::string successScript(const std::string& number, const std::string& callbackId) {
  return HBPluginResult::resultWithStatus(HBPluginResultStatusOK, number)->toSuccessCallbackString(callbackId);
}

// Carries what a camera read sets here: the number and the scanned flag. Expiry, security code and
// postal code keep their defaults.
std::shared_ptr<CardEyeCreditCardInfo> scannedCard(const std::string& number) {
  auto card = std::make_shared<CardEyeCreditCardInfo>();
  card->setCardNumber(number);
  card->setScanned(true);
  return card;
}

// Runs the real plugin over the base fixture's web view and controller and replaces just the
// camera surface. A test calls scan(), hands a result to surface_->report(), waits with one of the
// runUntil helpers and then reads scripts() for what the page was told.
class CardScannerTest : public hbtest::PluginScreenTest {
 protected:
  CardScannerTest() : PluginScreenTest("CardScanner/fixtures/bundle") {}

  void SetUp() override {
    PluginScreenTest::SetUp();
    plugin_ = std::make_shared<CardScanner>(webView());
    plugin_->setViewController(controller());
    // Has to be in place before scanCard is invoked. Each call overwrites surface_, so after
    // scan() the member is the surface of the scan in progress and a test can report through it.
    plugin_->setScanSurfaceFactory([this](const plat::Rect& frame) {
      surface_ = std::make_shared<hbtest::FakeScanSurface>(frame);
      return surface_;
    });
  }
  void TearDown() override {
    // Some tests end with the scanner still up. It is dismissed without animation and the loop is
    // run before plugin_ is released, because the scanner has the plugin as its payment delegate.
    if (controller()->presentedViewController()) controller()->dismissViewController(false);
    runFor(1);
    plugin_.reset();
    surface_.reset();
    PluginScreenTest::TearDown();
  }

  // Sends scanCard and waits for the scanner to be up.
  void scan(const std::string& callbackId = "CardScanner1") {
    const HBInvokedUrlCommand command(plat::Value::Array{}, callbackId, "CardScanner", "scanCard");
    // A failed ASSERT leaves this helper but not the test that called it, so a scanner that never
    // comes up shows first as a failure here and then in the lines that follow.
    ASSERT_TRUE(plugin_->invokeAction("scanCard", command));
    ASSERT_TRUE(runUntil([this] { return scanScreen() && scanScreen()->isVisible(); }));
  }
  std::shared_ptr<CardEyePaymentViewController> scanner() const {
    // Null both when nothing is presented and when the presented controller is of another type,
    // since the cast of a null pointer is null again.
    return std::dynamic_pointer_cast<CardEyePaymentViewController>(controller()->presentedViewController());
  }
  std::shared_ptr<CardEyeViewController> scanScreen() const {
    auto shown = scanner();
    // Takes the bottom of the navigation stack, so the camera screen is found even while an entry
    // screen lies on top of it. The stack must not be empty.
    return shown ? std::dynamic_pointer_cast<CardEyeViewController>(shown->viewControllers().front()) : nullptr;
  }
  // The entry screen on top, once it has appeared.
  std::shared_ptr<CardEyeDataEntryViewController> entryScreen() const {
    auto shown = scanner();
    // With one controller on the stack there is just the camera screen, so an entry screen needs
    // at least two.
    if (!shown || shown->viewControllers().size() < 2) return nullptr;
    auto entry = std::dynamic_pointer_cast<CardEyeDataEntryViewController>(shown->viewControllers().back());
    // A screen that is pushed but has not appeared yet counts as absent, so runUntilEntryScreen()
    // returns when its buttons can be tapped.
    return entry && entry->isVisible() ? entry : nullptr;
  }
  bool runUntilEntryScreen() {
    return runUntil([this] { return entryScreen() != nullptr; });
  }
  bool runUntilDismissed() {
    return runUntil([this] { return controller()->presentedViewController() == nullptr; });
  }
  // Nothing in this fixture clears the list during a test, so it holds the answers of all scans so
  // far in order.
  std::vector<std::string> scripts() const { return webView()->evaluatedScripts(); }

  std::shared_ptr<CardScanner> plugin_;
  std::shared_ptr<hbtest::FakeScanSurface> surface_;
};

TEST_F(CardScannerTest, AScanIsAFormSheetThatCollectsOnlyTheNumber) {
  scan();
  auto shown = scanner();
  EXPECT_EQ(shown->modalPresentationStyle(), plat::ModalPresentationStyle::FormSheet);
  // With these three off, the number is the one thing to collect, which is why Done needs no
  // further input after a successful scan.
  EXPECT_FALSE(shown->collectCVV());
  EXPECT_FALSE(shown->collectExpiry());
  EXPECT_FALSE(shown->collectPostalCode());
  EXPECT_EQ(shown->paymentDelegate(), plugin_);
  EXPECT_EQ(plugin_->callbackID(), "CardScanner1");
  // The camera picture with Cancel and manual entry below it.
  EXPECT_TRUE(shown->isNavigationBarHidden());
  EXPECT_NE(scanScreen()->cancelButton(), nullptr);
  EXPECT_NE(scanScreen()->manualEntryButton(), nullptr);
  snapshot("CardScanner", "scan");
}

TEST_F(CardScannerTest, AScannedCardConfirmedWithDoneReachesThePageWithItsNumber) {
  scan();
  surface_->report(scannedCard(kVisa));
  ASSERT_TRUE(runUntilEntryScreen());
  auto entry = entryScreen();
  EXPECT_FALSE(entry->manualEntry());
  EXPECT_EQ(entry->cardInfo()->cardNumber(), kVisa);
  EXPECT_TRUE(scanner()->currentViewControllerIsDataEntry());
  // The card is on the entry screen but the page has heard nothing: the answer waits for Done.
  EXPECT_TRUE(scripts().empty());
  runFor(1);
  snapshot("CardScanner", "confirm");
  // Nothing to fill in: Done is enabled at once.
  ASSERT_TRUE(entry->doneButton()->isEnabled());
  tap(*entry->doneButton());
  ASSERT_TRUE(runUntilDismissed());
  EXPECT_EQ(scripts(), std::vector<std::string>{successScript(kVisa, "CardScanner1")});
}

TEST_F(CardScannerTest, WithTheConfirmationSuppressedTheScannedNumberGoesStraightToThePage) {
  scan();
  // The scanner exists only after scan(), and the setting has to be made before report() hands
  // over the card.
  scanner()->setSuppressScanConfirmation(true);
  surface_->report(scannedCard(kVisa));
  runUntilIdle();
  // Checked before waiting for the dismissal, so the answer is required once the loop is idle,
  // whether or not the sheet has finished closing.
  EXPECT_EQ(scripts(), std::vector<std::string>{successScript(kVisa, "CardScanner1")});
  EXPECT_EQ(entryScreen(), nullptr);
  EXPECT_TRUE(runUntilDismissed());
}

TEST_F(CardScannerTest, CancelAnswersNothingAndTakesTheScannerAway) {
  scan();
  tap(*scanScreen()->cancelButton());
  ASSERT_TRUE(runUntilDismissed());
  // One more second after the dismissal gives a late answer the time to show up.
  runFor(1);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(CardScannerTest, AScanWithoutACameraIsACancelEvenForImagesOnly) {
  for (CardEyeDetectionMode mode : {CardEyeDetectionModeCardImageAndNumber, CardEyeDetectionModeCardImageOnly}) {
    SCOPED_TRACE(mode);
    // The round before ended with the scanner dismissed, so each mode gets a scan of its own.
    scan();
    scanner()->setDetectionMode(mode);
    // The surface was already built by scan(), so the mode is set on its configuration as well as
    // on the scanner.
    surface_->config()->setDetectionMode(mode);
    surface_->report(nullptr);
    ASSERT_TRUE(runUntilDismissed());
    EXPECT_TRUE(scripts().empty());
  }
}

TEST_F(CardScannerTest, ManualEntryGoesBackToTheCameraAndATypedNumberReachesThePage) {
  scan();
  tap(*scanScreen()->manualEntryButton());
  ASSERT_TRUE(runUntilEntryScreen());
  auto entry = entryScreen();
  EXPECT_TRUE(entry->manualEntry());
  EXPECT_TRUE(scanner()->currentViewControllerIsDataEntry());
  EXPECT_FALSE(scanner()->isNavigationBarHidden());
  EXPECT_EQ(entry->leftButton()->currentTitle(), "Camera");
  snapshot("CardScanner", "manual_entry");

  // Back to the camera.
  tap(*entry->leftButton());
  // Both conditions are needed: one controller left means the entry screen is off the stack, and
  // visible means the camera screen has appeared again and can take the next tap.
  ASSERT_TRUE(runUntil([this] { return scanner()->viewControllers().size() == 1 && scanScreen()->isVisible(); }));
  EXPECT_FALSE(scanner()->currentViewControllerIsDataEntry());
  EXPECT_TRUE(scanner()->isNavigationBarHidden());
  EXPECT_TRUE(scripts().empty());

  // And once more, this time typing the number.
  tap(*scanScreen()->manualEntryButton());
  ASSERT_TRUE(runUntilEntryScreen());
  // The old pointer still refers to the screen left through Camera, so the one now on top is
  // fetched.
  entry = entryScreen();
  ASSERT_TRUE(entry->numberTextField()->becomeFirstResponder());
  entry->numberTextField()->insertText(kVisa);
  runUntilIdle();
  ASSERT_TRUE(entry->doneButton()->isEnabled());
  tap(*entry->doneButton());
  ASSERT_TRUE(runUntilDismissed());
  EXPECT_EQ(scripts(), std::vector<std::string>{successScript(kVisa, "CardScanner1")});
}

TEST_F(CardScannerTest, TwoScansAnswerEachOnItsOwnCallback) {
  scan("CardScanner1");
  scanner()->setSuppressScanConfirmation(true);
  surface_->report(scannedCard(kVisa));
  // Waiting here matters: scan() returns as soon as a visible scan screen is found, and the first
  // scanner would satisfy that if it were still up.
  ASSERT_TRUE(runUntilDismissed());
  scan("CardScanner2");
  scanner()->setSuppressScanConfirmation(true);
  // Fifteen digits that differ from kVisa, so a number sent on the wrong callback changes the
  // expected list.
  surface_->report(scannedCard("371449635398431"));
  ASSERT_TRUE(runUntilDismissed());
  EXPECT_EQ(scripts(), (std::vector<std::string>{successScript(kVisa, "CardScanner1"),
                                                 successScript("371449635398431", "CardScanner2")}));
}

TEST_F(CardScannerTest, ANullCardFromTheScannerSendsNoNumber) {
  scan();
  // Calls the delegate method directly, because a null report from the surface ends as a cancel
  // and would not bring a null card to the plugin.
  plugin_->userDidProvideCreditCardInfo(nullptr, *scanner());
  ASSERT_TRUE(runUntilDismissed());
  EXPECT_TRUE(scripts().empty());
}

}  // namespace

namespace {
TEST_F(CardScannerTest, ManualEntryAskedForWhileTheScannerComesInShowsTheEntryScreen) {
  // scan() is not used because it waits until the scan screen is visible, and this test needs the
  // moment before that.
  const HBInvokedUrlCommand command(plat::Value::Array{}, std::string("CardScanner1"), "CardScanner", "scanCard");
  ASSERT_TRUE(plugin_->invokeAction("scanCard", command));
  runUntilIdle();
  ASSERT_NE(scanScreen(), nullptr);
  // Guards the premise: the scanner is presented but has not appeared. If it were visible already,
  // the test would repeat the ordinary manual entry case.
  EXPECT_FALSE(scanScreen()->isVisible());
  scanScreen()->manualEntry();
  ASSERT_TRUE(runUntilEntryScreen());
  // Lets the presentation and the push finish, so the checks below see the state that remains and
  // not a passing one.
  runFor(1);
  EXPECT_FALSE(scanner()->isNavigationBarHidden());
  EXPECT_FALSE(entryScreen()->tableView()->isHidden());
}
}  // namespace
