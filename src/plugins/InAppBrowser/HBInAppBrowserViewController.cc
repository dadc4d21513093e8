/*
 * Shows web pages in a screen of its own and lends the process a different user agent while it
 * does so. create() builds the object and its views; navigateTo() then obtains the user-agent
 * lock, sets this screen's agent and loads the page. Load callbacks update the address line,
 * arrows and spinner before they are passed to the navigation delegate. The lock token ties the
 * parts together: it is stored when the lock is granted, and closing, unloading or destroying the
 * screen restores the previous agent and gives the lock back. Layout is computed by hand from the
 * view's bounds and the bars' hidden flags.
 */
#include "plugins/InAppBrowser/HBInAppBrowserViewController.h"

#include <algorithm>
#include <utility>

#include "bridge/HBSystemVersion.h"
#include "bridge/HBUserAgentUtil.h"
#include "bridge/HBWebViewDelegate.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"

namespace {

// A fixed place that does not depend on the view's size when the views are built; the flexible
// left and top margins set in createViews let it move with the right and bottom edges afterwards.
const plat::Rect kSpinnerFrame(454.0, 231.0, 20.0, 20.0);
const plat::Color kCaptionTint = plat::Color::rgba(60.0 / 255, 136.0 / 255, 230.0 / 255, 1.0);

// Falls back to the key itself when there is no main bundle, so a label still gets readable text.
std::string localized(const char* key) {
  std::shared_ptr<plat::Bundle> bundle = plat::Bundle::mainBundle();
  return bundle ? bundle->localizedString(key) : std::string(key);
}

}  // namespace

// Construction takes two steps because both the load tracking and createViews need a weak pointer
// to the screen, and shared_from_this works only once a shared_ptr owns the object. A screen made
// by the constructor alone has no views, and methods that touch them would dereference null
// pointers.
std::shared_ptr<HBInAppBrowserViewController> HBInAppBrowserViewController::create(
    std::string userAgent, std::string prevUserAgent, HBInAppBrowserOptions browserOptions,
    std::shared_ptr<plat::WebView> webView) {
  if (!webView) webView = plat::WebView::create();
  auto screen = std::make_shared<HBInAppBrowserViewController>(std::move(userAgent), std::move(prevUserAgent),
                                                               std::move(browserOptions), std::move(webView));
  // Must come before createViews, which installs this object as the web view's delegate. It refers
  // back to the screen weakly, so the two do not keep each other alive.
  screen->webViewDelegate_ = std::make_shared<HBWebViewDelegate>(std::weak_ptr<plat::WebViewDelegate>(screen));
  screen->createViews();
  return screen;
}

HBInAppBrowserViewController::HBInAppBrowserViewController(std::string userAgent, std::string prevUserAgent,
                                                           HBInAppBrowserOptions browserOptions,
                                                           std::shared_ptr<plat::WebView> webView)
    : userAgent_(std::move(userAgent)),
      prevUserAgent_(std::move(prevUserAgent)),
      browserOptions_(std::move(browserOptions)),
      webView_(std::move(webView)) {}

HBInAppBrowserViewController::~HBInAppBrowserViewController() {
  // A screen dropped without closing must not keep the process's user agent.
  releaseUserAgentLock();
  // The web view may have been passed in by the caller and can outlive the screen, so it is
  // detached here.
  if (webView_) webView_->setDelegate({});
}

