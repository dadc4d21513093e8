/*
 * Hosts the scan surface with its cancel and manual-entry buttons, and decides where a finished
 * scan leads. viewDidLoad builds the views from context_. Each root layout pass then reads the
 * camera preview's frame and fits the shadow and the buttons to it. Device turns are filtered into
 * deviceOrientation_, which sets how the buttons are turned. A result goes to the payment
 * controller, or through an entry screen that receives a floating copy of the card; both that
 * controller and the navigation controller may be absent, so they are looked up and checked at
 * each use.
 */
#include "cardscanner/ui/CardEyeViewController.h"

#include <cmath>
#include <numbers>

#include "cardscanner/CardEyeMacros.h"
#include "cardscanner/core/CardEyeAnalytics.h"
#include "cardscanner/entry/CardEyeDataEntryViewController.h"
#include "cardscanner/resources/CardEyeLocalizedString.h"
#include "cardscanner/ui/CardEyePaymentViewController.h"
#include "cardscanner/ui/CardEyeViewScanSurface.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/text_layout.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_device.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Degrees of the status bar's orientation, counted so that subtracting the
// device's never goes below zero.
int statusBarDegrees(plat::InterfaceOrientation orientation) {
  switch (orientation) {
    case plat::InterfaceOrientation::PortraitUpsideDown:
      return 540;
    case plat::InterfaceOrientation::LandscapeRight:
      return 450;
    case plat::InterfaceOrientation::LandscapeLeft:
      return 630;
    default:
      return 360;
  }
}

// The same angles as statusBarDegrees without its added full turn. Equal orientations therefore
// differ by exactly 360, which the caller reduces to 0.
int deviceDegrees(plat::InterfaceOrientation orientation) {
  switch (orientation) {
    case plat::InterfaceOrientation::PortraitUpsideDown:
      return 180;
    case plat::InterfaceOrientation::LandscapeRight:
      return 90;
    case plat::InterfaceOrientation::LandscapeLeft:
      return 270;
    default:
      return 0;
  }
}

// Takes the status bar's angle minus the device's, not a device angle, so it is no inverse of
// deviceDegrees: 90 is LandscapeLeft here but LandscapeRight there. The tables work as a set, and
// changing one alone turns the buttons the wrong way.
plat::InterfaceOrientation orientationForDegrees(int degrees) {
  switch (degrees) {
    case 90:
      return plat::InterfaceOrientation::LandscapeLeft;
    case 180:
      return plat::InterfaceOrientation::PortraitUpsideDown;
    case 270:
      return plat::InterfaceOrientation::LandscapeRight;
    default:
      return plat::InterfaceOrientation::Portrait;
  }
}

// The caller negates this angle before it makes the rotation.
double buttonRadians(plat::InterfaceOrientation orientation) {
  switch (orientation) {
    case plat::InterfaceOrientation::PortraitUpsideDown:
      return kPi;
    case plat::InterfaceOrientation::LandscapeRight:
      return 3 * kPi / 2;
    case plat::InterfaceOrientation::LandscapeLeft:
      return kPi / 2;
    default:
      return 0;
  }
}

// Used without negation, unlike buttonRadians, which is why the landscape cases are swapped. The
// effect is the same for the same orientation: LandscapeRight gives pi/2 here, and -3pi/2 there,
// one full turn apart.
double floatingCardRadians(plat::InterfaceOrientation orientation) {
  switch (orientation) {
    case plat::InterfaceOrientation::PortraitUpsideDown:
      return kPi;
    case plat::InterfaceOrientation::LandscapeRight:
      return kPi / 2;
    case plat::InterfaceOrientation::LandscapeLeft:
      return 3 * kPi / 2;
    default:
      return 0;
  }
}

