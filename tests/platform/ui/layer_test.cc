/*
 * Checks how a layer places itself, sits in a tree, lays out, draws, casts a shadow and holds
 * animations. Geometry, tree and animation tests read values straight back; drawing tests build a
 * small root layer, render it into a fresh bitmap and compare single pixels. CornerLayer supplies
 * a known drawing and counts its calls, so a test can tell a repeated pass from a skipped one.
 * Layout and display requests are set on the child but run from the root, which must reach down to
 * it.
 */
#include "platform/ui/layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/view.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// A layer that draws its own shape, as a card guide does.
class CornerLayer : public Layer {
 public:
  // The 4-wide line is centred on x = 2 and y = 2, so each arm covers 0 to 4 and stays inside the
  // layer. Butt caps end the arms exactly at 20. The pixel checks further down depend on these
  // numbers.
  void drawInContext(GraphicsContext& context) override {
    ++draws;
    context.setStrokeColor(Color::greenColor());
    context.setLineWidth(4);
    context.setLineCap(LineCap::Butt);
    context.beginPath();
    context.moveToPoint(2, 20);
    context.addLineToPoint(2, 2);
    context.addLineToPoint(20, 2);
    context.strokePath();
  }
  // Counts the call in place of the inherited layout, so the number shows how often a pass reached
  // this layer.
  void layoutSublayers() override { ++layouts; }
  int draws = 0;
  int layouts = 0;
};

TEST_F(UiTest, LayerGeometryTurnsAboutItsAnchorPoint) {
  auto layer = std::make_shared<Layer>();
  layer->setBounds(Rect(0, 0, 40, 20));
  layer->setPosition(Point{100, 100});
  // The anchor starts at the middle, so the frame begins half a size before the position: 100 - 20
  // = 80 and 100 - 10 = 90.
  EXPECT_EQ(layer->frame(), Rect(80, 90, 40, 20));
  layer->setAnchorPoint(Point{0, 0});  // the position is now the top-left corner
  EXPECT_EQ(layer->frame(), Rect(100, 100, 40, 20));
  // A quarter turn sends (x, y) to (-y, x). The 40 by 20 bounds then span -20 to 0 across and 0 to
  // 40 down, which from (100, 100) gives a frame at (80, 100) of 20 by 40. Sine and cosine round,
  // hence the tolerance.
  layer->setAffineTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
  const Rect turned = layer->frame();
  EXPECT_NEAR(turned.minX(), 80, 1e-9);  // swung about the corner
  EXPECT_NEAR(turned.minY(), 100, 1e-9);
  EXPECT_NEAR(turned.width(), 20, 1e-9);
  EXPECT_NEAR(turned.height(), 40, 1e-9);
  // Back to the identity first, so that the frame set next maps straight to position and bounds.
  layer->setAffineTransform(AffineTransform());
  layer->setFrame(Rect(10, 10, 30, 30));
  EXPECT_EQ(layer->position(), (Point{10, 10}));
  EXPECT_EQ(layer->bounds(), Rect(0, 0, 30, 30));
  // Negative sizes are standardised; bad values are ignored.
  layer->setBorderWidth(-1);
  // NaN compares false with everything, so a range check built on comparisons alone could let it
  // through. The opacity must still read 1 after this and the too large 3.
  layer->setOpacity(NAN);
  layer->setOpacity(3);
  EXPECT_EQ(layer->borderWidth(), 0);
  EXPECT_EQ(layer->opacity(), 1);
}

