/*
 * Shows the scanned card on black under a white sheet that fades away. The constructor stacks the
 * card first and the white view above it, then asks for a layout; the first layout fits the card's
 * width to the screen through its transform. animateWithCompletion drives just the white view's
 * alpha, so it leaves the card's size and turn alone.
 */
#include "cardscanner/ui/CardEyeTransitionView.h"

#include <algorithm>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_device.h"

namespace {

constexpr double kFlashDuration = 0.5;

}  // namespace

CardEyeTransitionView::CardEyeTransitionView(const plat::Rect &frame, std::shared_ptr<plat::Image> cardImage,
                                             const plat::AffineTransform &transform)
    : plat::View(frame), transform_(transform) {
  plat::ThreadChecker::mainThread().assertOnValidThread("CardEyeTransitionView");
  setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  setBackgroundColor(plat::Color::blackColor());

  cardView_ = std::make_shared<plat::ImageView>(std::move(cardImage));
  cardView_->setContentMode(plat::ContentMode::ScaleAspectFit);
  cardView_->setBackgroundColor(plat::Color::colorWithWhite(0.92, 1.0));
  cardView_->layer()->setMasksToBounds(true);
  cardView_->layer()->setBorderColor(plat::Color::grayColor());
  cardView_->layer()->setBorderWidth(2.0);
  cardView_->setTransform(transform_);
  addSubview(cardView_);

  whiteView_ = std::make_shared<plat::View>();
  whiteView_->setBackgroundColor(plat::Color::whiteColor());
  whiteView_->setAlpha(0.0);
  addSubview(whiteView_);

  setNeedsLayout();
}

double CardEyeTransitionView::targetCardWidth(plat::Size bounds) {
  const bool phone = plat::UIDevice::currentDevice().userInterfaceIdiom() == plat::InterfaceIdiom::Phone;
  // In landscape the longer side counts, whichever of the two bounds holds it: 844 by 390 on a
  // phone gives 844 * 0.484, about 408. In portrait a width of 390 gives about 365.
  if (plat::isLandscape(plat::Application::sharedApplication().statusBarOrientation())) {
    return std::max(bounds.width, bounds.height) * (phone ? 0.484 : 0.493);
  }
  return bounds.width * (phone ? 0.935 : 0.885);
}

void CardEyeTransitionView::layoutSubviews() {
  const plat::Rect area = bounds();
  whiteView_->setFrame(area);
  cardView_->setCenter(plat::Point{area.width() / 2, area.height() / 2});
  // The card keeps the scale of the first layout for as long as it is shown.
  if (!scaled_) {
    scaled_ = true;
    const auto &image = cardView_->image();
    const double imageWidth = image ? image->size().width : 0;
    // Guards the division: a missing or zero-width image keeps the plain turn, and later layouts
    // do not try again. Otherwise the factor is added to the turn; a target of 365 for an image
    // 730 wide gives 0.5.
    if (imageWidth > 0) {
      const double scale = targetCardWidth(area.size) / imageWidth;
      cardView_->setTransform(transform_.scaled(scale, scale));
    }
  }
  cardView_->layer()->setCornerRadius(cardView_->bounds().width() / 300 * 9);
}

void CardEyeTransitionView::animateWithCompletion(std::function<void()> completion) {
  whiteView_->setAlpha(1.0);
  plat::View::animate(
      kFlashDuration, [white = whiteView_] { white->setAlpha(0.0); },
      [completion = std::move(completion)](bool) {
        if (completion) completion();
      });
}
