/*
 * Draws into small bitmaps and reads pixels back to check shapes, transforms, blending, images and
 * text, along with the recorded Drawing and the geometry of Path. Drawing goes through context()
 * in points, with y growing downwards, while pixelAt takes device pixels and pixelAtPoint takes
 * points. Solid areas are compared exactly; where blending, resampling or smoothing rounds a
 * value, near allows a small tolerance.
 */
#include "platform/graphics/bitmap_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/graphics/path.h"
#include "platform/graphics/text_layout.h"

namespace plat {
namespace {

const Rgba8 kRed{255, 0, 0, 255};
const Rgba8 kBlue{0, 0, 255, 255};
// What a pixel reads as before anything is drawn on it, and again after clearRect.
const Rgba8 kClear{0, 0, 0, 0};

std::unique_ptr<BitmapContext> canvas(double width = 40, double height = 40, double scale = 1) {
  auto context = BitmapContext::create(Size{width, height}, scale);
  // Not an ASSERT, because those return without a value and cannot be used in a function that
  // returns one. A failed create is therefore reported here and still handed back as null.
  EXPECT_TRUE(context);
  return context;
}

TEST(BitmapContext, RefusesSizesItCannotHold) {
  EXPECT_FALSE(BitmapContext::create(Size{0, 10}));
  EXPECT_FALSE(BitmapContext::create(Size{10, -1}));
  // NaN compares false with everything, so a plain "not positive" test would let it through.
  EXPECT_FALSE(BitmapContext::create(Size{NAN, 10}));
  EXPECT_FALSE(BitmapContext::create(Size{10, 10}, -2));
  EXPECT_FALSE(BitmapContext::create(Size{20000, 10}));
  // Fractional sizes round up to whole pixels: 10.2 points at scale 2 are 20.4 pixels, which need
  // 21.
  auto fractional = BitmapContext::create(Size{10.2, 3}, 2);
  ASSERT_TRUE(fractional);
  EXPECT_EQ(fractional->pixelWidth(), 21);
  EXPECT_EQ(fractional->pixelHeight(), 6);
}

TEST(BitmapContext, ScaleMapsPointsToPixels) {
  auto context = canvas(10, 10, 2);
  EXPECT_EQ(context->pixelWidth(), 20);
  context->context().setFillColor(Color::redColor());
  context->context().fillRect(Rect(0, 0, 5, 5));
  // Five points at scale 2 cover pixels 0 to 9, so 9 is the last red one and 10 the first clear
  // one. The point 4.9 maps to 9.8, which lies in pixel 9.
  EXPECT_EQ(context->pixelAt(9, 9), kRed);
  EXPECT_EQ(context->pixelAt(10, 10), kClear);
  EXPECT_EQ(context->pixelAtPoint(Point{4.9, 4.9}), kRed);
  auto image = context->makeImage();
  EXPECT_EQ(image->scale(), 2);
  EXPECT_EQ(image->size(), (Size{10, 10}));
  // The image is a copy: drawing on keeps it as it was.
  context->context().fillRect(Rect(5, 5, 5, 5));
  // The second fill covered pixels 10 to 19 of the context, so a shared buffer would show red
  // here.
  EXPECT_EQ(image->pixelAt(15, 15), kClear);
}

TEST(BitmapContext, TransformsStackWithSavedState) {
  auto context = canvas();
  GraphicsContext& g = context->context();
  g.setFillColor(Color::redColor());
  g.saveGState();
  g.translateCTM(20, 0);
  g.setFillColor(Color::blueColor());
  g.fillRect(Rect(0, 0, 10, 10));
  g.restoreGState();
  g.fillRect(Rect(0, 0, 10, 10));  // red again, at the origin again
  EXPECT_EQ(context->pixelAt(25, 5), kBlue);
  EXPECT_EQ(context->pixelAt(5, 5), kRed);
  g.restoreGState();  // unbalanced: ignored, drawing goes on
  g.saveGState();
  // A quarter turn about (20, 20) takes the right of the centre below it.
  g.translateCTM(20, 20);
  g.rotateCTM(std::numbers::pi / 2);
  // Turning takes (x, y) to (-y, x) about the new origin, so this rectangle lands on x 18 to 22
  // and y 25 to 35. That covers (20, 30) and leaves (30, 20) untouched.
  g.fillRect(Rect(5, -2, 10, 4));
  g.restoreGState();
  EXPECT_EQ(context->pixelAt(20, 30), kRed);
  EXPECT_EQ(context->pixelAt(30, 20), kClear);
  // With each save matched by a restore, and the extra restore ignored, no transform may be left
  // over.
  EXPECT_EQ(g.ctm(), AffineTransform::identity());
}

TEST(BitmapContext, AlphaMultipliesColours) {
  auto context = canvas();
  GraphicsContext& g = context->context();
  g.setAlpha(0.5);
  g.setFillColor(Color::redColor().withAlpha(0.5));
  g.fillRect(Rect(0, 0, 10, 10));
  // The two alphas multiply to 0.25, which is about 64 of 255. Red stays at 255 because pixels are
  // reported with colour not multiplied by alpha.
  EXPECT_TRUE(context->pixelAt(5, 5).near(Rgba8{255, 0, 0, 64}, 2)) << context->pixelAt(5, 5).description();
  // A transparency layer composites overlapping shapes once.
  g.setAlpha(1);
  g.setFillColor(Color::blueColor());
  g.beginTransparencyLayer();
  g.fillRect(Rect(20, 20, 10, 10));
  g.fillRect(Rect(25, 25, 10, 10));
  g.endTransparencyLayer(0.5);
  // Pixel 27 lies under both squares and pixel 22 under one, yet both must come out at half alpha.
  // Filling each square at 0.5 without a layer would give 0.75 in the overlap.
  EXPECT_TRUE(context->pixelAt(27, 27).near(Rgba8{0, 0, 255, 128}, 2)) << context->pixelAt(27, 27).description();
  EXPECT_TRUE(context->pixelAt(22, 22).near(Rgba8{0, 0, 255, 128}, 2));
  g.clearRect(Rect(0, 0, 40, 40));
  EXPECT_EQ(context->pixelAt(27, 27), kClear);
}

TEST(BitmapContext, PathsFillStrokeAndClip) {
  auto context = canvas();
  GraphicsContext& g = context->context();
  // An even-odd ring: the centre stays empty.
  g.setFillColor(Color::redColor());
  g.beginPath();
  g.addEllipseInRect(Rect(0, 0, 40, 40));
  g.addEllipseInRect(Rect(10, 10, 20, 20));
  // The centre is inside both ellipses, an even count, so it is left out. The point (20, 5) is 15
  // from the centre, between the radii 10 and 20, and is inside only the outer one.
  g.fillPath(FillRule::EvenOdd);
  EXPECT_EQ(context->pixelAt(20, 20), kClear);
  EXPECT_EQ(context->pixelAt(20, 5), kRed);
  EXPECT_EQ(context->pixelAt(1, 1), kClear);  // outside the circle
  // Filling uses up the current path, so the next shape starts from nothing.
  EXPECT_TRUE(g.isPathEmpty());

  g.clearRect(Rect(0, 0, 40, 40));
  g.setStrokeColor(Color::blueColor());
  g.setLineWidth(4);
  g.setLineCap(LineCap::Butt);
  g.beginPath();
  g.moveToPoint(0, 20);
  g.addLineToPoint(40, 20);
  g.strokePath();
  EXPECT_EQ(context->pixelAt(10, 19), kBlue);
  EXPECT_EQ(context->pixelAt(10, 22), kClear);

  g.saveGState();
  g.clipToRect(Rect(0, 0, 20, 40));
  g.setFillColor(Color::redColor());
  g.fillRect(Rect(0, 0, 40, 10));
  g.restoreGState();
  EXPECT_EQ(context->pixelAt(10, 5), kRed);
  // The fill was 40 wide but the clip ended at x = 20, so nothing may have been painted here.
  EXPECT_EQ(context->pixelAt(30, 5), kClear);
}

TEST(BitmapContext, ArcsTurnTheWayTheySay) {
  // A half disc from 0 to pi clockwise on screen covers the lower half.
  for (bool clockwise : {true, false}) {
    auto context = canvas();
    GraphicsContext& g = context->context();
    g.setFillColor(Color::redColor());
    g.beginPath();
    g.moveToPoint(20, 20);
    // The arc runs from (35, 20) to (5, 20), and closing it makes a half disc. The two sample
    // points lie 10 below and 10 above the centre, well within the radius of 15, so exactly one of
    // them is covered for each direction.
    g.addArc(20, 20, 15, 0, std::numbers::pi, clockwise);
    g.closePath();
    g.fillPath();
    EXPECT_EQ(context->pixelAt(20, 30) == kRed, clockwise);
    EXPECT_EQ(context->pixelAt(20, 10) == kRed, !clockwise);
  }
}

TEST(BitmapContext, ImagesAreScaledIntoTheirRectangle) {
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 255};
  // The last argument is the row length in bytes: two pixels of four bytes each.
  auto image = Image::imageWithPixels(2, 1, Image::PixelFormat::Rgba8, rgba, 8);
  auto context = canvas();
  context->context().drawImage(*image, Rect(0, 10, 40, 20));
  // Each source pixel is stretched to 20 columns. The samples stay far from the seam at x = 20,
  // where smoothing may mix the two colours.
  EXPECT_TRUE(context->pixelAt(5, 20).near(kRed, 2));
  EXPECT_TRUE(context->pixelAt(35, 20).near(kBlue, 2));
  EXPECT_EQ(context->pixelAt(5, 5), kClear);  // nothing outside the rectangle
  EXPECT_EQ(context->pixelAt(5, 31), kClear);
}

TEST(BitmapContext, TextPaintsInsideItsRectangleInTheFillColour) {
  auto context = canvas(200, 40);
  GraphicsContext& g = context->context();
  g.setFillColor(Color::blueColor());
  const Size used = g.drawText("Hello", Rect(100, 0, 100, 40), Font::boldSystemFontOfSize(20),
                               TextAlignment::Right);
  EXPECT_GT(used.width, 30);
  int inked = 0;
  int outside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      const Rgba8 p = context->pixelAt(x, y);
      if (p.alpha == 0) continue;
      // Holds for the faint edge pixels too, because only their alpha is reduced and the colour is
      // reported in full.
      EXPECT_EQ(p.blue, 255);
      // The text should begin at 200 minus its measured width; one more pixel is allowed for a
      // smoothed edge.
      if (x < 200 - used.width - 1) ++outside; else ++inked;
    }
  }
  EXPECT_GT(inked, 50);
  EXPECT_EQ(outside, 0);  // right-aligned: nothing left of the text's width
}

