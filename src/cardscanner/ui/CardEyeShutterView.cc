/*
 * Covers a rectangle with four square leaves, each hinged at one corner, and opens it by swinging
 * them out past the edges. updateTransforms() derives size, position and both angles from the
 * bounds; adjustShutters() then turns each leaf to the angle that open_ selects. The angles must
 * therefore be computed before the leaves are turned.
 */
#include "cardscanner/ui/CardEyeShutterView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/transaction.h"

ShutterLayer::ShutterLayer() { setBackgroundColor(plat::Color::darkGrayColor()); }

// Sets an absolute rotation, so repeated calls do not add up.
void ShutterLayer::rotateToAngle(double radians) { setAffineTransform(plat::AffineTransform::makeRotation(radians)); }

CardEyeShutterView::CardEyeShutterView(const plat::Rect &frame) : plat::View(frame) {
  // Open leaves lie wholly outside the bounds, and clipping is what hides them.
  layer()->setMasksToBounds(true);
  auto leaf = [this](plat::Point anchor) {
    auto shutter = std::make_shared<ShutterLayer>();
    shutter->setAnchorPoint(anchor);
    layer()->addSublayer(shutter);
    return shutter;
  };
  bottom_ = leaf(plat::Point{1, 1});
  right_ = leaf(plat::Point{1, 0});
  top_ = leaf(plat::Point{0, 0});
  left_ = leaf(plat::Point{0, 1});
  updateTransforms();
  adjustShutters();
  // Touches pass through to the views beneath, whether open or closed.
  setUserInteractionEnabled(false);
}

void CardEyeShutterView::setOpen(bool open, bool animated, double duration) {
  plat::ThreadChecker::mainThread().assertOnValidThread("CardEyeShutterView::setOpen");
  if (open == open_) return;
  open_ = open;
  // The leaves turn at once here; the transaction carries the wish to animate.
  plat::Transaction::begin();
  plat::Transaction::setDisableActions(!animated);
  (void)duration;
  adjustShutters();
  plat::Transaction::commit();
}

void CardEyeShutterView::layoutSubviews() { updateTransforms(); }

void CardEyeShutterView::updateTransforms() {
  const plat::Rect area = bounds();
  // The floor of 1 keeps the division below defined for an empty frame.
  const double w = std::max(area.width(), 1.0);
  const double h = std::max(area.height(), 1.0);
  // A side as long as the diagonal lets a leaf reach the opposite corner: 300 by 400 gives 500.
  const double d = std::ceil(std::sqrt(w * w + h * h));
  const double theta = std::atan(h / w);
  constexpr double kQuarterTurn = std::numbers::pi / 2;
  auto place = [d](ShutterLayer &leaf, plat::Point position, double closedAngle) {
    leaf.setBounds(plat::Rect(0, 0, d, d));
    leaf.setPosition(position);
    leaf.setOpenAngle(-kQuarterTurn);
    leaf.setClosedAngle(closedAngle);
  };
  // Closed, a leaf's edge lies along a diagonal and the leaf covers the half beside it. At 300 by
  // 400 theta is about 53.1 degrees, so bottom and top close at -36.9 and right and left at -53.1;
  // at -90 all four are outside.
  place(*bottom_, plat::Point{area.maxX(), area.maxY()}, theta - kQuarterTurn);
  place(*right_, plat::Point{area.maxX(), area.minY()}, -theta);
  place(*top_, plat::Point{area.minX(), area.minY()}, theta - kQuarterTurn);
  place(*left_, plat::Point{area.minX(), area.maxY()}, -theta);
}

void CardEyeShutterView::adjustShutters() {
  for (ShutterLayer *leaf : {bottom_.get(), right_.get(), top_.get(), left_.get()}) {
    leaf->rotateToAngle(open_ ? leaf->openAngle() : leaf->closedAngle());
  }
}
