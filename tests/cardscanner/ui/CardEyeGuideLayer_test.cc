/*
 * Checks the layer that draws the card guide over the camera preview. A guide rectangle is worked
 * out from the size, the device orientation and the status bar; layout turns it into edge lines,
 * corner brackets and a mask, and tells the delegate. Found edges, reported frame by frame, feed
 * decaying scores that show single lines or lock the whole guide on. Each score depends on the
 * frames before it, so the step tables must run in order on one guide. The status bar orientation
 * is application-wide, and the fixture resets the application around each test.
 */
#include "cardscanner/ui/CardEyeGuideLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cardscanner/support/card_scanner_snapshot.h"
#include "platform/ui/application.h"
#include "platform/ui/shape_layer.h"
#include "platform/ui/view.h"
#include "support/test_environment.h"

namespace {

using plat::Point;
using plat::Rect;
using plat::Size;

// Keeps every reported rectangle in order, so a test can check how often layout reported as well
// as what it reported.
class RecordingGuideDelegate : public CardEyeGuideLayerDelegate {
 public:
  void guideLayerDidLayout(const Rect &guideFrame) override { layouts.push_back(guideFrame); }
  std::vector<Rect> layouts;
};

// Compares origin and size within a tolerance, because guide rectangles come from divisions and
// the expected values are rounded. Each failure prints the whole actual rectangle, not just the
// side that differs.
void expectRectNear(const Rect &actual, const Rect &expected, double tolerance = 0.05) {
  EXPECT_NEAR(actual.minX(), expected.minX(), tolerance) << actual.description();
  EXPECT_NEAR(actual.minY(), expected.minY(), tolerance) << actual.description();
  EXPECT_NEAR(actual.width(), expected.width(), tolerance) << actual.description();
  EXPECT_NEAR(actual.height(), expected.height(), tolerance) << actual.description();
}

class CardEyeGuideLayerTest : public ::testing::Test {
 protected:
  // The guide frame depends on the status bar orientation, so one left over from another test
  // would exchange the sides of the guide here.
  void SetUp() override { plat::Application::sharedApplication().resetForTesting(); }
  void TearDown() override {
    plat::Application::sharedApplication().resetForTesting();
    env_.runUntilIdle();
  }

  // A guide over the whole of a 320 × 427 portrait preview, laid out.
  std::shared_ptr<CardEyeGuideLayer> makeGuide(Size size = Size{320, 427}) {
    auto guide = CardEyeGuideLayer::initWithDelegate(delegate_);
    // Set before the first layout, so later path and frame animations carry this duration and can
    // be compared with 0.2.
    guide->setAnimationDuration(0.2);
    guide->setFrame(Rect(Point{0, 0}, size));
    // Layout runs here, so a new guide already has its paths and the delegate has already been
    // told once.
    guide->layoutIfNeeded();
    return guide;
  }
  // Returns the visible state in the order top, right, bottom, left. The expected vectors in the
  // tests rely on this order.
  static std::vector<bool> edgeLinesShown(const CardEyeGuideLayer &guide) {
    return {!guide.topLayer()->isHidden(), !guide.rightLayer()->isHidden(), !guide.bottomLayer()->isHidden(),
            !guide.leftLayer()->isHidden()};
  }

