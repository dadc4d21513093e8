#pragma once
// The short success animation of a scan: the scanned card image enlarged to
// fill most of the preview on black, behind a white flash that fades out.
// Main thread only.

#include <functional>
#include <memory>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

class CardEyeTransitionView final : public plat::View {
 public:
  // `transform` turns the card as the scan view worked out; the card is
  // scaled to its width on the first layout.
  CardEyeTransitionView(const plat::Rect &frame, std::shared_ptr<plat::Image> cardImage,
                        const plat::AffineTransform &transform);

  const std::shared_ptr<plat::ImageView> &cardView() const { return cardView_; }
  const std::shared_ptr<plat::View> &whiteView() const { return whiteView_; }

  void layoutSubviews() override;
  // The card's width on screen for these bounds: most of a portrait
  // preview's width, about half of a landscape preview's longer side.
  static double targetCardWidth(plat::Size bounds);

  // The flash: white at once, fading out over half a second; `completion`
  // runs when the fade ends, finished or not.
  void animateWithCompletion(std::function<void()> completion);

 private:
  std::shared_ptr<plat::ImageView> cardView_;
  std::shared_ptr<plat::View> whiteView_;
  plat::AffineTransform transform_;
  bool scaled_ = false;
};