// Places `button` without its turn, then gives the turn back.
void placeUnturned(plat::Button& button, const plat::Rect& frame) {
  // A frame describes the box around a turned view, so setting it under a quarter turn would mix
  // up width and height. With the identity in place, the frame is the button's own unturned
  // rectangle.
  const plat::AffineTransform turn = button.transform();
  button.setTransform(plat::AffineTransform::identity());
  button.setFrame(frame);
  button.setTransform(turn);
}

}  // namespace

// The screen's root view: tells the controller before and after its subviews
// are laid out, while the controller lives.
class CardEyeViewController::RootView final : public plat::View {
 public:
  RootView(std::weak_ptr<CardEyeViewController> owner, const plat::Rect& frame)
      : plat::View(frame), owner_(std::move(owner)) {}
  void layoutSubviews() override {
    // Locked once for the whole pass: the controller stays alive through the subviews' layout, and
    // the calls before and after reach the same object or neither is made.
    std::shared_ptr<CardEyeViewController> owner = owner_.lock();
    if (owner) owner->viewWillLayoutSubviews();
    plat::View::layoutSubviews();
    if (owner) owner->viewDidLayoutSubviews();
  }

 private:
  std::weak_ptr<CardEyeViewController> owner_;
};

CardEyeScanSurfaceFactory CardEyeViewController::defaultScanSurfaceFactory() {
  return [](const plat::Rect& frame) -> std::shared_ptr<CardEyeScanSurface> {
    return CardEyeViewScanSurfaceWithFrame(frame);
  };
}

// An empty factory gives null instead of a controller. The object has to be owned by a shared_ptr,
// because viewDidLoad and makeButtonWithTitle call shared_from_this.
std::shared_ptr<CardEyeViewController> CardEyeViewController::create(CardEyeScanSurfaceFactory makeSurface) {
  if (!makeSurface) return nullptr;
  return std::make_shared<CardEyeViewController>(Passkey{}, std::move(makeSurface));
}

// The status bar's state is taken now, before this screen can change it. It is the value
// viewWillDisappear restores, and the entry screens receive it too.
CardEyeViewController::CardEyeViewController(Passkey, CardEyeScanSurfaceFactory makeSurface)
    : makeSurface_(std::move(makeSurface)),
      statusBarWasOriginallyHidden_(plat::Application::sharedApplication().isStatusBarHidden()) {}

CardEyeViewController::~CardEyeViewController() = default;

CardEyePaymentViewController* CardEyeViewController::paymentViewController() {
  return CardEyePaymentViewController::cardEyePaymentViewControllerForResponder(this);
}

// ---- building ----

