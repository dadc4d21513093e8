/*
 * Shows the live camera picture with the card guide, instructions, torch button, logo and shutter
 * over it. The view owns the video stream and is its delegate: each processed frame updates the
 * shutter, label and guide here before it goes on to the outer delegate. Two orientations are kept
 * apart: the status bar's turns the preview, while the device's, held in deviceOrientation_, goes
 * to the guide and turns the label, logo and button. willAppear and willDisappear belong in pairs,
 * as they start and stop the orientation notifications, and the work is done on the main thread.
 */
#include "cardscanner/ui/CardEyeCameraView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cardscanner/CardEyePerformWithoutAnimation.h"
#include "cardscanner/resources/CardEyeBundle.h"
#include "cardscanner/resources/CardEyeLocalizedString.h"
#include "cardscanner/resources/ui/CardEyeBundleImages.h"
#include "cardscanner/resources/ui/CardEyeResource.h"
#include "cardscanner/ui/CardEyePaymentScreen.h"
#include "cardscanner/video/CardEyeVideoFrame.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/text_layout.h"
#include "platform/ui/application.h"
#include "platform/ui/capture_video_preview_layer.h"
#include "platform/ui/control.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/view_controller.h"

namespace {

constexpr double kGuideAnimationDuration = 0.2;
constexpr double kRotationAnimationDuration = 0.2;
constexpr double kShowGuideLabelDelay = 0.3;
constexpr double kLabelFadeDuration = 0.3;
constexpr double kShutterOpenDuration = 0.5;
constexpr double kOverlayAlpha = 0.6;
// Distance in points from the preview's top corners to the logo and the torch button.
constexpr double kButtonMargin = 10;
// Below this preview width the logo and the torch button stay hidden.
constexpr double kMinimumWidthForButtons = 200;
constexpr double kSmallestInstructionsFontSize = 9.0;
// Tall enough to act as no limit, so that measuring wrapped text reports its full height.
constexpr double kLabelHeightLimit = 9999.9;

int statusBarOrientation() { return static_cast<int>(plat::Application::sharedApplication().statusBarOrientation()); }

double degreesToRadians(double degrees) { return degrees * std::numbers::pi / 180.0; }

std::string localized(std::string_view key, const CardEyeConfig &config) {
  return CardEyeLocalizedString(key, config.languageOrLocale().value_or(std::string()));
}

// The first view controller along the chain from `responder`.
plat::ViewController *firstViewController(const plat::Responder *responder) {
  // The search includes `responder` itself, and a null start gives null.
  for (const plat::Responder *next = responder; next != nullptr; next = next->nextResponder()) {
    if (auto *controller = dynamic_cast<plat::ViewController *>(const_cast<plat::Responder *>(next))) return controller;
  }
  return nullptr;
}

}  // namespace

// A view made from a frame alone would have neither delegate nor config, so this inherited form
// throws at once.
std::shared_ptr<CardEyeCameraView> CardEyeCameraView::initWithFrame(const plat::Rect &frame) {
  (void)frame;
  throw CardEyeWrongInitializerException("CardEyeCameraView's designated initializer is initWithFrame:delegate:config:");
}

// Construction takes two steps because build() hands out weak pointers to the view, which needs a
// shared_ptr that already owns it. The constructor alone leaves the stream, guide and subviews
// null.
std::shared_ptr<CardEyeCameraView> CardEyeCameraView::initWithFrame(const plat::Rect &frame,
                                                                    std::weak_ptr<CardEyeVideoStreamDelegate> delegate,
                                                                    std::shared_ptr<CardEyeConfig> config) {
  auto view = std::make_shared<CardEyeCameraView>(Passkey{}, frame, std::move(delegate), std::move(config));
  view->build();
  return view;
}

// config_ is never null after this: a null argument is replaced by a default config, and the other
// methods dereference it unchecked. The delegate is held weakly and may disappear while the view
// lives.
CardEyeCameraView::CardEyeCameraView(Passkey, const plat::Rect &frame,
                                     std::weak_ptr<CardEyeVideoStreamDelegate> delegate,
                                     std::shared_ptr<CardEyeConfig> config)
    : plat::View(frame),
      delegate_(std::move(delegate)),
      config_(config ? std::move(config) : std::make_shared<CardEyeConfig>()) {
  plat::assertMainThread("CardEyeCameraView");
  setAutoresizingMask(plat::kAutoresizingNone);
  setBackgroundColor(plat::Color::clearColor());
  setClipsToBounds(true);
}

