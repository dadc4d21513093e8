#pragma once
// The options of one scan that the scan view, the video stream and the frame
// pipeline read. Main thread, except the detection mode: the video stream
// switches it from its capture queue, so it is read and written atomically.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/color.h"

namespace plat {
class View;
}

class CardEyeAnalytics;

// What a scan captures.
enum CardEyeDetectionMode : int64_t {
  // The card number, and the card image with it.
  CardEyeDetectionModeCardImageAndNumber = 0,
  // The card image only; no number is read.
  CardEyeDetectionModeCardImageOnly = 1,
  // The number, falling back to the image only once the scanner has counted
  // more than 100 frames (the video stream makes the switch).
  CardEyeDetectionModeAutomatic = 2,
};

class CardEyeConfig {
 public:
  // A new scan report with no context, and the defaults below.
  CardEyeConfig();
  CardEyeConfig(const CardEyeConfig&) = delete;
  CardEyeConfig& operator=(const CardEyeConfig&) = delete;

  const std::shared_ptr<CardEyeAnalytics>& scanReport() const { return scanReport_; }
  void setScanReport(std::shared_ptr<CardEyeAnalytics> report) { scanReport_ = std::move(report); }
  const std::optional<std::string>& languageOrLocale() const { return languageOrLocale_; }
  void setLanguageOrLocale(std::optional<std::string> language) { languageOrLocale_ = std::move(language); }
  bool useCardEyeLogo() const { return useCardEyeLogo_; }
  void setUseCardEyeLogo(bool use) { useCardEyeLogo_ = use; }
  const std::optional<plat::Color>& guideColor() const { return guideColor_; }
  void setGuideColor(std::optional<plat::Color> color) { guideColor_ = color; }
  // Seconds the scanned card image stays on screen.
  double scannedImageDuration() const { return scannedImageDuration_; }
  void setScannedImageDuration(double seconds) { scannedImageDuration_ = seconds; }
  bool allowFreelyRotatingCardGuide() const { return allowFreelyRotatingCardGuide_; }
  void setAllowFreelyRotatingCardGuide(bool allow) { allowFreelyRotatingCardGuide_ = allow; }
  const std::optional<std::string>& scanInstructions() const { return scanInstructions_; }
  void setScanInstructions(std::optional<std::string> text) { scanInstructions_ = std::move(text); }
  bool hideCardEyeLogo() const { return hideCardEyeLogo_; }
  void setHideCardEyeLogo(bool hide) { hideCardEyeLogo_ = hide; }
  const std::shared_ptr<plat::View>& scanOverlayView() const { return scanOverlayView_; }
  void setScanOverlayView(std::shared_ptr<plat::View> view) { scanOverlayView_ = std::move(view); }
  // Any thread.
  CardEyeDetectionMode detectionMode() const { return detectionMode_.load(std::memory_order_acquire); }
  void setDetectionMode(CardEyeDetectionMode mode) { detectionMode_.store(mode, std::memory_order_release); }

 private:
  std::shared_ptr<CardEyeAnalytics> scanReport_;
  std::optional<std::string> languageOrLocale_;
  bool useCardEyeLogo_ = false;
  std::optional<plat::Color> guideColor_;
  double scannedImageDuration_ = 0.0;
  bool allowFreelyRotatingCardGuide_ = true;
  std::optional<std::string> scanInstructions_;
  bool hideCardEyeLogo_ = false;
  std::shared_ptr<plat::View> scanOverlayView_;
  std::atomic<CardEyeDetectionMode> detectionMode_{CardEyeDetectionModeCardImageAndNumber};
};