void CardEyeViewController::viewDidLoad() {
  plat::ThreadChecker::mainThread().assertOnValidThread("CardEyeViewController::viewDidLoad");
  // A context set beforehand is kept. The actions and the scan result use context_ without a
  // check, so they rely on this having run.
  if (!context_) context_ = std::make_shared<CardEyeContext>();
  // The root view and the callbacks below get this weak pointer. A strong one would form a cycle,
  // as the controller owns the views that hold them.
  std::weak_ptr<CardEyeViewController> weak = std::static_pointer_cast<CardEyeViewController>(shared_from_this());
  auto root = std::make_shared<RootView>(weak, plat::Screen::mainScreen().bounds());
  root->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  root->setBackgroundColor(plat::Color::colorWithWhite(0.15, 1));
  setView(root);

  const plat::Rect bounds = root->bounds();
  // The factory may return null. The screen then still gets its buttons, and later uses of
  // cardEyeView_ are guarded for that case.
  cardEyeView_ = makeSurface_(plat::Rect(0, 0, std::round(bounds.size.width), std::round(bounds.size.height)));
  if (cardEyeView_) {
    // The options and the callback are set before the view joins the root, so a scan that starts
    // on joining already finds them. They are copied once: a later change to the context is not
    // passed on here.
    std::shared_ptr<CardEyeConfig> config = cardEyeView_->config();
    config->setLanguageOrLocale(context_->languageOrLocale());
    config->setUseCardEyeLogo(context_->useCardEyeLogo());
    config->setGuideColor(context_->guideColor());
    config->setAllowFreelyRotatingCardGuide(context_->allowFreelyRotatingCardGuide());
    config->setScanInstructions(context_->scanInstructions());
    config->setHideCardEyeLogo(context_->hideCardEyeLogo());
    config->setScanOverlayView(context_->scanOverlayView());
    config->setDetectionMode(context_->detectionMode());
    config->setScannedImageDuration(kScannedImageDuration);
    cardEyeView_->setDidScanCard([weak](const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo) {
      if (auto self = weak.lock()) self->cardEyeViewDidScanCard(cardInfo);
    });
    root->addSubview(cardEyeView_->view());
  }

  const std::string language = context_->languageOrLocale().value_or("");
  cancelButton_ = makeButtonWithTitle(CardEyeLocalizedString("cancel", language), &CardEyeViewController::cancel);
  // Kept while the button has no turn yet. Later layouts start from this size, since the frame of
  // a turned button no longer gives it.
  cancelButtonFrameSize_ = cancelButton_->frame().size;
  root->addSubview(cancelButton_);
  // With manual entry disabled the button stays null, which the layout checks before placing or
  // turning it.
  if (!context_->disableManualEntryButtons()) {
    manualEntryButton_ =
        makeButtonWithTitle(CardEyeLocalizedString("manual_entry", language), &CardEyeViewController::manualEntry);
    manualEntryButtonFrameSize_ = manualEntryButton_->frame().size;
    root->addSubview(manualEntryButton_);
  }

  // Under the scan view's own layers: the soft frame around the camera picture.
  shadowLayer_ = std::make_shared<plat::Layer>();
  shadowLayer_->setShadowRadius(3.0);
  shadowLayer_->setShadowColor(plat::Color::blackColor());
  shadowLayer_->setShadowOffset(plat::Size{0, 0});
  shadowLayer_->setShadowOpacity(0.5);
  // The shadow lies outside the layer's own bounds, so clipping would cut it off. Its shape comes
  // later, from the path set in viewDidLayoutSubviews.
  shadowLayer_->setMasksToBounds(false);
  if (cardEyeView_) cardEyeView_->view()->layer()->insertSublayer(shadowLayer_, 0);
}

std::shared_ptr<plat::Button> CardEyeViewController::makeButtonWithTitle(const std::string& title,
                                                                         void (CardEyeViewController::*action)()) {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  const plat::Font font = plat::Font::boldSystemFontOfSize(18.0);
  button->titleLabel().setFont(font);
  button->setTitle(title, plat::kControlStateNormal);
  button->setTitleColor(plat::Color::colorWithWhite(1, 0.8), plat::kControlStateNormal);
  button->setTitleColor(plat::Color::whiteColor(), plat::kControlStateHighlighted);
  const plat::Size text = plat::sizeWithFont(title, font);
  // Adds 10 points on each side of the text and rounds up so that the title is not cut: a text
  // 52.3 wide gives a button 73 wide.
  button->setBounds(plat::Rect(0, 0, std::ceil(text.width) + 20, std::ceil(text.height) + 20));
  std::weak_ptr<CardEyeViewController> weak = std::static_pointer_cast<CardEyeViewController>(shared_from_this());
  button->addAction(
      this,
      [weak, action](plat::Control&) {
        if (auto self = weak.lock()) ((*self).*action)();
      },
      plat::kControlEventTouchUpInside);
  return button;
}

// ---- layout ----

