#include "cardscanner/entry/CardEyeCardOverlay.h"

#include <gtest/gtest.h>

#include "cardscanner/CardEyeBitmapConversion.h"
#include "cardscanner/support/card_scanner_snapshot.h"
#include "cardscanner/support/generated_card_fixture.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/image_view.h"
#include "support/test_environment.h"

namespace {

// A flat grey card picture with a darker block in its top-left corner, to
// tell which way up it was drawn.
std::shared_ptr<plat::Image> markedCard() {
  auto bitmap = plat::BitmapContext::create(plat::Size{428, 270}, 1);
  bitmap->context().setFillColor(plat::Color::colorWithWhite(0.5));
  bitmap->context().fillRect(plat::Rect(0, 0, 428, 270));
  bitmap->context().setFillColor(plat::Color::colorWithWhite(0.1));
  bitmap->context().fillRect(plat::Rect(0, 0, 40, 30));
  return bitmap->makeImage();
}

// How many nearly white pixels the image has in a rectangle of card units
// (the image being twice the card's size).
int whitePixelsIn(const plat::Image &image, const plat::Rect &cardRect) {
  int white = 0;
  for (int y = int(2 * cardRect.minY()); y < int(2 * cardRect.maxY()); ++y) {
    for (int x = int(2 * cardRect.minX()); x < int(2 * cardRect.maxX()); ++x) {
      if (image.pixelAt(x, y).near(plat::Rgba8{255, 255, 255, 255}, 20)) ++white;
    }
  }
  return white;
}

class CardEyeCardOverlayTest : public ::testing::Test {
 protected:
  hbtest::TestEnvironment env_;
};

TEST_F(CardEyeCardOverlayTest, WithoutDisplayInfoThePictureComesBackAsItIs) {
  auto picture = markedCard();
  EXPECT_EQ(CardEyeCardOverlay::cardImage(picture, nullptr, true), picture);
  EXPECT_EQ(CardEyeCardOverlay::cardImage(nullptr, CardEyeReadCardInfo::cardInfoWithNumber("4", {1}, 100), true),
            nullptr);
}

TEST_F(CardEyeCardOverlayTest, DigitsSitAboveTheirCellsAtTwiceTheSize) {
  auto info = CardEyeReadCardInfo::cardInfoWithNumber("4111", {100, 140, 180, 220}, 200);
  auto annotated = CardEyeCardOverlay::cardImage(markedCard(), info, true);
  ASSERT_NE(annotated, nullptr);
  EXPECT_EQ(annotated->size(), (plat::Size{856, 540}));
  // Each digit in the cell (x, 165, 19, 27) of card units; nothing white
  // between.
  for (double x : {100.0, 140.0, 180.0, 220.0}) EXPECT_GT(whitePixelsIn(*annotated, plat::Rect(x, 165, 19, 27)), 150);
  EXPECT_EQ(whitePixelsIn(*annotated, plat::Rect(260, 150, 60, 60)), 0);
  EXPECT_EQ(whitePixelsIn(*annotated, plat::Rect(100, 200, 140, 27)),
            0);  // the strip itself is left alone
  // The picture is drawn upright underneath.
  EXPECT_TRUE(annotated->pixelAt(20, 20).near(plat::Rgba8{26, 26, 26, 255}, 2));
  EXPECT_TRUE(annotated->pixelAt(840, 520).near(plat::Rgba8{128, 128, 128, 255}, 2));

  // Not annotated: the same picture at twice the size, no digits.
  auto plain = CardEyeCardOverlay::cardImage(markedCard(), info, false);
  EXPECT_EQ(plain->size(), (plat::Size{856, 540}));
  EXPECT_EQ(whitePixelsIn(*plain, plat::Rect(0, 0, 428, 270)), 0);
}

TEST_F(CardEyeCardOverlayTest, AFlippedReadTurnsThePictureUnderUprightDigits) {
  auto info = CardEyeReadCardInfo::cardInfoWithNumber("42", {100, 120}, 200);
  info->setIsFlipped(true);
  auto annotated = CardEyeCardOverlay::cardImage(markedCard(), info, true);
  ASSERT_NE(annotated, nullptr);
  EXPECT_TRUE(annotated->pixelAt(20, 20).near(plat::Rgba8{128, 128, 128, 255}, 2));
  EXPECT_TRUE(annotated->pixelAt(840, 520).near(plat::Rgba8{26, 26, 26, 255}, 2));
  EXPECT_GT(whitePixelsIn(*annotated, plat::Rect(100, 165, 19, 27)), 40);
}

TEST_F(CardEyeCardOverlayTest, DigitsWithoutAPositionAreNotDrawn) {
  // Sixteen digits, four positions: only the first four are drawn, and
  // nothing is read past the positions.
  auto info = CardEyeReadCardInfo::cardInfoWithNumber("4111111111111111", {100, 140, 180, 220}, 200);
  auto annotated = CardEyeCardOverlay::cardImage(markedCard(), info, true);
  ASSERT_NE(annotated, nullptr);
  EXPECT_GT(whitePixelsIn(*annotated, plat::Rect(220, 165, 19, 27)), 40);
  EXPECT_EQ(whitePixelsIn(*annotated, plat::Rect(0, 150, 98, 60)), 0);
  EXPECT_EQ(whitePixelsIn(*annotated, plat::Rect(242, 150, 186, 60)), 0);
}

// A generated card, as the recogniser read it, with its number drawn on.
TEST_F(CardEyeCardOverlayTest, SnapshotOfAnAnnotatedGeneratedCard) {
  const hbtest::GeneratedCard &card = hbtest::kGeneratedCards[0];
  auto flat = hbtest::loadGeneratedCard(card.number);
  ASSERT_NE(flat, nullptr);
  auto bitmap = flat->UIImage();
  ASSERT_NE(bitmap, nullptr);
  auto picture = CardEyeImageFromBitmap(*bitmap);
  ASSERT_NE(picture, nullptr);
  std::vector<uint16_t> cells(card.cells.begin(), card.cells.end());
  auto annotated = CardEyeCardOverlay::cardImage(
      picture, CardEyeReadCardInfo::cardInfoWithNumber(card.number, cells, card.stripY), true);
  ASSERT_NE(annotated, nullptr);
  auto view = std::make_shared<plat::ImageView>(annotated);
  auto written = hbtest::writeCardScannerSnapshot(*view, "card_annotated");
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->pixelWidth(), 856);
  for (size_t k = 0; k < cells.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_GT(whitePixelsIn(*written, plat::Rect(cells[k], card.stripY - 35, 19, 27)), 150);
  }
}

}  // namespace
