/*
 * Does the arithmetic for rectangles and affine transforms, writes points, sizes and rectangles as
 * text and reads rectangles back. The four edge accessors resolve negative sizes, and the
 * containment tests, set operations, insets and transforms build on them, so a flipped rectangle
 * behaves there like its standardised twin; offsetBy and description use the stored fields as they
 * are. Nothing here keeps state between calls. Input without a proper answer yields a fallback:
 * the zero rectangle, the unchanged transform or nullopt.
 */
#include "platform/graphics/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace plat {

namespace {

// The shortest text that reads back as the same number ("21.5", "320").
std::string number(double value) {
  if (value == 0) return "0";  // also -0
  char buffer[32];
  // Without a precision to_chars picks the shortest form that round-trips, at most 24 characters
  // for a double, so the buffer is large enough and the result needs no check.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

// With x 10 and width -4 the left edge is 6 and the right edge, from maxX, is 10.
double Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
double Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
double Rect::maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
double Rect::maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
double Rect::width() const { return std::abs(size.width); }
double Rect::height() const { return std::abs(size.height); }

Rect Rect::standardized() const { return Rect(minX(), minY(), width(), height()); }

// The half-open test gives a point on a shared edge to one neighbour only, and an empty rectangle
// contains no point.
bool Rect::contains(Point point) const {
  return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
}

bool Rect::contains(const Rect& other) const {
  return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

bool Rect::intersects(const Rect& other) const { return !intersection(other).isEmpty(); }

Rect Rect::intersection(const Rect& other) const {
  const double left = std::max(minX(), other.minX());
  const double top = std::max(minY(), other.minY());
  const double right = std::min(maxX(), other.maxX());
  const double bottom = std::min(maxY(), other.maxY());
  // Touching edges count as no overlap, so intersects() is false for neighbours that only share a
  // border.
  if (right <= left || bottom <= top) return Rect();
  return Rect(left, top, right - left, bottom - top);
}

Rect Rect::unionWith(const Rect& other) const {
  // Without these two checks an empty rectangle at the origin would stretch the union to reach (0,
  // 0).
  if (other.isEmpty()) return standardized();
  if (isEmpty()) return other.standardized();
  const double left = std::min(minX(), other.minX());
  const double top = std::min(minY(), other.minY());
  return Rect(left, top, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - top);
}

Rect Rect::insetBy(double dx, double dy) const {
  Rect r = standardized();
  // Only the size is clamped; the origin moves by the full inset. A width of 10 inset by 8 ends at
  // x + 8 with width 0. Negative insets grow the rectangle.
  return Rect(r.origin.x + dx, r.origin.y + dy, std::max(0.0, r.size.width - 2 * dx),
              std::max(0.0, r.size.height - 2 * dy));
}

Rect Rect::inset(const EdgeInsets& insets) const {
  Rect r = standardized();
  return Rect(r.origin.x + insets.left, r.origin.y + insets.top,
              std::max(0.0, r.size.width - insets.left - insets.right),
              std::max(0.0, r.size.height - insets.top - insets.bottom));
}

Rect Rect::offsetBy(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }

Rect Rect::integral() const {
  // Rounding outward would turn a zero width at x 0.5 into a width of 1, so an empty rectangle is
  // given a zero size here.
  if (isEmpty()) return Rect(std::floor(minX()), std::floor(minY()), 0, 0);
  const double left = std::floor(minX());
  const double top = std::floor(minY());
  return Rect(left, top, std::ceil(maxX()) - left, std::ceil(maxY()) - top);
}

std::string Rect::description() const { return "{" + describe(origin) + ", " + describe(size) + "}"; }

std::optional<Rect> Rect::fromString(std::string_view text) {
  // The braces and commas must stand where description() puts them.
  double values[4];
  size_t at = 0;
  auto skipSpaces = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  auto expect = [&](char c) {
    skipSpaces();
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  auto read = [&](double& value) {
    skipSpaces();
    auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // from_chars also accepts inf and nan, which are refused here.
    if (result.ec != std::errc() || !std::isfinite(value)) return false;
    at = static_cast<size_t>(result.ptr - text.data());
    return true;
  };
  // The chain runs left to right and stops at the first mismatch, as each step starts where the
  // one before left the position.
  const bool ok = expect('{') && expect('{') && read(values[0]) && expect(',') && read(values[1]) && expect('}') &&
                  expect(',') && expect('{') && read(values[2]) && expect(',') && read(values[3]) && expect('}') &&
                  expect('}');
  skipSpaces();
  if (!ok || at != text.size()) return std::nullopt;
  return Rect(values[0], values[1], values[2], values[3]);
}

std::string describe(Point point) { return "{" + number(point.x) + ", " + number(point.y) + "}"; }
std::string describe(Size size) { return "{" + number(size.width) + ", " + number(size.height) + "}"; }

AffineTransform AffineTransform::makeRotation(double angle) {
  const double cosine = std::cos(angle);
  const double sine = std::sin(angle);
  return {cosine, sine, -sine, cosine, 0, 0};
}

// Order matters: scaling by 2 and then moving by 10 gives tx 10, while moving first gives tx 20.
AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
          c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

bool AffineTransform::isInvertible() const { return a * d - b * c != 0; }

AffineTransform AffineTransform::inverted() const {
  const double determinant = a * d - b * c;
  if (determinant == 0) return *this;
  // For scale 2 and tx 10 the determinant is 4, the new scale 2 / 4 = 0.5 and the new tx (0 - 2 *
  // 10) / 4 = -5.
  return {d / determinant,  -b / determinant, -c / determinant, a / determinant,
          (c * ty - d * tx) / determinant, (b * tx - a * ty) / determinant};
}

Point AffineTransform::apply(Point p) const { return Point{a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Size AffineTransform::apply(Size s) const { return Size{a * s.width + c * s.height, b * s.width + d * s.height}; }

Rect AffineTransform::apply(const Rect& rect) const {
  // All four corners are needed, since after a rotation or flip a different one can be the extreme
  // on each side.
  const Point corners[4] = {apply(Point{rect.minX(), rect.minY()}), apply(Point{rect.maxX(), rect.minY()}),
                            apply(Point{rect.minX(), rect.maxY()}), apply(Point{rect.maxX(), rect.maxY()})};
  double left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
  for (const Point& corner : corners) {
    left = std::min(left, corner.x);
    right = std::max(right, corner.x);
    top = std::min(top, corner.y);
    bottom = std::max(bottom, corner.y);
  }
  return Rect(left, top, right - left, bottom - top);
}

}  // namespace plat
