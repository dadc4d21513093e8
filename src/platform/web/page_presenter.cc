/*
 * Keeps three nested views in step with one page: an outer view, a scroll view, and a page view
 * covering just the visible content. Changes set stale_ and ask for layout, and layoutPage then
 * renders once for however many came before it. Drawing and touches convert between page view
 * points, scaled content points and CSS pixels using viewport_.scale and the page view's origin.
 * Page events may run listeners that swap page_, so touch handling holds its own reference and
 * compares again. Keyboard wishes gather in wantsKeyboard_ and are applied later from the run
 * loop.
 */
#include "platform/web/page_presenter.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/files/device.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace plat::web {

namespace {

// Room left around an element scrolled into view for editing.
constexpr double kRevealMargin = 8;

// Scales origin and size alike: a 30 by 40 box at (10, 20) scaled by 2 becomes 60 by 80 at (20,
// 40). Passing 1 / scale goes back from content points to CSS pixels.
Rect scaled(const Rect& rect, double scale) {
  return Rect(rect.minX() * scale, rect.minY() * scale, rect.width() * scale, rect.height() * scale);
}

std::string pageLanguage() {
  std::vector<std::string> languages = Device::preferredLanguages();
  return languages.empty() ? std::string("en") : languages.front();
}

}  // namespace

// Views are made after the shared pointer exists, because shared_from_this does not work inside
// the constructor.
std::shared_ptr<PagePresenter> PagePresenter::create(const WebViewPreferences& preferences) {
  std::shared_ptr<PagePresenter> presenter(new PagePresenter(preferences));
  presenter->makeViews();
  return presenter;
}

PagePresenter::PagePresenter(const WebViewPreferences& preferences) : preferences_(preferences) {}

PagePresenter::~PagePresenter() {
  // The views may stay in a view tree after the web view is gone.
  view_->setClient(nullptr);
  scrollView_->setClient(nullptr);
  pageView_->setClient(nullptr);
  // The layout holds a reference to the resources, so it goes first; showPage keeps the same
  // order.
  layout_.reset();
  resources_.reset();
}

void PagePresenter::makeViews() {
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
  // The canvas of a page without a background of its own.
  pageView_->setBackgroundColor(Color::whiteColor());
  scrollView_->addSubview(pageView_);
  view_->addSubview(scrollView_);
}

void PagePresenter::showPage(std::shared_ptr<Page> page) {
  threadChecker_.assertOnValidThread("PagePresenter::showPage");
  if (page == page_) return;
  page_ = std::move(page);
  touchPage_.reset();
  layout_.reset();
  resources_.reset();
  if (page_) {
    // The request maker holds the page weakly, so the resources don't extend its life; once it is
    // gone, a plain request is built instead.
    std::weak_ptr<Page> weakPage = page_;
    resources_ = std::make_unique<PageResources>(
        [weakPage](const Url& url) {
          std::shared_ptr<Page> page = weakPage.lock();
          return page ? page->subresourceRequest(url) : UrlRequest(url);
        },
        bindWeak(this, &PagePresenter::resourcesArrived));
    layout_ = std::make_unique<PageLayout>(*resources_);
  }
  stale_ = true;
  // Besides forcing a layout, this makes viewport() answer with scale 1 until the new page has
  // been laid out, not with the old page's scale.
  laidOutFor_.reset();
  scrollView_->setContentOffset(scrollView_->minimumContentOffset());
  view_->setNeedsLayout();
  if (wantsKeyboard_) editingChanged(false, false);
}

void PagePresenter::resourcesArrived() { documentChanged(); }

void PagePresenter::documentChanged() {
  stale_ = true;
  view_->setNeedsLayout();
}

void PagePresenter::layoutIfNeeded() { layoutPage(); }

