/*
 * Turns navigations asked for by the application, the page or the back-forward list into policy
 * questions, page replacements and delegate callbacks. An allowed navigation reaches beginLoad(),
 * which ends the old load, puts a new page in place and posts startLoad() to the main loop. page_
 * and load_ serve as identities: reports from a page or load that is no longer the current one are
 * dropped. Delegates and scripts can call back into the view, so many methods hold a reference to
 * it and check these pointers again after such a call.
 */
#include "platform/web/scripted_web_view.h"

#include <utility>

#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace plat::web {

namespace {

constexpr const char* kUserAgentKey = "UserAgent";
constexpr const char* kFailingUrlStringKey = "NSErrorFailingURLStringKey";

Url blankUrl() { return *Url::parse("about:blank"); }

UrlRequest topLevelRequest(UrlRequest request) {
  request.mainDocumentUrl = request.url;
  return request;
}

}  // namespace

ScriptedWebView::ScriptedWebView() : presenter_(PagePresenter::create(preferences())) {}

ScriptedWebView::~ScriptedWebView() {
  // Cancelled directly instead of through interruptLoad(), so destroying the view posts no failure
  // callback.
  if (load_) load_->cancel();
  if (page_) page_->close();
}

void ScriptedWebView::setDelegate(std::weak_ptr<WebViewDelegate> delegate) {
  threadChecker_.assertOnValidThread("WebView::setDelegate");
  delegate_ = std::move(delegate);
}

void ScriptedWebView::loadRequest(const UrlRequest& request) {
  threadChecker_.assertOnValidThread("WebView::loadRequest");
  navigate(topLevelRequest(request), std::nullopt);
}

void ScriptedWebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseUrl) {
  threadChecker_.assertOnValidThread("WebView::loadHTMLString");
  navigate(topLevelRequest(UrlRequest(baseUrl.value_or(blankUrl()))), html);
}

void ScriptedWebView::stopLoading() {
  threadChecker_.assertOnValidThread("WebView::stopLoading");
  if (!load_) return;
  // Clears load_ before the page is stopped, so a finish or failure that the old load still
  // reports no longer matches and is ignored.
  interruptLoad();
  if (page_) page_->stopLoading();
}

bool ScriptedWebView::isLoading() const { return load_ != nullptr; }

std::string ScriptedWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  threadChecker_.assertOnValidThread("WebView::stringByEvaluatingJavaScriptFromString");
  auto keepAlive = shared_from_this();
  // A script that navigates makes replacePage() drop page_ in the middle of the evaluation; this
  // reference keeps the page alive until its answer is returned.
  std::shared_ptr<Page> page = currentPage();
  return page->evaluateToText(script);
}

const std::optional<UrlRequest>& ScriptedWebView::request() const { return request_; }

std::string ScriptedWebView::userAgent() const {
  // The value read when the current page was created wins, so a change of the defaults shows from
  // the next load on.
  if (pageUserAgent_) return *pageUserAgent_;
  return readUserAgent();
}

std::string ScriptedWebView::readUserAgent() const {
  std::optional<std::string> configured = UserDefaults::standardUserDefaults()->stringForKey(kUserAgentKey);
  if (configured && !configured->empty()) return *configured;
  return defaultUserAgent();
}

bool ScriptedWebView::askPolicy(const UrlRequest& request, WebViewNavigationType type) {
  std::shared_ptr<WebViewDelegate> delegate = delegate_.lock();
  // With no delegate, or one already destroyed, the navigation is allowed.
  return !delegate || delegate->shouldStartLoadWithRequest(*this, request, type);
}

// The blank page gets no PageLoad, request or history entry, so isLoading() stays false and
// request() stays empty.
std::shared_ptr<Page> ScriptedWebView::currentPage() {
  if (!page_) {
    // Nothing loaded yet: scripts run in an empty, finished page.
    pageUserAgent_ = readUserAgent();
    page_ = Page::create(blankUrl(), *pageUserAgent_, self());
    page_->stopLoading();
    presenter_->showPage(page_);
  }
  return page_;
}

void ScriptedWebView::navigate(UrlRequest request, std::optional<std::string> html, WebViewNavigationType type,
                               HistoryMove move) {
  auto keepAlive = shared_from_this();
  // A refusal returns before this call has changed the page, the load under way or the history.
  if (!askPolicy(request, type)) return;
  if (move == HistoryMove::Push) {
    // With entries A, B, C and index 1, a load of D erases C and leaves A, B, D with index 2. An
    // empty list is skipped because begin() + 1 would lie past its end.
    if (!history_.empty()) history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(historyIndex_) + 1, history_.end());
    history_.push_back({request, html});
    historyIndex_ = history_.size() - 1;
  }
  beginLoad(std::move(request), std::move(html));
}