// Fills in the view members that the rest of the class uses without null checks. The bars are both
// created visible; showLocationBar and showToolBar change that later and take the hidden flags as
// the current state.
void HBInAppBrowserViewController::createViews() {
  plat::assertMainThread("HBInAppBrowserViewController::createViews");
  const bool toolbarIsAtTop = browserOptions_.toolbarAtTop();
  const std::shared_ptr<plat::View>& root = view();
  // The screen owns the buttons and the buttons own their actions, so a strong pointer in an
  // action would form a cycle and the destructor would never run.
  std::weak_ptr<HBInAppBrowserViewController> weakSelf =
      std::static_pointer_cast<HBInAppBrowserViewController>(shared_from_this());

  const std::shared_ptr<plat::View> page = webView_->view();
  // In a view 480 high the page gets 480 - 65 = 415 with the location bar and 480 - 44 = 436
  // without it.
  page->setFrame(boundsLessHeight(browserOptions_.location() ? kLocationBarAndToolbarHeight : kToolbarHeight));
  page->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  root->addSubview(page);
  root->sendSubviewToBack(page.get());
  webView_->setDelegate(webViewDelegate_);
  page->setBackgroundColor(plat::Color::whiteColor());
  page->setClipsToBounds(true);
  page->setContentMode(plat::ContentMode::ScaleToFill);
  page->setOpaque(true);
  page->setUserInteractionEnabled(true);
  webView_->preferences().scalesPageToFit = false;

  spinner_ = std::make_shared<plat::ActivityIndicatorView>(plat::ActivityIndicatorViewStyle::White);
  spinner_->setAlpha(1.0);
  spinner_->setAutoresizesSubviews(true);
  spinner_->setAutoresizingMask(plat::kAutoresizingFlexibleLeftMargin | plat::kAutoresizingFlexibleTopMargin);
  spinner_->setClipsToBounds(false);
  spinner_->setContentMode(plat::ContentMode::ScaleToFill);
  spinner_->setFrame(kSpinnerFrame);
  spinner_->setHidesWhenStopped(true);
  spinner_->setOpaque(false);
  spinner_->setUserInteractionEnabled(false);
  spinner_->stopAnimating();

  // The system's "done" item.
  closeButton_ = std::make_shared<plat::Button>(plat::Rect(), plat::ButtonType::System);
  closeButton_->setTitle(std::string("Done"), plat::kControlStateNormal);
  closeButton_->titleLabel().setFont(plat::Font::boldSystemFontOfSize(plat::Font::kLabelFontSize));
  closeButton_->addAction(this, [weakSelf](plat::Control&) {
    if (auto self = weakSelf.lock()) self->close();
  }, plat::kControlEventTouchUpInside);
  closeButton_->setEnabled(true);

  const plat::Rect bounds = root->bounds();
  // At the bottom of a view 480 high the toolbar starts at 436. Only there does it get a flexible
  // top margin, which keeps it at the lower edge when the view grows.
  const double toolbarY = toolbarIsAtTop ? 0.0 : bounds.height() - kToolbarHeight;
  toolbar_ = std::make_shared<plat::Toolbar>(plat::Rect(0.0, toolbarY, bounds.width(), kToolbarHeight));
  toolbar_->setAlpha(1.0);
  toolbar_->setAutoresizesSubviews(true);
  toolbar_->setAutoresizingMask(toolbarIsAtTop ? plat::kAutoresizingFlexibleWidth
                                               : plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleTopMargin);
  toolbar_->setBarStyle(1);
  toolbar_->setClipsToBounds(false);
  toolbar_->setContentMode(plat::ContentMode::ScaleToFill);
  toolbar_->setHidden(false);
  toolbar_->setOpaque(false);
  toolbar_->setUserInteractionEnabled(true);

  // With the toolbar at the top the label takes the last 21 points (y = 459 in a view 480 high);
  // otherwise it sits directly above the toolbar (y = 415, ending at 436).
  const double labelY = toolbarIsAtTop ? bounds.height() - kLocationBarHeight : bounds.height() - kLocationBarAndToolbarHeight;
  addressLabel_ = std::make_shared<plat::Label>(
      plat::Rect(kLabelInset, labelY, bounds.width() - kLabelInset, kLocationBarHeight));
  addressLabel_->setAlpha(1.0);
  addressLabel_->setAutoresizesSubviews(true);
  addressLabel_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleRightMargin |
                                     plat::kAutoresizingFlexibleTopMargin);
  addressLabel_->setBackgroundColor(plat::Color::clearColor());
  addressLabel_->setClipsToBounds(true);
  addressLabel_->setContentMode(plat::ContentMode::ScaleToFill);
  addressLabel_->setEnabled(true);
  addressLabel_->setHidden(false);
  addressLabel_->setLineBreakMode(plat::LineBreakMode::TruncateTail);
  addressLabel_->setNumberOfLines(1);
  addressLabel_->setOpaque(false);
  addressLabel_->setText(localized(kLoadingText));
  addressLabel_->setTextAlignment(plat::TextAlignment::Left);
  addressLabel_->setTextColor(plat::Color::colorWithWhite(1.0, 1.0));
  addressLabel_->setUserInteractionEnabled(false);

  // Builds one arrow button whose tap calls the given member function. The outer lambda captures
  // by reference and is used only inside createViews; the inner one outlives it and so copies the
  // weak pointer and the member pointer.
  auto makeArrow = [&](const char* title, void (HBInAppBrowserViewController::*action)()) {
    auto button = std::make_shared<plat::Button>(plat::Rect(), plat::ButtonType::System);
    button->setTitle(localized(title), plat::kControlStateNormal);
    button->addAction(this, [weakSelf, action](plat::Control&) {
      if (auto self = weakSelf.lock()) ((*self).*action)();
    }, plat::kControlEventTouchUpInside);
    button->setTitleColor(plat::Color::grayColor(), plat::kControlStateDisabled);
    button->setEnabled(true);
    button->setImageEdgeInsets(plat::EdgeInsets{});
    return button;
  };
  forwardButton_ = makeArrow(kForwardTitle, &HBInAppBrowserViewController::goForward);
  backButton_ = makeArrow(kBackTitle, &HBInAppBrowserViewController::goBack);

  // The close button must stay the first item, because setCloseButtonTitle replaces the front one.
  toolbar_->setItems({plat::ToolbarItem::button(closeButton_), plat::ToolbarItem::flexibleSpace(),
                      plat::ToolbarItem::button(backButton_), plat::ToolbarItem::fixedSpace(kButtonSpace),
                      plat::ToolbarItem::button(forwardButton_)});

  root->setBackgroundColor(plat::Color::grayColor());
  root->addSubview(toolbar_);
  root->addSubview(addressLabel_);
  root->addSubview(spinner_);
}

