#pragma once
// The embeddable scan view: starts the camera when it is on screen and
// stops it when it leaves, decides which frame finishes the scan (a read
// card number, or in image-only mode a well-focused card outline), plays
// the success flash and reports the card to its delegate, once per scan.
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "cardscanner/core/CardEyeConfig.h"
#include "cardscanner/core/CardEyeCreditCardInfo.h"
#include "cardscanner/core/CardEyeReadCardInfo.h"
#include "cardscanner/ui/CardEyeCameraView.h"
#include "cardscanner/ui/CardEyeTransitionView.h"
#include "cardscanner/video/CardEyeVideoStream.h"
#include "platform/graphics/image.h"
#include "platform/ui/view.h"

class CardEyeView;

class CardEyeViewDelegate {
 public:
  virtual ~CardEyeViewDelegate() = default;
  // The scanned card; null when the camera cannot be used.
  virtual void cardEyeViewDidScanCard(CardEyeView &view, const std::shared_ptr<CardEyeCreditCardInfo> &cardInfo) = 0;
};

class CardEyeView final : public plat::View, public CardEyeVideoStreamDelegate {
 public:
  // Clear, with its own options; the card image shows for a second.
  explicit CardEyeView(const plat::Rect &frame = plat::Rect());
  ~CardEyeView() override;

  std::shared_ptr<CardEyeViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CardEyeViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The options, read and written through `config`.
  const std::optional<std::string> &languageOrLocale() const { return config_->languageOrLocale(); }
  void setLanguageOrLocale(std::optional<std::string> language) { config_->setLanguageOrLocale(std::move(language)); }
  const std::optional<plat::Color> &guideColor() const { return config_->guideColor(); }
  void setGuideColor(std::optional<plat::Color> color) { config_->setGuideColor(color); }
  bool useCardEyeLogo() const { return config_->useCardEyeLogo(); }
  void setUseCardEyeLogo(bool use) { config_->setUseCardEyeLogo(use); }
  bool allowFreelyRotatingCardGuide() const { return config_->allowFreelyRotatingCardGuide(); }
  void setAllowFreelyRotatingCardGuide(bool allow) { config_->setAllowFreelyRotatingCardGuide(allow); }
  const std::optional<std::string> &scanInstructions() const { return config_->scanInstructions(); }
  void setScanInstructions(std::optional<std::string> text) { config_->setScanInstructions(std::move(text)); }
  bool hideCardEyeLogo() const { return config_->hideCardEyeLogo(); }
  void setHideCardEyeLogo(bool hide) { config_->setHideCardEyeLogo(hide); }
  const std::shared_ptr<plat::View> &scanOverlayView() const { return config_->scanOverlayView(); }
  void setScanOverlayView(std::shared_ptr<plat::View> view) { config_->setScanOverlayView(std::move(view)); }
  CardEyeDetectionMode detectionMode() const { return config_->detectionMode(); }
  void setDetectionMode(CardEyeDetectionMode mode) { config_->setDetectionMode(mode); }
  double scannedImageDuration() const { return config_->scannedImageDuration(); }
  void setScannedImageDuration(double seconds) { config_->setScannedImageDuration(seconds); }

  // The camera view's; the zero rectangle while not scanning.
  plat::Rect cameraPreviewFrame() const;
  const std::string &appToken() const { return appToken_; }
  void setAppToken(std::string token) { appToken_ = std::move(token); }
  const std::shared_ptr<CardEyeConfig> &config() const { return config_; }
  // Null while not scanning.
  const std::shared_ptr<CardEyeCameraView> &cameraView() const { return cameraView_; }
  // The last scan's read digits (null after an image-only scan) and card image.
  const std::shared_ptr<CardEyeReadCardInfo> &readCardInfo() const { return readCardInfo_; }
  const std::shared_ptr<plat::Image> &cardImage() const { return cardImage_; }
  // The camera view's scanner; null while not scanning.
  std::shared_ptr<CardEyeCardScanner> scanner() const;
  const std::shared_ptr<CardEyeTransitionView> &transitionView() const { return transitionView_; }
  bool scanHasBeenStarted() const { return scanHasBeenStarted_; }

  plat::Size sizeThatFits(plat::Size size) override;
  void layoutSubviews() override;

  // Starting and stopping with the view's place on screen.
  void setHidden(bool hidden) override;
  void willMoveToSuperview(plat::View *newSuperview) override;
  void didMoveToSuperview() override;
  void willMoveToWindow(plat::Window *newWindow) override;
  void didMoveToWindow() override;
  void implicitStart();
  void implicitStop();
  void startSession();
  void stopSession();

  // The did-scan flow, from each processed frame.
  void videoStreamDidProcessFrame(CardEyeVideoStream &stream, const std::shared_ptr<CardEyeVideoFrame> &frame) override;
  void didDetectCard(const CardEyeVideoFrame &frame);
  void didScanCard(const CardEyeVideoFrame &frame);
  void successfulScan(const std::shared_ptr<CardEyeCreditCardInfo> &cardInfo);
  void vibrate();

  // "{delegate: …; useCardEyeLogo; …; DetectNumber}".
  std::string description() const;

 private:
  // The card image of a frame, kept for the view and given to the record.
  void takeCardImage(const CardEyeVideoFrame &frame, CardEyeCreditCardInfo &cardInfo);
  void reportEvent(const char *label, const CardEyeVideoFrame &frame) const;
  void tellDelegate(const std::shared_ptr<CardEyeCreditCardInfo> &cardInfo);
  // The turn of the card in the flash for the payment screen's orientation.
  plat::AffineTransform transitionTransform() const;

  std::weak_ptr<CardEyeViewDelegate> delegate_;
  std::string appToken_;
  std::shared_ptr<CardEyeConfig> config_;
  std::shared_ptr<CardEyeCameraView> cameraView_;
  std::shared_ptr<CardEyeReadCardInfo> readCardInfo_;
  std::shared_ptr<plat::Image> cardImage_;
  std::shared_ptr<CardEyeTransitionView> transitionView_;
  bool scanHasBeenStarted_ = false;
  // The current scan has its result: later frames of it are not read again.
  bool scanFinished_ = false;
};