// Ends the notifications when the view is destroyed without a willDisappear, so the begin call
// does not stay unmatched.
CardEyeCameraView::~CardEyeCameraView() {
  if (generatingOrientationNotifications_)
    plat::UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
}

// Runs once, from initWithFrame. The order of adding is the order of stacking: preview, guide,
// label, shutter, torch button, logo, then the config's own overlay on top.
void CardEyeCameraView::build() {
  auto self = std::static_pointer_cast<CardEyeCameraView>(shared());
  videoStream_ = CardEyeVideoStream::create();
  videoStream_->setConfig(config_);
  // Weak, because the view owns the stream and a strong pointer back would keep both alive for
  // ever.
  videoStream_->setDelegate(std::weak_ptr<CardEyeVideoStreamDelegate>(self));
  const auto &preview = videoStream_->previewLayer();
  preview->setNeedsDisplayOnBoundsChange(true);
  preview->setVideoGravity(plat::LayerVideoGravity::ResizeAspectFill);
  // The picture as a device held upright shows it; updateCameraOrientation
  // turns it further for the status bar's orientation.
  preview->setVideoOrientation(plat::CaptureVideoOrientation::Portrait);
  layer()->addSublayer(preview);

  cardGuide_ = CardEyeGuideLayer::initWithDelegate(std::weak_ptr<CardEyeGuideLayerDelegate>(self));
  cardGuide_->setNeedsDisplayOnBoundsChange(true);
  cardGuide_->setAnimationDuration(kGuideAnimationDuration);
  cardGuide_->setDeviceOrientation(deviceOrientation_);
  cardGuide_->setGuideColor(config_->guideColor());
  layer()->insertSublayerAbove(cardGuide_, preview.get());

  guideLayerLabel_ = std::make_shared<plat::Label>(plat::Rect());
  guideLayerLabel_->setText(config_->scanInstructions().value_or(localized("scan_guide", *config_)));
  guideLayerLabel_->setTextAlignment(plat::TextAlignment::Center);
  guideLayerLabel_->setBackgroundColor(plat::Color::clearColor());
  guideLayerLabel_->setTextColor(plat::Color::colorWithWhite(1, kOverlayAlpha));
  guideLayerLabel_->setFont(
      plat::Font::fontWithName("Helvetica-Bold", 18).value_or(plat::Font::boldSystemFontOfSize(18)));
  // Zero means any number of lines, so long instructions wrap; guideLayerDidLayout then reduces
  // the type until they fit.
  guideLayerLabel_->setNumberOfLines(0);
  addSubview(guideLayerLabel_);

  shutter_ = std::make_shared<CardEyeShutterView>(plat::Rect());
  // Starts closed without animation; the first processed frame opens it.
  shutter_->setOpen(false, false, 0.0);
  addSubview(shutter_);

  tapRefocuses_ = videoStream_->hasAutofocus();

  // Without a torch whose level can be set, lightButton_ stays null, which is why its later uses
  // test it first.
  if (videoStream_->hasTorch() && videoStream_->canSetTorchLevel()) {
    lightButton_ = CardEyeResource::lightButton();
    lightButton_->setAccessibilityLabel(localized("activate_flash", *config_));
    // The button keeps this action and the view keeps the button, so a strong capture would form a
    // cycle.
    std::weak_ptr<CardEyeCameraView> weak = self;
    lightButton_->addAction(
        this,
        [weak](plat::Control &) {
          if (auto view = weak.lock()) view->toggleTorch();
        },
        plat::kControlEventTouchUpInside);
    addSubview(lightButton_);
  }

  const bool ownLogo = config_->useCardEyeLogo();
  std::shared_ptr<CardEyeBundle> bundle = CardEyeBundle::sharedInstance();
  logoView_ = std::make_shared<plat::ImageView>(
      bundle ? CardEyeBundleImages::imageNamed(*bundle, ownLogo ? "card_eye_logo.png" : "vendor_logo.png") : nullptr);
  logoView_->setAlpha(kOverlayAlpha);
  logoView_->setAccessibilityLabel(localized(ownLogo ? "card_eye_logo" : "vendor_logo", *config_));
  addSubview(logoView_);
  // Only taken off the screen: layoutCameraButtons goes on using logoView_ without a test, so the
  // object has to exist.
  if (config_->hideCardEyeLogo()) logoView_->removeFromSuperview();

  if (config_->scanOverlayView()) addSubview(config_->scanOverlayView());
}

