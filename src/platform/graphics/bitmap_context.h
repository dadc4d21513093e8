#pragma once
// An offscreen bitmap to draw into: a size in points and a scale, a drawing
// context whose user space is in points, and the image of what was drawn.

#include <memory>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/graphics_context.h"
#include "platform/graphics/image.h"

typedef struct _cairo_surface cairo_surface_t;

namespace plat {

class BitmapContext {
 public:
  // Sides up to this many pixels; larger bitmaps are refused.
  static constexpr int kMaxPixelSide = 16384;

  // Starts fully transparent. Null when the size is empty, not finite or too
  // large, or the scale is not positive; a scale of 0 is read as 1.
  static std::unique_ptr<BitmapContext> create(Size size, double scale = 1);
  ~BitmapContext();
  BitmapContext(const BitmapContext&) = delete;
  BitmapContext& operator=(const BitmapContext&) = delete;

  GraphicsContext& context() { return *context_; }
  Size size() const { return size_; }
  double scale() const { return scale_; }
  int pixelWidth() const;
  int pixelHeight() const;

  // A copy of the pixels now, as an image with the context's scale.
  std::shared_ptr<Image> makeImage() const;
  // The pixel at device coordinates (x, y), straight alpha.
  Rgba8 pixelAt(int x, int y) const;
  // The pixel under a point in user space (points, before any CTM change).
  Rgba8 pixelAtPoint(Point point) const;

 private:
  BitmapContext(Size size, double scale, cairo_surface_t* surface);

  Size size_;
  double scale_;
  cairo_surface_t* surface_;
  std::unique_ptr<GraphicsContext> context_;
};

}  // namespace plat