void CardEyeViewController::viewWillLayoutSubviews() {
  // Done before the subviews are laid out, so that this same pass lays the scan view out at its
  // new size.
  if (cardEyeView_) cardEyeView_->view()->setFrame(view()->bounds());
  plat::NavigationController* navigation = navigationController();
  if (navigation && navigation->modalPresentationStyle() == plat::ModalPresentationStyle::FullScreen &&
      CardEyeMacros::appHasViewControllerBasedStatusBar() && !statusBarWasOriginallyHidden_) {
    // This just records the wish; viewDidAppear carries it out and viewWillDisappear undoes it. A
    // bar that was hidden from the start is left out, as there is nothing to change or restore.
    changeStatusBarHiddenStatus_ = true;
    newStatusBarHiddenStatus_ = true;
  }
}

void CardEyeViewController::viewDidLayoutSubviews() {
  if (!cardEyeView_) return;
  // Forces the scan view's layout first, because the preview's frame is settled there. Read
  // earlier, it could still be the frame of the previous size.
  cardEyeView_->view()->layoutIfNeeded();
  const plat::Rect preview = cardEyeView_->cameraPreviewFrame();
  // A negative inset enlarges the rectangle, so the shadow path reaches past the preview by
  // kShadowOutset on each side.
  shadowLayer_->setShadowPath(plat::Path::rect(preview.insetBy(-kShadowOutset, -kShadowOutset)));
  layoutButtonsForCameraPreviewFrame(preview);
}

void CardEyeViewController::layoutButtonsForCameraPreviewFrame(const plat::Rect& frame) {
  // Without a preview there are no corners to attach to; the buttons keep their places until a
  // later layout brings a real frame.
  if (frame.size.width == 0 || frame.size.height == 0) return;
  const double maxX = frame.origin.x + frame.size.width;
  const double maxY = frame.origin.y + frame.size.height;
  placeUnturned(*cancelButton_,
                plat::Rect(frame.origin.x + kButtonMargin, maxY - cancelButtonFrameSize_.height - kButtonMargin,
                           cancelButtonFrameSize_.width, cancelButtonFrameSize_.height));
  if (manualEntryButton_) {
    placeUnturned(*manualEntryButton_,
                  plat::Rect(maxX - manualEntryButtonFrameSize_.width - kButtonMargin,
                             maxY - manualEntryButtonFrameSize_.height - kButtonMargin,
                             manualEntryButtonFrameSize_.width, manualEntryButtonFrameSize_.height));
  }

  // The buttons turn by the difference between the status bar and the device. A portrait status
  // bar with the device in LandscapeRight gives 360 - 90 = 270, again LandscapeRight, and so a
  // rotation of -3pi/2, which shows as a quarter turn clockwise. The added 360 keeps the remainder
  // from going negative.
  const int degrees = ((statusBarDegrees(plat::Application::sharedApplication().statusBarOrientation()) -
                        deviceDegrees(deviceOrientation_)) %
                           360 +
                       360) %
                      360;
  const plat::InterfaceOrientation turn = orientationForDegrees(degrees);
  const plat::AffineTransform rotation = plat::AffineTransform::makeRotation(-buttonRadians(turn));
  if (!plat::isLandscape(turn)) {
    cancelButton_->setTransform(rotation);
    if (manualEntryButton_) manualEntryButton_->setTransform(rotation);
    return;
  }
  // A quarter turn about the centre takes a button off its corner: one of 100 by 40 becomes 40 by
  // 100, 30 in from the side and 30 too low. The shift of (100 - 40) / 2 = 30 corrects both.
  const double sign = turn == plat::InterfaceOrientation::LandscapeRight ? -1 : 1;
  const double d = sign * (cancelButtonFrameSize_.width - cancelButtonFrameSize_.height) / 2;
  // The shift is applied along the button's turned axes, which is why the sign depends on the
  // turn. In both landscape cases cancel moves left and up, back into the lower left corner.
  cancelButton_->setTransform(rotation.translated(d, -d));
  if (manualEntryButton_) {
    const double e = sign * (manualEntryButtonFrameSize_.width - manualEntryButtonFrameSize_.height) / 2;
    // The same step with equal signs moves this button right and up, into the lower right corner.
    manualEntryButton_->setTransform(rotation.translated(e, e));
  }
}

