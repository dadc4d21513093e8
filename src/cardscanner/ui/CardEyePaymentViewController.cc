/*
 * Assembles the scanner's navigation controller around a camera or entry screen and passes the
 * outcome on to a weakly held delegate. One context object is shared with the root screen, so
 * options set on the controller after creation reach the screen through it. Whether the current
 * screen is data entry, and whether any controller up the presentation chain is a sheet, together
 * settle the rotation answers. The first appearance records the status bar before changing it, and
 * disappearing from full screen puts it back. Two notification observers, added once, cover the
 * key window when the application resigns and fade the cover out on its return.
 */
#include "cardscanner/ui/CardEyePaymentViewController.h"

#include <sstream>
#include <vector>

#include "cardscanner/CardEyeMacros.h"
#include "cardscanner/CardEyeUtilities.h"
#include "cardscanner/entry/CardEyeDataEntryViewController.h"
#include "cardscanner/ui/CardEyeViewController.h"
#include "platform/device/application_notifications.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace {

bool isSheet(plat::ModalPresentationStyle style) {
  return style == plat::ModalPresentationStyle::FormSheet || style == plat::ModalPresentationStyle::PageSheet;
}

}  // namespace

std::shared_ptr<CardEyePaymentViewController> CardEyePaymentViewController::initWithPaymentDelegate(
    const std::shared_ptr<CardEyePaymentViewControllerDelegate>& delegate) {
  return initWithPaymentDelegate(delegate, true);
}

// The delegate is checked before anything is built, so a refused call creates neither a context
// nor a screen. The remaining state is filled in after construction, before the controller is
// returned to the caller.
std::shared_ptr<CardEyePaymentViewController> CardEyePaymentViewController::initWithPaymentDelegate(
    const std::shared_ptr<CardEyePaymentViewControllerDelegate>& delegate, bool scanningEnabled,
    CardEyeScanSurfaceFactory makeSurface) {
  plat::assertMainThread("CardEyePaymentViewController::initWithPaymentDelegate");
  if (delegate == nullptr) {
    plat::log("%@", kNoDelegateLogLine);
    return nullptr;
  }
  auto context = std::make_shared<CardEyeContext>();
  std::shared_ptr<plat::ViewController> root =
      viewControllerWithScanningEnabled(scanningEnabled, context, std::move(makeSurface));
  auto controller = std::make_shared<CardEyePaymentViewController>(Passkey{}, root, context);
  // The flag comes from the root that was really made, not from scanningEnabled, because a request
  // to scan can still end in the entry screen. The rotation methods depend on it.
  controller->currentViewControllerIsDataEntry_ =
      std::dynamic_pointer_cast<CardEyeDataEntryViewController>(root) != nullptr;
  controller->initialOrientation_ = plat::Application::sharedApplication().statusBarOrientation();
  // The entry screen received the context in its constructor; the scan screen is created without
  // one and needs it here.
  if (auto scanScreen = std::dynamic_pointer_cast<CardEyeViewController>(root)) scanScreen->setContext(context);
  controller->paymentDelegate_ = delegate;
  // The status bar is not read yet: this flag makes the first viewWillAppear() do it, so the saved
  // values are those in force just before the controller shows.
  controller->shouldStoreStatusBarStyle_ = true;
  return controller;
}

void CardEyePaymentViewController::initWithRootViewController(const std::shared_ptr<plat::ViewController>& root) {
  (void)root;
  throw CardEyeWrongInitializerException(
      "The designated initializer for CardEyePaymentViewController is -initWithPaymentDelegate:");
}

std::shared_ptr<plat::ViewController> CardEyePaymentViewController::viewControllerWithScanningEnabled(
    bool scanningEnabled, const std::shared_ptr<CardEyeContext>& context, CardEyeScanSurfaceFactory makeSurface) {
  if (scanningEnabled && CardEyeUtilities::canReadCardWithCamera()) {
    // A null scan screen falls through to manual entry, so the caller gets a usable root either
    // way.
    if (auto scanScreen = CardEyeViewController::create(std::move(makeSurface))) return scanScreen;
  }
  auto entry = std::make_shared<CardEyeDataEntryViewController>(
      context, plat::Application::sharedApplication().isStatusBarHidden());
  entry->setManualEntry(true);
  return entry;
}

CardEyeScanSurfaceFactory CardEyePaymentViewController::defaultScanSurfaceFactory() {
  return CardEyeViewController::defaultScanSurfaceFactory();
}

CardEyePaymentViewController* CardEyePaymentViewController::cardEyePaymentViewControllerForResponder(
    plat::Responder* responder) {
  for (plat::Responder* next = responder; next != nullptr; next = next->nextResponder()) {
    if (auto* controller = dynamic_cast<CardEyePaymentViewController*>(next)) return controller;
  }
  return nullptr;
}

// std::make_shared needs a public constructor; the private Passkey type keeps callers from going
// through it that way, so that initWithPaymentDelegate() does the setting up.
CardEyePaymentViewController::CardEyePaymentViewController(Passkey, std::shared_ptr<plat::ViewController> root,
                                                           std::shared_ptr<CardEyeContext> context)
    : plat::NavigationController(std::move(root)), context_(std::move(context)) {}

