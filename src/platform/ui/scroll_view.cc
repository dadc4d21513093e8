/*
 * Scrolls by moving the origin of the view's bounds, which is the content offset. Drags,
 * scrollRectToVisible and direct calls all end in setContentOffset, which tells the subclass hook
 * and then the delegate. Content size and insets give the resting range; a drag may pass it when
 * bouncing is on, and endDragging brings the offset back.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>

#include "platform/foundation/runloop/thread_checker.h"

namespace plat {

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentOffset(Point offset) {
  ThreadChecker::mainThread().assertOnValidThread("ScrollView::setContentOffset");
  const Rect old = bounds();
  // An unchanged offset makes no callbacks, which also ends the recursion when a delegate sets the
  // same offset again.
  if (old.origin == offset) return;
  setBounds(Rect(offset, old.size));
  // The delegate may answer with another offset, or release this view.
  std::shared_ptr<View> keep = shared_from_this();
  contentOffsetDidChange();
  if (auto delegate = delegate_.lock()) delegate->scrollViewDidScroll(*this);
}

void ScrollView::setContentSize(Size size) {
  ThreadChecker::mainThread().assertOnValidThread("ScrollView::setContentSize");
  contentSize_ = size;
}

void ScrollView::setContentInset(const EdgeInsets& insets) {
  ThreadChecker::mainThread().assertOnValidThread("ScrollView::setContentInset");
  contentInset_ = insets;
}

Point ScrollView::minimumContentOffset() const { return Point{-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
  const Point minimum = minimumContentOffset();
  const Size size = bounds().size;
  // With height 480, insets of 20 above and 50 below, and content 1000 tall, y rests between -20
  // and 570. Content 300 tall would give -130, so the maximum is raised to -20; it is never below
  // the minimum, as std::clamp requires.
  return Point{std::max(minimum.x, contentSize_.width + contentInset_.right - size.width),
               std::max(minimum.y, contentSize_.height + contentInset_.bottom - size.height)};
}

Point ScrollView::clampedOffset(Point offset) const {
  const Point minimum = minimumContentOffset();
  const Point maximum = maximumContentOffset();
  return Point{std::clamp(offset.x, minimum.x, maximum.x), std::clamp(offset.y, minimum.y, maximum.y)};
}

void ScrollView::scrollRectToVisible(const Rect& rect) {
  const Rect visible = bounds();
  Point offset = visible.origin;
  const Rect target = rect.standardized();
  // Far edge first, so that the near edge wins for a rectangle too large to show whole.
  if (target.maxX() > visible.maxX()) offset.x = target.maxX() - visible.width();
  if (target.minX() < offset.x) offset.x = target.minX();
  // With y 0 to 480 visible, a target from 400 to 500 gives offset 20. One from 100 to 700 gives
  // 220 first, then 100 from the next line.
  if (target.maxY() > visible.maxY()) offset.y = target.maxY() - visible.height();
  if (target.minY() < offset.y) offset.y = target.minY();
  setContentOffset(clampedOffset(offset));
}

void ScrollView::touchesBegan(const TouchSet& touches) { (void)touches; }

void ScrollView::touchesMoved(const TouchSet& touches) {
  ThreadChecker::mainThread().assertOnValidThread("ScrollView::touchesMoved");
  if (!scrollEnabled_ || touches.empty()) return;
  std::shared_ptr<View> keep = shared_from_this();
  // A drag starts at the first move, not at touch down, so a plain tap sends the delegate no drag
  // calls.
  if (!dragging_) {
    dragging_ = true;
    if (auto delegate = delegate_.lock()) delegate->scrollViewWillBeginDragging(*this);
  }
  // In the window's coordinates: this view's own move as the content scrolls.
  const Point now = touches.front()->locationInView(nullptr);
  const Point before = touches.front()->previousLocationInView(nullptr);
  // Read after the delegate call above, so an offset set there is the one the drag continues from.
  Point offset = contentOffset();
  const Point travel{before.x - now.x, before.y - now.y};
  auto follow = [&](double& value, double move, double minimum, double maximum, bool canScroll) {
    if (!canScroll) return;
    const double next = value + move;
    if (!bounces_) {
      value = std::clamp(next, minimum, maximum);
      return;
    }
    // The part of the move within the resting range counts whole, the part beyond it half.
    const double inside = std::clamp(next, minimum, maximum) - std::clamp(value, minimum, maximum);
    // With a maximum of 570, a move of 30 from 560 has 10 inside and 20 beyond, giving 580. Moving
    // back 30 from there counts 20 whole and 10 half, giving 555.
    value += inside + (move - inside) / 2;
  };
  const Point minimum = minimumContentOffset();
  const Point maximum = maximumContentOffset();
  // Only along an axis the content overflows (or may bounce on, vertically, as a page does).
  follow(offset.x, travel.x, minimum.x, maximum.x, maximum.x > minimum.x);
  follow(offset.y, travel.y, minimum.y, maximum.y, maximum.y > minimum.y || bounces_);
  setContentOffset(offset);
}

void ScrollView::touchesEnded(const TouchSet& touches) {
  (void)touches;
  endDragging();
}

void ScrollView::touchesCancelled(const TouchSet& touches) {
  (void)touches;
  endDragging();
}

void ScrollView::endDragging() {
  if (!dragging_) return;
  std::shared_ptr<View> keep = shared_from_this();
  // Cleared before the delegate runs, so a nested end of the drag does nothing.
  dragging_ = false;
  if (auto delegate = delegate_.lock()) delegate->scrollViewDidEndDragging(*this);
  // Reads the offset afresh after the delegate call, then returns an overshoot to the range: 580
  // goes back to 570.
  setContentOffset(clampedOffset(contentOffset()));
}

}  // namespace plat