// ---- orientation ----

plat::InterfaceOrientationMask CardEyeViewController::supportedOverlayOrientationsMask() {
  // The payment controller sets the limits; without one, all orientations are allowed.
  if (CardEyePaymentViewController* payment = paymentViewController()) {
    return payment->supportedOverlayOrientationsMask();
  }
  return plat::kInterfaceOrientationMaskAll;
}

bool CardEyeViewController::isSupportedOverlayOrientation(plat::InterfaceOrientation orientation) {
  return (supportedOverlayOrientationsMask() & plat::maskFor(orientation)) != 0;
}

plat::InterfaceOrientation CardEyeViewController::defaultSupportedOverlayOrientation() {
  // A freely rotating guide gets portrait without asking the mask. Otherwise the first supported
  // candidate in the order below wins, and Unknown tells the caller that none was found.
  if (context_ && context_->allowFreelyRotatingCardGuide()) return plat::InterfaceOrientation::Portrait;
  for (plat::InterfaceOrientation candidate :
       {plat::InterfaceOrientation::Portrait, plat::InterfaceOrientation::PortraitUpsideDown,
        plat::InterfaceOrientation::LandscapeRight}) {
    if (isSupportedOverlayOrientation(candidate)) return candidate;
  }
  return plat::InterfaceOrientation::Unknown;
}

bool CardEyeViewController::shouldAutorotate() {
  // This and the two methods below pass the question to the navigation controller, so that the
  // screen and its container give the same answer. The base class answers when there is no
  // container.
  plat::NavigationController* navigation = navigationController();
  return navigation ? navigation->shouldAutorotate() : plat::ViewController::shouldAutorotate();
}

bool CardEyeViewController::shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) {
  plat::NavigationController* navigation = navigationController();
  return navigation ? navigation->shouldAutorotateToInterfaceOrientation(orientation)
                    : plat::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

plat::InterfaceOrientationMask CardEyeViewController::supportedInterfaceOrientations() {
  plat::NavigationController* navigation = navigationController();
  return navigation ? navigation->supportedInterfaceOrientations()
                    : plat::ViewController::supportedInterfaceOrientations();
}

void CardEyeViewController::didReceiveDeviceOrientationNotification() {
  if (!cardEyeView_) return;
  plat::Rect frame = cardEyeView_->cameraPreviewFrame();
  plat::InterfaceOrientation orientation = plat::interfaceOrientationFor(plat::UIDevice::currentDevice().orientation());
  if (plat::isLandscape(orientation)) {
    frame = plat::Rect(frame.origin.y, frame.origin.x, frame.size.height, frame.size.width);
  } else if (orientation == plat::InterfaceOrientation::Unknown) {
    // A reading that names no interface orientation, as from a device lying flat, keeps the last
    // one. On the first call after viewWillAppear there is no last one, so the payment
    // controller's stored orientation is used.
    if (deviceOrientation_ != plat::InterfaceOrientation::Unknown) {
      orientation = deviceOrientation_;
    } else if (CardEyePaymentViewController* payment = paymentViewController()) {
      orientation = static_cast<plat::InterfaceOrientation>(payment->initialInterfaceOrientationForViewcontroller());
    }
  }
  if (!isSupportedOverlayOrientation(orientation)) {
    // For an unsupported orientation the current one is kept if it is supported, then the default
    // is tried. If neither helps, the reading stands as it is.
    if (isSupportedOverlayOrientation(deviceOrientation_)) {
      orientation = deviceOrientation_;
    } else if (plat::InterfaceOrientation fallback = defaultSupportedOverlayOrientation();
               fallback != plat::InterfaceOrientation::Unknown) {
      orientation = fallback;
    }
  }
  // An unchanged orientation ends here, with no animation and no word to the payment controller.
  if (orientation == deviceOrientation_) return;
  deviceOrientation_ = orientation;
  if (CardEyePaymentViewController* payment = paymentViewController()) {
    payment->setInitialInterfaceOrientationForViewcontroller(orientation);
  }
  // The preview has no size yet, so the turn is left to the next layout pass, which uses the
  // deviceOrientation_ just stored.
  if (frame.size.width == 0 || frame.size.height == 0) {
    view()->setNeedsLayout();
    return;
  }
  plat::View::animate(0.2, [this, frame] { layoutButtonsForCameraPreviewFrame(frame); });
}

// ---- appearance ----

void CardEyeViewController::viewWillAppear(bool animated) {
  plat::ViewController::viewWillAppear(animated);
  // Forgets the orientation of an earlier appearance. Otherwise the call at the end could find it
  // unchanged and return without updating the buttons or the payment controller.
  deviceOrientation_ = plat::InterfaceOrientation::Unknown;
  // Showing the view is also what lets the scan view start its camera again after
  // viewWillDisappear hid it.
  if (cardEyeView_) cardEyeView_->view()->setHidden(false);
  if (plat::NavigationController* navigation = navigationController()) {
    navigation->setNavigationBarHidden(true, animated);
  }
  plat::UIDevice& device = plat::UIDevice::currentDevice();
  orientationObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
      plat::UIDeviceOrientationDidChangeNotification, &device,
      [this](const plat::Notification&) { didReceiveDeviceOrientationNotification(); });
  device.beginGeneratingDeviceOrientationNotifications();
  // Notifications come on changes alone, so the orientation the device already has is handled by
  // this direct call.
  didReceiveDeviceOrientationNotification();
}

