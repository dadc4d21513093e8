#pragma once
// Layers that draw a picture described by their properties: a path filled
// and stroked (the lines of a guide, the mask around it), and a linear
// gradient over the bounds.

#include <optional>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/graphics_context.h"
#include "platform/graphics/path.h"
#include "platform/ui/layer.h"

namespace plat {

// Draws its path wherever the path lies, also outside the bounds (a shape
// layer with no size still shows its path). Main thread only.
class ShapeLayer final : public Layer {
 public:
  // None until set.
  const std::optional<Path> &path() const { return path_; }
  void setPath(std::optional<Path> path);
  // Opaque black by default; clear fills nothing.
  Color fillColor() const { return fillColor_; }
  void setFillColor(const Color &color);
  FillRule fillRule() const { return fillRule_; }
  void setFillRule(FillRule rule);
  // Clear (no stroke) by default.
  Color strokeColor() const { return strokeColor_; }
  void setStrokeColor(const Color &color);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width);
  LineCap lineCap() const { return lineCap_; }
  void setLineCap(LineCap cap);
  LineJoin lineJoin() const { return lineJoin_; }
  void setLineJoin(LineJoin join);

  Rect drawingBounds() const override;
  void drawInContext(GraphicsContext &context) override;

 private:
  std::optional<Path> path_;
  Color fillColor_ = Color::blackColor();
  FillRule fillRule_ = FillRule::NonZero;
  Color strokeColor_ = Color::clearColor();
  double lineWidth_ = 1;
  LineCap lineCap_ = LineCap::Butt;
  LineJoin lineJoin_ = LineJoin::Miter;
};

// Fills its bounds with colours blending from the start point to the end
// point, given in unit coordinates of the bounds ((0.5, 0) to (0.5, 1), top
// to bottom, by default). Main thread only.
class GradientLayer final : public Layer {
 public:
  GradientLayer();

  const std::vector<Color> &colors() const { return colors_; }
  void setColors(std::vector<Color> colors);
  // One per colour, 0..1; empty spreads the colours evenly.
  const std::vector<double> &locations() const { return locations_; }
  void setLocations(std::vector<double> locations);
  Point startPoint() const { return startPoint_; }
  void setStartPoint(Point point);
  Point endPoint() const { return endPoint_; }
  void setEndPoint(Point point);

  void drawInContext(GraphicsContext &context) override;

 private:
  std::vector<Color> colors_;
  std::vector<double> locations_;
  Point startPoint_{0.5, 0};
  Point endPoint_{0.5, 1};
};

}  // namespace plat
