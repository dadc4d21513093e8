#pragma once
// Points, sizes, rectangles, edge insets and affine transforms in points, as
// every view, layer and drawing operation of the platform measures them.

#include <optional>
#include <string>
#include <string_view>

namespace plat {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// Top, left, bottom, right: the platform's order.
struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// A rectangle with its origin at the top-left corner (y grows downwards). A
// negative width or height is read as the same rectangle measured from the
// other side: every accessor works on the standardised form.
struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point origin, Size size) : origin(origin), size(size) {}
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  bool operator==(const Rect&) const = default;

  static Rect zero() { return Rect(); }

  double minX() const;
  double minY() const;
  double maxX() const;
  double maxY() const;
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  double width() const;
  double height() const;
  Point center() const { return Point{midX(), midY()}; }

  // Same rectangle with a non-negative width and height.
  Rect standardized() const;
  // No area: a width or height of zero.
  bool isEmpty() const { return width() == 0 || height() == 0; }
  // Half-open, as the platform tests points: the maximum edges are outside.
  bool contains(Point point) const;
  bool contains(const Rect& other) const;
  bool intersects(const Rect& other) const;
  // The overlap; the zero rectangle when there is none.
  Rect intersection(const Rect& other) const;
  // The smallest rectangle holding both; an empty operand is ignored.
  Rect unionWith(const Rect& other) const;
  Rect insetBy(double dx, double dy) const;
  Rect inset(const EdgeInsets& insets) const;
  Rect offsetBy(double dx, double dy) const;
  // The smallest rectangle with integral corners that holds this one.
  Rect integral() const;

  // "{{x, y}, {width, height}}", the platform's text form.
  std::string description() const;
  // Reads the text form back; nullopt for anything else.
  static std::optional<Rect> fromString(std::string_view text);
};

std::string describe(Point point);  // "{x, y}"
std::string describe(Size size);    // "{width, height}"

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return AffineTransform(); }
  static AffineTransform makeTranslation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // A positive angle (radians) turns clockwise on screen, since y grows downwards.
  static AffineTransform makeRotation(double angle);

  bool isIdentity() const { return *this == AffineTransform(); }

  // This transform followed by `then`.
  AffineTransform concat(const AffineTransform& then) const;
  // The new translation, scaling or rotation first, then this transform.
  AffineTransform translated(double tx, double ty) const { return makeTranslation(tx, ty).concat(*this); }
  AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
  AffineTransform rotated(double angle) const { return makeRotation(angle).concat(*this); }
  // The inverse; the transform itself when it cannot be inverted.
  AffineTransform inverted() const;
  bool isInvertible() const;

  Point apply(Point point) const;
  // Applies the linear part only (a width and height, a direction).
  Size apply(Size size) const;
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& rect) const;
};

}  // namespace plat