// Two triggers lead here. A changed document is rendered, loaded and laid out; a mere resize keeps
// the loaded document and repeats just the viewport choice and the layout. With neither, it
// returns early.
void PagePresenter::layoutPage() {
  threadChecker_.assertOnValidThread("PagePresenter::layoutPage");
  const Size size = scrollView_->bounds().size;
  if (!page_ || !layout_) {
    contentSize_ = size;
    scrollView_->setContentSize(size);
    placePageView();
    return;
  }
  if (!stale_ && laidOutFor_ == size) return;
  std::shared_ptr<Page> page = page_;
  if (stale_) {
    // Cleared before rendering, so a change reported while the page renders sets it again and the
    // next pass picks it up.
    stale_ = false;
    layout_->load(page->renderDocument(), page->url(), pageLanguage());
  }
  viewport_ = viewportFor(layout_->viewportContent(), size.width);
  const double scale = viewport_.scale;
  // The height is converted to CSS pixels: 800 points at scale 0.5 give a viewport 1600 high. The
  // resulting extent is multiplied by the scale again for the scroll view.
  layout_->layout(Size{viewport_.layoutWidth, size.height / scale});
  const Size content = layout_->contentSize();
  contentSize_ = Size{content.width * scale, content.height * scale};
  scrollView_->setContentSize(contentSize_);
  laidOutFor_ = size;
  placePageView();
}

void PagePresenter::pageScrolled() { placePageView(); }

// The scroll view's bounds start at its scroll offset. With 2000 points of content and a height of
// 800, offset 300 gives a frame from 300 to 1100, while a pull to -50 gives 0 to 750. It must run
// after a scroll or a content size change, since drawing and hit-testing read this frame.
void PagePresenter::placePageView() {
  // Where the content shows; outside it (a pull past an edge) the web view's
  // own background shows, as on the platform.
  const Rect visible = scrollView_->bounds().intersection(Rect(Point{}, contentSize_));
  pageView_->setFrame(visible);
  pageView_->setNeedsDisplay();
}

// Moves the origin in content points first, then scales. With origin y 300 and scale 2, a dirty
// rect at y 10 becomes document y 155, which the transform maps back to 155 * 2 - 300 = 10.
void PagePresenter::drawPage(GraphicsContext& context, const Rect& rect) {
  if (!layout_) return;
  const double scale = viewport_.scale;
  const Point origin = pageView_->frame().origin;
  context.saveGState();
  context.translateCTM(-origin.x, -origin.y);
  context.scaleCTM(scale, scale);
  layout_->draw(context, scaled(rect.offsetBy(origin.x, origin.y), 1 / scale));
  context.restoreGState();
}

Point PagePresenter::contentPoint(Point viewPoint) const {
  const Point origin = pageView_->frame().origin;
  return Point{viewPoint.x + origin.x, viewPoint.y + origin.y};
}

Point PagePresenter::documentPoint(Point viewPoint) const {
  const Point content = contentPoint(viewPoint);
  return Point{content.x / viewport_.scale, content.y / viewport_.scale};
}

// Unlike documentPoint, this takes the scroll offset off. With origin and offset both at y 300 and
// scale 0.5, view y 50 is content y 350, document y 700 and client y 100.
Point PagePresenter::clientPoint(Point viewPoint) const {
  const Point content = contentPoint(viewPoint);
  const Point offset = scrollView_->contentOffset();
  return Point{(content.x - offset.x) / viewport_.scale, (content.y - offset.y) / viewport_.scale};
}

int64_t PagePresenter::nodeAt(Point viewPoint) {
  if (!layout_) return -1;
  return layout_->nodeAt(documentPoint(viewPoint)).value_or(-1);
}

void PagePresenter::touchDown(Point point) {
  // Pending changes are laid out first, so the hit test matches the current document.
  layoutIfNeeded();
  touchPage_ = page_;
  if (!touchPage_) return;
  std::shared_ptr<Page> page = touchPage_;
  page->dispatchTouch("touchstart", nodeAt(point), clientPoint(point), documentPoint(point));
}

