/*
 * Runs single camera frames through focus scoring, edge search, card flattening and number
 * reading, using generated cards drawn at small tilts. Each frame is given its scanner, GPU
 * context and detection mode before it is processed, and its results are read afterwards. The
 * scanner is shared by the frames of a test, so a number emerges only as several frames agree, and
 * what one frame leaves in the scanner can affect the next.
 */
#include "cardscanner/video/CardEyeVideoFrame.h"

#include <gtest/gtest.h>

#include "cardscanner/gpu/cs_context.h"
#include "cardscanner/support/camera_frames.h"
#include "cardscanner/support/generated_card_fixture.h"

namespace {

using hbtest::cardFrameLuma;
using hbtest::nv12Picture;
using hbtest::sampleBufferOf;

class CardEyeVideoFrameTest : public ::testing::Test {
 protected:
  // Skipping here also skips the test body, so no test meets a context without its filter or a
  // null card.
  void SetUp() override {
    if (context_->filter == nullptr) GTEST_SKIP() << "no OpenGL ES 2 context on this machine";
    card_ = hbtest::loadGeneratedCard(hbtest::kGeneratedCards[0].number);
    ASSERT_NE(card_, nullptr);
  }

  // A processed frame of the card shown at `degrees`, read in `orientation`.
  std::shared_ptr<CardEyeVideoFrame> processedFrame(double degrees, bool upsideDown = false,
                                                    CardEyeDetectionMode mode = CardEyeDetectionModeCardImageAndNumber,
                                                    int64_t orientation = 3) {
    // The picture is drawn as portrait (1) when the orientation lies outside 1 to 4, while the
    // frame below still gets the raw value. With 5, for example, the card is found only if the
    // frame itself falls back to portrait.
    IplImagePtr luma = cardFrameLuma(*card_, degrees, upsideDown, orientation >= 1 && orientation <= 4 ? orientation : 1);
    auto frame = std::make_shared<CardEyeVideoFrame>(sampleBufferOf(nv12Picture(luma.get())), orientation);
    frame->setScanner(scanner_);
    frame->setCs(context_.get());
    frame->setDetectionMode(mode);
    // Processing comes last because it uses the scanner, context and mode set above.
    frame->process();
    return frame;
  }

  CsContextPtr context_{cs_context_create()};
  // GoogleTest builds a new fixture for each test, so readings add up within a test but never
  // carry over to another.
  std::shared_ptr<CardEyeCardScanner> scanner_ = std::make_shared<CardEyeCardScanner>();
  std::shared_ptr<CardEyeIplImage> card_;
};

TEST_F(CardEyeVideoFrameTest, ACardInFocusIsFlattenedAndFedToTheScannerUntilItIsRead) {
  std::shared_ptr<CardEyeVideoFrame> frame;
  int frames = 0;
  // The tilts differ so that the scanner sees separate views of the card. The loop stops at the
  // first frame that yields a number; if all eight fail, the assertion after it reports that.
  for (double degrees : {1.0, -0.5, 0.8, -1.2, 0.3, -0.8, 1.4, 0.0}) {
    frame = processedFrame(degrees);
    ++frames;
    ASSERT_TRUE(frame->focusOk()) << frame->focusScore();
    ASSERT_TRUE(frame->foundAllEdges());
    ASSERT_NE(frame->cardY(), nullptr);
    EXPECT_EQ(frame->cardY()->cvSize().width, kCsCardWidth);
    if (frame->cardInfo() != nullptr) break;
    // Until the scan completes the colour planes are not warped.
    EXPECT_EQ(frame->cardCb(), nullptr);
  }
  ASSERT_NE(frame->cardInfo(), nullptr) << "not read after " << frames << " frames";
  EXPECT_EQ(frame->cardInfo()->numbers(), hbtest::kGeneratedCards[0].number);
  EXPECT_NE(frame->cardCb(), nullptr);
  EXPECT_NE(frame->cardCr(), nullptr);
  EXPECT_NE(frame->imageWithGrayscale(false), nullptr);
  // Each frame must be counted exactly once, including the one that completed the scan.
  EXPECT_EQ(scanner_->scanSessionAnalytics().num_frames_scanned, static_cast<uint32_t>(frames));
  // The header over the camera's buffer went with the buffer's lock.
  EXPECT_EQ(frame->ySample(), nullptr);
}

TEST_F(CardEyeVideoFrameTest, InImageOnlyModeACardOutlineGivesTheColourCardAndFeedsNoScanner) {
  auto frame = processedFrame(0.7, false, CardEyeDetectionModeCardImageOnly);
  ASSERT_NE(frame->cardY(), nullptr);
  EXPECT_NE(frame->cardCb(), nullptr);
  EXPECT_NE(frame->cardCr(), nullptr);
  EXPECT_EQ(frame->cardInfo(), nullptr);
  EXPECT_EQ(scanner_->scanSessionAnalytics().num_frames_scanned, 0u);
  auto colour = frame->imageWithGrayscale(false);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->colorSpace, CardEyeColorSpace::RGB);
  EXPECT_EQ(colour->width, kCsCardWidth);

  // Encoding 1 is the colour PNG and 2 the gray one. 3 yields no data, and 0 has no file name.
  auto png = frame->encodedImageUsingEncoding(1);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(std::string(png->begin(), png->begin() + 4), "\x89PNG");
  EXPECT_TRUE(frame->encodedImageUsingEncoding(2).has_value());
  EXPECT_FALSE(frame->encodedImageUsingEncoding(3).has_value());
  // A search that may only match at position 0 tests the prefix; the rest of the name is left
  // open.
  EXPECT_EQ(CardEyeVideoFrame::filenameForImageEncodedUsingEncoding(1)->rfind("png_color_cc_", 0), 0u);
  EXPECT_EQ(CardEyeVideoFrame::filenameForImageEncodedUsingEncoding(2)->rfind("png_gray_cc_", 0), 0u);
  EXPECT_FALSE(CardEyeVideoFrame::filenameForImageEncodedUsingEncoding(0).has_value());
}

