/*
 * Draws a gesture grid node in code when the bundle has no picture for it. imageNamed asks the
 * bundle first and falls back to drawnNodeImage, which takes colour and shape from lookFor and
 * paints them into a bitmap at the screen's scale. Names that lookFor does not know give null.
 */
#include "plugins/LockPattern/GPGestureNodeImage.h"

#include <optional>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/screen.h"

namespace GPGestureNodeImage {

namespace {

struct NodeLook {
  plat::Color ring;
  bool traced;  // a traced node has a tinted inside and a dot at its centre
};

std::optional<NodeLook> lookFor(std::string_view name) {
  if (name == kNormal) return NodeLook{plat::Color::colorWithWhite(1, 0.75), false};
  if (name == kSelected) return NodeLook{plat::Color::rgba255(2, 217, 243), true};
  if (name == kSelectedError) return NodeLook{plat::Color::rgba255(252, 45, 84), true};
  return std::nullopt;
}

}  // namespace

std::shared_ptr<plat::Image> drawnNodeImage(std::string_view name) {
  const std::optional<NodeLook> look = lookFor(name);
  if (!look) return nullptr;
  auto bitmap = plat::BitmapContext::create(plat::Size{kNodeSide, kNodeSide}, plat::Screen::mainScreen().scale());
  if (!bitmap) return nullptr;
  plat::GraphicsContext& context = bitmap->context();
  // The 2 point stroke runs half outside this rect: with a side of 60 the ring spans 3 to 57 and
  // its ink 2 to 58, so the bitmap's edge does not cut it.
  const plat::Rect ring(3, 3, kNodeSide - 6, kNodeSide - 6);
  if (look->traced) {
    context.setFillColor(look->ring.withAlpha(0.18));
    context.fillEllipseInRect(ring);
    context.setFillColor(look->ring);
    const double dot = kNodeSide / 3;
    context.fillEllipseInRect(plat::Rect((kNodeSide - dot) / 2, (kNodeSide - dot) / 2, dot, dot));
  }
  context.setStrokeColor(look->ring);
  context.setLineWidth(2);
  context.strokeEllipseInRect(ring);
  return bitmap->makeImage();
}

std::shared_ptr<plat::Image> imageNamed(std::string_view name) {
  if (auto image = plat::Image::imageNamed(name)) return image;
  return drawnNodeImage(name);
}

}  // namespace GPGestureNodeImage