// The largest centred rectangle of the camera's shape, 3:4 upright or 4:3 in landscape. For 320 x
// 568 upright, 0.75 * 568 = 426 is wider than 320, so the height becomes 320 / 0.75 = 426.67 and
// the result is x 0, y 70, 320 x 426.
plat::Rect CardEyeCameraView::previewRectWithinSize(plat::Size size, bool landscape) {
  const double w = size.width;
  const double h = size.height;
  // A view without a size yet gets an empty preview, whose zero width also keeps the logo and
  // button hidden.
  if (w == 0 || h == 0) return plat::Rect();
  const double ratio = landscape ? 640.0 / 480.0 : 480.0 / 640.0;
  double width = w;
  double height = h;
  if (ratio * h < w) {
    width = ratio * h;
  } else if (ratio * h > w) {
    height = w / ratio;
  }
  // Rounding down gives whole points and never reaches outside the given size.
  return plat::Rect(std::floor((w - width) / 2), std::floor((h - height) / 2), std::floor(width), std::floor(height));
}

// The shape follows the status bar, not deviceOrientation_: turning the device under a fixed
// interface leaves the frame as it is.
plat::Rect CardEyeCameraView::cameraPreviewFrame() const {
  return previewRectWithinSize(bounds().size,
                               plat::isLandscape(plat::Application::sharedApplication().statusBarOrientation()));
}

void CardEyeCameraView::startVideoStreamSession() {
  videoStream_->startSession();
  // Read after the start, so the button shows the torch state the stream reports from then on.
  updateLightButtonState();
}

void CardEyeCameraView::stopVideoStreamSession() {
  videoStream_->stopSession();
  // Closed at once, without animation, until the next processed frame opens it again.
  shutter_->setOpen(false, false, 0.0);
}

void CardEyeCameraView::refocus() { videoStream_->refocus(); }

void CardEyeCameraView::toggleTorch() {
  // The button changes only when the stream reports success, so it does not show a state the torch
  // failed to take.
  if (videoStream_->setTorchOn(!videoStream_->torchIsOn())) updateLightButtonState();
}

void CardEyeCameraView::updateLightButtonState() {
  if (!lightButton_) return;
  const bool on = videoStream_->torchIsOn();
  lightButton_->setImage(CardEyeResource::boltImageForTorchOn(on), plat::kControlStateNormal);
  // The picture shows the present state, but the label names what a tap will do: a lit torch has
  // the white bolt and "deactivate_flash".
  lightButton_->setAccessibilityLabel(localized(on ? "deactivate_flash" : "activate_flash", *config_));
}

void CardEyeCameraView::setSuppressFauxCardLayer(bool suppress) {
  suppressFauxCardLayer_ = suppress;
  // True hides the layer at once; false only clears the flag and does not show the layer again
  // here.
  if (suppress) cardGuide_->fauxCardLayer()->setHidden(true);
}

void CardEyeCameraView::willAppear() {
  plat::assertMainThread("CardEyeCameraView::willAppear");
  auto &device = plat::UIDevice::currentDevice();
  std::weak_ptr<CardEyeCameraView> weak = std::static_pointer_cast<CardEyeCameraView>(shared());
  orientationObserver_ = plat::NotificationCenter::defaultCenter().addObserver(
      plat::UIDeviceOrientationDidChangeNotification, &device, [weak](const plat::Notification &notification) {
        if (auto view = weak.lock()) view->didReceiveDeviceOrientationNotification(&notification);
      });
  // The flag allows one begin call per end call, even when willAppear runs twice in a row.
  if (!generatingOrientationNotifications_) {
    generatingOrientationNotifications_ = true;
    device.beginGeneratingDeviceOrientationNotifications();
  }
  // Forgetting the last orientation makes the call below see a change for any nonzero result, so
  // the guide, buttons and label are set up afresh at each appearance.
  deviceOrientation_ = 0;
  didReceiveDeviceOrientationNotification(nullptr);
  videoStream_->willAppear();
}

