/*
 * Checks the shutter in two ways: by the geometry of its four leaves, and by counting grey pixels
 * in snapshots taken closed and open. Each leaf is a square that turns about one corner of the
 * view between a closed angle, which depends on the view's proportions, and a fixed open angle.
 * The snapshot test works through the fixture's picture, whose bright colour shows wherever no
 * leaf covers it. Frames must be set and laid out before a snapshot, since the leaves follow the
 * size of the view.
 */
#include "cardscanner/ui/CardEyeShutterView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cardscanner/support/card_scanner_snapshot.h"
#include "platform/ui/application.h"
#include "platform/ui/transaction.h"
#include "support/test_environment.h"

namespace {

using plat::Point;
using plat::Rect;

constexpr double kPi = std::numbers::pi;

class CardEyeShutterViewTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::Application::sharedApplication().resetForTesting(); }
  void TearDown() override {
    plat::Application::sharedApplication().resetForTesting();
    env_.runUntilIdle();
  }

  // The shutter over a picture of a bright colour, as the camera view lays it
  // out: made with no size, then given the preview's frame.
  std::shared_ptr<plat::View> pictureWithShutter(std::shared_ptr<CardEyeShutterView> &shutter) {
    // The blue is far from the shutter's grey, so a sample can't be taken for the wrong one.
    auto picture = std::make_shared<plat::View>(Rect(0, 0, 320, 427));
    picture->setBackgroundColor(plat::Color::rgba255(40, 160, 220));
    shutter = std::make_shared<CardEyeShutterView>(Rect());
    picture->addSubview(shutter);
    shutter->setFrame(picture->bounds());
    picture->layoutIfNeeded();
    return picture;
  }
  // How many of a grid of sample points show the shutter's grey.
  static int greySamples(const plat::Image &image, int *samples) {
    int grey = 0;
    *samples = 0;
    // Samples every sixth pixel in both directions, starting at 1. An image of 320 by 427 pixels
    // gives 54 columns and 71 rows, so 3834 samples.
    for (int y = 1; y < image.pixelHeight(); y += 6) {
      for (int x = 1; x < image.pixelWidth(); x += 6) {
        ++*samples;
        // A tolerance of 2 allows for rounding when the grey is drawn.
        if (image.pixelAt(x, y).near(plat::Rgba8{85, 85, 85, 255}, 2)) ++grey;
      }
    }
    return grey;
  }

  hbtest::TestEnvironment env_{{.device = true}};
};

TEST_F(CardEyeShutterViewTest, LeavesTurnAboutTheCornersToTheirAngles) {
  auto shutter = std::make_shared<CardEyeShutterView>(Rect(0, 0, 320, 427));
  EXPECT_FALSE(shutter->isOpen());
  EXPECT_FALSE(shutter->isUserInteractionEnabled());
  EXPECT_TRUE(shutter->layer()->masksToBounds());
  // The side is the view's diagonal rounded up, here 533.6 to 534, so that a leaf's edge reaches
  // from its corner to the opposite one.
  const double d = std::ceil(std::hypot(320.0, 427.0));
  // The angle of the diagonal, about 53.1 degrees here. The top leaf closes at 53.1 - 90 = -36.9
  // degrees, which lays one of its edges along the diagonal from (0, 0) to (320, 427).
  const double theta = std::atan(427.0 / 320.0);
  struct Leaf {
    const std::shared_ptr<ShutterLayer> &layer;
    Point anchor;
    Point position;
    double closed;
  };
  const Leaf leaves[] = {
      {shutter->bottom(), {1, 1}, {320, 427}, theta - kPi / 2},
      {shutter->right(), {1, 0}, {320, 0}, -theta},
      {shutter->top(), {0, 0}, {0, 0}, theta - kPi / 2},
      {shutter->left(), {0, 1}, {0, 427}, -theta},
  };
  // Added in the order bottom, right, top, left.
  ASSERT_EQ(shutter->layer()->sublayers().size(), 4u);
  EXPECT_EQ(shutter->layer()->sublayers()[0], shutter->bottom());
  EXPECT_EQ(shutter->layer()->sublayers()[3], shutter->left());
  for (const Leaf &leaf : leaves) {
    EXPECT_EQ(leaf.layer->bounds(), Rect(0, 0, d, d));
    EXPECT_EQ(leaf.layer->anchorPoint(), leaf.anchor);
    EXPECT_EQ(leaf.layer->position(), leaf.position);
    EXPECT_EQ(leaf.layer->backgroundColor(), plat::Color::darkGrayColor());
    EXPECT_DOUBLE_EQ(leaf.layer->closedAngle(), leaf.closed);
    EXPECT_DOUBLE_EQ(leaf.layer->openAngle(), -kPi / 2);
    EXPECT_EQ(leaf.layer->affineTransform(), plat::AffineTransform::makeRotation(leaf.closed));
  }
  // At -90 degrees each leaf has swung wholly outside the view, where the clipping checked above
  // hides it.
  shutter->setOpen(true);
  for (const Leaf &leaf : leaves)
    EXPECT_EQ(leaf.layer->affineTransform(), plat::AffineTransform::makeRotation(-kPi / 2));
}

TEST_F(CardEyeShutterViewTest, SettingTheSameStateDoesNothing) {
  auto shutter = std::make_shared<CardEyeShutterView>(Rect(0, 0, 200, 100));
  // A leaf turned by hand shows whether the shutter touched the leaves again.
  shutter->top()->rotateToAngle(1.0);
  shutter->setOpen(false, true, 0.5);
  EXPECT_EQ(shutter->top()->affineTransform(), plat::AffineTransform::makeRotation(1.0));
  shutter->setOpen(true, true, 0.5);
  EXPECT_TRUE(shutter->isOpen());
  // The clock has not moved, so the leaves take their final angle at once even when the change is
  // animated.
  EXPECT_EQ(shutter->top()->affineTransform(), plat::AffineTransform::makeRotation(-kPi / 2));
  // Each transaction opened by the change must have been closed again.
  EXPECT_EQ(plat::Transaction::depth(), 0);
}

TEST_F(CardEyeShutterViewTest, SnapshotsClosedCoversThePictureAndOpenShowsIt) {
  std::shared_ptr<CardEyeShutterView> shutter;
  auto picture = pictureWithShutter(shutter);
  int samples = 0;
  auto closed = hbtest::writeCardScannerSnapshot(*picture, "shutter_closed");
  ASSERT_NE(closed, nullptr);
  // Closed means that every sample is grey, with no gap where the leaves meet.
  EXPECT_EQ(greySamples(*closed, &samples), samples);

  shutter->setOpen(true, true, 0.5);
  auto open = hbtest::writeCardScannerSnapshot(*picture, "shutter_open");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(greySamples(*open, &samples), 0);

  // Closing again after a change of size still covers it all.
  shutter->setOpen(false);
  // The proportions are swapped while closed, so the diagonal's angle falls from about 53.1 to
  // 36.9 degrees. Leaves left at their old angles would not match the new diagonals.
  picture->setFrame(Rect(0, 0, 427, 320));
  shutter->setFrame(picture->bounds());
  picture->layoutIfNeeded();
  auto wide = hbtest::writeCardScannerSnapshot(*picture, "shutter_closed_landscape");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(greySamples(*wide, &samples), samples);
}

}  // namespace
