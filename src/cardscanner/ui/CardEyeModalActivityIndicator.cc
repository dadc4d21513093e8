/*
 * Builds a screen-sized clear view with a dark square, a caption and a spinner at its middle, then
 * shows it by shrinking it from an enlarged scale to its natural size. The constructor lays
 * everything out once from the main screen's bounds and leaves the view enlarged, ready for the
 * first showing. The end of the animation starts the spinner. A flag pairs the application-wide
 * block on touches with its release, so showing and dismissing stay balanced.
 */
#include "cardscanner/ui/CardEyeModalActivityIndicator.h"

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

constexpr double kSquareSide = 160;
// The panel starts at this scale, so the 160-point square first appears 288 points wide.
constexpr double kGrownScale = 1.8;
constexpr double kShowDuration = 0.35;

}  // namespace

CardEyeModalActivityIndicator::CardEyeModalActivityIndicator(const std::string &text) : plat::View(plat::Rect()) {
  plat::ThreadChecker::mainThread().assertOnValidThread("CardEyeModalActivityIndicator");
  const plat::Rect screen = plat::Screen::mainScreen().bounds();
  const double w = screen.width();
  const double h = screen.height();
  setBounds(plat::Rect(0, 0, w, h));
  setBackgroundColor(plat::Color::clearColor());

  auto square = std::make_shared<plat::Layer>();
  square->setCornerRadius(20.0);
  square->setMasksToBounds(true);
  square->setBounds(plat::Rect(0, 0, kSquareSide, kSquareSide));
  square->setPosition(plat::Point{w / 2, h / 2});
  square->setBackgroundColor(plat::Color::colorWithWhite(0.3, 0.8));

  // The label sits inside the square with 5 points below it: on a 320 by 480 screen the square
  // ends at y 320 and the label runs from 285 to 315.
  label_ = std::make_shared<plat::Label>(
      plat::Rect(w / 2 - kSquareSide / 2, h / 2 + kSquareSide / 2 - 30 - 5, kSquareSide, 30));
  label_->setText(text);
  label_->setTextColor(plat::Color::whiteColor());
  label_->setBackgroundColor(plat::Color::clearColor());
  label_->setFont(plat::Font::boldSystemFontOfSize(15.0));
  label_->setTextAlignment(plat::TextAlignment::Center);

  spinner_ = std::make_shared<plat::ActivityIndicatorView>(plat::ActivityIndicatorViewStyle::WhiteLarge);
  spinner_->sizeToFit();
  // The spinner stands still until the showing animation ends, so it must stay visible while
  // stopped.
  spinner_->setHidesWhenStopped(false);
  spinner_->setCenter(plat::Point{w / 2, h / 2});

  layer()->addSublayer(square);
  addSubview(label_);
  addSubview(spinner_);
  setTransform(plat::AffineTransform::makeScale(kGrownScale, kGrownScale));
}

void CardEyeModalActivityIndicator::show() {
  if (plat::Window *window = plat::Application::sharedApplication().keyWindow()) showInView(*window);
}

void CardEyeModalActivityIndicator::showInView(plat::View &view) {
  const plat::Point middle = plat::Screen::mainScreen().bounds().center();
  setCenter(view.convertPointFromView(middle, nullptr));
  view.addSubview(shared());
  plat::View::animate(
      kShowDuration, [self = shared()] { self->setTransform(plat::AffineTransform::identity()); },
      [weak = std::weak_ptr<plat::View>(shared())](bool finished) {
        if (auto self = std::static_pointer_cast<CardEyeModalActivityIndicator>(weak.lock())) {
          self->animationDidStop(finished);
        }
      });
  // A second showing before a dismissal must not begin ignoring again, since dismiss() ends it
  // just once.
  if (!ignoringTouches_) {
    ignoringTouches_ = true;
    plat::Application::sharedApplication().beginIgnoringInteractionEvents();
  }
}

void CardEyeModalActivityIndicator::dismiss() {
  if (ignoringTouches_) {
    ignoringTouches_ = false;
    plat::Application::sharedApplication().endIgnoringInteractionEvents();
  }
  // Removal comes last because the superview may hold the last reference to this panel.
  removeFromSuperview();
}

void CardEyeModalActivityIndicator::animationDidStop(bool finished) {
  (void)finished;
  spinner_->startAnimating();
}
