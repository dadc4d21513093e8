#pragma once
// Stands between a web view and the screen that shows it: of the many start,
// finish and failure callbacks a page load produces (frames, redirects,
// cancelled loads), it forwards exactly one start and one finish (or one
// failure) per top-level page load to the wrapped delegate. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/value/error.h"
#include "platform/web/web_view.h"

// The domain of the error the tracker reports when a new navigation starts
// while it still waits for the previous load (code 1).
inline constexpr const char* HBWebViewDelegateErrorDomain = "HBWebViewDelegate";
// Posted by the screen hosting the page, with its web view as object, when a
// page has finished loading.
inline constexpr const char* HBPageDidLoadNotification = "HBPageDidLoadNotification";

// Held by std::shared_ptr: set as the web view's (weak) delegate, and kept
// alive by the object that wraps itself with it.
class HBWebViewDelegate : public plat::WebViewDelegate, public std::enable_shared_from_this<HBWebViewDelegate> {
 public:
  enum State : int64_t {
    kStateIdle = 0,
    kStateWaitingForLoadStart = 1,
    kStateWaitingForLoadFinish = 2,
    kStateIOSPollingForLoadStart = 3,
    kStateIOSPollingForLoadFinish = 4,
    kStateCancelled = 5,
  };
  // Polls give up on the start after this many tries.
  static constexpr int64_t kMaxLoadStartPolls = 50;

  // Holds `delegate` weakly.
  explicit HBWebViewDelegate(std::weak_ptr<plat::WebViewDelegate> delegate);

  // Whether the two requests name the same URL once everything from the first
  // "#" on is cut off.
  static bool requestIsEqualToRequestAfterStrippingFragments(const plat::UrlRequest& a, const plat::UrlRequest& b);
  bool isPageLoaded(plat::WebView& webView);
  bool isJsLoadTokenSet(plat::WebView& webView);
  void setLoadToken(plat::WebView& webView);
  std::string evalForCurrentURL(plat::WebView& webView);
  void pollForPageLoadStart(plat::WebView& webView);
  void pollForPageLoadFinish(plat::WebView& webView);
  // Frames may load "mailto" and "tel" and whatever the URL-loading system serves.
  static bool shouldLoadRequest(const plat::UrlRequest& request);

  bool shouldStartLoadWithRequest(plat::WebView& webView, const plat::UrlRequest& request,
                                  plat::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(plat::WebView& webView) override;
  void webViewDidFinishLoad(plat::WebView& webView) override;
  void didFailLoadWithError(plat::WebView& webView, const plat::Error& error) override;

  int64_t state() const { return state_; }
  int64_t loadCount() const { return loadCount_; }

 private:
  // While polling, a load callback only moves the poll on; true when it did.
  bool continuePolling(plat::WebView& webView);
  // Schedules a poll on the main loop; it does nothing once the tracker or
  // the web view is gone.
  void schedulePoll(plat::WebView& webView, bool forStart);
  void poll(const std::weak_ptr<plat::WebView>& webView, bool forStart);

  std::weak_ptr<plat::WebViewDelegate> delegate_;
  int64_t state_ = kStateIdle;
  int64_t loadCount_ = -1;
  int64_t curLoadToken_ = 0;
  int64_t loadStartPollCount_ = 0;
};
