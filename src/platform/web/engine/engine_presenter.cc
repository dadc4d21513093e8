#include "platform/web/engine/engine_presenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/web/engine/page_scripts.h"
#include "platform/web/engine/web_engine.h"

namespace plat::web {

namespace {

// Room left around a field scrolled into view for editing.
constexpr double kRevealMargin = 8;
// How long a picture of the page may take.
constexpr std::chrono::seconds kPictureTimeout{10};

// "x y width height" as the page scripts answer it.
std::optional<Rect> rectFromAnswer(const std::string& answer) {
  if (answer.empty() || answer[0] == '!') return std::nullopt;
  std::istringstream in(answer);
  double x = 0, y = 0, width = 0, height = 0;
  if (!(in >> x >> y >> width >> height)) return std::nullopt;
  return Rect(x, y, width, height);
}

}  // namespace

std::shared_ptr<EnginePresenter> EnginePresenter::create(Host& host, WebKitWebView* engineView, GtkWidget* window,
                                                         const WebViewPreferences& preferences) {
  std::shared_ptr<EnginePresenter> presenter(new EnginePresenter(host, engineView, window, preferences));
  presenter->makeViews();
  return presenter;
}

EnginePresenter::EnginePresenter(Host& host, WebKitWebView* engineView, GtkWidget* window,
                                 const WebViewPreferences& preferences)
    : host_(&host),
      engineView_(engineView),
      window_(window),
      preferences_(preferences),
      input_(GTK_WIDGET(engineView)) {}

EnginePresenter::~EnginePresenter() {
  // The views may stay in a view tree after the web view is gone.
  view_->setClient(nullptr);
  scrollView_->setClient(nullptr);
  pageView_->setClient(nullptr);
}

void EnginePresenter::detach() {
  host_ = nullptr;
  engineView_ = nullptr;
  window_ = nullptr;
}

void EnginePresenter::makeViews() {
  // As large as the screen until placed: a web view fills the screen by default.
  const Rect frame(Point{}, Screen::mainScreen().bounds().size);
  view_ = std::make_shared<WebContentView>(frame);
  view_->setClient(this);
  scrollView_ = std::make_shared<PageScrollView>(frame);
  scrollView_->setClient(this);
  scrollView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  scrollView_->setDecelerationRate(ScrollViewDecelerationRate::Fast);
  pageView_ = std::make_shared<PageView>(frame);
  pageView_->setClient(this);
  pageView_->setBackgroundColor(Color::whiteColor());
  scrollView_->addSubview(pageView_);
  view_->addSubview(scrollView_);
  layoutPage();
}

void EnginePresenter::layoutPage() {
  threadChecker_.assertOnValidThread("EnginePresenter::layoutPage");
  const Size size = scrollView_->bounds().size;
  if (size.width != viewportSize_.width || size.height != viewportSize_.height) {
    viewportSize_ = size;
    // The engine lays the page out for the viewport, in points.
    if (window_) {
      gtk_window_resize(GTK_WINDOW(window_), std::max(1, static_cast<int>(size.width)),
                        std::max(1, static_cast<int>(size.height)));
      freshness_.workDone();
    }
  }
  if (scrollView_->contentSize().width < size.width || scrollView_->contentSize().height < size.height) {
    scrollView_->setContentSize(Size{std::max(size.width, scrollView_->contentSize().width),
                                     std::max(size.height, scrollView_->contentSize().height)});
  }
  // A new layout moves nothing in the page: the scroll view's offset may be
  // older than the page's own.
  placePageView();
}

void EnginePresenter::placePageView() {
  // The page view covers the visible part of the content and moves with it.
  pageView_->setFrame(Rect(scrollView_->contentOffset(), viewportSize_));
  pageView_->setNeedsDisplay();
}

void EnginePresenter::followPageScroll() {
  if (!host_) return;
  std::istringstream in(host_->evaluateInHostWorld(page_scripts::scrollState()));
  double x = 0, y = 0, width = 0, height = 0;
  if (in >> x >> y >> width >> height) pageScrollChanged(x, y, width, height);
}

void EnginePresenter::setPageZoom(double zoom) {
  if (zoom <= 0 || zoom == zoom_) return;
  zoom_ = zoom;
  followPageScroll();
}

std::optional<Rect> EnginePresenter::rectInPoints(const std::string& answer) const {
  std::optional<Rect> box = rectFromAnswer(answer);
  if (!box) return std::nullopt;
  return Rect(box->origin.x * zoom_, box->origin.y * zoom_, box->size.width * zoom_, box->size.height * zoom_);
}

void EnginePresenter::pageScrollChanged(double x, double y, double width, double height) {
  // The page speaks CSS pixels; the scroll view, points.
  x *= zoom_;
  y *= zoom_;
  width *= zoom_;
  height *= zoom_;
  const Point reported{x, y};
  followingPage_ = true;
  scrollView_->setContentSize(Size{std::max(width, viewportSize_.width), std::max(height, viewportSize_.height)});
  scrollView_->setContentOffset(reported);
  followingPage_ = false;
  // Where the scroll view holds the page elsewhere (its bounds, the
  // keyboard's inset), the page goes there too. Told where it already is, a
  // page that has scrolled on since its report would be sent back.
  if (scrollView_->contentOffset() != reported) {
    pageScrolled();
  } else {
    placePageView();
  }
}

void EnginePresenter::pageChanged() {
  // The view holds the input focus as a phone's web view does, so that the
  // engine tells of a field the page focuses by script as well as by a tap;
  // the preferences decide whether that brings the keyboard.
  if (engineView_) input_.focus();
  followingPage_ = true;
  scrollView_->setContentSize(viewportSize_);
  scrollView_->setContentOffset(scrollView_->minimumContentOffset());
  followingPage_ = false;
  if (editing_) editingChanged(false);
  pageView_->setNeedsDisplay();
}

void EnginePresenter::pageRepainted() {
  freshness_.frameArrived();
  pageView_->setNeedsDisplay();
}

void EnginePresenter::pageScrolled() {
  placePageView();
  if (followingPage_ || !host_) return;
  const Point offset = scrollView_->contentOffset();
  host_->evaluateInHostWorldLater(page_scripts::scrollTo(offset.x / zoom_, offset.y / zoom_));
}

cairo_surface_t* EnginePresenter::takePicture() {
  if (!engineView_) return nullptr;
  WebEngine* engine = WebEngine::shared();
  if (!engine) return nullptr;
  struct Picture {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  auto* picture = new std::shared_ptr<Picture>(std::make_shared<Picture>());
  std::shared_ptr<Picture> result = *picture;
  webkit_web_view_get_snapshot(
      engineView_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* asyncResult, gpointer data) {
        auto* holder = static_cast<std::shared_ptr<Picture>*>(data);
        GError* error = nullptr;
        (*holder)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), asyncResult, &error);
        if (error) g_error_free(error);
        (*holder)->done = true;
        delete holder;
      },
      picture);
  if (!engine->events().runContextUntil([&] { return result->done; }, kPictureTimeout)) {
    log("WebView: the engine gave no picture of the page in time");
    return nullptr;
  }
  return std::exchange(result->surface, nullptr);
}