// Passes -1 instead of a hit-tested element, as touchUp and touchCancelled do for their touch
// events. Once another page is shown, the old touch dispatches nothing and the answer is true.
bool PagePresenter::touchMoved(Point point) {
  std::shared_ptr<Page> page = touchPage_;
  if (!page || page != page_) return true;
  return page->dispatchTouch("touchmove", -1, clientPoint(point), documentPoint(point));
}

void PagePresenter::touchUp(Point point, bool tap) {
  // Taking the page out first ends the touch before listeners run, so a touch begun by them is not
  // wiped afterwards.
  std::shared_ptr<Page> page = std::exchange(touchPage_, nullptr);
  if (!page || page != page_) return;
  const bool proceed = page->dispatchTouch("touchend", -1, clientPoint(point), documentPoint(point));
  if (!tap || !proceed || page != page_) return;
  // The touch's listeners may have changed the document: hit-test it as it
  // is now, where the finger is on the content.
  const Point content = contentPoint(point);
  layoutIfNeeded();
  // Layout may have moved the page view, so the saved content point is measured from its new
  // origin: content y 350 with the origin now at 280 gives local y 70.
  const Point origin = pageView_->frame().origin;
  const Point local{content.x - origin.x, content.y - origin.y};
  page->dispatchTap(nodeAt(local), clientPoint(local), documentPoint(local));
}

void PagePresenter::touchCancelled(Point point) {
  std::shared_ptr<Page> page = std::exchange(touchPage_, nullptr);
  if (!page || page != page_) return;
  page->dispatchTouch("touchcancel", -1, clientPoint(point), documentPoint(point));
}

// Scrolls first, then sends a begin and end pair through the window, or straight to the touch
// handlers when there is no visible window. True means the touch was sent, not that the page acted
// on it.
bool PagePresenter::tap(const std::optional<PageLayout::Target>& target) {
  if (!target) return false;
  const Rect box = scaled(target->box, viewport_.scale);
  const Point center = box.center();
  const Size visible = scrollView_->bounds().size;
  // The whole element when it fits, else its centre.
  const bool fits = box.width() <= visible.width && box.height() <= visible.height;
  scrollView_->scrollRectToVisible(fits ? box : Rect(center.x - 1, center.y - 1, 2, 2));
  Window* window = view_->window();
  if (window && !window->isHidden()) {
    // Whatever lies over the element at that point gets the touch, as it would.
    const Point inWindow = scrollView_->convertPointToView(center, nullptr);
    window->sendTouch(TouchPhase::Began, inWindow);
    window->sendTouch(TouchPhase::Ended, inWindow);
    return true;
  }
  // Read after scrolling, because pageScrolled moves the page view.
  const Point origin = pageView_->frame().origin;
  const Point inPageView{center.x - origin.x, center.y - origin.y};
  touchDown(inPageView);
  touchUp(inPageView, true);
  return true;
}

bool PagePresenter::tapElementMatchingSelector(std::string_view selector) {
  layoutIfNeeded();
  return layout_ && tap(layout_->elementMatching(selector));
}

bool PagePresenter::tapElementWithText(std::string_view text) {
  layoutIfNeeded();
  return layout_ && tap(layout_->elementWithText(text));
}

bool PagePresenter::typeText(std::string_view text) {
  std::shared_ptr<Page> page = page_;
  return page && page->typeText(text);
}

bool PagePresenter::endEditing() {
  std::shared_ptr<Page> page = page_;
  const bool ended = page && page->endEditing();
  // Whatever the page says, the keyboard goes.
  if (wantsKeyboard_) editingChanged(false, true);
  return ended;
}

// Reports the state of the last layout without forcing a new one. At scale 0.5, an offset of 300
// points is 600 CSS pixels.
PageViewport PagePresenter::viewport() {
  const Point offset = scrollView_->contentOffset();
  const Size size = scrollView_->bounds().size;
  const double scale = laidOutFor_ ? viewport_.scale : 1;
  return PageViewport{Point{offset.x / scale, offset.y / scale}, Size{size.width / scale, size.height / scale}};
}