  // Declared before the delegate, so it is destroyed after it.
  hbtest::TestEnvironment env_{{.device = true}};
  std::shared_ptr<RecordingGuideDelegate> delegate_ = std::make_shared<RecordingGuideDelegate>();
};

TEST_F(CardEyeGuideLayerTest, GuideFrameFollowsOrientationAndStatusBar) {
  struct Case {
    plat::InterfaceOrientation statusBar;
    int64_t orientation;
    Size size;
    Rect expected;
  };
  // The guide is centred: in portrait 17.333 + 285.333 + 17.333 fills the width of 320, and
  // 123.430 + 180.141 + 123.430 fills the height of 427, up to rounding. With a landscape status
  // bar, x and y, and width and height, change places: {70, 70.722, 180, 285.556} in 320 × 427
  // becomes {70.722, 70, 285.556, 180} in 427 × 320. An empty size gives an empty guide.
  const Case cases[] = {
      // Portrait status bar: the insets for the device orientation.
      {plat::InterfaceOrientation::Portrait, 1, {320, 427}, {17.333, 123.430, 285.333, 180.141}},
      {plat::InterfaceOrientation::Portrait, 2, {320, 427}, {17.333, 123.430, 285.333, 180.141}},
      {plat::InterfaceOrientation::Portrait, 3, {320, 427}, {70, 70.722, 180, 285.556}},
      {plat::InterfaceOrientation::PortraitUpsideDown, 4, {320, 427}, {70, 70.722, 180, 285.556}},
      // Outside 1..4 counts as portrait.
      {plat::InterfaceOrientation::Portrait, 0, {320, 427}, {17.333, 123.430, 285.333, 180.141}},
      {plat::InterfaceOrientation::Portrait, 7, {320, 427}, {17.333, 123.430, 285.333, 180.141}},
      // Landscape status bar: worked out with the sides exchanged, then turned.
      {plat::InterfaceOrientation::LandscapeRight, 3, {427, 320}, {70.722, 70, 285.556, 180}},
      {plat::InterfaceOrientation::LandscapeLeft, 1, {427, 320}, {123.430, 17.333, 180.141, 285.333}},
      {plat::InterfaceOrientation::Portrait, 1, {0, 0}, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "status bar " << int(c.statusBar) << ", orientation " << c.orientation);
    // Must come before the call below, which is static and receives only the orientation and the
    // size; the status bar is read from the application.
    plat::Application::sharedApplication().setStatusBarOrientation(c.statusBar);
    expectRectNear(CardEyeGuideLayer::guideFrameForDeviceOrientation(c.orientation, c.size), c.expected, 0.01);
  }
}

TEST_F(CardEyeGuideLayerTest, LinesScaleBelowThreeHundredPointsRoundedUp) {
  struct Case {
    double width;
    double lineWidth;
    double cornerSize;
  };
  // Below 300 points both sizes scale with width / 300 and are rounded up: at 100, 12 / 3 = 4 and
  // 50 / 3 = 16.67, which becomes 17. At 299, 11.96 and 49.83 round up to the full 12 and 50.
  // Wider guides do not grow further, and a width of 0 gives the full sizes instead of zero.
  for (const Case &c :
       {Case{0, 12, 50}, Case{100, 4, 17}, Case{150, 6, 25}, Case{299, 12, 50}, Case{300, 12, 50}, Case{640, 12, 50}}) {
    SCOPED_TRACE(c.width);
    // The height stays at 200, so full-size lines at a width of 300 also show that the width sets
    // the scale, not the shorter side.
    auto guide = makeGuide(Size{c.width, 200});
    EXPECT_EQ(guide->lineWidth(), c.lineWidth);
    EXPECT_EQ(guide->cornerSize(), c.cornerSize);
    // Edge lines start 0.2 points before the bracket's arm ends, so the two overlap slightly and
    // leave no gap.
    EXPECT_EQ(guide->landscapeHEdgeAdj(), (Point{0, c.cornerSize - 0.2}));
    EXPECT_EQ(guide->landscapeVEdgeAdj(), (Point{c.cornerSize - 0.2, 0}));
    if (c.width > 0) {
      EXPECT_EQ(guide->topLayer()->lineWidth(), c.lineWidth);
    }
  }
}

TEST_F(CardEyeGuideLayerTest, LayoutDrawsEdgesCornersAndMaskAroundTheGuideAndTellsTheDelegate) {
  auto guide = makeGuide();
  const Rect g = guide->guideFrame();
  // At 320 points wide the brackets have their full arm of 50, so each edge line starts 49.8
  // points from the corner.
  const double c = 50 - 0.2;
  auto line = [](Point a, Point b) { return plat::Path::line(a, b); };
  // The edge names do not follow a portrait screen: the top line runs down the right-hand side
  // (maxX), the bottom line down the left, the left line along the upper side and the right line
  // along the lower.
  EXPECT_EQ(guide->topLayer()->path(), line({g.maxX(), g.minY() + c}, {g.maxX(), g.maxY() - c}));
  EXPECT_EQ(guide->bottomLayer()->path(), line({g.minX(), g.minY() + c}, {g.minX(), g.maxY() - c}));
  EXPECT_EQ(guide->leftLayer()->path(), line({g.minX() + c, g.minY()}, {g.maxX() - c, g.minY()}));
  EXPECT_EQ(guide->rightLayer()->path(), line({g.minX() + c, g.maxY()}, {g.maxX() - c, g.maxY()}));

  // Each bracket's arms run from its corner along the guide's sides.
  struct Corner {
    const std::shared_ptr<plat::ShapeLayer> &layer;
    Point corner;
    Point horizontalEnd;
    Point verticalEnd;
  };
  // The corners are named in the same turned sense, so the top-left bracket sits at the upper
  // right of the portrait screen, at (maxX, minY).
  const Corner corners[] = {
      {guide->topLeftLayer(), {g.maxX(), g.minY()}, {g.maxX() - 50, g.minY()}, {g.maxX(), g.minY() + 50}},
      {guide->topRightLayer(), {g.maxX(), g.maxY()}, {g.maxX() - 50, g.maxY()}, {g.maxX(), g.maxY() - 50}},
      {guide->bottomLeftLayer(), {g.minX(), g.minY()}, {g.minX() + 50, g.minY()}, {g.minX(), g.minY() + 50}},
      {guide->bottomRightLayer(), {g.minX(), g.maxY()}, {g.minX() + 50, g.maxY()}, {g.minX(), g.maxY() - 50}},
  };
  for (const Corner &corner : corners) {
    // The path runs from the end of the horizontal arm through the corner to the end of the
    // vertical arm. The order matters, because paths are compared as sequences of points.
    plat::Path expected;
    expected.moveTo(corner.horizontalEnd);
    expected.lineTo(corner.corner);
    expected.lineTo(corner.verticalEnd);
    EXPECT_EQ(corner.layer->path(), expected);
    EXPECT_FALSE(corner.layer->isHidden());
  }

  // The mask covers everything but the guide (non-zero rule).
  const plat::Path &mask = *guide->backgroundOverlay()->path();
  EXPECT_EQ(guide->backgroundOverlay()->frame(), guide->bounds());
  // Tested at the centre, which must stay clear, and then at points near the preview's corner and
  // just below the guide, which must be covered.
  EXPECT_FALSE(mask.contains(g.center()));
  EXPECT_TRUE(mask.contains(Point{5, 5}));
  EXPECT_TRUE(mask.contains(Point{g.midX(), g.maxY() + 5}));
  EXPECT_EQ(guide->fauxCardLayer()->frame(), g);

  ASSERT_EQ(delegate_->layouts.size(), 1u);
  // The delegate gets the guide less 6 points on every side, half of the 12-point line width,
  // which is the area left inside the lines.
  EXPECT_EQ(delegate_->layouts[0], g.insetBy(6, 6));

  // The first paths are set as they are; a later layout animates to the new
  // ones.
  EXPECT_EQ(guide->topLayer()->animationForKey("animatePath"), nullptr);
  // A different size gives different paths, so there is something to animate from and to. The
  // width of 300 keeps the full line width.
  guide->setFrame(Rect(0, 0, 300, 400));
  guide->layoutIfNeeded();
  const plat::KeyframeAnimation *animation = guide->topLayer()->animationForKey("animatePath");
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->keyPath, "path");
  EXPECT_EQ(animation->duration, 0.2);
  EXPECT_EQ(delegate_->layouts.size(), 2u);
}