cairo_surface_t* EnginePresenter::lastFrame() {
  if (!engineView_) return nullptr;
  GtkWidget* widget = GTK_WIDGET(engineView_);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0 || width != std::lround(viewportSize_.width) ||
      height != std::lround(viewportSize_.height)) {
    return nullptr;
  }
  const int scale = gtk_widget_get_scale_factor(widget);
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  cairo_t* cairo = cairo_create(frame);
  cairo_scale(cairo, scale, scale);
  gtk_widget_draw(widget, cairo);
  cairo_destroy(cairo);
  return frame;
}

void EnginePresenter::drawPage(GraphicsContext& context, const Rect& rect) {
  (void)rect;
  // The engine's last frame once it shows the page as the host left it (the
  // page's own changes appear as the engine paints them, as on a screen);
  // failing that, a picture of the page as it is now.
  if (!freshness_.frameIsCurrent() && host_) host_->waitForFrame();
  cairo_surface_t* picture = freshness_.frameIsCurrent() ? lastFrame() : nullptr;
  if (!picture) picture = takePicture();
  if (!picture) return;
  cairo_t* cairo = context.native();
  const int pixelWidth = cairo_image_surface_get_width(picture);
  const double scale = pixelWidth > 0 && viewportSize_.width > 0 ? pixelWidth / viewportSize_.width : 1;
  cairo_save(cairo);
  cairo_scale(cairo, 1 / scale, 1 / scale);
  cairo_set_source_surface(cairo, picture, 0, 0);
  cairo_paint(cairo);
  cairo_restore(cairo);
  cairo_surface_destroy(picture);
}

