#pragma once
// The in-app browser's screen: a second web view of its own, with an address
// line, a spinner and a toolbar (close, back, forward) at the bottom or the
// top. Its page loads go through their own load tracking to the navigation
// delegate (the plugin), and it holds the user-agent lock from its first
// navigation until it closes. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/HBScreenOrientationDelegate.h"
#include "platform/foundation/url/url.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"
#include "plugins/InAppBrowser/HBInAppBrowserOptions.h"
#include "plugins/InAppBrowser/HBInAppBrowserOrientation.h"

class HBWebViewDelegate;

// Hears the screen's page loads (one start and one finish or failure per
// page, and the navigation policy) and its closing.
class HBInAppBrowserNavigationDelegate : public plat::WebViewDelegate {
 public:
  virtual void browserExit() = 0;
};

class HBInAppBrowserViewController : public plat::ViewController,
                                     public plat::WebViewDelegate,
                                     public HBScreenOrientationDelegate {
 public:
  static constexpr double kToolbarHeight = 44.0;
  static constexpr double kLocationBarHeight = 21.0;
  static constexpr double kLocationBarAndToolbarHeight = kToolbarHeight + kLocationBarHeight;
  static constexpr double kLabelInset = 5.0;
  static constexpr double kButtonSpace = 20.0;
  static constexpr const char* kLoadingText = "Loading...";
  static constexpr const char* kLoadErrorText = "Load Error";
  static constexpr const char* kForwardTitle = "\u25BA";
  static constexpr const char* kBackTitle = "\u25C4";

  // Builds its views at once; the web view is a new one unless given.
  static std::shared_ptr<HBInAppBrowserViewController> create(std::string userAgent, std::string prevUserAgent,
                                                              HBInAppBrowserOptions browserOptions,
                                                              std::shared_ptr<plat::WebView> webView = nullptr);
  // Use create().
  HBInAppBrowserViewController(std::string userAgent, std::string prevUserAgent,
                               HBInAppBrowserOptions browserOptions, std::shared_ptr<plat::WebView> webView);
  ~HBInAppBrowserViewController() override;

  void createViews();
  void setWebViewFrame(const plat::Rect& frame);
  // A caption of the page's choosing in place of the system's close button.
  void setCloseButtonTitle(const std::string& title);
  void showLocationBar(bool show);
  // `position` "top" puts the web view below the toolbar.
  void showToolBar(bool show, const std::optional<std::string>& position);
  // Gives the lock back and tells the navigation delegate, then takes the
  // screen away on the next turn.
  void close();
  // Loads the URL, once the user-agent lock is held.
  void navigateTo(const plat::Url& url);
  void goBack();
  void goForward();
  // The screen's view is gone: its page and the lock go too.
  void viewDidUnload();
  void viewWillAppear(bool animated) override;
  // The status bar's height, which a toolbar at the top leaves free.
  double getStatusBarOffset() const;
  void rePositionViews();
  plat::StatusBarStyle preferredStatusBarStyle() override { return plat::StatusBarStyle::Default; }

  // ---- the web view's load callbacks, through the load tracking ----
  bool shouldStartLoadWithRequest(plat::WebView& webView, const plat::UrlRequest& request,
                                  plat::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(plat::WebView& webView) override;
  void webViewDidFinishLoad(plat::WebView& webView) override;
  void didFailLoadWithError(plat::WebView& webView, const plat::Error& error) override;

  // ---- rotation: the orientation delegate's answers ----
  bool shouldAutorotate() override { return orientation_.shouldAutorotate(); }
  plat::InterfaceOrientationMask supportedInterfaceOrientations() override {
    return orientation_.supportedInterfaceOrientations();
  }
  bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) override {
    return orientation_.shouldAutorotateToInterfaceOrientation(orientation);
  }

  std::shared_ptr<HBScreenOrientationDelegate> orientationDelegate() const { return orientation_.delegate(); }
  void setOrientationDelegate(std::weak_ptr<HBScreenOrientationDelegate> delegate) {
    orientation_.setDelegate(std::move(delegate));
  }
  std::shared_ptr<HBInAppBrowserNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
  void setNavigationDelegate(std::weak_ptr<HBInAppBrowserNavigationDelegate> delegate) {
    navigationDelegate_ = std::move(delegate);
  }

  const std::shared_ptr<plat::WebView>& webView() const { return webView_; }
  const std::shared_ptr<plat::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<plat::Label>& addressLabel() const { return addressLabel_; }
  const std::shared_ptr<plat::Button>& backButton() const { return backButton_; }
  const std::shared_ptr<plat::Button>& forwardButton() const { return forwardButton_; }
  const std::shared_ptr<plat::ActivityIndicatorView>& spinner() const { return spinner_; }
  const std::shared_ptr<plat::Toolbar>& toolbar() const { return toolbar_; }
  const std::optional<plat::Url>& currentURL() const { return currentURL_; }
  const HBInAppBrowserOptions& browserOptions() const { return browserOptions_; }
  const std::shared_ptr<HBWebViewDelegate>& webViewDelegate() const { return webViewDelegate_; }
  // 0 while the user-agent lock is not held.
  int64_t userAgentLockToken() const { return userAgentLockToken_; }

 private:
  void updateButtons();
  void releaseUserAgentLock();
  // The web view's frame: the view's bounds less `heightLost`.
  plat::Rect boundsLessHeight(double heightLost);

  std::string userAgent_;
  std::string prevUserAgent_;
  int64_t userAgentLockToken_ = 0;
  HBInAppBrowserOptions browserOptions_;
  std::shared_ptr<HBWebViewDelegate> webViewDelegate_;
  std::optional<plat::Url> currentURL_;
  std::shared_ptr<plat::WebView> webView_;
  std::shared_ptr<plat::Button> closeButton_;
  std::shared_ptr<plat::Label> addressLabel_;
  std::shared_ptr<plat::Button> backButton_;
  std::shared_ptr<plat::Button> forwardButton_;
  std::shared_ptr<plat::ActivityIndicatorView> spinner_;
  std::shared_ptr<plat::Toolbar> toolbar_;
  HBInAppBrowserOrientation orientation_;
  std::weak_ptr<HBInAppBrowserNavigationDelegate> navigationDelegate_;
};
