/*
 * Carries a scan from single frames to a finished card. addFrame() analyses a frame unlocked and
 * publishFrame() then stores its outcome under the lock; cardInfo() takes the vote on demand and
 * keeps the answer until another frame marks it dirty. A complete vote sets scanIsComplete_, after
 * which frames are ignored and the cached card is returned. The mutex is not recursive, so code
 * that holds it must use the fields directly, as calling a locking accessor would deadlock.
 */
#include "cardscanner/core/CardEyeCardScanner.h"

#include <algorithm>
#include <string>

#include "cardscanner/core/cs_recognition.h"
#include "cardscanner/core/CardEyeIplImage.h"

namespace {

using Hold = std::lock_guard<std::mutex>;

}  // namespace

CardEyeCardScanner::CardEyeCardScanner() {
  cs_scanner_init(&scannerState_);
  markCachesDirty();
}

CardEyeCardScanner::~CardEyeCardScanner() { cs_scanner_destroy(&scannerState_); }

void CardEyeCardScanner::reset() {
  Hold hold(lock_);
  cs_scanner_reset(&scannerState_);
  // The cached answer came from the votes just cleared, so the next cardInfo() must not reuse it.
  cardInfoCacheDirty_ = true;
}

void CardEyeCardScanner::markCachesDirty() { setCardInfoCacheDirty(true); }

void CardEyeCardScanner::addFrame(const CardEyeIplImage& cardImage, float focusScore, float brightnessScore,
                                  int64_t isoSpeed, float shutterSpeed, bool torchIsOn, bool markFlipped) {
  // This check only saves the analysis. The lock is released again before the work starts, so
  // publishFrame() has to repeat the test.
  if (scanIsComplete()) return;
  CsFrameScanResult frame;
  frame.focus_score = focusScore;
  frame.brightness_score = brightnessScore;
  frame.iso_speed = static_cast<uint16_t>(isoSpeed);
  frame.shutter_speed = shutterSpeed;
  frame.torch_is_on = torchIsOn;
  frame.flipped = markFlipped;
  // The analysis, the long part, runs without the lock: readers never wait
  // for a whole frame.
  cs_analyse_frame(cs_default_model(), cardImage.image(), &frame);
  publishFrame(frame);
}

void CardEyeCardScanner::publishFrame(const CsFrameScanResult& frame) {
  // Filled before the lock is taken, which keeps the allocation out of the hold.
  std::optional<std::vector<uint16_t>> cells;
  if (frame.usable) {
    const CsCharacterSegmentation& segmentation = frame.segmentation;
    // The cap limits the copy to kCsMaxDigits cells, however large n_digits is.
    cells.emplace(segmentation.x_offsets,
                  segmentation.x_offsets + std::min<int>(segmentation.n_digits, kCsMaxDigits));
  }
  Hold hold(lock_);
  // Another thread may have finished the scan while this frame was analysed.
  if (scanIsComplete_) return;
  cs_scanner_accumulate(&scannerState_, &frame);
  lastFrameWasUsable_ = frame.usable;
  if (frame.usable) {
    xOffsets_ = std::move(cells);
    yOffset_ = frame.strip.y;
  } else {
    // Among published frames only unusable ones update this flag; a usable frame leaves the
    // earlier value.
    lastFrameWasUpsideDown_ = frame.upside_down;
    xOffsets_.reset();
    yOffset_ = 0;
  }
  cardInfoCacheDirty_ = true;
}

// Not a plain query: it may run the vote and finish the scan.
bool CardEyeCardScanner::complete() { return cardInfo() != nullptr; }

