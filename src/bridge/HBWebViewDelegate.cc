/*
 * Follows the callbacks of a web view with a small state machine and passes on those that concern
 * the page as a whole. A top-level navigation which the wrapped delegate allows arms the machine;
 * the start that follows sets loadCount_ to 1, frames raise and lower it, and the finish that
 * finds it at 1 ends the page load. On systems before 6.0, a start that arrives while idle is
 * followed by polling instead: JavaScript looks first for a new document, then for its ready
 * state. During polling, the start, finish and failure callbacks only drive the poll, and
 * loadCount_ plays no part.
 */
#include "bridge/HBWebViewDelegate.h"

#include <chrono>

#include "bridge/HBSystemVersion.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

std::string withoutFragment(const std::string& url) {
  const size_t hash = url.find('#');
  return hash == std::string::npos ? url : url.substr(0, hash);
}

bool isCancellation(const plat::Error& error) { return error.code == plat::kUrlErrorCancelled; }

}  // namespace

HBWebViewDelegate::HBWebViewDelegate(std::weak_ptr<plat::WebViewDelegate> delegate) : delegate_(std::move(delegate)) {}

bool HBWebViewDelegate::requestIsEqualToRequestAfterStrippingFragments(const plat::UrlRequest& a,
                                                                       const plat::UrlRequest& b) {
  return withoutFragment(a.url.absoluteString()) == withoutFragment(b.url.absoluteString());
}

bool HBWebViewDelegate::isPageLoaded(plat::WebView& webView) {
  // Asks the document itself, so the answer is about whatever page the web view holds now;
  // "interactive" does not count as loaded.
  const std::string readyState = webView.stringByEvaluatingJavaScriptFromString("document.readyState");
  return readyState == "loaded" || readyState == "complete";
}

bool HBWebViewDelegate::isJsLoadTokenSet(plat::WebView& webView) {
  // The token lives on the page's window object, so it vanishes with the document. A mismatch
  // therefore means that another document has taken its place.
  return webView.stringByEvaluatingJavaScriptFromString("window.__hybridLoadToken") ==
         plat::format("%ld", curLoadToken_);
}

void HBWebViewDelegate::setLoadToken(plat::WebView& webView) {
  // A fresh number for each marking keeps a token left by an earlier one from passing as the
  // current one.
  ++curLoadToken_;
  webView.stringByEvaluatingJavaScriptFromString(plat::format("window.__hybridLoadToken=%ld", curLoadToken_));
}

std::string HBWebViewDelegate::evalForCurrentURL(plat::WebView& webView) {
  return webView.stringByEvaluatingJavaScriptFromString("location.href");
}

void HBWebViewDelegate::schedulePoll(plat::WebView& webView, bool forStart) {
  // Fire and forget: a poll keeps nothing alive, and callbacks of the web view
  // may start a poll while another is still due.
  std::weak_ptr<plat::WebView> weakWebView = webView.weak_from_this();
  plat::RunLoop::main().addTimer(kPollInterval, plat::bindWeak(this, &HBWebViewDelegate::poll, weakWebView, forStart));
}

void HBWebViewDelegate::poll(const std::weak_ptr<plat::WebView>& webView, bool forStart) {
  // The lock keeps the web view alive until the poll and the delegate calls it makes are over.
  std::shared_ptr<plat::WebView> view = webView.lock();
  if (!view) return;
  if (forStart) {
    pollForPageLoadStart(*view);
  } else {
    pollForPageLoadFinish(*view);
  }
}

void HBWebViewDelegate::pollForPageLoadStart(plat::WebView& webView) {
  // Timers are not cancelled, so a poll can come due after the state has moved on; this test makes
  // such a late poll do nothing.
  if (state_ != kStateIOSPollingForLoadStart) return;
  if (!isJsLoadTokenSet(webView)) {
    // A new document replaced the one that carried the token.
    state_ = kStateIOSPollingForLoadFinish;
    setLoadToken(webView);
    if (auto delegate = delegate_.lock()) delegate->webViewDidStartLoad(webView);
    // Checked at once, since the new document may already be complete; otherwise this call
    // schedules the next poll.
    pollForPageLoadFinish(webView);
    return;
  }
  // The first check runs without a timer and counts too, so timers alone give 50 checks, 50 ms
  // apart, in about 2.5 seconds. After that the state stays as it is: a later load callback still
  // checks once, and a new top-level navigation leaves the state.
  if (++loadStartPollCount_ < kMaxLoadStartPolls) schedulePoll(webView, true);
}

