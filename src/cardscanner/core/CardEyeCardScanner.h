#pragma once
// One scanning session: feeds each flat card image to the recognition core,
// remembers where the last usable frame's digits were, and hands out the
// number once the accumulated frames agree on it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cardscanner/core/CardEyeReadCardInfo.h"
#include "cardscanner/core/cs_scanner.h"

class CardEyeIplImage;

class CardEyeCardScanner {
 public:
  CardEyeCardScanner();
  ~CardEyeCardScanner();
  CardEyeCardScanner(const CardEyeCardScanner&) = delete;
  CardEyeCardScanner& operator=(const CardEyeCardScanner&) = delete;

  // Back to the initial counts and scores; a finished scan stays finished.
  void reset();
  void markCachesDirty();

  // Analyses one 428×270 8-bit grey card image, unless the scan is complete.
  void addFrame(const CardEyeIplImage& cardImage, float focusScore, float brightnessScore, int64_t isoSpeed,
                float shutterSpeed, bool torchIsOn, bool markFlipped);

  bool complete();
  // The finished scan's card, or null while the frames do not agree yet.
  std::shared_ptr<CardEyeReadCardInfo> cardInfo();
  // A copy of the session's frame counter and ring.
  CsSessionAnalytics scanSessionAnalytics() const;

  CsScannerState scannerState() const;
  void setScannerState(const CsScannerState& state);

  std::shared_ptr<CardEyeReadCardInfo> cardInfoCache() const;
  void setCardInfoCache(std::shared_ptr<CardEyeReadCardInfo> cache);
  bool cardInfoCacheDirty() const { return cardInfoCacheDirty_; }
  void setCardInfoCacheDirty(bool dirty) { cardInfoCacheDirty_ = dirty; }
  // The last usable frame's digit cells; absent after an unusable frame.
  std::optional<std::vector<uint16_t>> xOffsets() const;
  void setXOffsets(std::optional<std::vector<uint16_t>> xOffsets);
  uint16_t yOffset() const { return yOffset_; }
  void setYOffset(uint16_t yOffset) { yOffset_ = yOffset; }
  bool lastFrameWasUsable() const { return lastFrameWasUsable_; }
  void setLastFrameWasUsable(bool usable) { lastFrameWasUsable_ = usable; }
  bool scanIsComplete() const { return scanIsComplete_; }
  void setScanIsComplete(bool complete) { scanIsComplete_ = complete; }
  bool lastFrameWasUpsideDown() const { return lastFrameWasUpsideDown_; }
  void setLastFrameWasUpsideDown(bool upsideDown) { lastFrameWasUpsideDown_ = upsideDown; }

 private:
  // Guards the state, the cache and the offsets, which other threads may read.
  mutable std::mutex lock_;
  CsScannerState scannerState_;
  std::shared_ptr<CardEyeReadCardInfo> cardInfoCache_;
  std::optional<std::vector<uint16_t>> xOffsets_;
  bool cardInfoCacheDirty_ = true;
  uint16_t yOffset_ = 0;
  bool lastFrameWasUsable_ = false;
  bool scanIsComplete_ = false;
  bool lastFrameWasUpsideDown_ = false;
};
