/*
 * Holds one scan's settings in two places. The collecting, navigation-bar, confirmation and
 * masking options are fields of the context, and their setters only store a value. The scan view's
 * options have no field here: their getters and setters go through to the config on each call, so
 * a change made directly on the config shows through the context as well. Order matters around
 * setConfig, which switches all the forwarded options to the new config's values at once.
 */
#pragma once
// Everything the card scanner's screens need to know about one scan: what to
// collect and how to look, with the scan view's own options kept one level
// down in a CardEyeConfig that this context owns and forwards to. Main thread.

#include <memory>
#include <optional>
#include <string>

#include "cardscanner/core/CardEyeConfig.h"

class CardEyeContext {
 public:
  // The defaults below and a new config.
  CardEyeContext();
  // A copied context would share the config pointer, so setting a forwarded option on one would
  // change it on the other. Deleting the copy operations also leaves the class without moves, so a
  // context stays where it was made and is passed by reference or pointer.
  CardEyeContext(const CardEyeContext&) = delete;
  CardEyeContext& operator=(const CardEyeContext&) = delete;

  // The reference is to the member itself and shows the new config after setConfig. Copy the
  // shared_ptr to hold on to the present one.
  const std::shared_ptr<CardEyeConfig>& config() const { return config_; }
  // The config must not be null, because the forwarding methods dereference config_ without
  // testing it. Nothing is carried over: a guide colour set before this call stays with the old
  // config, and guideColor() then answers from the new one.
  void setConfig(std::shared_ptr<CardEyeConfig> config) { config_ = std::move(config); }

  bool collectCVV() const { return collectCVV_; }
  void setCollectCVV(bool collect) { collectCVV_ = collect; }
  bool collectExpiry() const { return collectExpiry_; }
  void setCollectExpiry(bool collect) { collectExpiry_ = collect; }
  bool collectPostalCode() const { return collectPostalCode_; }
  void setCollectPostalCode(bool collect) { collectPostalCode_ = collect; }
  bool disableManualEntryButtons() const { return disableManualEntryButtons_; }
  void setDisableManualEntryButtons(bool disable) { disableManualEntryButtons_ = disable; }
  bool keepStatusBarStyle() const { return keepStatusBarStyle_; }
  void setKeepStatusBarStyle(bool keep) { keepStatusBarStyle_ = keep; }
  int64_t navigationBarStyle() const { return navigationBarStyle_; }
  // The number is kept as given, with no range check.
  void setNavigationBarStyle(int64_t style) { navigationBarStyle_ = style; }
  const std::optional<plat::Color>& navigationBarTintColor() const { return navigationBarTintColor_; }
  // An empty optional takes a tint set earlier away again.
  void setNavigationBarTintColor(std::optional<plat::Color> color) { navigationBarTintColor_ = color; }
  bool disableBlurWhenBackgrounding() const { return disableBlurWhenBackgrounding_; }
  void setDisableBlurWhenBackgrounding(bool disable) { disableBlurWhenBackgrounding_ = disable; }
  bool suppressScanConfirmation() const { return suppressScanConfirmation_; }
  void setSuppressScanConfirmation(bool suppress) { suppressScanConfirmation_ = suppress; }
  bool suppressScannedCardImage() const { return suppressScannedCardImage_; }
  void setSuppressScannedCardImage(bool suppress) { suppressScannedCardImage_ = suppress; }
  bool maskManualEntryDigits() const { return maskManualEntryDigits_; }
  void setMaskManualEntryDigits(bool mask) { maskManualEntryDigits_ = mask; }

  // Forwarded: each reads and writes the config's property of the same name.
  const std::shared_ptr<CardEyeAnalytics>& scanReport() const { return config_->scanReport(); }
  // The report is moved on to the config and the context keeps no share of it, so replacing the
  // config replaces the report too.
  void setScanReport(std::shared_ptr<CardEyeAnalytics> report) { config_->setScanReport(std::move(report)); }
  const std::optional<std::string>& languageOrLocale() const { return config_->languageOrLocale(); }
  void setLanguageOrLocale(std::optional<std::string> language) { config_->setLanguageOrLocale(std::move(language)); }
  bool useCardEyeLogo() const { return config_->useCardEyeLogo(); }
  void setUseCardEyeLogo(bool use) { config_->setUseCardEyeLogo(use); }
  const std::optional<plat::Color>& guideColor() const { return config_->guideColor(); }
  void setGuideColor(std::optional<plat::Color> color) { config_->setGuideColor(color); }
  bool allowFreelyRotatingCardGuide() const { return config_->allowFreelyRotatingCardGuide(); }
  void setAllowFreelyRotatingCardGuide(bool allow) { config_->setAllowFreelyRotatingCardGuide(allow); }
  const std::optional<std::string>& scanInstructions() const { return config_->scanInstructions(); }
  void setScanInstructions(std::optional<std::string> text) { config_->setScanInstructions(std::move(text)); }
  bool hideCardEyeLogo() const { return config_->hideCardEyeLogo(); }
  void setHideCardEyeLogo(bool hide) { config_->setHideCardEyeLogo(hide); }
  const std::shared_ptr<plat::View>& scanOverlayView() const { return config_->scanOverlayView(); }
  void setScanOverlayView(std::shared_ptr<plat::View> view) { config_->setScanOverlayView(std::move(view)); }
  CardEyeDetectionMode detectionMode() const { return config_->detectionMode(); }
  void setDetectionMode(CardEyeDetectionMode mode) { config_->setDetectionMode(mode); }
  // The config's, so that a new context reports it too.
  double scannedImageDuration() const { return config_->scannedImageDuration(); }
  void setScannedImageDuration(double seconds) { config_->setScannedImageDuration(seconds); }

 private:
  // Set by the constructor and shared with whoever copied it from config(), so it can outlive the
  // context.
  std::shared_ptr<CardEyeConfig> config_;
  // A new context has the security code and the expiry switched on and the postal code off. The
  // options worded as disable, keep, suppress or mask all start false.
  bool collectCVV_ = true;
  bool collectExpiry_ = true;
  bool collectPostalCode_ = false;
  bool disableManualEntryButtons_ = false;
  bool keepStatusBarStyle_ = false;
  int64_t navigationBarStyle_ = 0;
  // Starts empty, which keeps "no tint set" apart from any real colour.
  std::optional<plat::Color> navigationBarTintColor_;
  bool disableBlurWhenBackgrounding_ = false;
  bool suppressScanConfirmation_ = false;
  bool suppressScannedCardImage_ = false;
  bool maskManualEntryDigits_ = false;
};