bool ScriptedWebView::canGoBack() const { return !history_.empty() && historyIndex_ > 0; }

bool ScriptedWebView::canGoForward() const { return !history_.empty() && historyIndex_ + 1 < history_.size(); }

void ScriptedWebView::goBack() {
  threadChecker_.assertOnValidThread("WebView::goBack");
  if (canGoBack()) goToHistoryOffset(-1);
}

void ScriptedWebView::goForward() {
  threadChecker_.assertOnValidThread("WebView::goForward");
  if (canGoForward()) goToHistoryOffset(1);
}

void ScriptedWebView::goToHistoryOffset(int offset) {
  // An offset of -1 wraps around as size_t, so index 2 gives 1. Callers must check canGoBack() or
  // canGoForward() first, since history_[target] is read without a range check.
  const size_t target = historyIndex_ + offset;
  // Copied: the policy may navigate and change the list meanwhile.
  HistoryEntry entry = history_[target];
  auto keepAlive = shared_from_this();
  if (!askPolicy(entry.request, WebViewNavigationType::BackForward)) return;
  // The list may have shrunk during the policy question: with target 2, a delegate that goes back
  // to entry 0 and loads a new page leaves two entries.
  if (target >= history_.size()) return;
  historyIndex_ = target;
  beginLoad(std::move(entry.request), std::move(entry.html));
}

void ScriptedWebView::beginLoad(UrlRequest request, std::optional<std::string> html) {
  // Must come before request_ is overwritten, because the cancel error takes its failing URL from
  // there.
  interruptLoad();
  pageUserAgent_ = readUserAgent();
  replacePage(Page::create(request.url, *pageUserAgent_, self()));
  request_ = request;
  pageHtml_ = html;
  // Comes after replacePage() and the copies above: the load is given the new page_, and request
  // and html are moved from here.
  load_ = std::make_shared<PageLoad>(page_, std::move(request), std::move(html), self());

  std::weak_ptr<PageLoad> load = load_;
  RunLoop::main().post(bindWeak(this, &ScriptedWebView::startLoad, load));
}

void ScriptedWebView::startLoad(const std::weak_ptr<PageLoad>& weakLoad) {
  std::shared_ptr<PageLoad> load = weakLoad.lock();
  // A load interrupted before this turn is either destroyed or no longer load_, so it gets no
  // start callback.
  if (!load || load_ != load) return;
  // Set before the callback, so that a delegate that stops or replaces the load inside it still
  // gets the cancel failure.
  loadStarted_ = true;
  if (auto delegate = delegate_.lock()) delegate->webViewDidStartLoad(*this);
  // The delegate may have started another load meanwhile.
  if (load_ == load) load->start();
}

void ScriptedWebView::interruptLoad() {
  // Both members are cleared before cancel(), so a report made from inside it finds no matching
  // load and cannot end the load twice.
  std::shared_ptr<PageLoad> load = std::exchange(load_, nullptr);
  bool started = std::exchange(loadStarted_, false);
  if (!load) return;
  load->cancel();
  if (!started) return;
  Error error{kUrlErrorDomain, kUrlErrorCancelled, Value::Dictionary{}};
  if (request_) error.userInfo.asDictionary()[kFailingUrlStringKey] = request_->url.absoluteString();
  postFailure(error);
}

void ScriptedWebView::postFailure(const Error& error) {
  // Posted because interruptLoad() also runs inside beginLoad(), where a direct callback would
  // reach the delegate halfway through the change of pages.
  RunLoop::main().post(bindWeak(this, &ScriptedWebView::reportFailure, error));
}

void ScriptedWebView::reportFailure(const Error& error) {
  if (auto delegate = delegate_.lock()) delegate->didFailLoadWithError(*this, error);
}

void ScriptedWebView::replacePage(std::shared_ptr<Page> page) {
  if (page_) page_->close();
  page_ = std::move(page);
  presenter_->showPage(page_);
}

std::shared_ptr<View> ScriptedWebView::view() { return presenter_->view(); }

std::shared_ptr<ScrollView> ScriptedWebView::scrollView() { return presenter_->scrollView(); }