TEST_F(UiTest, PlainSublayersShareTheViewsLayerTree) {
  auto view = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto subview = std::make_shared<View>(Rect(0, 0, 10, 10));
  auto guide = std::make_shared<CornerLayer>();
  view->addSubview(subview);
  // Goes in between the two subviews on purpose: the expected order is subview, guide, later.
  view->layer()->addSublayer(guide);
  auto later = std::make_shared<View>(Rect(0, 0, 10, 10));
  view->addSubview(later);
  // Subviews and plain sublayers stack in the order they were added.
  ASSERT_EQ(view->layer()->sublayers().size(), 3u);
  EXPECT_EQ(view->layer()->sublayers()[1], guide);
  EXPECT_EQ(view->layer()->sublayers()[2], later->layer());
  // The move has to pass the plain layer as well as the other view, leaving guide, later, subview.
  view->bringSubviewToFront(subview.get());
  EXPECT_EQ(view->layer()->sublayers().back(), subview->layer());
  EXPECT_EQ(guide->owningView(), nullptr);
  // Removing a plain layer leaves the views alone.
  guide->removeFromSuperlayer();
  EXPECT_EQ(view->subviews().size(), 2u);
  EXPECT_EQ(view->layer()->sublayers().size(), 2u);
  // A layer cannot hold its own ancestor (that would make a cycle).
  view->layer()->addSublayer(guide);
  // The view's layer is already the guide's parent here, so both this call and the next must be
  // refused without changing either side.
  guide->addSublayer(view->layer());
  guide->addSublayer(guide);
  EXPECT_TRUE(guide->sublayers().empty());
  EXPECT_EQ(view->layer()->superlayer(), nullptr);
}

TEST_F(UiTest, LayersDrawOnceAndRenderWithTheirAppearance) {
  auto root = std::make_shared<Layer>();
  root->setBounds(Rect(0, 0, 60, 60));
  root->setBackgroundColor(Color::whiteColor());
  auto guide = std::make_shared<CornerLayer>();
  guide->setFrame(Rect(10, 10, 40, 40));
  guide->setBorderColor(Color::redColor());
  guide->setBorderWidth(2);
  root->addSublayer(guide);
  auto faded = std::make_shared<Layer>();
  // The strip fills y 50 to 60, just below the guide, which ends at 50, so the two never mix in a
  // pixel.
  faded->setFrame(Rect(0, 50, 60, 10));
  faded->setBackgroundColor(Color::blackColor());
  faded->setOpacity(0.5);
  root->addSublayer(faded);

  guide->setNeedsLayout();
  root->layoutIfNeeded();
  EXPECT_EQ(guide->layouts, 1);
  EXPECT_EQ(guide->draws, 0);  // plain layers draw only when asked
  guide->setNeedsDisplay();
  root->displayIfNeeded();
  // The second pass finds nothing marked and must not draw again.
  root->displayIfNeeded();
  EXPECT_EQ(guide->draws, 1);

  auto bitmap = BitmapContext::create(Size{60, 60});
  root->renderInContext(bitmap->context());
  EXPECT_EQ(bitmap->pixelAt(5, 5), (Rgba8{255, 255, 255, 255}));
  // Pixel (13, 20) is (3, 10) inside the guide: past the 2-wide border but still within the 4-wide
  // arm, so green shows.
  EXPECT_EQ(bitmap->pixelAt(13, 20), (Rgba8{0, 255, 0, 255}));  // the drawn corner, in the layer's place
  EXPECT_EQ(bitmap->pixelAt(30, 10), (Rgba8{255, 0, 0, 255}));  // border over the content
  // The guide has no background, so its middle lets the root's white through.
  EXPECT_EQ(bitmap->pixelAt(30, 30), (Rgba8{255, 255, 255, 255}));
  // Black at half opacity over white gives about 127.5 per channel; the tolerance of 2 absorbs
  // rounding.
  EXPECT_TRUE(bitmap->pixelAt(30, 55).near(Rgba8{128, 128, 128, 255}, 2));
  guide->setHidden(true);
  // A new bitmap, since the first one still holds the red border.
  auto hidden = BitmapContext::create(Size{60, 60});
  root->renderInContext(hidden->context());
  EXPECT_EQ(hidden->pixelAt(30, 10), (Rgba8{255, 255, 255, 255}));
  // A layer scaled to nothing draws nothing (and does not break the context).
  guide->setHidden(false);
  // Zero width makes the transform impossible to invert. The faded strip is drawn after the guide,
  // so its grey pixel shows that rendering went on normally.
  guide->setAffineTransform(AffineTransform::makeScale(0, 1));
  auto flat = BitmapContext::create(Size{60, 60});
  root->renderInContext(flat->context());
  EXPECT_EQ(flat->pixelAt(30, 10), (Rgba8{255, 255, 255, 255}));
  EXPECT_TRUE(flat->pixelAt(30, 55).near(Rgba8{128, 128, 128, 255}, 2));
}

