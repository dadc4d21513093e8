#pragma once
// The scanner screen: the camera's live picture full screen, a reticle that
// shows where to hold the barcode, and a bar with Cancel and a camera button
// that flips between the back and front cameras. Frames are read only once
// the screen is visible.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view_controller.h"

class HBbcsProcessor;

// Main thread only.
class HBbcsViewController final : public plat::ViewController {
 public:
  // The reticle image's side, in points.
  static constexpr double kReticleSide = 500;
  static constexpr double kToolbarHeight = 44;
  // The log line when an overlay interface file leaves the overlay unconnected.
  static constexpr const char* kOverlayNotConnected =
      "An error occurred loading the overlay xib.  It appears that the overlayView outlet is not set.";

  // The processor is held weakly: it keeps itself alive while it scans.
  HBbcsViewController(const std::shared_ptr<HBbcsProcessor>& processor, std::optional<std::string> alternateOverlay);

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // Frames are read from now on.
  void startCapturing();

  // Each runs the processor's operation on the next turn of the main loop.
  void cancelButtonPressed(plat::Control& sender);
  void flipCameraButtonPressed(plat::Control& sender);
  // Remembered only; nothing reads it.
  void shutterButtonPressed() { shutterPressed_ = true; }
  bool shutterPressed() const { return shutterPressed_; }

  // The overlay: the reticle and the bar, or what the overlay file gives.
  std::shared_ptr<plat::View> buildOverlayView();
  // Overlay files cannot be loaded on this platform, so the overlay stays
  // unconnected: logged, and no overlay is shown.
  std::shared_ptr<plat::View> buildOverlayViewFromXib();
  // A red line across (1D codes) and a green square (2D codes) on a
  // transparent 500 × 500 image.
  std::shared_ptr<plat::Image> buildReticleImage() const;

  // Portrait only, never turning by itself.
  bool shouldAutorotate() override { return false; }
  plat::InterfaceOrientation preferredInterfaceOrientationForPresentation() override;
  plat::InterfaceOrientationMask supportedInterfaceOrientations() override;
  // Asks the orientation delegate while it lives, else yes.
  bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) override;
  void willRotateToInterfaceOrientation(plat::InterfaceOrientation orientation, double duration) override;
  void willAnimateRotationToInterfaceOrientation(plat::InterfaceOrientation orientation, double duration);

  std::shared_ptr<HBbcsProcessor> processor() const { return processor_.lock(); }
  const std::optional<std::string>& alternateXib() const { return alternateXib_; }
  const std::shared_ptr<plat::View>& overlayView() const { return overlayView_; }
  std::shared_ptr<plat::ViewController> orientationDelegate() const { return orientationDelegate_.lock(); }
  void setOrientationDelegate(std::weak_ptr<plat::ViewController> delegate) {
    orientationDelegate_ = std::move(delegate);
  }
  // The overlay's parts (null with an overlay file).
  const std::shared_ptr<plat::View>& toolbar() const { return toolbar_; }
  const std::shared_ptr<plat::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<plat::Button>& flipCameraButton() const { return flipCameraButton_; }
  const std::shared_ptr<plat::ImageView>& reticleView() const { return reticleView_; }

 private:
  std::shared_ptr<plat::View> buildToolbar();

  std::weak_ptr<HBbcsProcessor> processor_;
  bool shutterPressed_ = false;
  std::optional<std::string> alternateXib_;
  std::shared_ptr<plat::View> overlayView_;
  std::weak_ptr<plat::ViewController> orientationDelegate_;
  std::shared_ptr<plat::View> toolbar_;
  std::shared_ptr<plat::Button> cancelButton_;
  std::shared_ptr<plat::Button> flipCameraButton_;
  std::shared_ptr<plat::ImageView> reticleView_;
};
