/*
 * Shows the camera picture full screen under an overlay with a Cancel button, a camera button and
 * an aiming reticle. It holds no scan logic: the preview layer and the reticle flags come from the
 * processor, and button presses go back to it as posted calls. Loading builds the view and
 * overlay, appearing fits the preview to the real bounds, and having appeared tells the processor
 * to begin reading frames. Rotation turns and refits the preview, which is a layer and has to be
 * sized by hand. Each use of the processor first checks that it still exists.
 */
#include "plugins/BarcodeScanner/HBbcsViewController.h"

#include <algorithm>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/application.h"
#include "platform/ui/capture_video_preview_layer.h"
#include "platform/ui/transaction.h"
#include "plugins/BarcodeScanner/HBbcsProcessor.h"

namespace {

// In the units of the reticle bitmap, not of the screen; the image view scales the finished
// picture to fit.
constexpr double kReticleLineWidth = 10.0;
constexpr double kReticleAlpha = 0.4;
constexpr double kBarMargin = 8;
constexpr double kCancelWidth = 70;
constexpr double kCameraWidth = 44;

// The bar's items: a flexible space, Cancel, the same flexible space, the
// camera button at the far end.
class ScannerToolbar final : public plat::View {
 public:
  ScannerToolbar(std::shared_ptr<plat::Button> cancel, std::shared_ptr<plat::Button> camera)
      : cancel_(std::move(cancel)), camera_(std::move(camera)) {
    setBackgroundColor(plat::Color::rgba(0.08, 0.08, 0.08, 0.85));
    addSubview(cancel_);
    addSubview(camera_);
  }

  // Takes the width offered and insists on the fixed height, which is what sizeToFit relies on in
  // buildOverlayView.
  plat::Size sizeThatFits(plat::Size size) override { return {size.width, HBbcsViewController::kToolbarHeight}; }

  void layoutSubviews() override {
    const plat::Rect bar = bounds();
    // For a bar 320 wide, 320 - 16 - 70 - 44 leaves 190, so each space is 95: Cancel starts at 103
    // and the camera button at 268, ending 8 short of the edge. Below 130 the spaces stay at 0
    // instead of turning negative.
    const double space = std::max(0.0, (bar.width() - 2 * kBarMargin - kCancelWidth - kCameraWidth) / 2);
    const double height = bar.height();
    cancel_->setFrame(plat::Rect(kBarMargin + space, 0, kCancelWidth, height));
    camera_->setFrame(plat::Rect(kBarMargin + space + kCancelWidth + space, 0, kCameraWidth, height));
  }

 private:
  std::shared_ptr<plat::Button> cancel_;
  std::shared_ptr<plat::Button> camera_;
};

// The bar's camera symbol: a body with a lens and a viewfinder bump, white.
std::shared_ptr<plat::Image> cameraSymbol() {
  auto bitmap = plat::BitmapContext::create(plat::Size{26, 20}, 2);
  plat::GraphicsContext& context = bitmap->context();
  context.setFillColor(plat::Color::whiteColor());
  context.fillRect(plat::Rect(8, 1, 10, 4));
  context.fillRect(plat::Rect(1, 4, 24, 15));
  // The bar's own dark shade, so the lens ring looks cut out of the white body.
  context.setStrokeColor(plat::Color::rgba(0.08, 0.08, 0.08, 1));
  context.setLineWidth(2);
  context.strokeEllipseInRect(plat::Rect(8, 6.5, 10, 10));
  return bitmap->makeImage();
}

// The camera's picture turned for an interface orientation: the two share
// their numbers. An unknown orientation leaves the picture as it is.
void turnPreview(plat::CaptureVideoPreviewLayer& preview, plat::InterfaceOrientation orientation) {
  if (orientation == plat::InterfaceOrientation::Unknown) return;
  preview.setVideoOrientation(static_cast<plat::CaptureVideoOrientation>(static_cast<int>(orientation)));
}

}  // namespace

HBbcsViewController::HBbcsViewController(const std::shared_ptr<HBbcsProcessor>& processor,
                                         std::optional<std::string> alternateOverlay)
    : processor_(processor), alternateXib_(std::move(alternateOverlay)) {}