void CardEyeViewController::viewDidAppear(bool animated) {
  plat::ViewController::viewDidAppear(animated);
  if (!changeStatusBarHiddenStatus_) return;
  plat::Application::sharedApplication().setStatusBarHidden(newStatusBarHiddenStatus_, plat::StatusBarAnimation::Fade);
  if (CardEyeMacros::deviceSystemMajorVersion() >= 7) setNeedsStatusBarAppearanceUpdate();
}

void CardEyeViewController::viewWillDisappear(bool animated) {
  // Balances the begin call in viewWillAppear; the two have to stay paired, because the device
  // counts them.
  plat::UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
  orientationObserver_.remove();
  // Hiding stops the camera while another screen covers this one.
  if (cardEyeView_) cardEyeView_->view()->setHidden(true);
  if (changeStatusBarHiddenStatus_) {
    // Puts back the state taken in the constructor, not simply a visible bar.
    plat::Application::sharedApplication().setStatusBarHidden(statusBarWasOriginallyHidden_,
                                                              plat::StatusBarAnimation::Fade);
    if (CardEyeMacros::deviceSystemMajorVersion() >= 7) setNeedsStatusBarAppearanceUpdate();
  }
  plat::ViewController::viewWillDisappear(animated);
}

// ---- actions ----

void CardEyeViewController::cancel() {
  context_->scanReport()->reportEventWithLabel("scan_cancel", cardEyeView_ ? cardEyeView_->scanner() : nullptr);
  // viewWillAppear hid the navigation bar, so it is brought back before the payment controller is
  // told. Closing the screen is left to that controller.
  if (plat::NavigationController* navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, true);
  }
  if (CardEyePaymentViewController* payment = paymentViewController()) payment->userDidCancelPaymentViewController();
}

void CardEyeViewController::manualEntry() {
  context_->scanReport()->reportEventWithLabel("scan_manual_entry", cardEyeView_ ? cardEyeView_->scanner() : nullptr);
  auto entry = std::make_shared<CardEyeDataEntryViewController>(context_, statusBarWasOriginallyHidden_);
  entry->setManualEntry(true);
  // The payment controller learns of the switch and of the current orientation before the entry
  // screen is pushed, so both are in place when that screen appears.
  if (CardEyePaymentViewController* payment = paymentViewController()) {
    payment->setCurrentViewControllerIsDataEntry(true);
    payment->setInitialInterfaceOrientationForViewcontroller(deviceOrientation_);
  }
  showEntryScreen(entry, true);
}

