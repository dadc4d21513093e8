/*
 * Draws a filled and stroked path, or a linear gradient, from stored properties. A setter given an
 * unchanged value returns early; otherwise it stores the value and calls setNeedsDisplay, leaving
 * the painting to drawInContext. ShapeLayer also reports through drawingBounds the area its path
 * and stroke can cover, so both methods work from the same miter limit.
 */
#include "platform/ui/shape_layer.h"

#include <cmath>

namespace plat {

namespace {

// How far a stroke may reach past the path's points: half the line width,
// and at a miter join up to the miter limit's worth of it.
constexpr double kMiterLimit = 10;

}  // namespace

void ShapeLayer::setPath(std::optional<Path> path) {
  if (path == path_) return;
  path_ = std::move(path);
  setNeedsDisplay();
}

void ShapeLayer::setFillColor(const Color &color) {
  if (color == fillColor_) return;
  fillColor_ = color;
  setNeedsDisplay();
}

void ShapeLayer::setFillRule(FillRule rule) {
  if (rule == fillRule_) return;
  fillRule_ = rule;
  setNeedsDisplay();
}

void ShapeLayer::setStrokeColor(const Color &color) {
  if (color == strokeColor_) return;
  strokeColor_ = color;
  setNeedsDisplay();
}

// NaN, infinite and negative widths are ignored and the old width stays. Zero is accepted and
// turns the stroke off in drawInContext.
void ShapeLayer::setLineWidth(double width) {
  if (!std::isfinite(width) || width < 0 || width == lineWidth_) return;
  lineWidth_ = width;
  setNeedsDisplay();
}

void ShapeLayer::setLineCap(LineCap cap) {
  if (cap == lineCap_) return;
  lineCap_ = cap;
  setNeedsDisplay();
}

void ShapeLayer::setLineJoin(LineJoin join) {
  if (join == lineJoin_) return;
  lineJoin_ = join;
  setNeedsDisplay();
}

Rect ShapeLayer::drawingBounds() const {
  if (!path_ || path_->isEmpty()) return bounds();
  // Width 4 gives 4 / 2 * 10 + 1 = 21 points on each side; the negative inset below grows the box
  // by that much.
  const double reach = lineWidth_ / 2 * kMiterLimit + 1;
  return path_->boundingBox().insetBy(-reach, -reach);
}

void ShapeLayer::drawInContext(GraphicsContext &context) {
  if (!path_ || path_->isEmpty()) return;
  if (!fillColor_.isClear()) {
    context.setFillColor(fillColor_);
    context.beginPath();
    context.addPath(*path_);
    context.fillPath(fillRule_);
  }
  // Stroking after the fill keeps the inner half of the line visible. The path is added afresh, so
  // nothing depends on what fillPath leaves in the context.
  if (!strokeColor_.isClear() && lineWidth_ > 0) {
    context.setStrokeColor(strokeColor_);
    context.setLineWidth(lineWidth_);
    context.setLineCap(lineCap_);
    context.setLineJoin(lineJoin_);
    context.setMiterLimit(kMiterLimit);
    context.beginPath();
    context.addPath(*path_);
    context.strokePath();
  }
}

// The end points are fractions of the bounds, so a new size moves the blend and needs a redraw.
GradientLayer::GradientLayer() { setNeedsDisplayOnBoundsChange(true); }

void GradientLayer::setColors(std::vector<Color> colors) {
  if (colors == colors_) return;
  colors_ = std::move(colors);
  setNeedsDisplay();
}

void GradientLayer::setLocations(std::vector<double> locations) {
  if (locations == locations_) return;
  locations_ = std::move(locations);
  setNeedsDisplay();
}

void GradientLayer::setStartPoint(Point point) {
  if (point == startPoint_) return;
  startPoint_ = point;
  setNeedsDisplay();
}

void GradientLayer::setEndPoint(Point point) {
  if (point == endPoint_) return;
  endPoint_ = point;
  setNeedsDisplay();
}

void GradientLayer::drawInContext(GraphicsContext &context) {
  const Rect area = bounds();
  // With bounds at (10, 20) sized 100 by 50, the unit point (0.5, 1) becomes (60, 70).
  auto inBounds = [&area](Point unit) {
    return Point{area.minX() + unit.x * area.width(), area.minY() + unit.y * area.height()};
  };
  context.saveGState();
  context.clipToRect(area);
  context.drawLinearGradient(colors_, locations_, inBounds(startPoint_), inBounds(endPoint_));
  context.restoreGState();
}

}  // namespace plat
