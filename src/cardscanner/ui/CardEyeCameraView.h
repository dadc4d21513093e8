#pragma once
// The live camera picture of a scan: the camera's preview with the card
// guide over it, the instruction label, the shutter, the torch button and
// the logo. It owns the video stream, keeps the overlay turned to the
// device's orientation, and passes every processed frame on to its
// delegate. Main thread only.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "cardscanner/CardEyeWrongInitializerException.h"
#include "cardscanner/core/CardEyeConfig.h"
#include "cardscanner/ui/CardEyeGuideLayer.h"
#include "cardscanner/ui/CardEyeShutterView.h"
#include "cardscanner/video/CardEyeVideoStream.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/timer.h"
#include "platform/graphics/font.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_orientation.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

inline constexpr const char *CardEyeScanningOrientationDidChangeNotification =
    "CardEyeScanningOrientationDidChangeNotification";
inline constexpr const char *CardEyeCurrentScanningOrientation = "CardEyeCurrentScanningOrientation";
inline constexpr const char *CardEyeScanningOrientationAnimationDuration =
    "CardEyeScanningOrientationAnimationDuration";

class CardEyeCameraView final : public plat::View, public CardEyeVideoStreamDelegate, public CardEyeGuideLayerDelegate {
  struct Passkey {};

 public:
  // Always raises CardEyeWrongInitializerException.
  [[noreturn]] static std::shared_ptr<CardEyeCameraView> initWithFrame(const plat::Rect &frame);
  static std::shared_ptr<CardEyeCameraView> initWithFrame(const plat::Rect &frame,
                                                          std::weak_ptr<CardEyeVideoStreamDelegate> delegate,
                                                          std::shared_ptr<CardEyeConfig> config);
  CardEyeCameraView(Passkey, const plat::Rect &frame, std::weak_ptr<CardEyeVideoStreamDelegate> delegate,
                    std::shared_ptr<CardEyeConfig> config);
  ~CardEyeCameraView() override;

  // The preview's place in a view of `size`: the camera's 4:3 picture as
  // large as fits, centred, on whole points.
  static plat::Rect previewRectWithinSize(plat::Size size, bool landscape);
  plat::Rect cameraPreviewFrame() const;
  plat::Rect guideFrame() const { return cardGuide_->guideFrame(); }

  void startVideoStreamSession();
  // Stops the camera and closes the shutter at once.
  void stopVideoStreamSession();
  void refocus();
  void toggleTorch();
  void updateLightButtonState();

  void willAppear();
  void willDisappear();
  void didReceiveDeviceOrientationNotification(const plat::Notification *notification);
  void layoutSubviews() override;
  void layoutCameraButtons();
  void updateCameraOrientation();
  void showGuideLabel();
  void orientGuideLayerLabel();

  // The guide layer's delegate: fits the instruction label to the guide.
  void guideLayerDidLayout(const plat::Rect &guideFrame) override;
  // The stream's delegate.
  void videoStreamDidProcessFrame(CardEyeVideoStream &stream, const std::shared_ptr<CardEyeVideoFrame> &frame) override;
  std::optional<bool> isSupportedOverlayOrientation(int64_t orientation) override;
  std::optional<int64_t> defaultSupportedOverlayOrientation() override;
  int64_t initialInterfaceOrientation() override;

  plat::InterfaceOrientationMask supportedOverlayOrientationsMask() const;
  // A tap on the picture refocuses, when the camera can focus.
  void touchesEnded(const plat::TouchSet &touches) override;

  const std::shared_ptr<CardEyeCardScanner> &scanner() const { return videoStream_->scanner(); }
  std::shared_ptr<CardEyeVideoStreamDelegate> delegate() const { return delegate_.lock(); }
  const plat::Font &instructionsFont() const { return guideLayerLabel_->font(); }
  void setInstructionsFont(const plat::Font &font) { guideLayerLabel_->setFont(font); }
  // Hiding the faux card is for good: setting it back does not show it again.
  bool suppressFauxCardLayer() const { return suppressFauxCardLayer_; }
  void setSuppressFauxCardLayer(bool suppress);
  const std::shared_ptr<CardEyeGuideLayer> &cardGuide() const { return cardGuide_; }
  const std::shared_ptr<plat::Label> &guideLayerLabel() const { return guideLayerLabel_; }
  const std::shared_ptr<CardEyeShutterView> &shutter() const { return shutter_; }
  const std::shared_ptr<CardEyeVideoStream> &videoStream() const { return videoStream_; }
  // Null when the torch cannot be controlled.
  const std::shared_ptr<plat::Button> &lightButton() const { return lightButton_; }
  const std::shared_ptr<plat::ImageView> &logoView() const { return logoView_; }
  // 0 until known, then 1..4.
  int64_t deviceOrientation() const { return deviceOrientation_; }
  bool rotatingInterface() const { return rotatingInterface_; }
  void setRotatingInterface(bool rotating) { rotatingInterface_ = rotating; }
  bool videoStreamSessionWasRunningBeforeRotation() const { return videoStreamSessionWasRunningBeforeRotation_; }
  void setVideoStreamSessionWasRunningBeforeRotation(bool running) {
    videoStreamSessionWasRunningBeforeRotation_ = running;
  }
  const std::shared_ptr<CardEyeConfig> &config() const { return config_; }
  bool hasLaidoutCameraButtons() const { return hasLaidoutCameraButtons_; }

 private:
  void build();
  // The turn that keeps the logo, the torch button and the label upright.
  plat::AffineTransform overlayRotation() const;

  std::weak_ptr<CardEyeVideoStreamDelegate> delegate_;
  std::shared_ptr<CardEyeConfig> config_;
  bool suppressFauxCardLayer_ = false;
  std::shared_ptr<CardEyeGuideLayer> cardGuide_;
  std::shared_ptr<plat::Label> guideLayerLabel_;
  std::shared_ptr<CardEyeShutterView> shutter_;
  std::shared_ptr<CardEyeVideoStream> videoStream_;
  std::shared_ptr<plat::Button> lightButton_;
  std::shared_ptr<plat::ImageView> logoView_;
  int64_t deviceOrientation_ = 0;
  bool rotatingInterface_ = false;
  bool videoStreamSessionWasRunningBeforeRotation_ = false;
  bool hasLaidoutCameraButtons_ = false;
  bool tapRefocuses_ = false;
  plat::ObserverToken orientationObserver_;
  bool generatingOrientationNotifications_ = false;
  plat::Timer showGuideLabelTimer_;
};