Point EnginePresenter::viewportPoint(Point pageViewPoint) const { return pageViewPoint; }

void EnginePresenter::sendTouch(TouchStage stage, Point viewportPoint) {
  if (!engineView_) return;
  freshness_.workDone();
  input_.touch(stage, viewportPoint);
}

void EnginePresenter::touchDown(Point point) {
  // The page counts the touches and clicks it has taken; this one is the next.
  if (host_) {
    const auto next = [this](const char* type) {
      const std::string seen = host_->evaluateInHostWorld(page_scripts::eventCount(type));
      return (seen.empty() ? 0 : std::stoll(seen)) + 1;
    };
    touchEndsExpected_ = next("touchend");
    clicksExpected_ = next("click");
    touchMovesSettled_ = next("touchmovesettled") - 1;
  }
  // A finger on the page gives its view the focus, so that the engine tells
  // of the fields the touch focuses.
  if (engineView_) input_.focus();
  sendTouch(TouchStage::Began, viewportPoint(point));
}

bool EnginePresenter::touchMoved(Point point) {
  sendTouch(TouchStage::Moved, viewportPoint(point));
  // The engine's touches scroll nothing: the scroll view does, as a phone's
  // does, unless the page's listeners cancelled the move.
  if (!host_) return true;
  host_->waitForPage(page_scripts::eventCountReached("touchmovesettled", ++touchMovesSettled_));
  return host_->evaluateInHostWorld(page_scripts::moveCancelled()) != "true";
}

void EnginePresenter::touchUp(Point point, bool tap) {
  touchedSinceFocus_ = true;
  sendTouch(TouchStage::Ended, viewportPoint(point));
  if (!host_) return;
  // The page has taken the touch, and a tap's click, before anything else
  // runs: the engine sends the click's mouse events only once the page has
  // handled the touchend, a while after it.
  host_->waitForPage(tap ? page_scripts::tapTaken(touchEndsExpected_, clicksExpected_)
                         : page_scripts::eventCountReached("touchend", touchEndsExpected_));
  host_->settleAfterInput();
}

void EnginePresenter::touchCancelled(Point point) { sendTouch(TouchStage::Cancelled, viewportPoint(point)); }

bool EnginePresenter::tapAnswer(const std::string& answer) {
  std::optional<Rect> box = rectInPoints(answer);
  if (!box) return false;
  // Finding the element may have scrolled the page: the scroll view follows
  // before the finger comes down, or the touch would land where it was.
  followPageScroll();
  const Point center = box->center();
  Window* window = view_->window();
  if (window && !window->isHidden()) {
    // Whatever lies over the element at that point gets the touch, as it would.
    const Point inWindow = pageView_->convertPointToView(center, nullptr);
    window->sendTouch(TouchPhase::Began, inWindow);
    window->sendTouch(TouchPhase::Ended, inWindow);
    return true;
  }
  touchDown(center);
  touchUp(center, true);
  return true;
}

bool EnginePresenter::tapElementMatchingSelector(const std::string& selector) {
  if (!host_) return false;
  const std::string answer = host_->evaluateInHostWorld(page_scripts::elementBySelector(selector));
  if (!answer.empty() && answer[0] == '!') log("WebView: no element for the selector %s: %s", selector.c_str(), answer.c_str() + 1);
  return tapAnswer(answer);
}