// DejaVu has no ideographs: without a stand-in face every one would draw as
// the same missing-glyph box.
TEST(BitmapContext, ChineseTextDrawsEachCharacterInAFaceThatHasIt) {
  const Font font = Font::systemFontOfSize(20);
  // Returns the alpha of every pixel row by row, so two characters can be compared by shape. Each
  // call uses a fresh bitmap, so no ink carries over.
  auto inkOf = [&](const char* text) {
    auto context = canvas(60, 30);
    context->context().drawText(text, Rect(0, 0, 60, 30), font);
    std::vector<uint8_t> ink;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 60; ++x) ink.push_back(context->pixelAt(x, y).alpha);
    }
    return ink;
  };
  const std::vector<uint8_t> hand = inkOf("\u624b");      // 手
  const std::vector<uint8_t> secret = inkOf("\u5bc6");    // 密
  EXPECT_NE(hand, secret);
  // Guards against two faint or nearly empty results that merely differ from each other.
  EXPECT_GT(std::count_if(secret.begin(), secret.end(), [](uint8_t a) { return a > 128; }), 40);
  // Ideographs are as wide as the font is tall; Latin text keeps its own face.
  EXPECT_NEAR(textWidth("\u624b\u52bf", font), 40, 1);
  // Mixed text is as wide as its parts measured alone, so changing face within a line adds or
  // removes nothing.
  EXPECT_EQ(textWidth("PIN \u5bc6", font), textWidth("PIN ", font) + textWidth("\u5bc6", font));
  EXPECT_GT(textWidth("\u5bc6", Font::boldSystemFontOfSize(20)), 0);
}