// Only the height changes; the origin stays that of the bounds, so a caller that needs the page
// below a top toolbar moves it itself. The result is not clamped at zero.
plat::Rect HBInAppBrowserViewController::boundsLessHeight(double heightLost) {
  plat::Rect frame = view()->bounds();
  frame.size.height -= heightLost;
  return frame;
}

void HBInAppBrowserViewController::setWebViewFrame(const plat::Rect& frame) {
  plat::log("Setting the WebView's frame to %@", frame.description());
  webView_->view()->setFrame(frame);
}

// Swaps in a new button instead of retitling the old one, so a pointer obtained earlier from
// closeButton() no longer refers to the one shown. The title is used as given, without
// localization. Needs the items set by createViews, since front() on an empty list is undefined.
void HBInAppBrowserViewController::setCloseButtonTitle(const std::string& title) {
  std::weak_ptr<HBInAppBrowserViewController> weakSelf =
      std::static_pointer_cast<HBInAppBrowserViewController>(shared_from_this());
  auto button = std::make_shared<plat::Button>(plat::Rect(), plat::ButtonType::System);
  button->setTitle(title, plat::kControlStateNormal);
  button->setTitleColor(kCaptionTint, plat::kControlStateNormal);
  button->addAction(this, [weakSelf](plat::Control&) {
    if (auto self = weakSelf.lock()) self->close();
  }, plat::kControlEventTouchUpInside);
  button->setEnabled(true);
  closeButton_ = button;
  std::vector<plat::ToolbarItem> items = toolbar_->items();
  items.front() = plat::ToolbarItem::button(closeButton_);
  toolbar_->setItems(std::move(items));
}

// Does nothing if the bar is already in the wanted state. Otherwise the page's height is worked
// out afresh from the view's bounds, not adjusted from its old height, so repeated toggling adds
// up no error.
void HBInAppBrowserViewController::showLocationBar(bool show) {
  const bool locationBarVisible = !addressLabel_->isHidden();
  if (locationBarVisible == show) return;
  const bool toolbarVisible = !toolbar_->isHidden();
  if (show) {
    addressLabel_->setHidden(false);
    const plat::Rect webViewBounds = boundsLessHeight(toolbarVisible ? kLocationBarAndToolbarHeight : kLocationBarHeight);
    setWebViewFrame(webViewBounds);
    plat::Rect labelFrame = addressLabel_->frame();
    // The label starts where the page's height ends: at 480 - 65 = 415 with the toolbar visible,
    // or 480 - 21 = 459 without it.
    labelFrame.origin.y = webViewBounds.height();
    addressLabel_->setFrame(labelFrame);
    return;
  }
  addressLabel_->setHidden(true);
  // The label's room goes to the page: 436 of 480 points with the toolbar visible, all 480 without
  // it.
  setWebViewFrame(boundsLessHeight(toolbarVisible ? kToolbarHeight : 0.0));
}

