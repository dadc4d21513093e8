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

// Frames are added on the capture queue while other threads read the session
// (the frame counter, whether the scan is complete, the card). Each frame's
// outcome (the vote, the digit cells and the flags) is published as one unit,
// so a reader never pairs one frame's vote with another frame's cells.
class CardEyeCardScanner {
 public:
  CardEyeCardScanner();
  ~CardEyeCardScanner();
  CardEyeCardScanner(const CardEyeCardScanner&) = delete;
  CardEyeCardScanner& operator=(const CardEyeCardScanner&) = delete;

  // Back to the initial counts and scores; a finished scan stays finished.
  void reset();
  void markCachesDirty();

  // Analyses one 428×270 8-bit grey card image, unless the scan is complete
  // (also when it completed while this frame was being analysed).
  void addFrame(const CardEyeIplImage& cardImage, float focusScore, float brightnessScore, int64_t isoSpeed,
                float shutterSpeed, bool torchIsOn, bool markFlipped);

  bool complete();
  // The finished scan's card, or null while the frames do not agree yet.
  std::shared_ptr<CardEyeReadCardInfo> cardInfo();
  // A copy of the session's frame counter and ring.
  CsSessionAnalytics scanSessionAnalytics() const;

  // Each accessor reads or writes under the session's lock.
  CsScannerState scannerState() const;
  void setScannerState(const CsScannerState& state);
  std::shared_ptr<CardEyeReadCardInfo> cardInfoCache() const;
  void setCardInfoCache(std::shared_ptr<CardEyeReadCardInfo> cache);
  bool cardInfoCacheDirty() const;
  void setCardInfoCacheDirty(bool dirty);
  // The last usable frame's digit cells; absent after an unusable frame.
  std::optional<std::vector<uint16_t>> xOffsets() const;
  void setXOffsets(std::optional<std::vector<uint16_t>> xOffsets);
  uint16_t yOffset() const;
  void setYOffset(uint16_t yOffset);
  bool lastFrameWasUsable() const;
  void setLastFrameWasUsable(bool usable);
  bool scanIsComplete() const;
  void setScanIsComplete(bool complete);
  bool lastFrameWasUpsideDown() const;
  void setLastFrameWasUpsideDown(bool upsideDown);

 private:
  // Folds one analysed frame in and records its cells and flags, all at once.
  void publishFrame(const CsFrameScanResult& frame);

  // Guards everything below: the capture queue writes it, other threads read it.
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
