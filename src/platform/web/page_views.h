#pragma once
// The web view on screen: its own view, a scroll view filling it, and inside
// that the page view, which draws the part of the laid-out page that shows:
// it covers the scroll view's visible area and moves with the scrolling
// (drawing the whole page once would cost more than any screenful). The page
// view tells a tap from a drag: a finger that moves less than kTapSlop
// points is a tap; one that moves further scrolls the scroll view (unless
// the page cancels its touchmove). Main thread only.

#include <memory>

#include "platform/graphics/graphics_context.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

namespace plat::web {

// What the views ask of whoever presents the page; points are in the page
// view's coordinates.
class PageViewClient {
 public:
  virtual ~PageViewClient() = default;
  // The web view's view lays out: after a change of size, or when asked.
  virtual void layoutPage() = 0;
  // The scroll view's content offset changed.
  virtual void pageScrolled() = 0;
  virtual void drawPage(GraphicsContext& context, const Rect& rect) = 0;
  virtual void touchDown(Point point) = 0;
  // False when the page cancelled the move: the content then does not scroll.
  virtual bool touchMoved(Point point) = 0;
  // `tap`: the finger stayed where it came down.
  virtual void touchUp(Point point, bool tap) = 0;
  virtual void touchCancelled(Point point) = 0;
  // The page view's input views changed (its class or accessory bar).
  virtual void inputViewsChanged() {}
};

// The client is a plain pointer: its owner outlives the views' use of it or
// clears it first (the views may live on in a view tree).
class WebContentView : public View {
 public:
  explicit WebContentView(const Rect& frame) : View(frame) {}
  void setClient(PageViewClient* client) { client_ = client; }
  void layoutSubviews() override;

 private:
  PageViewClient* client_ = nullptr;
};

class PageScrollView : public ScrollView {
 public:
  explicit PageScrollView(const Rect& frame) : ScrollView(frame) {}
  void setClient(PageViewClient* client) { client_ = client; }

 protected:
  void contentOffsetDidChange() override;

 private:
  PageViewClient* client_ = nullptr;
};

// Its class is "UIWebBrowserView", whose input accessory view is the form
// bar shown above the keyboard while a field of the page takes typing.
class PageView : public View {
 public:
  static constexpr double kTapSlop = 10;
  static constexpr const char* kClassName = "UIWebBrowserView";

  explicit PageView(const Rect& frame);
  void setClient(PageViewClient* client) { client_ = client; }

  // The bar the class offers as input accessory view, made on first use.
  std::shared_ptr<View> formAccessoryBar() const;
  void reloadInputViews() override;

  void drawRect(GraphicsContext& context, const Rect& rect) override;
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

 private:
  PageViewClient* client_ = nullptr;
  mutable std::shared_ptr<View> formAccessoryBar_;
  Point start_;  // where the finger came down, in the window
  bool dragging_ = false;
};

}  // namespace plat::web