void CardEyeViewController::cardEyeViewDidScanCard(const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo) {
  CardEyePaymentViewController* payment = paymentViewController();
  // No card at all (the camera could not be used) is a cancel in every mode:
  // there is nothing to confirm and nothing to hand on.
  if (cardInfo == nullptr) {
    if (plat::NavigationController* navigation = navigationController()) {
      navigation->setNavigationBarHidden(false, true);
    }
    if (payment) payment->userDidCancelPaymentViewController();
    return;
  }
  // The surface's configuration is separate from the context, so a mode changed on the surface is
  // copied back before the decisions below and for the entry screen.
  if (cardEyeView_) context_->setDetectionMode(cardEyeView_->config()->detectionMode());
  const bool imageOnly = context_->detectionMode() == CardEyeDetectionModeCardImageOnly;
  const bool hasNumber = !cardInfo->cardNumber().empty();
  // Confirmation needs a number to confirm. With it suppressed, or in image-only mode, the card
  // goes straight to the payment controller.
  if (hasNumber && !context_->suppressScanConfirmation() && !imageOnly) {
    showConfirmation(cardInfo);
    return;
  }
  if (plat::NavigationController* navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, true);
  }
  if (!payment) return;
  // A card without a number is a cancel, except in image-only mode, where the image is the result.
  // A number that skipped confirmation is passed on.
  if (!hasNumber && !imageOnly) {
    payment->userDidCancelPaymentViewController();
  } else {
    payment->userDidProvideCreditCardInfo(cardInfo);
  }
}

