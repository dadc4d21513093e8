#pragma once
// The web view over the browser engine (web_engine.h): the engine loads,
// lays out, runs and draws the page; this class gives the engine's events the
// platform's form. Main thread only.
//
// What the delegate sees:
//  - loadRequest and loadHTMLString ask the navigation policy first
//    (navigation type Other), then load. Navigations the page starts (links,
//    forms, location changes, frames, back and forward, reloads) ask it when
//    the engine decides them; a refused one leaves no trace.
//  - One start, then one finish or failure, per top-level load, each on a
//    later turn of the main loop than the engine's event. An interrupted load
//    fails with NSURLErrorDomain's cancel code (-999); only transport errors
//    fail a load (an HTTP error status shows its page).
//  - Engine events reach the delegate as tasks of the main loop, never in the
//    middle of a synchronous script evaluation.
//
// Scripts run in the document shown: before anything was asked to load, an
// empty, finished page; once a load was asked for, nothing until its document
// arrives (they answer ""); later, the current page until the next one's
// document replaces it.
//
// Synchronous evaluation (stringByEvaluatingJavaScriptFromString) waits for
// the engine's answer by running GLib's context alone, at most
// kEvaluationTimeout: the engine's messages are handled meanwhile (a load the
// host answers, the page's requests), but no task, timer or descriptor of the
// main loop runs, and no engine event reaches a delegate until it returns. A
// script that opens a dialog (alert, confirm, prompt) answers "" at once,
// and goes on in the page once its user has answered; one that waits for
// anything else only the main loop can give answers "" after the time-out.

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/runloop/virtual_time_hold.h"
#include "platform/web/engine/engine_presenter.h"
#include "platform/web/web_view.h"

namespace plat::web {

class WebEngine;

class EngineWebView final : public WebView, public EnginePresenter::Host {
 public:
  static constexpr std::chrono::seconds kEvaluationTimeout{10};

  static std::shared_ptr<EngineWebView> create();
  ~EngineWebView() override;

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override;
  void loadRequest(const UrlRequest& request) override;
  void loadHTMLString(const std::string& html, const std::optional<Url>& baseUrl) override;
  void stopLoading() override;
  bool isLoading() const override;
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;
  ScriptEvaluation evaluateScript(const std::string& script) override;
  void evaluateJavaScript(const std::string& script, std::function<void(std::string)> completion) override;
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

  // EnginePresenter::Host
  std::string evaluateInHostWorld(const std::string& script) override;
  void evaluateInHostWorldLater(const std::string& script) override;
  void waitForPage(const std::string& condition) override;

 private:
  EngineWebView() = default;
  [[nodiscard]] bool setUp();

  // Engine signals, delivered as tasks of the main loop.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void onUriChanged(WebKitWebView*, GParamSpec*, gpointer);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void onObserverMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage*, gpointer);
  static void onPageIdChanged(WebKitWebView*, GParamSpec*, gpointer);
  static void onWindowInvalidated(GdkWindow* window, cairo_region_t* region);
  // What the engine is asked to do to the page, for the freshness of its frames.
  void pageWorkStarted();
  void pageWorkEnded();

  // Names this view as the owner of its engine page's requests.
  void trackPageId();

  // Posts `step` to the main loop, holding this view weakly.
  void later(std::function<void(EngineWebView&)> step);
  // True (and forgotten) when the decision is for a load started here.
  bool takeApproval(WebKitPolicyDecision* decision);
  void decideNavigation(WebKitPolicyDecision* decision);
  // Asks the delegate about a navigation of the page (`frame` false) or of
  // one of its frames, and answers the engine.
  void decideNavigationOf(WebKitPolicyDecision* decision, bool frame);
  void decideNewWindow(WebKitPolicyDecision* decision);
  void loadChanged(WebKitLoadEvent event);
  void loadFailed(const std::string& uri, int domain, int code, const std::string& message);
  void showDialog(WebKitScriptDialog* dialog);
  bool askPolicy(const UrlRequest& request, WebViewNavigationType type);
  // Sets the user agent a new page load sees.
  void applyUserAgent();
  std::string readUserAgent() const;
  // Starts a load the policy allowed, noting that the engine's own decision
  // for it needs no second question.
  void startApprovedLoad(const std::function<void()>& start, const std::string& uri);
  void finishLoad();
  // Evaluates in the page (`world` null) or in the host's world and waits.
  ScriptEvaluation evaluateAndWait(const std::string& script, const char* world);
  // Before anything was loaded, scripts run in an empty, finished page:
  // shows one, unseen by the delegate, and waits for it.
  void ensurePage();
  void holdTimeWhileBusy();
  void settleAfterInput() override;
  void waitForFrame() override;
  // Zooms the page as a phone's browser would for its viewport meta tag
  // (`tag`: the tag's content; nullopt when the page has none).
  void applyViewport(const std::optional<std::string>& tag);
  // A navigation the engine is about to start: virtual time waits for it.
  void expectNavigation();
  // Virtual time stands still for up to `milliseconds` of real time.
  void holdTimeBriefly(unsigned milliseconds);
  void endBriefHold();

  ThreadChecker threadChecker_;
  WebEngine* engine_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::shared_ptr<EnginePresenter> presenter_;
  std::weak_ptr<WebViewDelegate> delegate_;
  std::optional<UrlRequest> request_;
  // Loads started here whose engine decision is already taken (their URIs).
  std::deque<std::string> approvedLoads_;
  // The delegate has heard a start and not yet its end.
  bool loadReported_ = false;
  // A load asked for and not yet ended (for isLoading and virtual time).
  bool loadPending_ = false;
  // Some page was asked for (by a caller, or the empty one).
  bool loadAsked_ = false;
  bool blankLoadPending_ = false;
  // A document has arrived (scripts have somewhere to run).
  bool documentShown_ = false;
  int evaluationsPending_ = 0;
  // Navigations whose kind (the page's or a frame's) the page has not told yet.
  int decisionsPending_ = 0;
  // Dialogs the page has opened so far.
  int dialogsOpened_ = 0;
  VirtualTimeHold busyHold_;
  // Held for a moment of real time (see holdTimeBriefly).
  VirtualTimeHold briefHold_;
  unsigned briefHoldSource_ = 0;
  std::string pageUserAgent_;
  // The engine page whose requests name this view (0 before there is one).
  uint64_t pageId_ = 0;
  // The engine's handlers know this view by a pointer that lives as long as
  // the engine view: it is cleared when this view goes.
  std::shared_ptr<std::weak_ptr<EngineWebView>> signalTarget_;
};

}  // namespace plat::web