// Sizes the view like the parent's, or leaves it empty without a parent. setView has to come
// before the overlay is built, because buildOverlayView reads the bounds through view().
void HBbcsViewController::loadView() {
  plat::Rect frame = plat::Rect();
  auto scanner = processor();
  if (auto parent = scanner ? scanner->parentViewController() : nullptr) frame = parent->view()->frame();
  auto view = std::make_shared<plat::View>(frame);
  view->setBackgroundColor(plat::Color::blackColor());
  setView(view);

  if (scanner && scanner->previewLayer()) {
    const auto& preview = scanner->previewLayer();
    preview->setFrame(view->bounds());
    preview->setVideoGravity(plat::LayerVideoGravity::ResizeAspectFill);
    preview->setVideoOrientation(plat::CaptureVideoOrientation::Portrait);
    // The preview goes beneath any layer already there, and the overlay is added afterwards, so
    // the camera picture stays at the back.
    const auto& sublayers = view->layer()->sublayers();
    if (sublayers.empty()) {
      view->layer()->addSublayer(preview);
    } else {
      view->layer()->insertSublayerBelow(preview, sublayers.front().get());
    }
  }
  if (auto overlay = buildOverlayView()) view->addSubview(overlay);
}

void HBbcsViewController::viewWillAppear(bool animated) {
  (void)animated;
  auto scanner = processor();
  if (!scanner || !scanner->previewLayer()) return;
  // The preview was set to portrait in loadView; here it takes the actual orientation, and then
  // the view's current bounds, which may have changed since loading.
  turnPreview(*scanner->previewLayer(), plat::Application::sharedApplication().statusBarOrientation());
  scanner->previewLayer()->setFrame(view()->bounds());
}

void HBbcsViewController::viewDidAppear(bool animated) {
  (void)animated;
  // Reading starts only now, so a barcode found at once cannot dismiss a screen that is still
  // being presented.
  startCapturing();
}

void HBbcsViewController::startCapturing() {
  if (auto scanner = processor()) scanner->setCapturing(true);
}

void HBbcsViewController::cancelButtonPressed(plat::Control& sender) {
  (void)sender;
  if (auto scanner = processor()) {
    // Posted, not called directly: the cancellation dismisses this screen and drops the
    // processor's reference to it, so the button's own handling should finish first.
    plat::RunLoop::main().post(plat::bindWeak(scanner.get(), &HBbcsProcessor::barcodeScanCancelled));
  }
}

void HBbcsViewController::flipCameraButtonPressed(plat::Control& sender) {
  (void)sender;
  if (auto scanner = processor()) {
    // Posted for the same reason. flipCamera then posts the cancellation in its turn, so the
    // screen goes a further step later.
    plat::RunLoop::main().post(plat::bindWeak(scanner.get(), &HBbcsProcessor::flipCamera));
  }
}

std::shared_ptr<plat::View> HBbcsViewController::buildOverlayView() {
  if (alternateXib_) return buildOverlayViewFromXib();

  const plat::Rect bounds = view()->bounds();
  auto overlay = std::make_shared<plat::View>(plat::Rect(0, 0, bounds.width(), bounds.height()));
  overlay->setAutoresizesSubviews(true);
  // The overlay grows with the view in both directions, so its children can keep their places by
  // their own masks.
  overlay->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  overlay->setOpaque(false);
  overlayView_ = overlay;

  toolbar_ = buildToolbar();
  toolbar_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleTopMargin);
  // Starts with no height, lets sizeToFit apply the bar's fixed height, then moves the bar so that
  // its lower edge meets the bottom. The flexible top margin keeps it there when the overlay is
  // resized.
  toolbar_->setFrame(plat::Rect(0, 0, bounds.width(), 0));
  toolbar_->sizeToFit();
  const double barHeight = toolbar_->frame().height();
  toolbar_->setFrame(plat::Rect(0, bounds.height() - barHeight, bounds.width(), barHeight));
  overlay->addSubview(toolbar_);

  // The largest square that fits, centred: bounds of 320 × 480 give side 320 at (0, 80).
  const double side = std::min(bounds.width(), bounds.height());
  reticleView_ = std::make_shared<plat::ImageView>(
      plat::Rect((bounds.width() - side) / 2, (bounds.height() - side) / 2, side, side));
  reticleView_->setImage(buildReticleImage());
  reticleView_->setContentMode(plat::ContentMode::ScaleAspectFit);
  reticleView_->setOpaque(false);
  // All four margins flex and the size does not, so after a resize the reticle stays centred with
  // its original side.
  reticleView_->setAutoresizingMask(plat::kAutoresizingFlexibleLeftMargin | plat::kAutoresizingFlexibleRightMargin |
                                    plat::kAutoresizingFlexibleTopMargin | plat::kAutoresizingFlexibleBottomMargin);
  overlay->addSubview(reticleView_);
  return overlay;
}