// Prepares the entry screen with the card and, if the transition view exists, with where and how
// large the card now shows. A copy of the card in a window of its own covers the change of
// screens. Without a transition view the entry screen gets no position, image or floating copy.
void CardEyeViewController::showConfirmation(const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo) {
  auto entry = std::make_shared<CardEyeDataEntryViewController>(context_, statusBarWasOriginallyHidden_);
  std::shared_ptr<plat::View> transition = cardEyeView_ ? cardEyeView_->transitionView() : nullptr;
  std::shared_ptr<plat::ImageView> cardView = cardEyeView_ ? cardEyeView_->transitionCardView() : nullptr;
  entry->setCardImage(cardView ? cardView->image() : nullptr);
  entry->setCardInfo(cardInfo);
  entry->setManualEntry(context_->suppressScannedCardImage());

  if (cardView && transition) {
    plat::Application& application = plat::Application::sharedApplication();
    const bool phoneInLandscape = plat::UIDevice::currentDevice().userInterfaceIdiom() == plat::InterfaceIdiom::Phone &&
                                  plat::isLandscape(interfaceOrientation());
    plat::Point center = transition->convertPointToView(cardView->center(), view().get());
    // Raises the point after it is converted to this view's coordinates: a y of 300 becomes 268 on
    // a phone in landscape and 256 otherwise.
    center.y -= phoneInLandscape ? 32 : 44;
    entry->setCardImageCenter(center);
    // The card's size as it shows, turned or not: a quarter turn gives
    // negative products, and a size is never negative.
    const plat::Size bounds = cardView->bounds().size;
    const plat::AffineTransform t = cardView->transform();
    // A card of 400 by 250, scaled by 0.8 and turned a quarter, has a = d = 0, b = 0.8 and c =
    // -0.8, which gives 200 by 320. This holds for multiples of a quarter turn; at a slanted angle
    // the sums would not be the card's extent.
    const plat::Size size{std::fabs(t.a * bounds.width + t.c * bounds.height),
                          std::fabs(t.b * bounds.width + t.d * bounds.height)};
    entry->setCardImageSize(size);

    // Looked up before the floating window is made, so that window cannot be picked. The loop
    // finds the owning pointer of the key window; failing that, the last window in the list is
    // used, and with no windows it stays null.
    std::shared_ptr<plat::Window> prior;
    const std::vector<std::shared_ptr<plat::Window>> windows = application.windows();
    for (const auto& window : windows) {
      if (window.get() == application.keyWindow()) prior = window;
    }
    if (!prior && !windows.empty()) prior = windows.back();
    entry->setPriorKeyWindow(prior);

    auto floatingWindow = std::make_shared<plat::Window>(plat::Screen::mainScreen().bounds());
    floatingWindow->setOpaque(false);
    floatingWindow->setBackgroundColor(plat::Color::clearColor());
    auto floating = std::make_shared<plat::ImageView>(cardView->image());
    floating->setBounds(plat::Rect(0, 0, size.width, size.height));
    const plat::View* cardSuperview = cardView->superview();
    // The centre is converted from the card's superview to the floating window, so the copy lies
    // exactly over the card on screen.
    floating->setCenter(cardSuperview ? cardSuperview->convertPointToView(cardView->center(), floatingWindow.get())
                                      : cardView->center());
    floating->setContentMode(plat::ContentMode::ScaleAspectFit);
    floating->setBackgroundColor(plat::Color::blackColor());
    // Keeps the transition card's proportion of 9 to a width of 300; a width of 350 gives 10.5.
    floating->layer()->setCornerRadius(9 * size.width / 300);
    floating->layer()->setMasksToBounds(true);
    floating->layer()->setBorderColor(plat::Color::grayColor());
    floating->layer()->setBorderWidth(2.0);
    floating->setTransform(plat::AffineTransform::makeRotation(floatingCardRadians(interfaceOrientation())));
    // When the scanned image was not to be shown, the transition view is hidden and the copy stays
    // hidden with it.
    floating->setHidden(transition->isHidden());
    floatingWindow->addSubview(floating);
    floatingWindow->setHidden(false);
    entry->setFloatingCardView(floating);
    // The entry screen now owns the window. Without this, the local pointer would be its last
    // owner here and the card would vanish at the end of the block.
    entry->setFloatingCardWindow(floatingWindow);
  }

  if (CardEyePaymentViewController* payment = paymentViewController()) {
    payment->setCurrentViewControllerIsDataEntry(true);
    payment->setInitialInterfaceOrientationForViewcontroller(deviceOrientation_);
  }
  // Not animated, unlike manual entry: the floating card stays in place while the screens change
  // beneath it.
  showEntryScreen(entry, false);
}

void CardEyeViewController::showEntryScreen(const std::shared_ptr<plat::ViewController>& entry, bool animated) {
  plat::NavigationController* navigation = navigationController();
  // With no navigation controller there is nowhere to push, and the entry screen is dropped.
  if (!navigation) return;
  if (CardEyeMacros::deviceSystemMajorVersion() >= 8) {
    navigation->pushViewController(entry, animated);
    return;
  }
  // Older systems ask again for the supported orientations only after a
  // presentation: show and take away an empty screen first.
  auto empty = std::make_shared<plat::ViewController>();
  // The closures hold the navigation controller weakly but the entry screen strongly, so that
  // screen survives until the push. If the navigation controller goes away in between, the chain
  // simply ends.
  std::weak_ptr<plat::ViewController> weak = navigation->shared_from_this();
  navigation->presentViewController(empty, false, [weak, entry, animated] {
    auto shown = weak.lock();
    if (!shown) return;
    // The push waits for the dismissal to finish, so it does not run into a presentation still in
    // progress. The cast is needed because the weak pointer has the base type.
    shown->dismissViewController(false, [weak, entry, animated] {
      if (auto owner = std::dynamic_pointer_cast<plat::NavigationController>(weak.lock())) {
        owner->pushViewController(entry, animated);
      }
    });
  });
}
