/*
 * Draws a ring of twelve fading spokes and keeps the view's visibility in step with whether it is
 * animating. Style sets the size and the starting colour, while starting and stopping change only
 * the animating flag and the hidden state.
 */
#include "platform/ui/activity_indicator_view.h"

#include <cmath>
#include <numbers>

namespace plat {

namespace {

double sideFor(ActivityIndicatorViewStyle style) { return style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20; }

Color colorFor(ActivityIndicatorViewStyle style) {
  return style == ActivityIndicatorViewStyle::Gray ? Color::grayColor() : Color::whiteColor();
}

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect(0, 0, sideFor(style), sideFor(style))), style_(style), color_(colorFor(style)) {
  setBackgroundColor(Color::clearColor());
  setOpaque(false);
  setUserInteractionEnabled(false);
  setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  // Replaces a colour given earlier through setColor(), so a custom colour has to be set after the
  // style. The frame keeps its size.
  color_ = colorFor(style);
  setNeedsDisplay();
}

void ActivityIndicatorView::setColor(const Color& color) {
  color_ = color;
  setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // Takes effect at once on a stopped indicator: passing false shows it again. While animating,
  // the choice waits for stopAnimating().
  if (!animating_) setHidden(hides);
}

Size ActivityIndicatorView::sizeThatFits(Size size) {
  (void)size;
  return Size{sideFor(style_), sideFor(style_)};
}

void ActivityIndicatorView::drawRect(GraphicsContext& context, const Rect& rect) {
  (void)rect;
  // Twelve spokes, fading round the circle.
  const Rect box = bounds();
  const double radius = std::min(box.width(), box.height()) / 2;
  if (radius <= 0) return;
  context.setLineWidth(radius / 5);
  context.setLineCap(LineCap::Round);
  for (int spoke = 0; spoke < 12; ++spoke) {
    // Steps of 30 degrees, starting straight up.
    const double angle = spoke * std::numbers::pi / 6 - std::numbers::pi / 2;
    const double dx = std::cos(angle), dy = std::sin(angle);
    // Opacity falls from full at spoke 0 to 0.34 of the colour's own alpha at spoke 11.
    context.setStrokeColor(color_.withAlpha(color_.alpha * (1.0 - spoke * 0.06)));
    context.beginPath();
    context.moveToPoint(box.midX() + dx * radius * 0.5, box.midY() + dy * radius * 0.5);
    context.addLineToPoint(box.midX() + dx * radius * 0.9, box.midY() + dy * radius * 0.9);
    context.strokePath();
  }
}

}  // namespace plat
