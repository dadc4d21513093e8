#include "platform/ui/shape_layer.h"

#include <gtest/gtest.h>

#include "platform/graphics/bitmap_context.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

std::unique_ptr<BitmapContext> render(Layer &root) {
  root.layoutIfNeeded();
  root.displayIfNeeded();
  auto bitmap = BitmapContext::create(root.bounds().size);
  root.renderInContext(bitmap->context());
  return bitmap;
}

TEST_F(UiTest, ShapeLayerFillsAndStrokesItsPathAlsoBeyondItsBounds) {
  auto root = std::make_shared<Layer>();
  root->setBounds(Rect(0, 0, 60, 60));
  root->setBackgroundColor(Color::whiteColor());
  // No size of its own, as a guide's line layers start out.
  auto lines = std::make_shared<ShapeLayer>();
  lines->setFrame(Rect(10, 10, 0, 0));
  lines->setFillColor(Color::clearColor());
  lines->setStrokeColor(Color::blueColor());
  lines->setLineWidth(4);
  Path bracket;
  bracket.moveTo(Point{0, 30});
  bracket.lineTo(Point{0, 0});
  bracket.lineTo(Point{30, 0});
  lines->setPath(bracket);
  root->addSublayer(lines);
  // A rectangle with a hole: the outer one clockwise, the inner one against it.
  auto mask = std::make_shared<ShapeLayer>();
  mask->setFrame(Rect(0, 40, 60, 20));
  mask->setFillColor(Color::blackColor().withAlpha(0.5));
  Path holed = Path::rect(Rect(0, 0, 60, 20));
  holed.moveTo(Point{20, 5});
  holed.lineTo(Point{20, 15});
  holed.lineTo(Point{40, 15});
  holed.lineTo(Point{40, 5});
  holed.close();
  mask->setPath(holed);
  root->addSublayer(mask);

  auto bitmap = render(*root);
  EXPECT_EQ(bitmap->pixelAt(10, 25), (Rgba8{0, 0, 255, 255}));  // the bracket's arms
  EXPECT_EQ(bitmap->pixelAt(25, 10), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(bitmap->pixelAt(8, 8), (Rgba8{0, 0, 255, 255}));  // the miter corner
  EXPECT_EQ(bitmap->pixelAt(7, 7), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(bitmap->pixelAt(25, 25), (Rgba8{255, 255, 255, 255}));
  EXPECT_TRUE(bitmap->pixelAt(5, 50).near(Rgba8{128, 128, 128, 255}, 2));
  EXPECT_EQ(bitmap->pixelAt(30, 50), (Rgba8{255, 255, 255, 255}));  // the hole

  // A new path and colour are drawn again; hidden, nothing.
  lines->setStrokeColor(Color::redColor());
  EXPECT_TRUE(lines->needsDisplay());
  EXPECT_EQ(render(*root)->pixelAt(10, 25), (Rgba8{255, 0, 0, 255}));
  lines->setHidden(true);
  EXPECT_EQ(render(*root)->pixelAt(10, 25), (Rgba8{255, 255, 255, 255}));
}

TEST_F(UiTest, GradientLayerBlendsBetweenItsPointsAndFollowsItsSize) {
  auto root = std::make_shared<Layer>();
  root->setBounds(Rect(0, 0, 100, 100));
  auto gradient = std::make_shared<GradientLayer>();
  gradient->setFrame(Rect(0, 0, 100, 50));
  gradient->setColors({Color::whiteColor(), Color::blackColor()});
  gradient->setLocations({0.0, 1.0});
  root->addSublayer(gradient);
  auto bitmap = render(*root);
  // Top to bottom by default.
  EXPECT_GT(bitmap->pixelAt(50, 2).red, 240);
  EXPECT_LT(bitmap->pixelAt(50, 47).red, 15);
  EXPECT_TRUE(bitmap->pixelAt(50, 25).near(Rgba8{128, 128, 128, 255}, 4));
  EXPECT_EQ(bitmap->pixelAt(50, 75).alpha, 0);  // nothing outside the bounds

  // Left to right, and over the new size.
  gradient->setStartPoint(Point{0.0, 0.5});
  gradient->setEndPoint(Point{1.0, 0.5});
  gradient->setFrame(Rect(0, 0, 100, 100));
  bitmap = render(*root);
  EXPECT_GT(bitmap->pixelAt(2, 75).red, 240);
  EXPECT_LT(bitmap->pixelAt(97, 75).red, 15);
}

}  // namespace
}  // namespace plat
