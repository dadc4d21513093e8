/*
 * Runs one scan for each stay on screen. The hide, superview and window callbacks all lead to
 * implicitStart and implicitStop, which create and drop the camera view; scanHasBeenStarted_ makes
 * repeated calls harmless. Processed frames come back through videoStreamDidProcessFrame, and the
 * first one that qualifies sets scanFinished_, stops the stream and fills readCardInfo_ and
 * cardImage_. successfulScan then draws the result from those two fields, plays the transition and
 * hands the record to the delegate.
 */
#include "cardscanner/ui/CardEyeView.h"

#include <cstdio>
#include <numbers>

#include "cardscanner/CardEyeBitmapConversion.h"
#include "cardscanner/CardEyeUtilities.h"
#include "cardscanner/core/CardEyeAnalytics.h"
#include "cardscanner/entry/CardEyeCardOverlay.h"
#include "cardscanner/ui/CardEyePaymentScreen.h"
#include "cardscanner/video/CardEyeVideoFrame.h"
#include "platform/device/system_sound.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/ui_device.h"

namespace {

constexpr double kDefaultScannedImageDuration = 1.0;

}  // namespace

CardEyeView::CardEyeView(const plat::Rect &frame) : plat::View(frame), config_(std::make_shared<CardEyeConfig>()) {
  plat::assertMainThread("CardEyeView");
  config_->setScannedImageDuration(kDefaultScannedImageDuration);
  setBackgroundColor(plat::Color::clearColor());
}

CardEyeView::~CardEyeView() {
  // Gone without leaving the screen first (its owner dropped it): the camera
  // stops with it.
  if (cameraView_) {
    cameraView_->stopVideoStreamSession();
    cameraView_->willDisappear();
  }
}

plat::Rect CardEyeView::cameraPreviewFrame() const {
  return cameraView_ ? cameraView_->cameraPreviewFrame() : plat::Rect();
}

std::shared_ptr<CardEyeCardScanner> CardEyeView::scanner() const {
  return cameraView_ ? cameraView_->scanner() : nullptr;
}

plat::Size CardEyeView::sizeThatFits(plat::Size size) {
  return cameraView_ ? cameraView_->sizeThatFits(size) : plat::View::sizeThatFits(size);
}

void CardEyeView::layoutSubviews() {
  if (!cameraView_) return;
  const plat::Rect area = bounds();
  // The full area goes in first so that sizeToFit has it to work from. The fitted view is then
  // centred: a fitted height of 600 in an area of 800 leaves 100 above and below.
  cameraView_->setFrame(area);
  cameraView_->sizeToFit();
  cameraView_->setCenter(plat::Point{area.width() / 2, area.height() / 2});
  cameraView_->layoutIfNeeded();
}

// The order differs by direction. Stopping comes before the view hides, but starting must come
// after it shows, because implicitStart refuses to run while isHidden() is true.
void CardEyeView::setHidden(bool hidden) {
  if (hidden == isHidden()) return;
  if (hidden) {
    implicitStop();
    plat::View::setHidden(true);
  } else {
    plat::View::setHidden(false);
    implicitStart();
  }
}

void CardEyeView::willMoveToSuperview(plat::View *newSuperview) {
  if (newSuperview == nullptr) implicitStop();
}

void CardEyeView::didMoveToSuperview() {
  // A superview alone is not enough: implicitStart also wants a window. Whichever of the two
  // arrives last gets past its checks, so the order in which they are reported does not matter.
  if (superview() != nullptr) implicitStart();
}

void CardEyeView::willMoveToWindow(plat::Window *newWindow) {
  if (newWindow == nullptr) implicitStop();
}

void CardEyeView::didMoveToWindow() {
  if (window() != nullptr) implicitStart();
}