void CardEyeCameraView::willDisappear() {
  plat::assertMainThread("CardEyeCameraView::willDisappear");
  videoStream_->willDisappear();
  if (generatingOrientationNotifications_) {
    generatingOrientationNotifications_ = false;
    plat::UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
  }
  orientationObserver_.remove();
  // A label timer still running must not fire after the view has left the screen.
  showGuideLabelTimer_.stop();
}

// The first source that applies decides: the payment screen in the responder chain, then the
// config's free rotation, then the nearest view controller, else all orientations. Inside a
// payment screen the config is not asked here.
plat::InterfaceOrientationMask CardEyeCameraView::supportedOverlayOrientationsMask() const {
  const plat::Responder *next = nextResponder();
  if (CardEyePaymentScreen *payment = CardEyePaymentScreen::cardEyePaymentViewControllerForResponder(next)) {
    return payment->supportedOverlayOrientationsMask();
  }
  if (config_->allowFreelyRotatingCardGuide()) return plat::kInterfaceOrientationMaskAll;
  if (plat::ViewController *controller = firstViewController(next)) return controller->supportedInterfaceOrientations();
  return plat::kInterfaceOrientationMaskAll;
}

// Bit n of the mask stands for orientation n, so orientation 3 tests the value 8. The range check
// comes first because a shift by a negative or too large count is undefined. The result always
// holds a value, which lets callers dereference it directly.
std::optional<bool> CardEyeCameraView::isSupportedOverlayOrientation(int64_t orientation) {
  if (orientation < 0 || orientation > 30) return false;
  return (supportedOverlayOrientationsMask() & (1u << orientation)) != 0;
}

// Upright is preferred, then 2, then 3. Zero means that none of these is allowed, and the caller
// then keeps its own candidate.
std::optional<int64_t> CardEyeCameraView::defaultSupportedOverlayOrientation() {
  if (config_->allowFreelyRotatingCardGuide()) return 1;
  const plat::InterfaceOrientationMask mask = supportedOverlayOrientationsMask();
  for (int64_t orientation : {1, 2, 3}) {
    if (mask & (1u << orientation)) return orientation;
  }
  return 0;
}

int64_t CardEyeCameraView::initialInterfaceOrientation() {
  CardEyePaymentScreen *payment = CardEyePaymentScreen::cardEyePaymentViewControllerForResponder(this);
  return payment ? payment->initialInterfaceOrientationForViewcontroller() : 0;
}