void HBWebViewDelegate::pollForPageLoadFinish(plat::WebView& webView) {
  if (state_ != kStateIOSPollingForLoadFinish) return;
  if (isPageLoaded(webView)) {
    state_ = kStateIdle;
    if (auto delegate = delegate_.lock()) delegate->webViewDidFinishLoad(webView);
    return;
  }
  // Unlike the wait for a start, this one has no limit on its tries; it ends when the page is
  // loaded, the state changes, or the web view or tracker is gone.
  schedulePoll(webView, false);
}

bool HBWebViewDelegate::continuePolling(plat::WebView& webView) {
  switch (state_) {
    case kStateIOSPollingForLoadStart:
      pollForPageLoadStart(webView);
      return true;
    case kStateIOSPollingForLoadFinish:
      pollForPageLoadFinish(webView);
      return true;
    default:
      return false;
  }
}

bool HBWebViewDelegate::shouldLoadRequest(const plat::UrlRequest& request) {
  const std::string& scheme = request.url.scheme();
  if (scheme == "mailto" || scheme == "tel") return true;
  // What the URL-loading system serves itself.
  const std::string lower = plat::text::toLower(scheme);
  return lower == "http" || lower == "https" || lower == "file" || lower == "data";
}

bool HBWebViewDelegate::shouldStartLoadWithRequest(plat::WebView& webView, const plat::UrlRequest& request,
                                                   plat::WebViewNavigationType navigationType) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBWebViewDelegate::shouldStartLoadWithRequest");
  std::shared_ptr<plat::WebViewDelegate> delegate = delegate_.lock();
  // A refusal leaves before any state changes, because a navigation that does not happen brings no
  // start to wait for.
  if (delegate && !delegate->shouldStartLoadWithRequest(webView, request, navigationType)) return false;

  const std::optional<plat::UrlRequest>& current = webView.request();
  const bool isTopLevel = (current && &*current == &request) ||
                          (request.mainDocumentUrl && *request.mainDocumentUrl == request.url);
  if (!isTopLevel) return shouldLoadRequest(request);

  if (current && requestIsEqualToRequestAfterStrippingFragments(*current, request)) {
    // The page already shows the new URL: only its fragment changes.
    if (evalForCurrentURL(webView) != request.url.absoluteString()) return true;
    // Otherwise the same page is being reloaded.
  }

  switch (state_) {
    case kStateIdle:
    case kStateIOSPollingForLoadStart:
    case kStateCancelled:
      // Zero means that no start has been seen yet; the page's own start then makes it 1.
      loadCount_ = 0;
      state_ = kStateWaitingForLoadStart;
      break;
    case kStateWaitingForLoadFinish:
      // A redirect.
      if (loadCount_ != 1) plat::log("HBWebViewDelegate: Detected redirect when loadCount=%ld", loadCount_);
      break;
    // Reached when the previous load was still waiting for its start or being polled for its
    // finish. The state is set for the new load before the delegate hears that the old one failed,
    // and the new navigation still goes ahead.
    default: {
      const int64_t previous = state_;
      loadCount_ = 0;
      state_ = kStateWaitingForLoadStart;
      const std::string description = plat::format("HBWebViewDelegate: Navigation started when state=%ld", previous);
      plat::logLine(description);
      if (delegate) {
        plat::Value userInfo = plat::Value::dictionary();
        userInfo.set(plat::kLocalizedDescriptionKey, description);
        delegate->didFailLoadWithError(webView, plat::Error{HBWebViewDelegateErrorDomain, 1, userInfo});
      }
      break;
    }
  }
  return true;
}

