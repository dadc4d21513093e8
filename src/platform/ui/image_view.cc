/*
 * Draws one image in the view's bounds, placed by rectForContentMode.
 */
#include "platform/ui/image_view.h"

namespace plat {

ImageView::ImageView(std::shared_ptr<Image> image)
    : View(image ? Rect(Point{}, image->size()) : Rect()), image_(std::move(image)) {
  setUserInteractionEnabled(false);
  // The image's place depends on the bounds, so a resize must draw it again.
  setNeedsDisplayOnBoundsChange(true);
}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  setNeedsDisplayOnBoundsChange(true);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
  // Compares pointers, not pixels; a new image redraws but leaves the frame as it is.
  if (image == image_) return;
  image_ = std::move(image);
  setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size size) {
  (void)size;
  return image_ ? image_->size() : Size();
}

void ImageView::drawRect(GraphicsContext& context, const Rect& rect) {
  (void)rect;
  if (!image_) return;
  context.drawImage(*image_, rectForContentMode(contentMode(), image_->size(), bounds()));
}

}  // namespace plat