TEST_F(UiTest, ALayersShadowFollowsItsPathAndFadesOverItsRadius) {
  auto root = std::make_shared<Layer>();
  root->setBounds(Rect(0, 0, 60, 60));
  root->setBackgroundColor(Color::whiteColor());
  auto shadow = std::make_shared<Layer>();
  root->addSublayer(shadow);
  // The layer gets no size or background of its own, so whatever appears comes from this path.
  shadow->setShadowPath(Path::rect(Rect(20, 20, 20, 20)));
  auto render = [&] {
    auto bitmap = BitmapContext::create(Size{60, 60});
    root->renderInContext(bitmap->context());
    return bitmap;
  };
  // Until it is given an opacity, a path casts nothing.
  EXPECT_EQ(shadow->shadowOpacity(), 0);
  EXPECT_EQ(render()->pixelAt(30, 30), (Rgba8{255, 255, 255, 255}));

  shadow->setShadowOpacity(0.5);
  shadow->setShadowOffset(Size{0, 0});
  shadow->setShadowRadius(3);
  auto bitmap = render();
  EXPECT_TRUE(bitmap->pixelAt(30, 30).near(Rgba8{128, 128, 128, 255}, 2)) << "black at half strength under the path";
  // The path ends at x = 40 and the radius is 3, so the fade runs from 40 to 43. Pixels 41 and 42
  // lie in it, pixel 44 beyond it.
  const uint8_t nearEdge = bitmap->pixelAt(41, 30).red;
  const uint8_t farther = bitmap->pixelAt(42, 30).red;
  EXPECT_LT(128, nearEdge);
  EXPECT_LT(nearEdge, farther) << "fading outwards";
  EXPECT_LT(farther, 255);
  EXPECT_EQ(bitmap->pixelAt(44, 30), (Rgba8{255, 255, 255, 255})) << "nothing beyond the radius";

  // The offset moves the whole shadow.
  shadow->setShadowOffset(Size{0, 10});
  // Moved down by 10, the shadow covers y 30 to 50. Row 45 was outside it before and is now at
  // full strength.
  EXPECT_EQ(render()->pixelAt(30, 15), (Rgba8{255, 255, 255, 255}));
  EXPECT_TRUE(render()->pixelAt(30, 45).near(Rgba8{128, 128, 128, 255}, 2));
}

TEST_F(UiTest, LayerKeepsAnAnimationByKeyForItsDuration) {
  auto layer = std::make_shared<Layer>();
  KeyframeAnimation shake{"position", {Point{10, 5}, Point{5, 5}, Point{10, 5}}, {0.5, 0.75, 1.0}, 0.5};
  layer->addAnimation(shake, "shake");
  // Has no key times and lasts 2 seconds, so it outlives every wait in this test.
  layer->addAnimation(KeyframeAnimation{"opacity", {1.0, 0.0}, {}, 2}, "fade");
  const KeyframeAnimation* running = layer->animationForKey("shake");
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->keyPath, "position");
  EXPECT_EQ(running->values.size(), 3u);
  // The keys do not come back in the order they were added: "shake" went in first.
  EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"fade", "shake"}));
  // The same key again starts over with the new animation.
  runFor(0.4);
  layer->addAnimation(KeyframeAnimation{"position", {Point{1, 1}}, {}, 0.5}, "shake");
  // Now 0.8 seconds after the first "shake" began, past its 0.5, but only 0.4 into its
  // replacement. Finding it proves that the clock restarted.
  runFor(0.4);
  ASSERT_NE(layer->animationForKey("shake"), nullptr);
  EXPECT_EQ(std::get<Point>(layer->animationForKey("shake")->values[0]), (Point{1, 1}));
  // Brings the replacement to 0.6 seconds, over its 0.5, while "fade" is at about 1 of its 2.
  runFor(0.2);
  EXPECT_EQ(layer->animationForKey("shake"), nullptr);
  EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"fade"}));
  layer->removeAnimationForKey("fade");
  EXPECT_TRUE(layer->animationKeys().empty());
}

}  // namespace
}  // namespace plat