bool EnginePresenter::tapElementWithText(const std::string& text) {
  if (!host_) return false;
  return tapAnswer(host_->evaluateInHostWorld(page_scripts::elementByText(text)));
}

bool EnginePresenter::typeText(const std::string& text) {
  if (!engineView_ || !host_) return false;
  if (host_->evaluateInHostWorld(page_scripts::focusedElement()).empty()) return false;
  input_.focus();
  const std::string before = host_->evaluateInHostWorld(page_scripts::eventCount("keyup"));
  int64_t keys = 0;
  for (size_t at = 0; at < text.size(); at = static_cast<size_t>(g_utf8_next_char(text.data() + at) - text.data())) {
    ++keys;
  }
  freshness_.workDone();
  input_.type(text);
  host_->waitForPage(page_scripts::eventCountReached("keyup", std::stoll(before.empty() ? "0" : before) + keys));
  host_->settleAfterInput();
  return true;
}

bool EnginePresenter::endEditing() {
  if (!host_) return false;
  const bool hadFocus = !host_->evaluateInHostWorld(page_scripts::focusedElement()).empty();
  host_->evaluateInHostWorld(page_scripts::blurFocusedElement());
  // Whatever the page says, the keyboard goes.
  editingChanged(false);
  return hadFocus;
}

void EnginePresenter::editingChanged(bool editing) {
  // A script's focus brings the keyboard only when the preferences allow it.
  const bool byUser = std::exchange(touchedSinceFocus_, false);
  const bool show = editing && (byUser || !preferences_.keyboardDisplayRequiresUserAction || editing_);
  editing_ = show;
  if (keyboardUpdatePosted_) return;
  keyboardUpdatePosted_ = true;
  // After the event that moved the focus has run its course, as the keyboard
  // comes on the platform: its listeners then see the page settled.
  RunLoop::main().post(bindWeak(this, &EnginePresenter::updateKeyboard));
}

void EnginePresenter::updateKeyboard() {
  keyboardUpdatePosted_ = false;
  std::shared_ptr<EnginePresenter> keep = shared_from_this();
  if (editing_) {
    keyboard_.reloadInputViews(accessoryHeight());
    keyboard_.show();
    setKeyboardInset(true);
    revealFocusedElement();
  } else {
    keyboard_.hide();
    setKeyboardInset(false);
  }
}

double EnginePresenter::accessoryHeight() const {
  std::shared_ptr<View> bar = pageView_->inputAccessoryView();
  return bar ? bar->frame().height() : 0;
}

void EnginePresenter::inputViewsChanged() {
  keyboard_.reloadInputViews(accessoryHeight());
  if (keyboard_.isVisible()) setKeyboardInset(true);
}

void EnginePresenter::setKeyboardInset(bool shown) {
  double overlap = 0;
  if (shown) {
    const Rect keyboard = scrollView_->convertRectFromView(Keyboard::shownFrame(keyboard_.accessoryHeight()), nullptr);
    const Rect bounds = scrollView_->bounds();
    overlap = std::clamp(bounds.maxY() - keyboard.minY(), 0.0, bounds.height());
  }
  EdgeInsets inset = scrollView_->contentInset();
  if (inset.bottom == overlap) return;
  inset.bottom = overlap;
  scrollView_->setContentInset(inset);
}

void EnginePresenter::revealFocusedElement() {
  if (!host_) return;
  std::optional<Rect> box = rectInPoints(host_->evaluateInHostWorld(page_scripts::focusedElement()));
  if (!box) return;
  const double visibleHeight = viewportSize_.height - scrollView_->contentInset().bottom;
  double shift = 0;
  if (box->maxY() + kRevealMargin > visibleHeight) shift = box->maxY() + kRevealMargin - visibleHeight;
  if (box->minY() - kRevealMargin < 0) shift = box->minY() - kRevealMargin;
  if (shift == 0) return;
  host_->evaluateInHostWorldLater("window.scrollBy(0, " + std::to_string(shift) + ")");
}

}  // namespace plat::web
