#pragma once
// Paths: lines, curves and arcs that a context fills or strokes and that
// shape-drawing layers keep, as a value that can be transformed and tested.

#include <vector>

#include "platform/graphics/geometry.h"

namespace plat {

enum class FillRule { NonZero, EvenOdd };

class Path {
 public:
  enum class ElementType { MoveTo, LineTo, QuadCurveTo, CurveTo, Close };
  // MoveTo and LineTo use points[0]; QuadCurveTo the control point and the
  // end; CurveTo two control points and the end.
  struct Element {
    ElementType type;
    Point points[3];
    bool operator==(const Element&) const = default;
  };

  static Path rect(const Rect& rect);
  static Path ellipse(const Rect& rect);
  // Corners rounded with `radius` (limited to half the shorter side).
  static Path roundedRect(const Rect& rect, double radius);
  static Path line(Point from, Point to);

  void moveTo(Point point);
  // Without a current point, these start a subpath at the given point.
  void lineTo(Point point);
  void quadCurveTo(Point control, Point end);
  void curveTo(Point control1, Point control2, Point end);
  // An arc around `center` from `startAngle` to `endAngle` (radians, 0 on the
  // positive x axis); `clockwise` as seen on screen, where y grows downwards.
  // Joined to the current point by a line; kept as cubic curves.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& rect);
  void addEllipse(const Rect& rect);
  void addRoundedRect(const Rect& rect, double radius);
  void addPath(const Path& other);
  void close();

  bool isEmpty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  bool hasCurrentPoint() const { return hasCurrentPoint_; }
  Point currentPoint() const { return current_; }

  // The smallest rectangle holding every point the path passes through
  // (control points that the curves do not reach are left out).
  Rect boundingBox() const;
  bool contains(Point point, FillRule rule = FillRule::NonZero) const;
  Path transformed(const AffineTransform& transform) const;

  bool operator==(const Path&) const = default;

 private:
  std::vector<Element> elements_;
  bool hasCurrentPoint_ = false;
  Point current_;
  Point subpathStart_;
};

}  // namespace plat
