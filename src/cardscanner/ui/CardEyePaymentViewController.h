#pragma once
// The card scanner's one public entry point: a navigation controller whose
// root is the camera scan screen, or the manual-entry screen when the camera
// cannot be used or scanning is off. A caller makes it with a delegate, sets
// options on it and presents it; the outcome reaches the delegate through
// exactly one of its two calls, and the delegate dismisses the controller.
// It also hides the screen behind a blurred snapshot while the application
// is inactive, keeps and restores the status bar, and decides which
// orientations the card guide may take. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cardscanner/CardEyeWrongInitializerException.h"
#include "cardscanner/core/CardEyeContext.h"
#include "cardscanner/core/CardEyeCreditCardInfo.h"
#include "cardscanner/entry/CardEyeDataEntryHost.h"
#include "cardscanner/ui/CardEyePaymentScreen.h"
#include "cardscanner/ui/CardEyeScanSurface.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"

class CardEyePaymentViewController;

// How the caller hears the outcome. Both calls come on the main thread.
class CardEyePaymentViewControllerDelegate {
 public:
  virtual ~CardEyePaymentViewControllerDelegate() = default;
  // The user left without a card.
  virtual void userDidCancelPaymentViewController(CardEyePaymentViewController& paymentViewController) = 0;
  // A card was scanned or typed; never null.
  virtual void userDidProvideCreditCardInfo(const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo,
                                            CardEyePaymentViewController& paymentViewController) = 0;
};