TEST_F(CardEyeVideoFrameTest, AnUpsideDownCardIsReadOnASecondFlippedPass) {
  std::shared_ptr<CardEyeVideoFrame> frame;
  for (double degrees : {-1.0, 0.6, -0.3, 1.1, -0.7, 0.2, 0.9, -1.3}) {
    frame = processedFrame(degrees, true);
    ASSERT_TRUE(frame->foundAllEdges());
    // Each frame has to be recognised as upside down, not just the one that completes the number.
    EXPECT_TRUE(frame->flipped());
    if (frame->cardInfo() != nullptr) break;
  }
  ASSERT_NE(frame->cardInfo(), nullptr);
  EXPECT_EQ(frame->cardInfo()->numbers(), hbtest::kGeneratedCards[0].number);
}

TEST_F(CardEyeVideoFrameTest, AnUprightCardAfterAnUpsideDownOneIsNotReadTurnedOver) {
  // This frame is here for its effect on the shared scanner, whose state now comes from an upside
  // down card.
  ASSERT_TRUE(processedFrame(0.5, true)->flipped());
  // The scanner still says its last unusable frame was upside down; this
  // upright card reads fine on the first pass and must not be turned over,
  // which would feed the scanner an unusable frame and keep it from finishing.
  std::shared_ptr<CardEyeVideoFrame> frame;
  for (double degrees : {-1.0, 0.6, -0.3, 1.1, -0.7, 0.2, 0.9, -1.3}) {
    frame = processedFrame(degrees);
    EXPECT_FALSE(frame->flipped());
    if (frame->cardInfo() != nullptr) break;
  }
  ASSERT_NE(frame->cardInfo(), nullptr);
  EXPECT_EQ(frame->cardInfo()->numbers(), hbtest::kGeneratedCards[0].number);
}

TEST_F(CardEyeVideoFrameTest, AnOrientationOutsideOneToFourIsReadAsPortrait) {
  // 0, 5 and -1 are the odd values and 1 is the portrait they should match. Image-only mode lets a
  // single frame settle each case, with no number to collect.
  for (int64_t orientation : {0, 5, -1, 1}) {
    SCOPED_TRACE(orientation);
    auto frame = processedFrame(0.5, false, CardEyeDetectionModeCardImageOnly, orientation);
    EXPECT_TRUE(frame->foundAllEdges());
    EXPECT_NE(frame->cardY(), nullptr);
  }
  // The same portrait picture read in landscape finds no card.
  IplImagePtr portrait = cardFrameLuma(*card_, 0.5, false, 1);
  // Built by hand because the fixture's helper would draw the card to suit orientation 3, and the
  // mismatch is the point here.
  CardEyeVideoFrame landscape(sampleBufferOf(nv12Picture(portrait.get())), 3);
  landscape.setCs(context_.get());
  landscape.setDetectionMode(CardEyeDetectionModeCardImageOnly);
  landscape.process();
  EXPECT_FALSE(landscape.foundAllEdges());
}

TEST_F(CardEyeVideoFrameTest, AFrameOutOfFocusIsScoredButNotSearched) {
  // This scene scores in the middle band: above 3, yet neither good enough to search for a number
  // nor poor enough to count as failed focus.
  IplImagePtr scene = hbtest::texturedLuma(60);
  for (CardEyeDetectionMode mode : {CardEyeDetectionModeCardImageAndNumber, CardEyeDetectionModeCardImageOnly}) {
    SCOPED_TRACE(mode);
    CardEyeVideoFrame frame(sampleBufferOf(nv12Picture(scene.get())), 3);
    frame.setCs(context_.get());
    frame.setScanner(scanner_);
    frame.setDetectionMode(mode);
    // Brightness is tied to the mode only so that one loop covers both the measured and the
    // unmeasured case.
    frame.setCalculateBrightness(mode == CardEyeDetectionModeCardImageOnly);
    frame.process();
    EXPECT_FALSE(frame.focusOk());
    EXPECT_FALSE(frame.focusSucks());
    EXPECT_GT(frame.focusScore(), 3.0f);
    // Zero has two causes here: image-only mode searched and found no card, while the other mode
    // did not search.
    EXPECT_EQ(frame.numEdgesFound(), 0u);
    // Image-only mode searches every frame; the other modes only those in focus.
    EXPECT_EQ(frame.cbSample() != nullptr, mode == CardEyeDetectionModeCardImageOnly);
    // Brightness is measured only when asked (when the torch can be steered).
    EXPECT_EQ(frame.brightnessLow(), mode == CardEyeDetectionModeCardImageOnly);
    EXPECT_NEAR(frame.brightnessScore(), mode == CardEyeDetectionModeCardImageOnly ? 60.0f : 0.0f, 1.0f);
  }
}

TEST_F(CardEyeVideoFrameTest, APictureThatIsNotYCbCrIsLeftAlone) {
  auto bgra = plat::PixelBuffer::create(plat::kPixelFormat32BGRA, 640, 480, true);
  CardEyeVideoFrame frame(sampleBufferOf(bgra), 3);
  frame.setCs(context_.get());
  frame.process();
  // Zero is the score of a frame that was never measured; the image calls below must then return
  // nothing instead of reading planes that do not exist.
  EXPECT_EQ(frame.focusScore(), 0.0f);
  EXPECT_EQ(frame.imageWithGrayscale(true), nullptr);
  EXPECT_FALSE(frame.encodedImageUsingEncoding(2).has_value());
}

}  // namespace