TEST(Drawing, RecordsOnceAndReplaysAtAnyScale) {
  int calls = 0;
  // The closure runs during record itself, which is why the count is 1 before anything is drawn.
  // Replaying must leave it at 1.
  auto drawing = Drawing::record(Rect(0, 0, 10, 10), [&](GraphicsContext& g) {
    ++calls;
    g.setFillColor(Color::redColor());
    g.fillRect(Rect(0, 0, 5, 10));
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(drawing->isEmpty());
  auto context = canvas(40, 40, 2);
  context->context().drawDrawing(*drawing, Rect(0, 0, 40, 20));  // stretched 4 × 2
  // The recorded red is 5 wide and 10 high, so after stretching it covers x 0 to 20 and y 0 to 20.
  EXPECT_EQ(context->pixelAtPoint(Point{19, 10}), kRed);
  EXPECT_EQ(context->pixelAtPoint(Point{21, 10}), kClear);
  EXPECT_EQ(context->pixelAtPoint(Point{10, 25}), kClear);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Drawing::record(Rect(0, 0, 10, 10), [](GraphicsContext&) {})->isEmpty());
}

TEST(Path, BoundsAndContainment) {
  Path path = Path::ellipse(Rect(0, 0, 20, 10));
  const Rect box = path.boundingBox();
  EXPECT_NEAR(box.minX(), 0, 1e-6);
  EXPECT_NEAR(box.maxX(), 20, 1e-6);
  EXPECT_NEAR(box.maxY(), 10, 1e-6);
  EXPECT_TRUE(path.contains(Point{10, 5}));
  // Inside the bounding box but outside the curve: 0.9² + 0.8² is 1.45, more than 1.
  EXPECT_FALSE(path.contains(Point{1, 1}));
  const Path moved = path.transformed(AffineTransform::makeTranslation(100, 0));
  EXPECT_TRUE(moved.contains(Point{110, 5}));
  EXPECT_NEAR(moved.boundingBox().minX(), 100, 1e-6);

  Path ring = Path::rect(Rect(0, 0, 30, 30));
  ring.addRect(Rect(10, 10, 10, 10));
  // Both squares wind the same way, so the middle has a winding number of 2. That is not zero, so
  // it counts as inside, but it is even, so the other rule leaves it out.
  EXPECT_TRUE(ring.contains(Point{15, 15}, FillRule::NonZero));
  EXPECT_FALSE(ring.contains(Point{15, 15}, FillRule::EvenOdd));

  Path rounded = Path::roundedRect(Rect(0, 0, 20, 20), 50);  // radius limited to 10: a circle
  // This corner point is about 12.7 from the centre (10, 10), beyond the limited radius; (10, 1)
  // is only 9 away.
  EXPECT_FALSE(rounded.contains(Point{1, 1}));
  EXPECT_TRUE(rounded.contains(Point{10, 1}));
  EXPECT_TRUE(Path().boundingBox().isEmpty());
}

// Digits over a picture: white glyphs with a thin dark outline.
TEST(BitmapContext, TextFilledAndStrokedHasAnOutlineInTheStrokeColour) {
  auto context = canvas(60, 40);
  GraphicsContext& g = context->context();
  g.setFillColor(Color::whiteColor());
  g.setStrokeColor(Color::redColor());
  g.setLineWidth(1.5);
  g.setTextDrawingMode(TextDrawingMode::FillStroke);
  g.drawText("88", Rect(0, 0, 60, 40), Font::boldSystemFontOfSize(30));
  int white = 0;
  int red = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      const Rgba8 p = context->pixelAt(x, y);
      // The tight tolerance counts only pixels of nearly pure colour and ignores the blended ones
      // between fill and outline.
      if (p.near(Rgba8{255, 255, 255, 255}, 10)) ++white;
      if (p.near(Rgba8{255, 0, 0, 255}, 10)) ++red;
    }
  }
  EXPECT_GT(white, 40);
  EXPECT_GT(red, 40);
  // Stroke only leaves the insides empty; the mode is part of the saved state.
  auto outline = canvas(60, 40);
  outline->context().saveGState();
  outline->context().setTextDrawingMode(TextDrawingMode::Stroke);
  outline->context().restoreGState();
  EXPECT_EQ(outline->context().textDrawingMode(), TextDrawingMode::Fill);
  outline->context().setTextDrawingMode(TextDrawingMode::Stroke);
  outline->context().setFillColor(Color::whiteColor());
  outline->context().drawText("88", Rect(0, 0, 60, 40), Font::boldSystemFontOfSize(30));
  for (int y = 0; y < 40; ++y) {
    // White is set as the fill colour only, so a white pixel would mean that the inside of a glyph
    // was filled in spite of the mode.
    for (int x = 0; x < 60; ++x) EXPECT_FALSE(outline->pixelAt(x, y).near(Rgba8{255, 255, 255, 255}, 10));
  }
}

TEST(BitmapContext, LinearGradientBlendsAlongItsLineAndPadsBeyond) {
  auto context = canvas(100, 10);
  GraphicsContext& g = context->context();
  g.clipToRect(Rect(0, 0, 100, 10));
  g.drawLinearGradient({Color::redColor(), Color::blueColor()}, {0.25, 0.75}, Point{0, 5}, Point{100, 5});
  // The stops fall at x = 25 and x = 75, so 10 and 90 lie in the solid ends. At 50 the blend is
  // (50 - 25) / 50, exactly half, which gives about 128 of each colour.
  EXPECT_EQ(context->pixelAt(10, 5), kRed);
  EXPECT_EQ(context->pixelAt(90, 5), kBlue);
  EXPECT_TRUE(context->pixelAt(50, 5).near(Rgba8{128, 0, 128, 255}, 3));
  g.drawLinearGradient({}, {}, Point{0, 0}, Point{1, 1});  // no colours: nothing
  EXPECT_EQ(context->pixelAt(10, 5), kRed);
}

}  // namespace
}  // namespace plat
