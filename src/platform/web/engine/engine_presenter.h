#pragma once
// Shows the engine's page among the native views and lets the device's user
// reach it: the page view draws the engine's picture of the viewport (at the
// device's scale), the scroll view mirrors the page's scroll position and
// size, touches on the page view become the engine's touches, typing its
// keys, and the keyboard comes and goes with the page's focus. Main thread
// only.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/scroll_view.h"
#include "platform/web/engine/engine_input.h"
#include "platform/web/engine/frame_freshness.h"
#include "platform/web/page_views.h"
#include "platform/web/web_view.h"

namespace plat::web {

class EnginePresenter final : public PageViewClient, public std::enable_shared_from_this<EnginePresenter> {
 public:
  // What the presenter needs of its web view.
  class Host {
   public:
    virtual ~Host() = default;
    // Evaluates in the host's script world and waits for the answer.
    virtual std::string evaluateInHostWorld(const std::string& script) = 0;
    virtual void evaluateInHostWorldLater(const std::string& script) = 0;
    // Waits until `condition`, evaluated in the host's world, answers "true".
    virtual void waitForPage(const std::string& condition) = 0;
    // What a touch or key sets off in the engine (a click, a navigation)
    // comes a moment later: virtual time waits that moment.
    virtual void settleAfterInput() = 0;
    // Waits, briefly, until the engine has painted the page as it is now;
    // the presenter's frame freshness tells whether it did.
    virtual void waitForFrame() = 0;
  };

  // `engineView` is the engine's widget, in its own offscreen window.
  static std::shared_ptr<EnginePresenter> create(Host& host, WebKitWebView* engineView, GtkWidget* window,
                                                 const WebViewPreferences& preferences);
  ~EnginePresenter() override;
  EnginePresenter(const EnginePresenter&) = delete;
  EnginePresenter& operator=(const EnginePresenter&) = delete;

  std::shared_ptr<View> view() const { return view_; }
  std::shared_ptr<ScrollView> scrollView() const { return scrollView_; }

  // The page reported its scroll position and size (CSS pixels).
  void pageScrollChanged(double x, double y, double width, double height);
  // The page is shown at `zoom` points per CSS pixel (its viewport's).
  void setPageZoom(double zoom);
  double viewportWidth() const { return viewportSize_.width; }
  // A new page: the keyboard goes, the scroll view starts at the top.
  void pageChanged();
  // The engine painted a new frame of the page: the page view draws it anew.
  void pageRepainted();
  // What the host does to the page through the engine, for whether the
  // engine's last frame shows it.
  FrameFreshness& frameFreshness() { return freshness_; }
  // The engine's focus entered or left a field that takes typing.
  void editingChanged(bool editing);
  // The host forgets its engine view (it is going).
  void detach();

  // As the device's user would.
  bool tapElementMatchingSelector(const std::string& selector);
  bool tapElementWithText(const std::string& text);
  bool typeText(const std::string& text);
  bool endEditing();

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
  EnginePresenter(Host& host, WebKitWebView* engineView, GtkWidget* window, const WebViewPreferences& preferences);
  void makeViews();
  // Taps the centre of a rectangle the page answered ("x y width height" in
  // the viewport), through the window when the web view is in a shown one.
  bool tapAnswer(const std::string& answer);
  // A rectangle the page answered (CSS pixels) in the page view's points.
  std::optional<Rect> rectInPoints(const std::string& answer) const;
  void placePageView();
  // Brings the scroll view to where the page is scrolled now.
  void followPageScroll();
  void sendTouch(TouchStage stage, Point viewportPoint);
  // The engine's picture of the viewport, taken now: the engine paints the
  // page as it is at this moment (in its process, a few milliseconds).
  cairo_surface_t* takePicture();
  // The engine's last frame of the viewport, as its view holds it; null when
  // the view is not at the viewport's size.
  cairo_surface_t* lastFrame();
  void updateKeyboard();
  double accessoryHeight() const;
  void setKeyboardInset(bool shown);
  void revealFocusedElement();
  Point viewportPoint(Point pageViewPoint) const;

  ThreadChecker threadChecker_;
  Host* host_;
  WebKitWebView* engineView_;
  GtkWidget* window_;
  const WebViewPreferences& preferences_;
  EngineInput input_;
  std::shared_ptr<WebContentView> view_;
  std::shared_ptr<PageScrollView> scrollView_;
  std::shared_ptr<PageView> pageView_;
  Size viewportSize_;
  FrameFreshness freshness_;
  // Points per CSS pixel of the page shown.
  double zoom_ = 1;
  // Set while the scroll view follows the page, so that it does not scroll
  // the page back.
  bool followingPage_ = false;
  Keyboard keyboard_;
  bool editing_ = false;
  bool keyboardUpdatePosted_ = false;
  // Taps and typing since the page last had a field focused by the user.
  bool touchedSinceFocus_ = false;
  // The page's counts of ended touches and of clicks once the touch under
  // way has ended (and clicked).
  int64_t touchEndsExpected_ = 0;
  int64_t clicksExpected_ = 0;
  // The page's count of moves whose listeners have run, up to the last one sent.
  int64_t touchMovesSettled_ = 0;
};

}  // namespace plat::web
