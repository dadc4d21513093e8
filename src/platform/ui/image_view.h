#pragma once
// Image views: show one image placed in their bounds by the content mode.

#include <memory>

#include "platform/graphics/image.h"
#include "platform/ui/view.h"

namespace plat {

class ImageView : public View {
 public:
  // The frame is the image's size; no touches by default.
  explicit ImageView(std::shared_ptr<Image> image = nullptr);
  explicit ImageView(const Rect& frame);

  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);

  // The image's size (zero without one).
  Size sizeThatFits(Size size) override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  std::shared_ptr<Image> image_;
};

}  // namespace plat
