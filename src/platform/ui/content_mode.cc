/*
 * Computes the rectangle in which content of one size is drawn inside given bounds. Stretching and
 * aspect modes return from the first switch; pinned modes go on to the second, which moves an
 * unscaled, centred rectangle to the edges.
 */
#include "platform/ui/content_mode.h"

#include <algorithm>

namespace plat {

Rect rectForContentMode(ContentMode mode, Size content, const Rect& bounds) {
  const Rect box = bounds.standardized();
  // Also keeps the divisions below from dividing by zero.
  if (content.width <= 0 || content.height <= 0) return box;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return box;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      const double sx = box.width() / content.width;
      const double sy = box.height() / content.height;
      // For 100x50 content in a 200x200 box the ratios are 2 and 4: fit takes 2 and gives 200x100,
      // fill takes 4 and gives 400x200, overhanging 100 on the left and right.
      const double scale = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      const double width = content.width * scale;
      const double height = content.height * scale;
      return Rect(box.midX() - width / 2, box.midY() - height / 2, width, height);
    }
    default: break;
  }
  // Pinned modes keep the content's size.
  double x = box.midX() - content.width / 2;
  // Centred on both axes first; each case below overrides only the axis it pins.
  double y = box.midY() - content.height / 2;
  switch (mode) {
    case ContentMode::Top: y = box.minY(); break;
    case ContentMode::Bottom: y = box.maxY() - content.height; break;
    case ContentMode::Left: x = box.minX(); break;
    case ContentMode::Right: x = box.maxX() - content.width; break;
    case ContentMode::TopLeft: x = box.minX(), y = box.minY(); break;
    case ContentMode::TopRight: x = box.maxX() - content.width, y = box.minY(); break;
    case ContentMode::BottomLeft: x = box.minX(), y = box.maxY() - content.height; break;
    case ContentMode::BottomRight: x = box.maxX() - content.width, y = box.maxY() - content.height; break;
    default: break;
  }
  return Rect(x, y, content.width, content.height);
}

}  // namespace plat