void HBWebViewDelegate::webViewDidStartLoad(plat::WebView& webView) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBWebViewDelegate::webViewDidStartLoad");
  // Must come before the switch, which has no cases for the polling states.
  if (continuePolling(webView)) return;
  std::shared_ptr<plat::WebViewDelegate> delegate = delegate_.lock();
  switch (state_) {
    case kStateIdle:
      // Systems from 6.0 on ask the policy first for every top-level load; a
      // start without it is a frame of a finished page.
      if (hb::systemVersionAtLeast("6.0")) return;
      state_ = kStateIOSPollingForLoadStart;
      loadStartPollCount_ = 0;
      // Marks the document now in place, so that the polls can tell when it is replaced.
      setLoadToken(webView);
      pollForPageLoadStart(webView);
      return;
    case kStateWaitingForLoadStart:
      if (loadCount_ != 0) plat::log("HBWebViewDelegate: Unexpected loadCount in didStart. count=%ld", loadCount_);
      state_ = kStateWaitingForLoadFinish;
      loadCount_ = 1;
      if (delegate) delegate->webViewDidStartLoad(webView);
      return;
    case kStateWaitingForLoadFinish:
      ++loadCount_;  // a frame of the page
      return;
    case kStateCancelled:
      state_ = kStateWaitingForLoadFinish;
      // A page cancelled at count 1 was lowered to 0, and one cancelled before its start is still
      // at 0, so this start brings either back to 1.
      ++loadCount_;
      if (delegate) delegate->webViewDidStartLoad(webView);
      return;
    default:
      plat::log("HBWebViewDelegate: Unexpected didStart with state=%ld loadCount=%ld", state_, loadCount_);
      return;
  }
}

void HBWebViewDelegate::webViewDidFinishLoad(plat::WebView& webView) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBWebViewDelegate::webViewDidFinishLoad");
  if (continuePolling(webView)) return;
  std::shared_ptr<plat::WebViewDelegate> delegate = delegate_.lock();
  switch (state_) {
    case kStateWaitingForLoadStart:
      plat::logLine("HBWebViewDelegate: Unexpected didFinish while waiting for load start.");
      return;
    case kStateWaitingForLoadFinish:
      // Whichever finish comes last ends the page load. A page with two frames counts 1, 2, 3; the
      // first two finishes lower it to 1 and the third is forwarded.
      if (loadCount_ == 1) {
        state_ = kStateIdle;
        --loadCount_;
        if (delegate) delegate->webViewDidFinishLoad(webView);
        return;
      }
      --loadCount_;
      return;
    // Finishes of frames that load after the page is done arrive while idle and end here.
    default:
      return;
  }
}

void HBWebViewDelegate::didFailLoadWithError(plat::WebView& webView, const plat::Error& error) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBWebViewDelegate::didFailLoadWithError");
  if (continuePolling(webView)) return;
  std::shared_ptr<plat::WebViewDelegate> delegate = delegate_.lock();
  switch (state_) {
    case kStateWaitingForLoadStart:
      // A cancelled load may be followed by a start without a new policy question, so it gets a
      // state that accepts one; other errors end the load.
      state_ = isCancellation(error) ? kStateCancelled : kStateIdle;
      if (delegate) delegate->didFailLoadWithError(webView, error);
      return;
    case kStateWaitingForLoadFinish:
      if (isCancellation(error)) {
        state_ = kStateCancelled;
        --loadCount_;
        if (delegate) delegate->didFailLoadWithError(webView, error);
        return;
      }
      if (loadCount_ == 1) {
        // The page itself failed.
        state_ = kStateIdle;
        // Back to the initial value, which stands for no load under way; the next top-level
        // navigation sets it to 0.
        loadCount_ = -1;
        if (delegate) delegate->didFailLoadWithError(webView, error);
        return;
      }
      // A frame failed: it is over like a finished one, so that the page
      // still reports its own finish.
      --loadCount_;
      return;
    default:
      return;
  }
}
