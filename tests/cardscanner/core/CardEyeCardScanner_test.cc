#include "cardscanner/core/CardEyeCardScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cardscanner/core/CardEyeIplImage.h"
#include "cardscanner/core/cs_recognition.h"
#include "cardscanner/support/generated_card_fixture.h"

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

// The card moved `dx` columns to the right (its left column repeated), so
// that the digit cells sit somewhere else.
std::shared_ptr<CardEyeIplImage> shiftedRight(const CardEyeIplImage& card, int dx) {
  const IplImage* from = card.image();
  auto moved = CardEyeIplImage::imageWithSize(cvSize(from->width, from->height), IPL_DEPTH_8U, 1);
  IplImage* to = moved->image();
  for (int y = 0; y < from->height; ++y) {
    const char* source = from->imageData + y * from->widthStep;
    char* row = to->imageData + y * to->widthStep;
    std::memset(row, source[0], static_cast<size_t>(dx));
    std::memcpy(row + dx, source, static_cast<size_t>(from->width - dx));
  }
  return moved;
}

// Frames are added on a capture thread while the main thread asks for the
// card as fast as it can. Whenever the scan completes, the card must carry the
// cells of the frame whose vote completed it, and no frame may count after it.
TEST(CardEyeCardScanner, AReaderOnAnotherThreadSeesEachFrameWhole) {
  const hbtest::GeneratedCard& truth = hbtest::kGeneratedCards[0];
  auto card = hbtest::loadGeneratedCard(truth.number);
  ASSERT_NE(card, nullptr);
  struct Frame {
    std::shared_ptr<CardEyeIplImage> image;
    std::vector<uint16_t> cells;
    uint16_t stripY;
  };
  std::vector<Frame> frames;
  for (int dx : {0, 4, 8, 12}) {
    Frame frame{shiftedRight(*card, dx), {}, 0};
    CsFrameScanResult alone;
    cs_analyse_frame(cs_default_model(), frame.image->image(), &alone);
    ASSERT_TRUE(alone.usable) << "shifted by " << dx;
    frame.cells.assign(alone.segmentation.x_offsets, alone.segmentation.x_offsets + alone.segmentation.n_digits);
    frame.stripY = alone.strip.y;
    ASSERT_TRUE(frames.empty() || frames.back().cells != frame.cells) << "shifted by " << dx;
    frames.push_back(frame);
  }

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CardEyeCardScanner scanner;
    std::atomic<bool> captured{false};
    std::thread capture([&] {
      for (const Frame& frame : frames) scanner.addFrame(*frame.image, 0, 0, 0, 0, false, false);
      captured = true;
    });
    std::shared_ptr<CardEyeReadCardInfo> seen;
    while (!captured) {
      if (auto info = scanner.cardInfo()) seen = info;
      (void)scanner.scanSessionAnalytics();
      (void)scanner.xOffsets();
      std::this_thread::yield();
    }
    capture.join();

    const std::shared_ptr<CardEyeReadCardInfo> read = scanner.cardInfo();
    ASSERT_NE(read, nullptr);
    if (seen) {
      EXPECT_EQ(seen, read) << "a complete scan keeps its card";
    }
    const uint32_t counted = scanner.scanSessionAnalytics().num_frames_scanned;
    ASSERT_GE(counted, 3u);
    ASSERT_LE(counted, frames.size());
    EXPECT_EQ(read->numbers(), truth.number);
    EXPECT_EQ(read->xOffsets(), frames[counted - 1].cells);
    EXPECT_EQ(read->yOffset(), frames[counted - 1].stripY);
  }
}

}  // namespace