// Works like showLocationBar, for the other bar. `position` matters only when showing; an absent
// value compares unequal to "top" and leaves the page at the origin of the bounds.
void HBInAppBrowserViewController::showToolBar(bool show, const std::optional<std::string>& position) {
  const bool toolbarVisible = !toolbar_->isHidden();
  if (toolbarVisible == show) return;
  const bool locationBarVisible = !addressLabel_->isHidden();
  if (show) {
    toolbar_->setHidden(false);
    plat::Rect webViewBounds = boundsLessHeight(locationBarVisible ? kLocationBarAndToolbarHeight : kToolbarHeight);
    if (locationBarVisible) {
      plat::Rect labelFrame = addressLabel_->frame();
      labelFrame.origin.y = webViewBounds.height();
      addressLabel_->setFrame(labelFrame);
    }
    // With the location bar hidden in a view 480 high, the page is 436 high and moves from y = 0
    // to 44, so it ends exactly at 480.
    if (position == "top") webViewBounds.origin.y += toolbar_->frame().height();
    setWebViewFrame(webViewBounds);
    return;
  }
  toolbar_->setHidden(true);
  // With the toolbar gone the label drops to the bottom edge: the page takes 459 of 480 points and
  // the label the 21 below it.
  if (locationBarVisible) {
    setWebViewFrame(boundsLessHeight(kLocationBarHeight));
    plat::Rect labelFrame = addressLabel_->frame();
    labelFrame.origin.y = view()->bounds().height() - kLocationBarHeight;
    addressLabel_->setFrame(labelFrame);
    return;
  }
  setWebViewFrame(boundsLessHeight(0.0));
}

// Shifts a top toolbar and the page below the status bar. It starts from the frames already set,
// so it has to run after createViews.
void HBInAppBrowserViewController::rePositionViews() {
  // A hidden toolbar takes no room at the top: moving the page down for it
  // would leave a gap above and push the page's bottom off the screen.
  if (!browserOptions_.toolbarAtTop() || toolbar_->isHidden()) return;
  const double statusBarOffset = getStatusBarOffset();
  plat::Rect toolbarFrame = toolbar_->frame();
  toolbarFrame.origin.y = statusBarOffset;
  toolbar_->setFrame(toolbarFrame);
  // The page starts below the toolbar, wherever the status bar put it, and
  // keeps its bottom edge: at 44 alone the toolbar would cover its top.
  const std::shared_ptr<plat::View> page = webView_->view();
  plat::Rect pageFrame = page->frame();
  pageFrame.origin.y = kToolbarHeight + statusBarOffset;
  // With a 20-point status bar and the location bar shown in a view 480 high, the page goes from
  // 415 to 395 and starts at 64, ending at 459 where the label begins. The lower limit of 0 keeps
  // a very small page from getting a negative height.
  pageFrame.size.height = std::max(0.0, pageFrame.size.height - statusBarOffset);
  page->setFrame(pageFrame);
}

// Takes the shorter side because the bar's frame may be reported with width and height exchanged
// when the device is turned: 480 by 20 and 20 by 480 both give 20. Before system version 7.0 no
// room is left.
double HBInAppBrowserViewController::getStatusBarOffset() const {
  if (!hb::systemVersionAtLeast("7.0")) return 0;
  const plat::Rect frame = plat::Application::sharedApplication().statusBarFrame();
  return std::min(frame.width(), frame.height());
}

void HBInAppBrowserViewController::viewWillAppear(bool animated) {
  if (hb::systemVersionAtLeast("7.0")) {
    plat::Application::sharedApplication().setStatusBarStyle(preferredStatusBarStyle());
  }
  rePositionViews();
  plat::ViewController::viewWillAppear(animated);
}

// With the lock already held the page loads at once, since the agent was set when the lock was
// granted. Otherwise the request waits inside the callback, which holds the screen weakly so that
// waiting for the lock does not keep it alive.
void HBInAppBrowserViewController::navigateTo(const plat::Url& url) {
  plat::assertMainThread("HBInAppBrowserViewController::navigateTo");
  const plat::UrlRequest request(url);
  if (userAgentLockToken_ != 0) {
    webView_->loadRequest(request);
    return;
  }
  std::weak_ptr<HBInAppBrowserViewController> weakSelf =
      std::static_pointer_cast<HBInAppBrowserViewController>(shared_from_this());
  HBUserAgentUtil::acquireLock(weakSelf, [weakSelf, request](int64_t lockToken) {
    auto self = weakSelf.lock();
    if (!self) {
      // Granted while the screen is being torn down: pass it on.
      HBUserAgentUtil::releaseLock(&lockToken);
      return;
    }
    // Token 0 means that no lock was obtained; the page is then not loaded, as it would go out
    // under another agent.
    if (lockToken == 0) return;
    // The token is stored first so that closing or destroying the screen can give the lock back,
    // and the agent is set before the load so that the request goes out with it.
    self->userAgentLockToken_ = lockToken;
    HBUserAgentUtil::setUserAgent(self->userAgent_, lockToken);
    self->webView_->loadRequest(request);
  });
}

void HBInAppBrowserViewController::goBack() { webView_->goBack(); }