void CardEyeView::implicitStart() {
  plat::assertMainThread("CardEyeView::implicitStart");
  if (scanHasBeenStarted_ || window() == nullptr || superview() == nullptr || isHidden()) return;
  // A scan begins: whatever it ends with is told once. Without a camera it
  // ends at once with nothing, and is not tried again until the view leaves
  // the screen and comes back.
  scanHasBeenStarted_ = true;
  scanFinished_ = false;
  if (!CardEyeUtilities::canReadCardWithCamera()) {
    scanFinished_ = true;
    tellDelegate(nullptr);
    return;
  }
  // The camera view is given a weak reference to this view as its delegate, so the two do not keep
  // each other alive. Taking it needs this view to be held by a shared_ptr.
  auto self = std::static_pointer_cast<CardEyeView>(shared());
  const plat::Rect area = bounds();
  cameraView_ = CardEyeCameraView::initWithFrame(plat::Rect(0, 0, area.width(), area.height()),
                                                 std::weak_ptr<CardEyeVideoStreamDelegate>(self), config_);
  addSubview(cameraView_);
  cameraView_->willAppear();
  // On the next turn, for the camera view made now only.
  plat::RunLoop::main().post(
      [weak = std::weak_ptr<CardEyeView>(self), camera = std::weak_ptr<CardEyeCameraView>(cameraView_)] {
        // If the view leaves and returns before this runs, cameraView_ is a newer object and the
        // comparison fails. The newer view has its own posted call, so each camera view is started
        // by its own call alone.
        auto view = weak.lock();
        if (view && view->cameraView_ && view->cameraView_ == camera.lock()) view->startSession();
      });
}

void CardEyeView::implicitStop() {
  plat::assertMainThread("CardEyeView::implicitStop");
  if (!scanHasBeenStarted_) return;
  // Clearing the flag is what lets the next implicitStart begin a new scan, also after a start
  // that found no usable camera. The result fields and the transition view are left as they are,
  // so they can still be read after the camera view is gone.
  scanHasBeenStarted_ = false;
  stopSession();
  if (cameraView_) {
    cameraView_->willDisappear();
    cameraView_->removeFromSuperview();
    cameraView_.reset();
  }
}

void CardEyeView::startSession() {
  if (!cameraView_) return;
  cameraView_->startVideoStreamSession();
  if (const auto &report = config_->scanReport())
    report->reportEventWithLabel("scan_start", cameraView_->scanner().get());
}

void CardEyeView::stopSession() {
  if (cameraView_) cameraView_->stopVideoStreamSession();
}

void CardEyeView::videoStreamDidProcessFrame(CardEyeVideoStream &stream,
                                             const std::shared_ptr<CardEyeVideoFrame> &frame) {
  (void)stream;
  plat::assertMainThread("CardEyeView::videoStreamDidProcessFrame");
  if (!frame) return;
  // Detection comes first. In image-only mode it may finish the scan on this very frame, and
  // didScanCard then returns at once even if the frame carries a number.
  didDetectCard(*frame);
  // The frame carries the card when the scanner was complete with it.
  if (frame->cardInfo()) didScanCard(*frame);
}

void CardEyeView::didDetectCard(const CardEyeVideoFrame &frame) {
  if (scanFinished_) return;
  // The outline counts when all its edges are found and the frame is in focus, and in image-only
  // mode alone; in the other modes a frame without a read number leaves the scan running.
  if (!frame.foundAllEdges() || !frame.focusOk() || detectionMode() != CardEyeDetectionModeCardImageOnly) return;
  scanFinished_ = true;
  stopSession();
  vibrate();
  auto cardInfo = std::make_shared<CardEyeCreditCardInfo>();
  // No digits were read for this card: none of an earlier scan's may be drawn
  // on it.
  readCardInfo_.reset();
  takeCardImage(frame, *cardInfo);
  reportEvent("scan_detection", frame);
  successfulScan(cardInfo);
}

void CardEyeView::didScanCard(const CardEyeVideoFrame &frame) {
  if (scanFinished_) return;
  scanFinished_ = true;
  stopSession();
  vibrate();
  // Set before successfulScan, which draws these digits onto the card image.
  readCardInfo_ = frame.cardInfo();
  auto cardInfo = std::make_shared<CardEyeCreditCardInfo>();
  if (readCardInfo_) cardInfo->setCardNumber(readCardInfo_->numbers());
  cardInfo->setScanned(true);
  takeCardImage(frame, *cardInfo);
  reportEvent("scan_success", frame);
  successfulScan(cardInfo);
}

void CardEyeView::takeCardImage(const CardEyeVideoFrame &frame, CardEyeCreditCardInfo &cardInfo) {
  // Must run before successfulScan, which reads cardImage_. When the frame gives no bitmap, the
  // view's image and the record's image both become null and the scan still counts.
  std::shared_ptr<CardEyeBitmapImage> bitmap = frame.imageWithGrayscale(false);
  cardImage_ = bitmap ? CardEyeImageFromBitmap(*bitmap) : nullptr;
  cardInfo.setCardImage(bitmap);
}