std::shared_ptr<CardEyeReadCardInfo> CardEyeCardScanner::cardInfo() {
  // One hold from the first check to the cleared flag: the vote and the cells
  // it is paired with come from the same frame, and a frame published
  // meanwhile keeps its dirty flag. The vote itself is a few hundred floats.
  Hold hold(lock_);
  // Tested first, so a finished card is still returned after reset() has marked the cache dirty.
  if (scanIsComplete_) return cardInfoCache_;
  // The dirty flag stays set here, so the vote is taken once a usable frame arrives.
  if (!lastFrameWasUsable_) return nullptr;
  if (!cardInfoCacheDirty_) return cardInfoCache_;

  const CsScanResult result = cs_scanner_result(&scannerState_);
  // Cleared for an incomplete vote too: repeated calls then return the cached null without voting
  // again until something marks it dirty.
  cardInfoCacheDirty_ = false;
  if (!result.complete) {
    cardInfoCache_ = nullptr;
    return nullptr;
  }
  scanIsComplete_ = true;
  std::string number;
  // Each prediction must be a digit value from 0 to 9: 4, 1, 7 gives "417".
  for (int i = 0; i < result.n_numbers; ++i) number.push_back(static_cast<char>('0' + result.predictions[i]));
  cardInfoCache_ =
      CardEyeReadCardInfo::cardInfoWithNumber(std::move(number), xOffsets_.value_or(std::vector<uint16_t>{}), yOffset_);
  return cardInfoCache_;
}

CsSessionAnalytics CardEyeCardScanner::scanSessionAnalytics() const {
  Hold hold(lock_);
  return scannerState_.session_analytics;
}

CsScannerState CardEyeCardScanner::scannerState() const {
  Hold hold(lock_);
  return scannerState_;
}

// The cached answer is not marked dirty here; call markCachesDirty() afterwards to have the new
// state voted on.
void CardEyeCardScanner::setScannerState(const CsScannerState& state) {
  Hold hold(lock_);
  scannerState_ = state;
}

// Returns the stored answer as it is, without a vote, so it can lag behind the frames; cardInfo()
// brings it up to date.
std::shared_ptr<CardEyeReadCardInfo> CardEyeCardScanner::cardInfoCache() const {
  Hold hold(lock_);
  return cardInfoCache_;
}

void CardEyeCardScanner::setCardInfoCache(std::shared_ptr<CardEyeReadCardInfo> cache) {
  Hold hold(lock_);
  cardInfoCache_ = std::move(cache);
}

bool CardEyeCardScanner::cardInfoCacheDirty() const {
  Hold hold(lock_);
  return cardInfoCacheDirty_;
}

void CardEyeCardScanner::setCardInfoCacheDirty(bool dirty) {
  Hold hold(lock_);
  cardInfoCacheDirty_ = dirty;
}

std::optional<std::vector<uint16_t>> CardEyeCardScanner::xOffsets() const {
  Hold hold(lock_);
  return xOffsets_;
}

void CardEyeCardScanner::setXOffsets(std::optional<std::vector<uint16_t>> xOffsets) {
  Hold hold(lock_);
  xOffsets_ = std::move(xOffsets);
}

uint16_t CardEyeCardScanner::yOffset() const {
  Hold hold(lock_);
  return yOffset_;
}

void CardEyeCardScanner::setYOffset(uint16_t yOffset) {
  Hold hold(lock_);
  yOffset_ = yOffset;
}

bool CardEyeCardScanner::lastFrameWasUsable() const {
  Hold hold(lock_);
  return lastFrameWasUsable_;
}

// Setting false makes cardInfo() return null until a usable frame is published, unless the scan is
// complete.
void CardEyeCardScanner::setLastFrameWasUsable(bool usable) {
  Hold hold(lock_);
  lastFrameWasUsable_ = usable;
}

bool CardEyeCardScanner::scanIsComplete() const {
  Hold hold(lock_);
  return scanIsComplete_;
}

// Setting true without a cached card leaves cardInfo() returning null while new frames are
// refused; setting false lets frames in again.
void CardEyeCardScanner::setScanIsComplete(bool complete) {
  Hold hold(lock_);
  scanIsComplete_ = complete;
}

bool CardEyeCardScanner::lastFrameWasUpsideDown() const {
  Hold hold(lock_);
  return lastFrameWasUpsideDown_;
}

void CardEyeCardScanner::setLastFrameWasUpsideDown(bool upsideDown) {
  Hold hold(lock_);
  lastFrameWasUpsideDown_ = upsideDown;
}