void HBInAppBrowserViewController::goForward() { webView_->goForward(); }

// Called from close, viewDidUnload and the destructor, in whichever order they happen; a token of
// 0 makes it do nothing.
void HBInAppBrowserViewController::releaseUserAgentLock() {
  if (userAgentLockToken_ == 0) return;
  // The main web view reads the user agent again for each page it loads, and
  // its bridge finds its controller by the number at the agent's end: left with
  // this screen's agent, the main page's next page would lose its bridge.
  HBUserAgentUtil::setUserAgent(prevUserAgent_, userAgentLockToken_);
  // Comes after the agent is restored, because setUserAgent needs the token of a lock still held.
  HBUserAgentUtil::releaseLock(&userAgentLockToken_);
}

void HBInAppBrowserViewController::close() {
  plat::assertMainThread("HBInAppBrowserViewController::close");
  // The delegate may drop its last reference to the screen inside browserExit; this one keeps the
  // object valid until the method returns.
  auto keepAlive = shared_from_this();
  releaseUserAgentLock();
  currentURL_.reset();
  if (auto delegate = navigationDelegate_.lock()) delegate->browserExit();
  std::weak_ptr<plat::ViewController> weakSelf = keepAlive;
  // The dismissal is posted, so it runs after the delegate has been told and this call has
  // returned. The task holds the screen weakly: if it is gone by then, nothing is dismissed. The
  // presenting controller is asked first, the parent only when there is none.
  plat::RunLoop::main().post([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (plat::ViewController* presenting = self->presentingViewController()) {
      presenting->dismissViewController(true);
    } else if (plat::ViewController* parent = self->parentViewController()) {
      parent->dismissViewController(true);
    }
  });
}

void HBInAppBrowserViewController::viewDidUnload() {
  webView_->loadHTMLString("", std::nullopt);
  releaseUserAgentLock();
}

// The arrows mirror the web view's history, which page loads can change, so this runs on each
// start, finish and failure.
void HBInAppBrowserViewController::updateButtons() {
  backButton_->setEnabled(webView_->canGoBack());
  forwardButton_->setEnabled(webView_->canGoForward());
}

// Records the main page's URL for the address line, then leaves the decision to the navigation
// delegate; without a delegate every load is allowed.
bool HBInAppBrowserViewController::shouldStartLoadWithRequest(plat::WebView& webView, const plat::UrlRequest& request,
                                                              plat::WebViewNavigationType navigationType) {
  // Frames keep the address line on the page's own URL.
  if (request.mainDocumentUrl && *request.mainDocumentUrl == request.url) currentURL_ = request.url;
  auto delegate = navigationDelegate_.lock();
  return !delegate || delegate->shouldStartLoadWithRequest(webView, request, navigationType);
}

// The URL is not shown until the load finishes; until then the address line holds the loading
// text.
void HBInAppBrowserViewController::webViewDidStartLoad(plat::WebView& webView) {
  addressLabel_->setText(localized(kLoadingText));
  updateButtons();
  spinner_->startAnimating();
  if (auto delegate = navigationDelegate_.lock()) delegate->webViewDidStartLoad(webView);
}

void HBInAppBrowserViewController::webViewDidFinishLoad(plat::WebView& webView) {
  // The URL recorded by shouldStartLoadWithRequest is shown. close() clears it, so a load that
  // finishes afterwards leaves the line blank.
  addressLabel_->setText(currentURL_ ? currentURL_->absoluteString() : std::string());
  updateButtons();
  spinner_->stopAnimating();
  // The script's result comes back as text, hence the comparison with "true". A document without a
  // body gets the previous agent restored while the lock stays held; the token check is needed
  // because setting the agent requires one.
  if (webView.stringByEvaluatingJavaScriptFromString("document.body==null") == "true" && userAgentLockToken_ != 0) {
    HBUserAgentUtil::setUserAgent(prevUserAgent_, userAgentLockToken_);
  }
  if (auto delegate = navigationDelegate_.lock()) delegate->webViewDidFinishLoad(webView);
}

// Ends the busy state just as a finished load does, but shows the error text in place of the URL.
// currentURL_ keeps its value.
void HBInAppBrowserViewController::didFailLoadWithError(plat::WebView& webView, const plat::Error& error) {
  plat::log("webView:didFailLoadWithError - %ld: %@", static_cast<long>(error.code), error.localizedDescription());
  updateButtons();
  spinner_->stopAnimating();
  addressLabel_->setText(localized(kLoadErrorText));
  if (auto delegate = navigationDelegate_.lock()) delegate->didFailLoadWithError(webView, error);
}
