/*
 * Connects the on-screen views to a PageViewClient, passing on layout, scrolling, drawing and
 * touches. PageView follows a finger from touchesBegan to touchesEnded or touchesCancelled, with
 * start_ and dragging_ as the state between the calls. The client hears of each step, while the
 * superclass handlers, which lead to the scroll view, are called only once the finger has become a
 * drag. Without a client a drag still scrolls.
 */
#include "platform/web/page_views.h"

#include <cmath>

#include "platform/ui/runtime_class.h"
#include "platform/ui/screen.h"
#include "platform/ui/toolbar.h"

namespace plat::web {

void WebContentView::layoutSubviews() {
  if (client_) client_->layoutPage();
}

void PageScrollView::contentOffsetDidChange() {
  if (client_) client_->pageScrolled();
}

namespace {

// The platform's browser view class, with the form bar as accessory view.
RuntimeClass& browserViewClass() {
  static RuntimeClass& cls = [] () -> RuntimeClass& {
    RuntimeClass& made = RuntimeClass::builtIn(PageView::kClassName, &RuntimeClass::builtIn("UIView"));
    made.addMethod("inputAccessoryView", [](const View& self) -> std::shared_ptr<View> {
      // The cast yields null for a view that has this class but is not a PageView; such a view
      // gets no bar.
      const auto* page = dynamic_cast<const PageView*>(&self);
      return page ? page->formAccessoryBar() : nullptr;
    });
    return made;
  }();
  return cls;
}

}  // namespace

PageView::PageView(const Rect& frame) : View(frame) { setRuntimeClass(browserViewClass()); }

std::shared_ptr<View> PageView::formAccessoryBar() const {
  if (!formAccessoryBar_) {
    formAccessoryBar_ =
        std::make_shared<Toolbar>(Rect(0, 0, Screen::mainScreen().bounds().width(), Toolbar::kHeight));
  }
  return formAccessoryBar_;
}

void PageView::reloadInputViews() {
  if (client_) client_->inputViewsChanged();
}

void PageView::drawRect(GraphicsContext& context, const Rect& rect) {
  if (client_) client_->drawPage(context, rect);
}

void PageView::touchesBegan(const TouchSet& touches) {
  if (touches.empty()) return;
  // Taken in the window, because this view itself moves with the scrolling and its own coordinates
  // would distort the distance.
  start_ = touches.front()->locationInView(nullptr);
  dragging_ = false;
  // The client may drop the last other reference to this view during the call; `keep` holds it
  // until the handler returns.
  std::shared_ptr<View> keep = shared_from_this();
  if (client_) client_->touchDown(touches.front()->locationInView(this));
}

void PageView::touchesMoved(const TouchSet& touches) {
  if (touches.empty()) return;
  std::shared_ptr<View> keep = shared_from_this();
  const Point now = touches.front()->locationInView(nullptr);
  // A move by 6 and 8 points is a distance of 10 and already counts. Once set, the flag stays, so
  // returning to the start does not make a tap again.
  if (!dragging_ && std::hypot(now.x - start_.x, now.y - start_.y) >= kTapSlop) dragging_ = true;
  const bool scrolls = client_ ? client_->touchMoved(touches.front()->locationInView(this)) : true;
  // Dragging scrolls the scroll view above, the next responder.
  if (dragging_ && scrolls) View::touchesMoved(touches);
}

void PageView::touchesEnded(const TouchSet& touches) {
  if (touches.empty()) return;
  std::shared_ptr<View> keep = shared_from_this();
  if (client_) client_->touchUp(touches.front()->locationInView(this), !dragging_);
  if (dragging_) View::touchesEnded(touches);
  // Reset last, since both the tap flag and the forwarding above depend on it.
  dragging_ = false;
}

void PageView::touchesCancelled(const TouchSet& touches) {
  if (touches.empty()) return;
  std::shared_ptr<View> keep = shared_from_this();
  if (client_) client_->touchCancelled(touches.front()->locationInView(this));
  if (dragging_) View::touchesCancelled(touches);
  dragging_ = false;
}

}  // namespace plat::web