CardEyePaymentViewController::~CardEyePaymentViewController() = default;

std::string CardEyePaymentViewController::description() const {
  std::ostringstream text;
  text << "{delegate: ";
  // Locking the weak reference once keeps the delegate alive while its address is written; a
  // delegate that has gone prints as "(null)".
  if (auto delegate = paymentDelegate()) {
    text << "<" << static_cast<const void*>(delegate.get()) << ">";
  } else {
    text << "(null)";
  }
  text << "; ";
  // The order of this table is the order of the fragments in the text.
  const std::pair<bool, const char*> fragments[] = {
      {keepStatusBarStyle(), "; keepStatusBarStyle"},
      {disableBlurWhenBackgrounding(), "; disableBlurWhenBackgrounding"},
      {suppressScanConfirmation(), "; suppressScanConfirmation"},
      {suppressScannedCardImage(), "; suppressScannedCardImage"},
      {maskManualEntryDigits(), "; maskManualEntryDigits"},
      {collectExpiry(), "; collectExpiry"},
      {collectCVV(), "; collectCVV"},
      {collectPostalCode(), "; collectPostalCode"},
      {useCardEyeLogo(), "; useCardEyeLogo"},
      {disableManualEntryButtons(), "; disableManualEntryButtons"},
      {allowFreelyRotatingCardGuide(), "; allowFreelyRotatingCardGuide"},
      {hideCardEyeLogo(), "; hideCardEyeLogo"},
  };
  for (const auto& [on, fragment] : fragments) {
    if (on) text << fragment;
  }
  switch (detectionMode()) {
    case CardEyeDetectionModeCardImageAndNumber:
      text << "DetectNumber";
      break;
    case CardEyeDetectionModeCardImageOnly:
      text << "DetectImage";
      break;
    // A mode other than the two named above reads as automatic.
    default:
      text << "DetectAuto";
      break;
  }
  text << "}";
  return text.str();
}

void CardEyePaymentViewController::userDidCancelPaymentViewController() {
  // With the delegate gone the cancellation is dropped, and nothing here dismisses the controller.
  if (auto delegate = paymentDelegate()) delegate->userDidCancelPaymentViewController(*this);
}

void CardEyePaymentViewController::userDidProvideCreditCardInfo(std::shared_ptr<CardEyeCreditCardInfo> cardInfo) {
  // The delegate reads a card; without one there is nothing to hand on.
  if (cardInfo == nullptr) {
    userDidCancelPaymentViewController();
    return;
  }
  if (auto delegate = paymentDelegate()) delegate->userDidProvideCreditCardInfo(cardInfo, *this);
}

// ---- orientation ----

bool CardEyePaymentViewController::isBeingPresentedModally() const {
  const plat::ViewController* controller = this;
  // Climbs to the presenting controller where there is one, otherwise to the parent, testing the
  // style at each step. A full-screen controller presented from inside a form sheet therefore
  // still counts as modal.
  while (controller != nullptr) {
    if (isSheet(controller->modalPresentationStyle())) return true;
    const plat::ViewController* presenting = controller->presentingViewController();
    controller = presenting != nullptr ? presenting : controller->parentViewController();
  }
  return false;
}

// Must agree with the two methods below: the scan screen stays in portrait unless it is within a
// sheet, while data entry may rotate.
bool CardEyePaymentViewController::shouldAutorotate() {
  return currentViewControllerIsDataEntry_ || isBeingPresentedModally();
}

bool CardEyePaymentViewController::shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) {
  return currentViewControllerIsDataEntry_ || isBeingPresentedModally() ||
         orientation == plat::InterfaceOrientation::Portrait;
}

plat::InterfaceOrientationMask CardEyePaymentViewController::supportedInterfaceOrientations() {
  // Data entry leaves the choice to the navigation controller; only the scan screen is narrowed to
  // portrait or, in a sheet, opened to all orientations.
  if (currentViewControllerIsDataEntry_) return plat::NavigationController::supportedInterfaceOrientations();
  return isBeingPresentedModally() ? plat::kInterfaceOrientationMaskAll : plat::kInterfaceOrientationMaskPortrait;
}

plat::InterfaceOrientationMask CardEyePaymentViewController::supportedOverlayOrientationsMask() {
  if (allowFreelyRotatingCardGuide()) return plat::kInterfaceOrientationMaskAll;
  // Calls the base class and not this class's override, so the portrait limit on the scan screen's
  // interface does not also limit the card guide.
  return plat::NavigationController::supportedInterfaceOrientations();
}

// ---- appearance ----

