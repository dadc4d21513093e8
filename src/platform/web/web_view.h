#pragma once
// The web view: shows one page at a time in the browser engine, answers
// scripts synchronously (the main loop runs until the engine answers), and on
// screen shows the engine's picture of the page, scrolls it and hands taps and
// typing to the engine as input. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value/error.h"
#include "platform/net/urlloading/url_request.h"
#include "platform/ui/scroll_view.h"

namespace plat {

class WebView;

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr int64_t kWebKitErrorFrameLoadInterrupted = 102;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Asked before every navigation of the page or one of its frames: a load,
  // a change of location (including its fragment alone) or of a frame's src.
  // False stops it.
  virtual bool shouldStartLoadWithRequest(WebView& webView, const UrlRequest& request,
                                          WebViewNavigationType navigationType) {
    (void)webView, (void)request, (void)navigationType;
    return true;
  }
  virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
  virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
  virtual void didFailLoadWithError(WebView& webView, const Error& error) { (void)webView, (void)error; }
};

// How the web view presents pages, kept for whoever asks.
enum class WebViewPaginationMode { Unpaginated = 0, LeftToRight = 1, TopToBottom = 2, BottomToTop = 3, RightToLeft = 4 };
enum class WebViewPaginationBreakingMode { Page = 0, Column = 1 };
struct WebViewPreferences {
  bool scalesPageToFit = false;
  bool allowsInlineMediaPlayback = false;
  bool mediaPlaybackRequiresUserAction = true;
  bool keyboardDisplayRequiresUserAction = true;
  bool suppressesIncrementalRendering = false;
  double gapBetweenPages = 0;
  double pageLength = 0;
  WebViewPaginationBreakingMode paginationBreakingMode = WebViewPaginationBreakingMode::Page;
  WebViewPaginationMode paginationMode = WebViewPaginationMode::Unpaginated;
};

// What a script evaluation gave: its answer as text ("" for undefined and
// null), or the exception it threw: its message with its line where known,
// "TypeError: … (line 2)" in the script, "… (<page script URL>:12)" in a
// script of the page that it called (a script that does not parse throws a
// SyntaxError at its line).
struct ScriptEvaluation {
  std::string text;
  std::optional<std::string> exception;
};

class WebView : public std::enable_shared_from_this<WebView> {
 public:
  static std::shared_ptr<WebView> create();
  // Starts what the first web view will wait for longest (the private display
  // when none is set) without waiting for it, so that it comes up while the
  // application starts. Main thread; optional.
  static void prepareEngine();
  WebView();
  virtual ~WebView() = default;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Names this web view, for the life of the process, in the provenance of
  // the requests its pages send (UrlRequestProvenance); never 0, never reused.
  uint64_t identifier() const { return identifier_; }

  // Held weakly.
  virtual void setDelegate(std::weak_ptr<WebViewDelegate> delegate) = 0;

  // Both ask the delegate first, then load asynchronously: the start callback,
  // then the page's scripts, DOMContentLoaded and load, then the finish callback
  // (or the failure callback: transport errors only, an HTTP error status is a
  // page). A load that is interrupted (by another load or stopLoading) after
  // its start callback fails with kUrlErrorDomain / kUrlErrorCancelled (-999);
  // one interrupted before its start is dropped without callbacks.
  virtual void loadRequest(const UrlRequest& request) = 0;
  virtual void loadHTMLString(const std::string& html, const std::optional<Url>& baseUrl) = 0;
  virtual void stopLoading() = 0;
  virtual bool isLoading() const = 0;

  // Runs the script in the current page and returns its result as text: ""
  // for undefined, null, and a script that throws (the exception is logged).
  virtual std::string stringByEvaluatingJavaScriptFromString(const std::string& script) = 0;

  // The same, telling an exception from an empty answer.
  virtual ScriptEvaluation evaluateScript(const std::string& script);
  // Runs the script and hands its answer (as above) to `completion` on a
  // later turn of the main loop, without waiting: for callers that need the
  // answer only later, or not at all (callbacks into the page).
  virtual void evaluateJavaScript(const std::string& script, std::function<void(std::string)> completion);

  // The request of the page shown (or being loaded); absent before the first load.
  virtual const std::optional<UrlRequest>& request() const = 0;

  // ---- the back-forward list ----
  // Every top-level load the policy allowed is an entry; a new one drops the
  // entries ahead of the current one. Going back or forward asks the policy
  // (navigation type BackForward) and loads that entry again.
  virtual bool canGoBack() const { return false; }
  virtual bool canGoForward() const { return false; }
  virtual void goBack() {}
  virtual void goForward() {}

  // ---- on screen ----
  // The web view's view: put it in a view tree to show the page. It fills
  // the main screen until given a frame. Where the page does not reach, its
  // background colour shows.
  virtual std::shared_ptr<View> view() = 0;
  // The scroll view inside it: its content offset is the page's scroll
  // position and its content size the page's size, in points.
  virtual std::shared_ptr<ScrollView> scrollView() = 0;

  // ---- as a user would ----
  // Scrolls the first element that matches the CSS selector (or, for the
  // other, the innermost whose text is `text`, else the innermost that
  // contains it) into view and taps its centre: through the window when the
  // web view is in a visible one (whatever lies on top gets the touch),
  // else straight on the page. False when no element with a box matches.
  virtual bool tapElementMatchingSelector(const std::string& selector) = 0;
  virtual bool tapElementWithText(const std::string& text) = 0;
  // Types into the focused text input or text area: its value grows and it
  // fires input; a line feed in a one-line input commits it (change) and
  // submits its form. False when no text input has focus.
  virtual bool typeText(const std::string& text) = 0;
  // Editing ends: the focused element loses focus (change fires when its
  // value changed) and the keyboard goes. False when nothing had focus.
  virtual bool endEditing(bool force) = 0;

  // The user agent the page sees (navigator.userAgent and the "User-Agent" of
  // its requests): the standard user defaults' "UserAgent" when set, else
  // defaultUserAgent(). Read when a page load starts.
  virtual std::string userAgent() const = 0;
  static std::string defaultUserAgent();

  const WebViewPreferences& preferences() const { return preferences_; }
  WebViewPreferences& preferences() { return preferences_; }

 private:
  const uint64_t identifier_;
  WebViewPreferences preferences_;
};

}  // namespace plat
