/*
 * Checks the torch button's drawn parts: the lightning bolt image by its size and a few sampled
 * pixels, and the button by its layer settings and its frame around the bolt.
 */
#include "cardscanner/resources/ui/CardEyeResource.h"

#include <gtest/gtest.h>

#include "platform/ui/layer.h"
#include "support/temp_dir.h"

namespace {

// A height of 30 points at scale 2 gives 60 pixels, and the 39 pixels of width are 19.5 points.
// One unit of the bolt's outline covers 3 pixels, so unit point (6, 10) is sampled at pixel (18,
// 30).
TEST(CardEyeResource, BoltIsDrawnAtTwiceTheSizeInTheColour) {
  std::shared_ptr<plat::Image> bolt = CardEyeResource::lightningBoltImageWithHeight(30, plat::Color::whiteColor());
  ASSERT_TRUE(bolt);
  EXPECT_EQ(bolt->scale(), 2.0);
  EXPECT_EQ(bolt->pixelHeight(), 60);
  EXPECT_EQ(bolt->pixelWidth(), 39);
  EXPECT_DOUBLE_EQ(bolt->size().height, 30);
  // Inside the bolt (unit point (6, 10)) and outside it (unit point (1, 2)).
  const plat::Rgba8 inside = bolt->pixelAt(18, 30);
  EXPECT_EQ(inside.alpha, 255);
  EXPECT_EQ(inside.red, 255);
  EXPECT_EQ(bolt->pixelAt(3, 6).alpha, 0);

  std::shared_ptr<plat::Image> off = CardEyeResource::boltImageForTorchOn(false);
  ASSERT_TRUE(off);
  // Alpha is checked as well, since a transparent pixel could also have no red.
  EXPECT_EQ(off->pixelAt(18, 30).red, 0);
  EXPECT_EQ(off->pixelAt(18, 30).alpha, 255);
  EXPECT_EQ(CardEyeResource::boltImageForTorchOn(true)->pixelAt(18, 30).red, 255);
}

TEST(CardEyeResource, LightButtonHoldsTheBoltInsideItsInsets) {
  std::shared_ptr<plat::Button> button = CardEyeResource::lightButton();
  EXPECT_EQ(button->buttonType(), plat::ButtonType::Custom);
  EXPECT_EQ(button->layer()->cornerRadius(), 4.0);
  EXPECT_TRUE(button->layer()->masksToBounds());
  EXPECT_EQ(button->layer()->borderWidth(), 1.0);
  EXPECT_TRUE(button->showsTouchWhenHighlighted());
  EXPECT_FALSE(button->adjustsImageWhenHighlighted());
  ASSERT_TRUE(button->currentImage());
  // The 19.5 x 30 point bolt plus 16 + 16 and 3 + 3 points of insets,
  // rounded up to whole points.
  EXPECT_DOUBLE_EQ(button->frame().size.width, 52);
  // Only the width needs rounding: it comes to 51.5, while the height is exactly 36.
  EXPECT_DOUBLE_EQ(button->frame().size.height, 36);
}

}  // namespace