class CardEyePaymentViewController final : public plat::NavigationController,
                                           public CardEyeDataEntryHost,
                                           public CardEyePaymentScreen {
  struct Passkey {};

 public:
  static constexpr const char* kNoDelegateLogLine =
      "Failed to initialize CardEyePaymentViewController -- no delegate provided";

  // The same as initWithPaymentDelegate(delegate, true).
  static std::shared_ptr<CardEyePaymentViewController> initWithPaymentDelegate(
      const std::shared_ptr<CardEyePaymentViewControllerDelegate>& delegate);
  // Null, with a log line, without a delegate. The delegate is held weakly.
  // The scan screen makes its camera view with `makeSurface`.
  static std::shared_ptr<CardEyePaymentViewController> initWithPaymentDelegate(
      const std::shared_ptr<CardEyePaymentViewControllerDelegate>& delegate, bool scanningEnabled,
      CardEyeScanSurfaceFactory makeSurface = defaultScanSurfaceFactory());
  // Always throws "Wrong initializer": the controller needs its delegate.
  [[noreturn]] static void initWithRootViewController(const std::shared_ptr<plat::ViewController>& root);
  // The scan screen when the camera can be used and scanning is enabled (and
  // the screen can be made), else the entry screen in manual-entry form.
  static std::shared_ptr<plat::ViewController> viewControllerWithScanningEnabled(
      bool scanningEnabled, const std::shared_ptr<CardEyeContext>& context,
      CardEyeScanSurfaceFactory makeSurface = defaultScanSurfaceFactory());
  // The camera views this build makes (CardEyeViewController's).
  static CardEyeScanSurfaceFactory defaultScanSurfaceFactory();
  // The first payment view controller along the responder chain from
  // `responder` (itself included); null when there is none.
  static CardEyePaymentViewController* cardEyePaymentViewControllerForResponder(plat::Responder* responder);

  CardEyePaymentViewController(Passkey, std::shared_ptr<plat::ViewController> root,
                               std::shared_ptr<CardEyeContext> context);
  ~CardEyePaymentViewController() override;

  // ---- options: each reads and writes the context's property ----
  const std::optional<std::string>& languageOrLocale() const { return context_->languageOrLocale(); }
  void setLanguageOrLocale(std::optional<std::string> language) { context_->setLanguageOrLocale(std::move(language)); }
  bool keepStatusBarStyle() const { return context_->keepStatusBarStyle(); }
  void setKeepStatusBarStyle(bool keep) { context_->setKeepStatusBarStyle(keep); }
  int64_t navigationBarStyle() const { return context_->navigationBarStyle(); }
  void setNavigationBarStyle(int64_t style) { context_->setNavigationBarStyle(style); }
  const std::optional<plat::Color>& navigationBarTintColor() const { return context_->navigationBarTintColor(); }
  void setNavigationBarTintColor(std::optional<plat::Color> color) { context_->setNavigationBarTintColor(color); }
  bool disableBlurWhenBackgrounding() const { return context_->disableBlurWhenBackgrounding(); }
  void setDisableBlurWhenBackgrounding(bool disable) { context_->setDisableBlurWhenBackgrounding(disable); }
  const std::optional<plat::Color>& guideColor() const { return context_->guideColor(); }
  void setGuideColor(std::optional<plat::Color> color) { context_->setGuideColor(color); }
  bool suppressScanConfirmation() const { return context_->suppressScanConfirmation(); }
  void setSuppressScanConfirmation(bool suppress) { context_->setSuppressScanConfirmation(suppress); }
  bool suppressScannedCardImage() const { return context_->suppressScannedCardImage(); }
  void setSuppressScannedCardImage(bool suppress) { context_->setSuppressScannedCardImage(suppress); }
  bool maskManualEntryDigits() const { return context_->maskManualEntryDigits(); }
  void setMaskManualEntryDigits(bool mask) { context_->setMaskManualEntryDigits(mask); }
  const std::optional<std::string>& scanInstructions() const { return context_->scanInstructions(); }
  void setScanInstructions(std::optional<std::string> text) { context_->setScanInstructions(std::move(text)); }
  bool hideCardEyeLogo() const { return context_->hideCardEyeLogo(); }
  void setHideCardEyeLogo(bool hide) { context_->setHideCardEyeLogo(hide); }
  const std::shared_ptr<plat::View>& scanOverlayView() const { return context_->scanOverlayView(); }
  void setScanOverlayView(std::shared_ptr<plat::View> view) { context_->setScanOverlayView(std::move(view)); }
  CardEyeDetectionMode detectionMode() const { return context_->detectionMode(); }
  void setDetectionMode(CardEyeDetectionMode mode) { context_->setDetectionMode(mode); }
  bool collectExpiry() const override { return context_->collectExpiry(); }
  void setCollectExpiry(bool collect) { context_->setCollectExpiry(collect); }
  bool collectCVV() const override { return context_->collectCVV(); }
  void setCollectCVV(bool collect) { context_->setCollectCVV(collect); }
  bool collectPostalCode() const override { return context_->collectPostalCode(); }
  void setCollectPostalCode(bool collect) { context_->setCollectPostalCode(collect); }
  // A second name for the postal code.
  bool collectZip() const { return collectPostalCode(); }
  void setCollectZip(bool collect) { setCollectPostalCode(collect); }
  bool useCardEyeLogo() const { return context_->useCardEyeLogo(); }
  void setUseCardEyeLogo(bool use) { context_->setUseCardEyeLogo(use); }
  bool allowFreelyRotatingCardGuide() const { return context_->allowFreelyRotatingCardGuide(); }
  void setAllowFreelyRotatingCardGuide(bool allow) { context_->setAllowFreelyRotatingCardGuide(allow); }
  bool disableManualEntryButtons() const { return context_->disableManualEntryButtons(); }
  void setDisableManualEntryButtons(bool disable) { context_->setDisableManualEntryButtons(disable); }
  std::shared_ptr<CardEyePaymentViewControllerDelegate> paymentDelegate() const { return paymentDelegate_.lock(); }
  void setPaymentDelegate(std::weak_ptr<CardEyePaymentViewControllerDelegate> delegate) {
    paymentDelegate_ = std::move(delegate);
  }
  const std::shared_ptr<CardEyeAnalytics>& scanReport() const { return context_->scanReport(); }

  // "{delegate: …; collectExpiry; collectCVV; allowFreelyRotatingCardGuideDetectNumber}": the
  // delegate, a fragment for each option that is on, and the detection mode.
  std::string description() const;
  // The keyboard goes when a field resigns, even in a sheet.
  bool disablesAutomaticKeyboardDismissal() const { return false; }

  // ---- state shared with the screens ----
  const std::shared_ptr<CardEyeContext>& context() const { return context_; }
  bool currentViewControllerIsDataEntry() const { return currentViewControllerIsDataEntry_; }
  void setCurrentViewControllerIsDataEntry(bool isDataEntry) override {
    currentViewControllerIsDataEntry_ = isDataEntry;
  }
  // The interface orientation's number (0: not known).
  int64_t initialInterfaceOrientationForViewcontroller() const override {
    return static_cast<int64_t>(initialOrientation_);
  }
  void setInitialInterfaceOrientationForViewcontroller(plat::InterfaceOrientation orientation) override {
    initialOrientation_ = orientation;
  }
  // Sent on to the payment delegate, when it is still there.
  void userDidCancelPaymentViewController() override;
  void userDidProvideCreditCardInfo(std::shared_ptr<CardEyeCreditCardInfo> cardInfo) override;

  // Kept for callers; nothing in the scanner sets or reads them.
  bool showsFirstUseAlert() const { return showsFirstUseAlert_; }
  void setShowsFirstUseAlert(bool shows) { showsFirstUseAlert_ = shows; }
  const std::optional<std::string>& appToken() const { return appToken_; }
  void setAppToken(std::optional<std::string> token) { appToken_ = std::move(token); }

  // The status bar as it was at the first appearance.
  plat::StatusBarStyle originalStatusBarStyle() const { return originalStatusBarStyle_; }
  bool statusBarWasOriginallyHidden() const { return statusBarWasOriginallyHidden_; }
  // The blurred snapshot over the key window, while the application is inactive.
  const std::shared_ptr<plat::ImageView>& obfuscatingView() const { return obfuscatingView_; }

  // ---- orientation ----
  // Whether this controller or one it is shown from is a form or page sheet.
  bool isBeingPresentedModally() const;
  bool shouldAutorotate() override;
  bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) override;
  plat::InterfaceOrientationMask supportedInterfaceOrientations() override;
  // The orientations the card guide may take.
  plat::InterfaceOrientationMask supportedOverlayOrientationsMask() override;
  plat::ModalPresentationStyle paymentModalPresentationStyle() const override { return modalPresentationStyle(); }

  // ---- appearance ----
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void didReceiveBackgroundingNotification(const plat::Notification& notification);
  void didReceiveForegroundingNotification(const plat::Notification& notification);

 private:
  std::shared_ptr<CardEyeContext> context_;
  std::weak_ptr<CardEyePaymentViewControllerDelegate> paymentDelegate_;
  bool currentViewControllerIsDataEntry_ = false;
  plat::InterfaceOrientation initialOrientation_ = plat::InterfaceOrientation::Portrait;
  bool shouldStoreStatusBarStyle_ = false;
  plat::StatusBarStyle originalStatusBarStyle_ = plat::StatusBarStyle::Default;
  bool statusBarWasOriginallyHidden_ = false;
  std::shared_ptr<plat::ImageView> obfuscatingView_;
  bool hasAddedObservers_ = false;
  plat::ObserverToken resignActiveObserver_;
  plat::ObserverToken becomeActiveObserver_;
  bool showsFirstUseAlert_ = false;
  std::optional<std::string> appToken_;
};
