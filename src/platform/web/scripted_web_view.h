#pragma once
// The web view over a real script engine: it owns the page shown and the load
// under way, asks the delegate's navigation policy and reports each load's
// start and its finish or failure; its presenter shows the page on screen.
// Main thread only.
//
// Loads behave as in a web view:
//  - The policy is asked synchronously for loadRequest, loadHTMLString,
//    location changes (also fragment-only ones) and frame sources, with
//    navigation type Other; for followed links with LinkClicked and for
//    submitted forms with FormSubmitted. The request of a top-level navigation carries its own
//    URL as mainDocumentUrl; a frame's carries the page's URL.
//  - An allowed load replaces the page at once: until its document arrives
//    the page is empty and document.readyState is "loading". The start
//    callback follows on a later turn of the main loop, then the document is
//    fetched, its scripts run, and readyState passes "interactive"
//    (DOMContentLoaded) and "complete" (load) before the finish callback.
//  - Only transport errors fail a load; an HTTP error status shows its page.
//    A failed or stopped page is left empty and "complete".
//  - A new load, or stopLoading, interrupts the load under way: if that load
//    had reported its start it now fails with NSURLErrorDomain's cancel code
//    (-999), posted before the new load's start; otherwise it is dropped.
//  - A fragment-only change asks the policy before location changes and,
//    when allowed, only updates the location (and request()'s URL).
//  - Frames load no content: their navigations only ask the policy.
//  - Timers and requests of a page end with it.
//  - Each allowed top-level load (not a reload, nor a fragment change, which
//    moves the current entry's URL) adds a back-forward entry; going back or
//    forward asks the policy with type BackForward and loads the entry again.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/web/page.h"
#include "platform/web/page_host.h"
#include "platform/web/page_load.h"
#include "platform/web/page_presenter.h"
#include "platform/web/web_view.h"

namespace plat::web {

class ScriptedWebView final : public WebView, public PageHost, public PageLoad::Client {
 public:
  ScriptedWebView();
  ~ScriptedWebView() override;

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override;
  void loadRequest(const UrlRequest& request) override;
  void loadHTMLString(const std::string& html, const std::optional<Url>& baseUrl) override;
  void stopLoading() override;
  bool isLoading() const override;
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;
  const std::optional<UrlRequest>& request() const override;
  bool canGoBack() const override;
  bool canGoForward() const override;
  void goBack() override;
  void goForward() override;
  std::string userAgent() const override;
  std::shared_ptr<View> view() override;
  std::shared_ptr<ScrollView> scrollView() override;
  bool tapElementMatchingSelector(const std::string& selector) override;
  bool tapElementWithText(const std::string& text) override;
  bool typeText(const std::string& text) override;
  bool endEditing(bool force) override;

  // PageHost
  bool pageShouldChangeFragment(Page& page, const Url& url, WebViewNavigationType type) override;
  void pageRequestsNavigation(Page& page, const UrlRequest& request, WebViewNavigationType type) override;
  void pageRequestsReload(Page& page) override;
  void pageRequestsFrameLoad(Page& page, const Url& url) override;
  void pageDocumentChanged(Page& page) override;
  void pageEditingChanged(Page& page, bool editing, bool byUser) override;
  PageViewport pageViewport(Page& page) override;
  void pageRequestsScroll(Page& page, Point offset) override;

  // PageLoad::Client
  void pageLoadDidFinish(PageLoad& load) override;
  void pageLoadDidFail(PageLoad& load, const Error& error) override;

 private:
  // A page in the back-forward list.
  struct HistoryEntry {
    UrlRequest request;
    std::optional<std::string> html;
  };
  // Where a navigation leaves the back-forward list.
  enum class HistoryMove { Push, Keep };

  // A top-level navigation: asks the policy, then loads. `html` replaces fetching.
  void navigate(UrlRequest request, std::optional<std::string> html,
                WebViewNavigationType type = WebViewNavigationType::Other, HistoryMove move = HistoryMove::Push);
  // Loads the entry `offset` away from the current one, if there is one.
  void goToHistoryOffset(int offset);
  void beginLoad(UrlRequest request, std::optional<std::string> html);
  // The turn after beginLoad: reports the start and starts the load, unless
  // another load has taken its place.
  void startLoad(const std::weak_ptr<PageLoad>& load);
  // Ends the load under way; one that reported its start fails with the cancel code.
  void interruptLoad();
  void replacePage(std::shared_ptr<Page> page);
  std::shared_ptr<Page> currentPage();
  bool askPolicy(const UrlRequest& request, WebViewNavigationType type = WebViewNavigationType::Other);
  std::string readUserAgent() const;
  // Reports the failure on a later turn of the main loop.
  void postFailure(const Error& error);
  void reportFailure(const Error& error);

  std::shared_ptr<ScriptedWebView> self() { return std::static_pointer_cast<ScriptedWebView>(shared_from_this()); }

  ThreadChecker threadChecker_;
  std::weak_ptr<WebViewDelegate> delegate_;
  std::optional<UrlRequest> request_;
  // The HTML of a page loaded from a string, for its reloads.
  std::optional<std::string> pageHtml_;
  std::optional<std::string> pageUserAgent_;
  std::shared_ptr<Page> page_;
  std::shared_ptr<PageLoad> load_;
  // The load whose start callback went out (cleared when it ends).
  bool loadStarted_ = false;
  std::shared_ptr<PagePresenter> presenter_;
  std::vector<HistoryEntry> history_;
  // The entry shown; meaningless while history_ is empty.
  size_t historyIndex_ = 0;
};

}  // namespace plat::web