void CardEyeView::reportEvent(const char *label, const CardEyeVideoFrame &frame) const {
  if (const auto &report = config_->scanReport()) report->reportEventWithLabel(label, frame.scanner().get());
}

plat::AffineTransform CardEyeView::transitionTransform() const {
  CardEyePaymentScreen *payment = CardEyePaymentScreen::cardEyePaymentViewControllerForResponder(this);
  auto orientation = static_cast<int64_t>(plat::UIDevice::currentDevice().orientation());
  if (!payment || orientation == 1 ||
      payment->paymentModalPresentationStyle() != plat::ModalPresentationStyle::FullScreen) {
    return plat::AffineTransform::identity();
  }
  // Values 5 and 6 have no turn of their own here, so the payment screen's stored orientation
  // takes their place.
  if (orientation == 5 || orientation == 6) orientation = payment->initialInterfaceOrientationForViewcontroller();
  const int turned = orientation == 2 ? 180 : orientation == 3 ? 90 : orientation == 4 ? 270 : 0;
  // The turn is taken from 360 and then negated. Orientation 3 gives turned 90, angle 270 and a
  // rotation of -270 degrees, which shows the same as +90; orientation 4 gives -90.
  const int angle = (360 - turned) % 360;
  if (angle == 0) return plat::AffineTransform::identity();
  return plat::AffineTransform::makeRotation(-angle * std::numbers::pi / 180.0);
}

void CardEyeView::successfulScan(const std::shared_ptr<CardEyeCreditCardInfo> &cardInfo) {
  std::shared_ptr<plat::Image> shown = CardEyeCardOverlay::cardImage(cardImage_, readCardInfo_, true);
  transitionView_ = std::make_shared<CardEyeTransitionView>(cameraPreviewFrame(), shown, transitionTransform());
  const double duration = scannedImageDuration();
  if (duration > 0) {
    addSubview(transitionView_);
    std::weak_ptr<CardEyeView> weak = std::static_pointer_cast<CardEyeView>(shared());
    // The wait starts when the flash ends, so the default of one second reports about 1.5 seconds
    // after the scan. Both closures hold the view weakly and the record strongly: if the view is
    // gone by then, nothing is reported.
    transitionView_->animateWithCompletion([weak, cardInfo, duration] {
      plat::RunLoop::main().addTimer(plat::durationFromSeconds(duration), [weak, cardInfo] {
        auto view = weak.lock();
        if (!view) return;
        // The delegate is told while the transition view is still among the subviews, so it can
        // still convert the card's position to other coordinates. Removing it first would break
        // that.
        view->tellDelegate(cardInfo);
        if (view->transitionView_) view->transitionView_->removeFromSuperview();
      });
    });
    return;
  }
  // With no time to show the image, the transition view is never added and no flash runs. It is
  // still built, and marked hidden, so that the delegate can take the card image from it during
  // the call.
  if (delegate()) {
    transitionView_->setHidden(true);
    tellDelegate(cardInfo);
  }
}

void CardEyeView::tellDelegate(const std::shared_ptr<CardEyeCreditCardInfo> &cardInfo) {
  if (auto delegate = delegate_.lock()) delegate->cardEyeViewDidScanCard(*this, cardInfo);
}

void CardEyeView::vibrate() { plat::SystemSounds::shared().play(plat::kSystemSoundIDVibrate); }

std::string CardEyeView::description() const {
  char delegate[32] = "(null)";
  if (auto held = delegate_.lock()) std::snprintf(delegate, sizeof delegate, "%p", static_cast<void *>(held.get()));
  const CardEyeDetectionMode mode = detectionMode();
  const char *modeName = mode == CardEyeDetectionModeCardImageAndNumber ? "DetectNumber"
                         : mode == CardEyeDetectionModeCardImageOnly    ? "DetectImage"
                                                                        : "DetectAuto";
  return std::string("{delegate: ") + delegate + "; " + (useCardEyeLogo() ? "; useCardEyeLogo" : "") +
         (allowFreelyRotatingCardGuide() ? "; allowFreelyRotatingCardGuide" : "") +
         (hideCardEyeLogo() ? "; hideCardEyeLogo" : "") + modeName + "}";
}