void CardEyePaymentViewController::viewWillAppear(bool animated) {
  plat::Application& application = plat::Application::sharedApplication();
  const bool modern = CardEyeMacros::deviceSystemMajorVersion() >= 7;
  // Runs once, and before the style is set below. Saving again on a later appearance could record
  // the scanner's own style as the original.
  if (shouldStoreStatusBarStyle_) {
    originalStatusBarStyle_ = application.statusBarStyle();
    statusBarWasOriginallyHidden_ = application.isStatusBarHidden();
    shouldStoreStatusBarStyle_ = false;
  }
  navigationBar().setBarStyle(static_cast<int>(navigationBarStyle()));
  // From system version 7 on, the bar's background takes its colour from the bar tint, while the
  // plain tint colours the items on it; before that the plain tint coloured the bar.
  if (modern) {
    navigationBar().setBarTintColor(navigationBarTintColor());
  } else {
    navigationBar().setTintColor(navigationBarTintColor());
  }
  plat::NavigationController::viewWillAppear(animated);
  // Only a full-screen presentation changes the status bar, which matches the test in
  // viewWillDisappear() before it is restored.
  if (modalPresentationStyle() == plat::ModalPresentationStyle::FullScreen && !keepStatusBarStyle()) {
    application.setStatusBarStyle(modern ? plat::StatusBarStyle::Default : plat::StatusBarStyle::LightContent,
                                  animated);
  }
  if (suppressScanConfirmation()) {
    std::vector<std::string> blocked;
    if (collectExpiry()) blocked.emplace_back("collectExpiry");
    if (collectCVV()) blocked.emplace_back("collectCVV");
    if (collectPostalCode()) blocked.emplace_back("collectPostalCode");
    if (!blocked.empty()) {
      std::string names;
      // Joins the names with slashes, so expiry and CVV together are logged as
      // "collectExpiry/collectCVV".
      for (const std::string& name : blocked) names += (names.empty() ? "" : "/") + name;
      plat::log("Warning: suppressScanConfirmation blocks %@.", names);
    }
  }
}

void CardEyePaymentViewController::viewDidAppear(bool animated) {
  plat::NavigationController::viewDidAppear(animated);
  // The view can appear more than once, for example after another controller has covered it; a
  // second registration would replace the tokens for no gain.
  if (hasAddedObservers_) return;
  hasAddedObservers_ = true;
  plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
  // The tokens go with the controller, and with them the observers.
  resignActiveObserver_ = center.addObserver(
      plat::UIApplicationWillResignActiveNotification,
      [this](const plat::Notification& notification) { didReceiveBackgroundingNotification(notification); });
  becomeActiveObserver_ = center.addObserver(
      plat::UIApplicationDidBecomeActiveNotification,
      [this](const plat::Notification& notification) { didReceiveForegroundingNotification(notification); });
}

void CardEyePaymentViewController::viewWillDisappear(bool animated) {
  plat::NavigationController::viewWillDisappear(animated);
  // The saved values are applied only for full screen, as a sheet never altered the bar.
  if (modalPresentationStyle() != plat::ModalPresentationStyle::FullScreen) return;
  plat::Application& application = plat::Application::sharedApplication();
  application.setStatusBarStyle(originalStatusBarStyle_, animated);
  application.setStatusBarHidden(statusBarWasOriginallyHidden_, plat::StatusBarAnimation::Fade);
  // From version 7 on, the system may take the bar's look from view controllers, so it is asked to
  // evaluate it again.
  if (CardEyeMacros::deviceSystemMajorVersion() >= 7) setNeedsStatusBarAppearanceUpdate();
}

void CardEyePaymentViewController::didReceiveBackgroundingNotification(const plat::Notification& notification) {
  (void)notification;
  if (disableBlurWhenBackgrounding()) return;
  // A second resignation before the first return replaces the cover, never stacks two.
  if (obfuscatingView_) obfuscatingView_->removeFromSuperview();
  // Taken after any earlier cover has left the window, so that the old cover is not part of the
  // new snapshot.
  obfuscatingView_ = CardEyeUtilities::blurredScreenImageView();
  plat::Window* keyWindow = plat::Application::sharedApplication().keyWindow();
  // The cover goes on the key window rather than this view, so it lies over the navigation bar
  // too. Without a key window it is kept but not shown.
  if (obfuscatingView_ && keyWindow) keyWindow->addSubview(obfuscatingView_);
}

void CardEyePaymentViewController::didReceiveForegroundingNotification(const plat::Notification& notification) {
  (void)notification;
  if (disableBlurWhenBackgrounding() || obfuscatingView_ == nullptr) return;
  // The local copy lets the animation hold this particular cover, even if the member is given
  // another one during the fade.
  std::shared_ptr<plat::ImageView> cover = obfuscatingView_;
  plat::View::animate(
      0.5, [cover] { cover->setAlpha(0); },
      [weak = std::weak_ptr<CardEyePaymentViewController>(
           std::static_pointer_cast<CardEyePaymentViewController>(shared_from_this())),
       cover](bool) {
        cover->removeFromSuperview();
        // If the application resigns again within the half-second fade, the member already holds a
        // newer cover. The comparison leaves that one in place, and this completion removes only
        // its own. The weak reference keeps the fade from prolonging the controller's life.
        if (auto self = weak.lock(); self && self->obfuscatingView_ == cover) self->obfuscatingView_.reset();
      });
}