// Works out the overlay's orientation and, when it changed, turns everything that follows it. The
// notification is ignored and may be null, as in the call from willAppear; the orientation is read
// from the device itself.
void CardEyeCameraView::didReceiveDeviceOrientationNotification(const plat::Notification *notification) {
  (void)notification;
  plat::assertMainThread("CardEyeCameraView::didReceiveDeviceOrientationNotification");
  const auto device = static_cast<int64_t>(plat::UIDevice::currentDevice().orientation());
  // Only 1 to 4 say which way the picture should turn. For other readings, such as a device lying
  // flat, the last orientation stays: one held at 3 and then laid on a table remains 3. With no
  // last one, the payment screen's initial orientation is used, else 1.
  int64_t candidate = 1;
  if (device >= 1 && device <= 4) {
    candidate = device;
  } else if (deviceOrientation_ != 0) {
    candidate = deviceOrientation_;
  } else if (CardEyePaymentScreen *payment = CardEyePaymentScreen::cardEyePaymentViewControllerForResponder(this)) {
    candidate = payment->initialInterfaceOrientationForViewcontroller();
  }
  // An orientation that is not allowed gives way to the current one if that is allowed, else to
  // the default.
  if (!*isSupportedOverlayOrientation(candidate)) {
    if (*isSupportedOverlayOrientation(deviceOrientation_)) {
      candidate = deviceOrientation_;
    } else if (const int64_t fallback = *defaultSupportedOverlayOrientation(); fallback != 0) {
      candidate = fallback;
    }
  }
  // Repeated readings stop here, so they neither blink the label nor post another notification.
  if (candidate == deviceOrientation_) return;
  deviceOrientation_ = candidate;
  cardGuide_->didRotateToDeviceOrientation(candidate);
  if (hasLaidoutCameraButtons_) {
    plat::View::animate(kRotationAnimationDuration, [this] { layoutCameraButtons(); });
  } else {
    layoutCameraButtons();
  }
  // The label is out of sight while the guide turns; the 0.3 second delay outlasts the guide's 0.2
  // second animation.
  guideLayerLabel_->setHidden(true);
  std::weak_ptr<CardEyeCameraView> weak = std::static_pointer_cast<CardEyeCameraView>(shared());
  showGuideLabelTimer_.start(plat::durationFromSeconds(kShowGuideLabelDelay), [weak] {
    if (auto view = weak.lock()) view->showGuideLabel();
  });
  setNeedsLayout();
  // Posted only for a custom overlay, which this view does not turn itself; the orientation and
  // duration let its owner turn it in step with the guide.
  if (config_->scanOverlayView() && !rotatingInterface_) {
    plat::NotificationCenter::defaultCenter().post(
        CardEyeScanningOrientationDidChangeNotification, plat::NotificationObject(this),
        plat::Value::dictionary(
            {{CardEyeCurrentScanningOrientation, plat::Value(candidate)},
             {CardEyeScanningOrientationAnimationDuration, plat::Value(kRotationAnimationDuration)}}));
  }
}

void CardEyeCameraView::layoutSubviews() {
  // The turn is set before the frame, because a layer's frame is worked out through its transform.
  updateCameraOrientation();
  const plat::Rect preview = cameraPreviewFrame();
  CardEyePerformWithoutAnimation([&] {
    const auto &previewLayer = videoStream_->previewLayer();
    if (previewLayer->frame() != preview) previewLayer->setFrame(preview);
    shutter_->setFrame(preview);
    layoutCameraButtons();
    cardGuide_->setFrame(preview);
  });
}

// Turns the preview against the status bar's rotation, since the stream's picture is fixed to
// upright: 3 gives -90 degrees, and 4 gives -270, a quarter turn the other way.
void CardEyeCameraView::updateCameraOrientation() {
  double angle = 0;
  switch (statusBarOrientation()) {
    case 2:
      angle = std::numbers::pi;
      break;
    case 3:
      angle = std::numbers::pi / 2;
      break;
    case 4:
      angle = 3 * std::numbers::pi / 2;
      break;
    default:
      break;
  }
  CardEyePerformWithoutAnimation(
      [&] { videoStream_->previewLayer()->setAffineTransform(plat::AffineTransform::makeRotation(-angle)); });
}

// The turn that makes an overlay upright for the person holding the device, given that the
// interface may already have turned with it. When status bar and device agree, nothing is left to
// do.
plat::AffineTransform CardEyeCameraView::overlayRotation() const {
  int statusBar = 360;
  switch (statusBarOrientation()) {
    case 2:
      statusBar = 540;
      break;
    case 3:
      statusBar = 450;
      break;
    case 4:
      statusBar = 630;
      break;
    default:
      break;
  }
  int device = 0;
  switch (deviceOrientation_) {
    case 2:
      device = 180;
      break;
    case 3:
      device = 90;
      break;
    case 4:
      device = 270;
      break;
    default:
      break;
  }
  // The status bar angles carry an extra 360 so that the difference is never negative, as % would
  // keep the sign. Status bar 1 with device 4 gives 360 - 270 = 90; both at 3 gives 450 - 90 =
  // 360, which leaves 0.
  const int angle = (statusBar - device) % 360;
  if (angle == 0) return plat::AffineTransform::identity();
  return plat::AffineTransform::makeRotation(-degreesToRadians(angle));
}