void PagePresenter::scrollTo(Point documentPoint) {
  layoutIfNeeded();
  const Point minimum = scrollView_->minimumContentOffset();
  const Point maximum = scrollView_->maximumContentOffset();
  scrollView_->setContentOffset(Point{std::clamp(documentPoint.x * viewport_.scale, minimum.x, maximum.x),
                                      std::clamp(documentPoint.y * viewport_.scale, minimum.y, maximum.y)});
}

void PagePresenter::editingChanged(bool editing, bool byUser) {
  // A script's focus brings the keyboard only when the preferences allow it;
  // it keeps a keyboard that is already up.
  const bool show = editing && (byUser || !preferences_.keyboardDisplayRequiresUserAction || wantsKeyboard_);
  wantsKeyboard_ = show;
  // One posted update is enough, as it reads wantsKeyboard_ when it runs: a blur followed by a
  // focus in the same event leaves the keyboard up.
  if (keyboardUpdatePosted_) return;
  keyboardUpdatePosted_ = true;
  // After the event that moved the focus has run its course, as the keyboard
  // comes on the platform: its listeners then see the page settled.
  RunLoop::main().post(bindWeak(this, &PagePresenter::updateKeyboard));
}

void PagePresenter::updateKeyboard() {
  // Cleared first, so an editing change during this update can post another.
  keyboardUpdatePosted_ = false;
  std::shared_ptr<PagePresenter> keep = shared_from_this();
  if (wantsKeyboard_) {
    // The order matters: the inset is computed from the accessory height, and revealing the
    // element subtracts that inset from the visible height.
    keyboard_.reloadInputViews(accessoryHeight());
    keyboard_.show();
    setKeyboardInset(true);
    revealFocusedElement();
  } else {
    keyboard_.hide();
    setKeyboardInset(false);
  }
}

double PagePresenter::accessoryHeight() const {
  std::shared_ptr<View> bar = pageView_->inputAccessoryView();
  return bar ? bar->frame().height() : 0;
}

void PagePresenter::inputViewsChanged() {
  keyboard_.reloadInputViews(accessoryHeight());
  if (keyboard_.isVisible()) setKeyboardInset(true);
}

// The bottom inset is the part of the scroll view the keyboard covers. Bounds from 300 to 1100
// with the keyboard's top at 850 give 250; a keyboard wholly below gives 0, and the overlap cannot
// exceed the view's height.
void PagePresenter::setKeyboardInset(bool shown) {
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
  // Without the inset the maximum offset shrinks, so a position reachable just with the keyboard
  // up is pulled back to the content's end.
  if (!shown) {
    const Point offset = scrollView_->contentOffset();
    scrollView_->setContentOffset(Point{offset.x, std::min(offset.y, scrollView_->maximumContentOffset().y)});
  }
}

void PagePresenter::revealFocusedElement() {
  layoutIfNeeded();
  if (!layout_) return;
  std::optional<PageLayout::Target> focused = layout_->focusedElement();
  if (!focused) return;
  const Rect box = scaled(focused->box, viewport_.scale);
  const Rect bounds = scrollView_->bounds();
  const double visibleHeight = bounds.height() - scrollView_->contentInset().bottom;
  Point offset = bounds.origin;
  // With offset 0 and 500 points visible, a box from 600 to 640 needs 648 in view, so the offset
  // becomes 148. The top is tested last, so it wins when the box is taller than the visible area.
  if (box.maxY() + kRevealMargin > offset.y + visibleHeight) offset.y = box.maxY() + kRevealMargin - visibleHeight;
  if (box.minY() - kRevealMargin < offset.y) offset.y = box.minY() - kRevealMargin;
  const Point minimum = scrollView_->minimumContentOffset();
  const Point maximum = scrollView_->maximumContentOffset();
  offset.y = std::clamp(offset.y, minimum.y, maximum.y);
  scrollView_->setContentOffset(offset);
}

}  // namespace plat::web