TEST_F(CardEyeGuideLayerTest, AnEdgeLineNeedsThreeFoundFramesAndOneMissHidesIt) {
  auto guide = makeGuide();
  // After creation nothing has been found: every score is -0.5, every line
  // hidden.
  EXPECT_FLOAT_EQ(guide->edgeScoreTop(), -0.5f);
  EXPECT_EQ(edgeLinesShown(*guide), (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(guide->backgroundOverlay()->fillColor().isClear());

  // Top found in every frame; the left edge found twice then missed.
  struct Step {
    CardEyeFoundEdges found;
    float top;
    float left;
    std::vector<bool> shown;  // top, right, bottom, left
  };
  // A score becomes the mean of its old value and 1 for a found edge or -1 for a missed one. Top:
  // (-0.5 + 1) / 2 = 0.25, then 0.625, then 0.8125, which passes 0.7 and shows the line. A miss
  // pulls even a high score under 0.3 at once: (0.953125 - 1) / 2 = -0.0234375.
  const Step steps[] = {
      {{.top = true, .left = true}, 0.25f, 0.25f, {false, false, false, false}},
      {{.top = true, .left = true}, 0.625f, 0.625f, {false, false, false, false}},
      {{.top = true}, 0.8125f, -0.1875f, {true, false, false, false}},
      // Between 0.3 and 0.7 a line keeps its state.
      {{.top = true, .left = true}, 0.90625f, 0.40625f, {true, false, false, false}},
      {{.top = true, .left = true}, 0.953125f, 0.703125f, {true, false, false, true}},
      {{.left = true}, -0.0234375f, 0.8515625f, {false, false, false, true}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    guide->noteFoundEdges(steps[i].found);
    EXPECT_FLOAT_EQ(guide->edgeScoreTop(), steps[i].top);
    EXPECT_FLOAT_EQ(guide->edgeScoreLeft(), steps[i].left);
    EXPECT_EQ(edgeLinesShown(*guide), steps[i].shown);
    // No step finds all four edges, so lines may show one by one without the guide locking on.
    EXPECT_FALSE(guide->guidesLockedOn());
  }
  // A null frame reports nothing found.
  guide->setVideoFrame(nullptr);
  EXPECT_EQ(edgeLinesShown(*guide), (std::vector<bool>{false, false, false, false}));
  // This score averages the number of edges found, starting from 0. The counts 2, 2, 1, 2, 2, 1
  // lead to 1.40625, and the null frame's 0 halves it to 0.703125.
  EXPECT_FLOAT_EQ(guide->numEdgesFoundDecayedScore(), 0.703125f);
}

TEST_F(CardEyeGuideLayerTest, TheCardIsFoundAtSevenTenthsAndLostAtOneTenth) {
  auto guide = makeGuide();
  const CardEyeFoundEdges all{true, true, true, true};
  const CardEyeFoundEdges three{true, true, true, false};
  struct Step {
    CardEyeFoundEdges found;
    float score;
    bool locked;
  };
  // Here a frame counts 1 only when all four edges are found and 0 otherwise, so three edges weigh
  // no more than none. From 0: 0.5, 0.75 (locks on), 0.375, 0.1875 and 0.09375 (lets go). The wide
  // gap between the thresholds keeps the lock from flickering over a few bad frames.
  const Step steps[] = {
      {all, 0.5f, false},  {all, 0.75f, true},    {three, 0.375f, true},  // between the two thresholds nothing changes
      {{}, 0.1875f, true}, {{}, 0.09375f, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    guide->noteFoundEdges(steps[i].found);
    EXPECT_FLOAT_EQ(guide->allEdgesFoundDecayedScore(), steps[i].score);
    EXPECT_EQ(guide->guidesLockedOn(), steps[i].locked);
    EXPECT_EQ(guide->backgroundOverlay()->fillColor(), plat::Color::blackColor().withAlpha(steps[i].locked ? 0.8 : 0));
    // Locked on, every edge line shows whatever its score.
    if (steps[i].locked) {
      // At the second step each line's own score is only 0.625, below 0.7, so it is the lock that
      // shows the lines.
      EXPECT_EQ(edgeLinesShown(*guide), (std::vector<bool>{true, true, true, true}));
    }
  }
  // Unlocked, the lines follow their scores again: all were missed lately.
  EXPECT_EQ(edgeLinesShown(*guide), (std::vector<bool>{false, false, false, false}));
}

TEST_F(CardEyeGuideLayerTest, GuideColourChangesAllEightLinesAndNoneMeansGreen) {
  auto guide = makeGuide();
  const std::vector<std::shared_ptr<plat::ShapeLayer>> lines = {
      guide->topLayer(),     guide->bottomLayer(),   guide->leftLayer(),       guide->rightLayer(),
      guide->topLeftLayer(), guide->topRightLayer(), guide->bottomLeftLayer(), guide->bottomRightLayer()};
  for (const auto &line : lines) EXPECT_EQ(line->strokeColor(), plat::Color::greenColor());
  guide->setGuideColor(plat::Color::rgba(1, 0.5, 0));
  for (const auto &line : lines) EXPECT_EQ(line->strokeColor(), plat::Color::rgba(1, 0.5, 0));
  EXPECT_EQ(guide->guideColor(), plat::Color::rgba(1, 0.5, 0));
  guide->setGuideColor(std::nullopt);
  // Green is spelled out as components here, so the fallback for no colour is checked against the
  // actual values.
  for (const auto &line : lines) EXPECT_EQ(line->strokeColor(), plat::Color::rgba(0, 1, 0, 1));
}

TEST_F(CardEyeGuideLayerTest, RotatingMovesTheFauxCardAndTurnsItsGradient) {
  auto guide = makeGuide();
  EXPECT_EQ(guide->fauxCardLayer()->startPoint(), (Point{0.5, 0.0}));
  struct Case {
    int64_t orientation;
    Point start;
    Point end;
  };
  // Each orientation differs from the one before, and the last returns to portrait, so every step
  // has to change the gradient's direction.
  for (const Case &c : {Case{3, {1.0, 0.5}, {0.0, 0.5}}, Case{4, {0.0, 0.5}, {1.0, 0.5}},
                        Case{2, {0.5, 1.0}, {0.5, 0.0}}, Case{1, {0.5, 0.0}, {0.5, 1.0}}}) {
    SCOPED_TRACE(c.orientation);
    guide->didRotateToDeviceOrientation(c.orientation);
    EXPECT_EQ(guide->deviceOrientation(), c.orientation);
    // The faux card takes its new frame during the rotation call itself, before any layout has
    // run.
    EXPECT_EQ(guide->fauxCardLayer()->frame(), guide->guideFrame());
    EXPECT_EQ(guide->fauxCardLayer()->startPoint(), c.start);
    EXPECT_EQ(guide->fauxCardLayer()->endPoint(), c.end);
    const plat::KeyframeAnimation *animation = guide->fauxCardLayer()->animationForKey("animateFrame");
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->keyPath, "frame");
    EXPECT_EQ(animation->duration, 0.2);
    EXPECT_TRUE(guide->needsLayout());
    // Clears the pending layout, so that needsLayout() in the next round can only be true because
    // of that rotation.
    guide->layoutIfNeeded();
  }
  // An unknown orientation leaves the gradient without a direction.
  guide->didRotateToDeviceOrientation(6);
  EXPECT_EQ(guide->fauxCardLayer()->startPoint(), (Point{0, 0}));
  EXPECT_EQ(guide->fauxCardLayer()->endPoint(), (Point{0, 0}));
}

// The guide over a camera-like picture, in each orientation, searching and
// found.
TEST_F(CardEyeGuideLayerTest, SnapshotsInFourOrientationsFoundAndNotFound) {
  for (int64_t orientation = 1; orientation <= 4; ++orientation) {
    for (bool found : {false, true}) {
      SCOPED_TRACE(testing::Message() << orientation << (found ? " found" : " searching"));
      auto picture = std::make_shared<plat::View>(Rect(0, 0, 320, 427));
      picture->setBackgroundColor(plat::Color::rgba255(96, 110, 124));
      auto guide = makeGuide();
      guide->didRotateToDeviceOrientation(orientation);
      picture->layer()->addSublayer(guide);
      // Searching: two edges seen steadily (the right-hand and top lines on a
      // portrait screen), so that some lines show and others do not.
      for (int i = 0; i < 3; ++i)
        guide->noteFoundEdges(found ? CardEyeFoundEdges{true, true, true, true}
                                    : CardEyeFoundEdges{.top = true, .left = true});
      auto image = hbtest::writeCardScannerSnapshot(
          *picture, "guide_orientation" + std::to_string(orientation) + (found ? "_found" : "_searching"));
      ASSERT_NE(image, nullptr);
      const Rect g = guide->guideFrame();
      // Inside the guide: the picture under the faint faux card; outside it
      // the mask darkens the picture only when the card is found.
      const plat::Rgba8 inside = image->pixelAt(int(g.midX()), int(g.midY()));
      // Across the four orientations the guide's left side is never nearer than 17.333 and half a
      // line adds 6, so (3, 3) lies outside guide and lines alike. Locked on, the 0.8 black mask
      // leaves a fifth of the blue: 124 × 0.2 is about 25, under the limit of 40.
      const plat::Rgba8 outside = image->pixelAt(3, 3);
      EXPECT_GT(inside.green, 60);
      EXPECT_LT(inside.green, 160);
      if (found) {
        EXPECT_LT(outside.blue, 40) << outside.description();
      } else {
        EXPECT_TRUE(outside.near(plat::Rgba8{96, 110, 124, 255}, 2)) << outside.description();
      }
      // The bracket at the guide's minimum corner is always green.
      const plat::Rgba8 corner = image->pixelAt(int(g.minX()) + 20, int(g.minY()));
      EXPECT_TRUE(corner.near(plat::Rgba8{0, 255, 0, 255}, 2)) << corner.description();
    }
  }
}

}  // namespace