void CardEyeCameraView::layoutCameraButtons() {
  // Tells the orientation handler that the buttons have been placed once, so later turns go
  // through its animated branch.
  hasLaidoutCameraButtons_ = true;
  const plat::Rect preview = cameraPreviewFrame();
  CardEyePerformWithoutAnimation([&] {
    const bool hidden = preview.width() < kMinimumWidthForButtons || rotatingInterface_;
    logoView_->setHidden(hidden);
    if (lightButton_) lightButton_->setHidden(hidden);
    const plat::AffineTransform turn = overlayRotation();
    // Placed as if upright, then turned about their centres.
    auto place = [&turn](plat::View &view, plat::Point origin) {
      // Uses bounds and centre because a turned view's frame is only the box around it, and the
      // view may still carry an earlier turn. A 100 x 20 logo over a preview at x 0, y 70 and 320
      // wide has its origin at 210, 80 and its centre at 260, 90.
      const plat::Size size = view.bounds().size;
      view.setCenter(plat::Point{origin.x + size.width / 2, origin.y + size.height / 2});
      view.setTransform(turn);
    };
    const plat::Size logo = logoView_->bounds().size;
    place(*logoView_,
          plat::Point{preview.minX() + preview.width() - logo.width - kButtonMargin, preview.minY() + kButtonMargin});
    if (lightButton_) place(*lightButton_, plat::Point{preview.minX() + kButtonMargin, preview.minY() + kButtonMargin});
  });
}

void CardEyeCameraView::showGuideLabel() {
  // The timer can fire during an interface rotation, and the label then stays hidden.
  if (!rotatingInterface_) guideLayerLabel_->setHidden(false);
}

void CardEyeCameraView::orientGuideLayerLabel() { guideLayerLabel_->setTransform(overlayRotation()); }

// Fits the instructions into the guide. The text runs along the guide's long side whichever way
// the guide lies, so the label is measured as if upright and turned at the end.
void CardEyeCameraView::guideLayerDidLayout(const plat::Rect &guideFrame) {
  const double longSide = std::max(guideFrame.width(), guideFrame.height());
  const double shortSide = std::min(guideFrame.width(), guideFrame.height());
  guideLayerLabel_->setBounds(plat::Rect(0, 0, longSide, shortSide));
  guideLayerLabel_->sizeToFit();
  const plat::Rect preview = cameraPreviewFrame();
  guideLayerLabel_->setCenter(preview.center());
  // Smaller type until the text fits the guide's short side, down to the
  // first size at or below 9 points.
  plat::Font font = guideLayerLabel_->font();
  auto textHeight = [&] {
    return plat::sizeWithFont(guideLayerLabel_->text(), font, plat::Size{longSide, kLabelHeightLimit}).height;
  };
  // Each step takes one point off, so 18 point type can go down to 9. There the loop ends even if
  // the text is still too tall, which bounds it for very long instructions.
  while (textHeight() > shortSide && font.pointSize() > kSmallestInstructionsFontSize) {
    font = font.fontWithSize(font.pointSize() - 1.0);
  }
  guideLayerLabel_->setFont(font);
  orientGuideLayerLabel();
}

void CardEyeCameraView::videoStreamDidProcessFrame(CardEyeVideoStream &stream,
                                                   const std::shared_ptr<CardEyeVideoFrame> &frame) {
  shutter_->setOpen(true, true, kShutterOpenDuration);
  // A null frame counts as no edges. With 1 or 2 edges the label keeps its present state, so it
  // does not flicker while a card is moving into place: it fades out at 3 and returns only at 0.
  const unsigned edges = frame ? frame->numEdgesFound() : 0;
  if (edges == 0) {
    plat::View::animate(kLabelFadeDuration, [label = guideLayerLabel_] { label->setAlpha(1.0); });
  } else if (edges >= 3) {
    plat::View::animate(kLabelFadeDuration, [label = guideLayerLabel_] { label->setAlpha(0.0); });
  }
  cardGuide_->setVideoFrame(frame);
  // Comes last, so the view is already up to date when the outer delegate runs, and is skipped
  // when that delegate is gone.
  if (auto delegate = delegate_.lock()) delegate->videoStreamDidProcessFrame(stream, frame);
}

// A tap is used up for focusing only when the camera has autofocus, as read once in build();
// otherwise it takes the usual path of a view.
void CardEyeCameraView::touchesEnded(const plat::TouchSet &touches) {
  if (tapRefocuses_) {
    refocus();
    return;
  }
  plat::View::touchesEnded(touches);
}