std::shared_ptr<plat::View> HBbcsViewController::buildToolbar() {
  // Needs the controller to be owned by a shared pointer already, so this cannot be called from
  // the constructor.
  auto self = std::static_pointer_cast<HBbcsViewController>(shared_from_this());
  // The empty frame is temporary; ScannerToolbar places both buttons when it lays itself out.
  cancelButton_ = std::make_shared<plat::Button>(plat::Rect(), plat::ButtonType::System);
  cancelButton_->setTitle("Cancel", plat::kControlStateNormal);
  cancelButton_->setTitleColor(plat::Color::whiteColor(), plat::kControlStateNormal);
  cancelButton_->addTarget(self, &HBbcsViewController::cancelButtonPressed, plat::kControlEventTouchUpInside);

  flipCameraButton_ = std::make_shared<plat::Button>(plat::Rect(), plat::ButtonType::System);
  flipCameraButton_->setImage(cameraSymbol(), plat::kControlStateNormal);
  // The button shows just a picture, so this label gives assistive technology a name to read.
  flipCameraButton_->setAccessibilityLabel("Camera");
  flipCameraButton_->addTarget(self, &HBbcsViewController::flipCameraButtonPressed, plat::kControlEventTouchUpInside);
  return std::make_shared<ScannerToolbar>(cancelButton_, flipCameraButton_);
}

std::shared_ptr<plat::View> HBbcsViewController::buildOverlayViewFromXib() {
  overlayView_.reset();
  plat::log("%@", std::string(kOverlayNotConnected));
  return nullptr;
}

// Draws a red line for 1D codes and a green square for 2D codes, each under its own flag. If the
// processor has gone, both are drawn.
std::shared_ptr<plat::Image> HBbcsViewController::buildReticleImage() const {
  auto scanner = processor();
  const bool is1D = scanner ? scanner->is1D() : true;
  const bool is2D = scanner ? scanner->is2D() : true;
  auto bitmap = plat::BitmapContext::create(plat::Size{kReticleSide, kReticleSide});
  plat::GraphicsContext& context = bitmap->context();
  context.setLineWidth(kReticleLineWidth);
  if (is1D) {
    context.setStrokeColor(plat::Color::rgba(1, 0, 0, kReticleAlpha));
    context.beginPath();
    // The line runs between the inner edges of the square: its stroke, 10 wide and centred on 60
    // and 440, reaches in to 65 and 435. The translucent colours therefore meet without
    // overlapping.
    context.moveToPoint(65, 250);
    context.addLineToPoint(435, 250);
    context.strokePath();
  }
  if (is2D) {
    context.setStrokeColor(plat::Color::rgba(0, 1, 0, kReticleAlpha));
    context.strokeRect(plat::Rect(60, 60, 380, 380));
  }
  return bitmap->makeImage();
}

plat::InterfaceOrientation HBbcsViewController::preferredInterfaceOrientationForPresentation() {
  return plat::InterfaceOrientation::Portrait;
}

plat::InterfaceOrientationMask HBbcsViewController::supportedInterfaceOrientations() {
  return plat::kInterfaceOrientationMaskPortrait;
}

bool HBbcsViewController::shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) {
  // The delegate is the scan's parent view controller, set by scanBarcode, so the scanner turns
  // where its parent would. Once that is gone, every orientation is accepted.
  if (auto delegate = orientationDelegate_.lock()) return delegate->shouldAutorotateToInterfaceOrientation(orientation);
  return true;
}

void HBbcsViewController::willRotateToInterfaceOrientation(plat::InterfaceOrientation orientation, double duration) {
  // Shares the one routine below; running it twice for a rotation just sets the same orientation
  // and frame again.
  willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void HBbcsViewController::willAnimateRotationToInterfaceOrientation(plat::InterfaceOrientation orientation,
                                                                    double duration) {
  (void)duration;
  auto scanner = processor();
  // A view that is not loaded has nothing to refit, and loadView and viewWillAppear will set up
  // the preview later.
  if (!scanner || !scanner->previewLayer() || !isViewLoaded()) return;
  // Groups the turn and the new frame, so the two changes to the preview are applied together.
  plat::Transaction::begin();
  turnPreview(*scanner->previewLayer(), orientation);
  // Layout is brought up to date before the bounds are copied to the preview.
  view()->layoutIfNeeded();
  scanner->previewLayer()->setFrame(view()->bounds());
  plat::Transaction::commit();
}
