#include "cardscanner/core/CardEyeCardScanner.h"

#include <string>

#include "cardscanner/core/CardEyeIplImage.h"

CardEyeCardScanner::CardEyeCardScanner() {
  cs_scanner_init(&scannerState_);
  markCachesDirty();
}

CardEyeCardScanner::~CardEyeCardScanner() { cs_scanner_destroy(&scannerState_); }

void CardEyeCardScanner::reset() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    cs_scanner_reset(&scannerState_);
  }
  markCachesDirty();
}

void CardEyeCardScanner::markCachesDirty() { cardInfoCacheDirty_ = true; }

void CardEyeCardScanner::addFrame(const CardEyeIplImage& cardImage, float focusScore, float brightnessScore,
                                  int64_t isoSpeed, float shutterSpeed, bool torchIsOn, bool markFlipped) {
  if (scanIsComplete_) return;
  CsFrameScanResult frame;
  frame.focus_score = focusScore;
  frame.brightness_score = brightnessScore;
  frame.iso_speed = static_cast<uint16_t>(isoSpeed);
  frame.shutter_speed = shutterSpeed;
  frame.torch_is_on = torchIsOn;
  frame.flipped = markFlipped;
  {
    // The analysis runs on a copy so that readers of the state never wait for a whole frame.
    CsScannerState state = scannerState();
    cs_scanner_add_frame(&state, cardImage.image(), &frame);
    setScannerState(state);
  }
  lastFrameWasUsable_ = frame.usable;
  if (frame.usable) {
    const CsCharacterSegmentation& cells = frame.segmentation;
    setXOffsets(std::vector<uint16_t>(cells.x_offsets, cells.x_offsets + std::min<int>(cells.n_digits, kCsMaxDigits)));
    yOffset_ = frame.strip.y;
  } else {
    lastFrameWasUpsideDown_ = frame.upside_down;
    setXOffsets(std::nullopt);
    yOffset_ = 0;
  }
  markCachesDirty();
}

bool CardEyeCardScanner::complete() { return cardInfo() != nullptr; }

std::shared_ptr<CardEyeReadCardInfo> CardEyeCardScanner::cardInfo() {
  if (scanIsComplete_) return cardInfoCache();
  if (!lastFrameWasUsable_) return nullptr;
  if (!cardInfoCacheDirty_) return cardInfoCache();

  CsScannerState state = scannerState();
  CsScanResult result = cs_scanner_result(&state);
  if (!result.complete) {
    setCardInfoCache(nullptr);
    cardInfoCacheDirty_ = false;
    return nullptr;
  }
  scanIsComplete_ = true;
  std::string number;
  for (int i = 0; i < result.n_numbers; ++i) number.push_back(static_cast<char>('0' + result.predictions[i]));
  auto info = CardEyeReadCardInfo::cardInfoWithNumber(std::move(number), xOffsets().value_or(std::vector<uint16_t>{}),
                                                      yOffset_);
  setCardInfoCache(info);
  cardInfoCacheDirty_ = false;
  return info;
}

CsSessionAnalytics CardEyeCardScanner::scanSessionAnalytics() const {
  std::lock_guard<std::mutex> hold(lock_);
  return scannerState_.session_analytics;
}

CsScannerState CardEyeCardScanner::scannerState() const {
  std::lock_guard<std::mutex> hold(lock_);
  return scannerState_;
}

void CardEyeCardScanner::setScannerState(const CsScannerState& state) {
  std::lock_guard<std::mutex> hold(lock_);
  scannerState_ = state;
}

std::shared_ptr<CardEyeReadCardInfo> CardEyeCardScanner::cardInfoCache() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cardInfoCache_;
}

void CardEyeCardScanner::setCardInfoCache(std::shared_ptr<CardEyeReadCardInfo> cache) {
  std::lock_guard<std::mutex> hold(lock_);
  cardInfoCache_ = std::move(cache);
}

std::optional<std::vector<uint16_t>> CardEyeCardScanner::xOffsets() const {
  std::lock_guard<std::mutex> hold(lock_);
  return xOffsets_;
}

void CardEyeCardScanner::setXOffsets(std::optional<std::vector<uint16_t>> xOffsets) {
  std::lock_guard<std::mutex> hold(lock_);
  xOffsets_ = std::move(xOffsets);
}
