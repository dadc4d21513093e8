#pragma once
// Shows the web view's current page on screen: lays its document out when it
// changed or the view was resized (for the page's viewport and zoom), draws
// it, keeps the scroll view's content size, turns touches on it into the
// page's touch, mouse and click events on the element under the finger,
// types into the focused input, and shows the keyboard while a text input
// has focus. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/scroll_view.h"
#include "platform/web/page.h"
#include "platform/web/page_host.h"
#include "platform/web/page_layout.h"
#include "platform/web/page_resources.h"
#include "platform/web/page_views.h"
#include "platform/web/viewport.h"
#include "platform/web/web_view.h"

namespace plat::web {

class PagePresenter final : public PageViewClient, public std::enable_shared_from_this<PagePresenter> {
 public:
  // The preferences are the web view's; they outlive the presenter.
  static std::shared_ptr<PagePresenter> create(const WebViewPreferences& preferences);
  ~PagePresenter() override;
  PagePresenter(const PagePresenter&) = delete;
  PagePresenter& operator=(const PagePresenter&) = delete;

  std::shared_ptr<View> view() const { return view_; }
  std::shared_ptr<ScrollView> scrollView() const { return scrollView_; }

  // The page to show (null: none); a new page starts at the top, and the
  // keyboard goes when the page that had it does.
  void showPage(std::shared_ptr<Page> page);

  void documentChanged();
  void editingChanged(bool editing, bool byUser);
  PageViewport viewport();
  void scrollTo(Point documentPoint);

  // As a finger would: the element is scrolled into view, then touched and
  // released at its centre, through the window when the web view is in one.
  bool tapElementMatchingSelector(std::string_view selector);
  bool tapElementWithText(std::string_view text);
  bool typeText(std::string_view text);
  bool endEditing();

  // Lays out now when the document changed or the view was resized (the
  // window's layout pass does it too).
  void layoutIfNeeded();

  // PageViewClient
  void layoutPage() override;
  void pageScrolled() override;
  void drawPage(GraphicsContext& context, const Rect& rect) override;
  void touchDown(Point point) override;
  bool touchMoved(Point point) override;
  void touchUp(Point point, bool tap) override;
  void touchCancelled(Point point) override;
  void inputViewsChanged() override;

 private:
  explicit PagePresenter(const WebViewPreferences& preferences);
  void makeViews();
  void resourcesArrived();
  bool tap(const std::optional<PageLayout::Target>& target);
  // The page view covers the visible part of the content.
  void placePageView();
  // From the page view's points to the scroll view's content, to the
  // document's CSS pixels, and to the viewport's.
  Point contentPoint(Point viewPoint) const;
  Point documentPoint(Point viewPoint) const;
  Point clientPoint(Point viewPoint) const;
  int64_t nodeAt(Point viewPoint);
  void updateKeyboard();
  // The height of the page view's input accessory view; 0 without one.
  double accessoryHeight() const;
  void revealFocusedElement();
  void setKeyboardInset(bool shown);

  ThreadChecker threadChecker_;
  const WebViewPreferences& preferences_;
  std::shared_ptr<WebContentView> view_;
  std::shared_ptr<PageScrollView> scrollView_;
  std::shared_ptr<PageView> pageView_;
  std::shared_ptr<Page> page_;
  std::unique_ptr<PageResources> resources_;
  std::unique_ptr<PageLayout> layout_;
  Viewport viewport_;
  // The document must be rendered anew (it changed, or resources came).
  bool stale_ = true;
  std::optional<Size> laidOutFor_;
  Size contentSize_;
  // The page that a touch under way began on.
  std::shared_ptr<Page> touchPage_;
  Keyboard keyboard_;
  bool wantsKeyboard_ = false;
  bool keyboardUpdatePosted_ = false;
};

}  // namespace plat::web
