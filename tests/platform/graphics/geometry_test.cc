/*
 * Checks the arithmetic of Rect and AffineTransform against values worked out by hand. Rectangles
 * with simple coordinates are compared exactly, while transformed points go through expectNear,
 * because sines and cosines are rounded. The tests share no state and can run in any order.
 */
#include "platform/graphics/geometry.h"

#include <gtest/gtest.h>

#include <numbers>

namespace plat {
namespace {

void expectNear(Point actual, Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

TEST(Rect, NegativeSizesAreReadFromTheOtherSide) {
  // The size keeps its sign and the edge getters sort it out: x = 10 with width -4 spans 10 - 4 =
  // 6 to 10.
  const Rect flipped(10, 20, -4, -6);
  EXPECT_EQ(flipped.minX(), 6);
  EXPECT_EQ(flipped.maxX(), 10);
  EXPECT_EQ(flipped.minY(), 14);
  EXPECT_EQ(flipped.maxY(), 20);
  EXPECT_EQ(flipped.standardized(), Rect(6, 14, 4, 6));
  EXPECT_TRUE(flipped.contains(Point{7, 15}));
}

TEST(Rect, ContainsIsHalfOpen) {
  const Rect r(0, 0, 10, 10);
  EXPECT_TRUE(r.contains(Point{0, 0}));
  EXPECT_TRUE(r.contains(Point{9.999, 9.999}));
  EXPECT_FALSE(r.contains(Point{10, 5}));
  EXPECT_FALSE(r.contains(Point{5, 10}));
  // With zero width no x satisfies 0 <= x < 0, so even the origin is outside.
  EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Point{0, 0}));
}

TEST(Rect, SetOperations) {
  const Rect a(0, 0, 10, 10);
  const Rect b(5, 5, 10, 10);
  EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
  EXPECT_EQ(a.intersection(Rect(20, 20, 1, 1)), Rect());
  EXPECT_FALSE(a.intersects(Rect(10, 0, 5, 5)));  // touching edges do not overlap
  EXPECT_EQ(a.unionWith(b), Rect(0, 0, 15, 15));
  // An empty rectangle adds nothing to a union; otherwise the result would stretch to (100, 100).
  EXPECT_EQ(a.unionWith(Rect(100, 100, 0, 0)), a);
  EXPECT_EQ(a.insetBy(2, 3), Rect(2, 3, 6, 4));
  // 10 - 2 * 6 would be -2; the size stops at 0 instead of turning the rectangle over.
  EXPECT_EQ(a.insetBy(6, 6), Rect(6, 6, 0, 0));
  // The insets run top, left, bottom, right: width 10 - 2 - 4 = 4, height 10 - 1 - 3 = 6.
  EXPECT_EQ(a.inset(EdgeInsets{1, 2, 3, 4}), Rect(2, 1, 4, 6));
  // Edges move outwards to whole numbers: 0.5 to 2.6 becomes 0 to 3, and 1.2 to 5.1 becomes 1 to
  // 6.
  EXPECT_EQ(Rect(0.5, 1.2, 2.1, 3.9).integral(), Rect(0, 1, 3, 5));
}

TEST(Rect, DescriptionUsesThePlatformTextForm) {
  EXPECT_EQ(Rect(0, 0, 320, 568).description(), "{{0, 0}, {320, 568}}");
  EXPECT_EQ(Rect(5, 21.5, -0.25, 1e3).description(), "{{5, 21.5}, {-0.25, 1000}}");
}

TEST(Rect, TextFormReadsBackAndAnythingElseIsRefused) {
  for (const Rect& rect : {Rect(0, 0, 320, 568), Rect(5, 21.5, -0.25, 1e3), Rect(-3, 4e-3, 0, 0)}) {
    EXPECT_EQ(Rect::fromString(rect.description()), rect) << rect.description();
  }
  EXPECT_EQ(Rect::fromString("  {{1,2},{3,4}} "), Rect(1, 2, 3, 4));
  for (const char* bad : {"", "{{1, 2}, {3}}", "{{1, 2}, {3, 4}", "{1, 2, 3, 4}", "{{1, 2}, {3, 4}} x",
                          "{{a, 2}, {3, 4}}", "{{1, 2}, {3, inf}}", "{{nan, 2}, {3, 4}}"}) {
    EXPECT_EQ(Rect::fromString(bad), std::nullopt) << bad;
  }
}

TEST(AffineTransform, ComposesInThePlatformsOrder) {
  const Point p{1, 2};
  // translated() applies the translation first, then the receiver.
  const AffineTransform scaleThenMove = AffineTransform::makeScale(2, 3).concat(AffineTransform::makeTranslation(10, 20));
  // (1, 2) scales to (2, 6), then moves to (12, 26).
  expectNear(scaleThenMove.apply(p), Point{12, 26});
  const AffineTransform moveThenScale = AffineTransform::makeScale(2, 3).translated(10, 20);
  // (1, 2) moves to (11, 22), then scales to (22, 66).
  expectNear(moveThenScale.apply(p), Point{22, 66});
}

TEST(AffineTransform, RotationTurnsClockwiseOnScreen) {
  const AffineTransform quarter = AffineTransform::makeRotation(std::numbers::pi / 2);
  // y grows downwards: the x axis turns onto the y axis.
  expectNear(quarter.apply(Point{1, 0}), Point{0, 1});
  expectNear(quarter.apply(Point{0, 1}), Point{-1, 0});
}

TEST(AffineTransform, InverseUndoesAndSingularTransformsStay) {
  const AffineTransform t = AffineTransform::makeRotation(0.3).scaled(2, 5).translated(7, -4);
  const Point p{3.5, -8};
  expectNear(t.inverted().apply(t.apply(p)), p);
  const AffineTransform singular = AffineTransform::makeScale(0, 1);
  EXPECT_FALSE(singular.isInvertible());
  // With no inverse to return, inverted() gives the receiver back, so callers who care must ask
  // isInvertible() first.
  EXPECT_EQ(singular.inverted(), singular);
}

TEST(AffineTransform, RectangleBecomesItsBoundingBox) {
  const Rect r(0, 0, 10, 20);
  const Rect turned = AffineTransform::makeRotation(std::numbers::pi / 2).apply(r);
  // A quarter turn sends (x, y) to (-y, x), so the corners span x from -20 to 0 and y from 0 to
  // 10.
  EXPECT_NEAR(turned.minX(), -20, 1e-9);
  EXPECT_NEAR(turned.width(), 20, 1e-9);
  EXPECT_NEAR(turned.height(), 10, 1e-9);
  const Rect diamond = AffineTransform::makeRotation(std::numbers::pi / 4).apply(Rect(-1, -1, 2, 2));
  EXPECT_NEAR(diamond.width(), 2 * std::numbers::sqrt2, 1e-9);
}

}  // namespace
}  // namespace plat