bool ScriptedWebView::tapElementMatchingSelector(const std::string& selector) {
  threadChecker_.assertOnValidThread("WebView::tapElementMatchingSelector");
  auto keepAlive = shared_from_this();
  // Called for its effect: before the first load it creates the blank page, so the presenter has a
  // page to search.
  currentPage();
  return presenter_->tapElementMatchingSelector(selector);
}

bool ScriptedWebView::tapElementWithText(const std::string& text) {
  threadChecker_.assertOnValidThread("WebView::tapElementWithText");
  auto keepAlive = shared_from_this();
  currentPage();
  return presenter_->tapElementWithText(text);
}

bool ScriptedWebView::typeText(const std::string& text) {
  threadChecker_.assertOnValidThread("WebView::typeText");
  auto keepAlive = shared_from_this();
  return presenter_->typeText(text);
}

bool ScriptedWebView::endEditing(bool force) {
  threadChecker_.assertOnValidThread("WebView::endEditing");
  (void)force;  // nothing here refuses to give up focus
  auto keepAlive = shared_from_this();
  return presenter_->endEditing();
}

void ScriptedWebView::pageDocumentChanged(Page& page) {
  // A replaced page can outlive its place in page_, for instance while its script is still
  // running, and must not disturb the picture of its successor.
  if (&page == page_.get()) presenter_->documentChanged();
}

void ScriptedWebView::pageEditingChanged(Page& page, bool editing, bool byUser) {
  if (&page == page_.get()) presenter_->editingChanged(editing, byUser);
}

// Answers without an identity check, so a page can ask even before replacePage() has stored it in
// page_.
PageViewport ScriptedWebView::pageViewport(Page& page) {
  (void)page;
  return presenter_->viewport();
}

void ScriptedWebView::pageRequestsScroll(Page& page, Point offset) {
  if (&page == page_.get()) presenter_->scrollTo(offset);
}

bool ScriptedWebView::pageShouldChangeFragment(Page& page, const Url& url, WebViewNavigationType type) {
  if (&page != page_.get()) return false;
  auto keepAlive = shared_from_this();
  if (!askPolicy(topLevelRequest(UrlRequest(url)), type)) return false;
  if (&page != page_.get()) return false;  // the delegate loaded another page meanwhile
  // The blank page from currentPage() has neither a request nor a history entry, hence this check
  // and the one below.
  if (request_) {
    request_->url = url;
    request_->mainDocumentUrl = url;
  }
  if (!history_.empty()) {
    history_[historyIndex_].request.url = url;
    history_[historyIndex_].request.mainDocumentUrl = url;
  }
  return true;
}

void ScriptedWebView::pageRequestsNavigation(Page& page, const UrlRequest& request, WebViewNavigationType type) {
  if (&page != page_.get()) return;
  navigate(topLevelRequest(request), std::nullopt, type);
}

void ScriptedWebView::pageRequestsReload(Page& page) {
  if (&page != page_.get() || !request_) return;
  // Passing pageHtml_ makes a page loaded from a string reload from that string instead of
  // fetching its base URL; Keep leaves the history as it is.
  navigate(*request_, pageHtml_, WebViewNavigationType::Other, HistoryMove::Keep);
}

void ScriptedWebView::pageRequestsFrameLoad(Page& page, const Url& url) {
  if (&page != page_.get()) return;
  auto keepAlive = shared_from_this();
  UrlRequest request(url);
  request.mainDocumentUrl = page.url();
  askPolicy(request);
}

void ScriptedWebView::pageLoadDidFinish(PageLoad& load) {
  if (&load != load_.get()) return;
  auto keepAlive = shared_from_this();
  // Cleared before the callback, so the delegate sees isLoading() as false and a load it starts
  // there does not cancel this one. This may drop the last reference, so load must not be used
  // afterwards.
  load_.reset();
  loadStarted_ = false;
  if (auto delegate = delegate_.lock()) delegate->webViewDidFinishLoad(*this);
}

void ScriptedWebView::pageLoadDidFail(PageLoad& load, const Error& error) {
  if (&load != load_.get()) return;
  auto keepAlive = shared_from_this();
  load_.reset();
  loadStarted_ = false;
  // Called at once, unlike the cancel failure of interruptLoad(), as the load has already been
  // cleared here.
  if (auto delegate = delegate_.lock()) delegate->didFailLoadWithError(*this, error);
}

}  // namespace plat::web
