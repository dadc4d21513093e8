#include "cardscanner/core/CardEyeCardScanner.h"

#include <gtest/gtest.h>

#include <string>

#include "cardscanner/core/CardEyeIplImage.h"

namespace {

// A state whose 16-digit evidence names `number` with certainty, decided by
// three usable frames.
CsScannerState decidedState(const std::string& number) {
  CsScannerState state;
  cs_scanner_init(&state);
  state.count16 = 3;
  for (size_t i = 0; i < number.size(); ++i) state.aggregated16[i][number[i] - '0'] = 1;
  return state;
}

std::shared_ptr<CardEyeIplImage> blankCard() {
  auto card = CardEyeIplImage::imageWithSize(cvSize(kCsCardWidth, kCsCardHeight), IPL_DEPTH_8U, 1);
  cvSet(card->image(), cvScalarAll(200));
  return card;
}

TEST(CardEyeCardScanner, StartsCollecting) {
  CardEyeCardScanner scanner;
  EXPECT_FALSE(scanner.complete());
  EXPECT_EQ(scanner.cardInfo(), nullptr);
  EXPECT_TRUE(scanner.cardInfoCacheDirty());
  EXPECT_EQ(scanner.scanSessionAnalytics().num_frames_scanned, 0u);
  EXPECT_FALSE(scanner.xOffsets().has_value());
}

TEST(CardEyeCardScanner, CompletesOnceAndKeepsTheSameCard) {
  CardEyeCardScanner scanner;
  scanner.setScannerState(decidedState("4111111111111111"));
  // The evidence is there, but the last frame was not usable: no card yet.
  EXPECT_EQ(scanner.cardInfo(), nullptr);

  scanner.setLastFrameWasUsable(true);
  scanner.setXOffsets(std::vector<uint16_t>{30, 48, 66});
  scanner.setYOffset(170);
  scanner.markCachesDirty();
  std::shared_ptr<CardEyeReadCardInfo> card = scanner.cardInfo();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->numbers(), "4111111111111111");
  EXPECT_EQ(card->xOffsets(), (std::vector<uint16_t>{30, 48, 66}));
  EXPECT_EQ(card->yOffset(), 170u);
  EXPECT_TRUE(scanner.scanIsComplete());
  EXPECT_TRUE(scanner.complete());

  // Once complete, frames are ignored and the identical card comes back, even
  // after a reset or an unusable frame flag.
  auto image = blankCard();
  scanner.addFrame(*image, 1, 2, 100, 0.01f, false, false);
  EXPECT_EQ(scanner.scanSessionAnalytics().num_frames_scanned, 0u);
  scanner.reset();
  scanner.setLastFrameWasUsable(false);
  EXPECT_EQ(scanner.cardInfo(), card);
  EXPECT_TRUE(scanner.complete());
}

TEST(CardEyeCardScanner, UndecidedEvidenceCachesNoCardUntilTheNextFrame) {
  CardEyeCardScanner scanner;
  CsScannerState state = decidedState("4111111111111112");  // fails Luhn
  scanner.setScannerState(state);
  scanner.setLastFrameWasUsable(true);
  EXPECT_EQ(scanner.cardInfo(), nullptr);
  EXPECT_FALSE(scanner.cardInfoCacheDirty());

  // A clean cache is trusted: new evidence only counts once a frame marks it dirty.
  scanner.setScannerState(decidedState("4111111111111111"));
  EXPECT_EQ(scanner.cardInfo(), nullptr);
  scanner.markCachesDirty();
  EXPECT_NE(scanner.cardInfo(), nullptr);
}

TEST(CardEyeCardScanner, UnusableFrameClearsOffsetsAndRecordsUpsideDown) {
  // With the committed weights or without, a blank card holds no number: the
  // frame is unusable. Whether it reads as upside down depends on where the
  // weakest evidence lies, so only the bookkeeping around it is checked.
  CardEyeCardScanner scanner;
  scanner.setXOffsets(std::vector<uint16_t>{1, 2});
  scanner.setYOffset(150);
  scanner.setLastFrameWasUsable(true);
  auto image = blankCard();
  scanner.addFrame(*image, 1, 2, (int64_t{1} << 40) + 7, 0.01f, true, true);
  EXPECT_FALSE(scanner.lastFrameWasUsable());
  EXPECT_FALSE(scanner.xOffsets().has_value());
  EXPECT_EQ(scanner.yOffset(), 0);
  EXPECT_TRUE(scanner.cardInfoCacheDirty());
  EXPECT_EQ(scanner.cardInfo(), nullptr);
  EXPECT_EQ(image->image()->roi, nullptr);
  uint32_t scanned = scanner.scanSessionAnalytics().num_frames_scanned;
  EXPECT_EQ(scanned, scanner.lastFrameWasUpsideDown() ? 0u : 1u);
}

}  // namespace
