#pragma once
// The in-app browser plugin: opens a URL from the page in the main web view,
// in the system (another application) or in a browser screen of its own,
// reports that screen's page loads to the page as events on the open
// command's callback, and runs the page's script and style in it, bringing
// script results back through a private return URL. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "bridge/HBPlugin.h"
#include "platform/foundation/url/url.h"
#include "platform/ui/application.h"
#include "plugins/InAppBrowser/HBInAppBrowserViewController.h"

class HBInAppBrowser : public HBPlugin, public HBInAppBrowserNavigationDelegate {
 public:
  // The scheme of the browser page's answers: bridge-iab://<callback id>/<JSON array>.
  static constexpr const char* kReturnScheme = "bridge-iab";
  static constexpr const char* kCallbackIdPattern = "^InAppBrowser[0-9]{1,10}$";
  // URLs of this host (the application store) always open in the system; a
  // "StoreHost" preference names another.
  static constexpr const char* kDefaultStoreHost = "apps.store.example.invalid";
  static constexpr const char* kStoreHostSetting = "storehost";
  static constexpr int64_t kNoStatusBarStyle = -1;
  // Cookies kept by "clearcache" and "clearsessioncache": those of local files.
  static constexpr const char* kFileCookieDomain = ".^filecookies^";

  explicit HBInAppBrowser(const std::shared_ptr<plat::WebView>& webView);
  ~HBInAppBrowser() override;

  // ---- the page's actions ----
  // [URL, target ("_self", "_system" or any other for the browser screen),
  // options text]. Answers at once (kept open) and later sends the screen's
  // events to the same callback. A javascript: URL is refused with an error,
  // whatever the target: it would run in the page the web view shows.
  void open(const HBInvokedUrlCommand& command);
  void close(const HBInvokedUrlCommand& command);
  void show(const HBInvokedUrlCommand& command);
  // [source]: the script's value comes back in a one-element array.
  void injectScriptCode(const HBInvokedUrlCommand& command);
  // [URL] or [style text]: an empty array comes back once it has loaded.
  void injectScriptFile(const HBInvokedUrlCommand& command);
  void injectStyleCode(const HBInvokedUrlCommand& command);
  void injectStyleFile(const HBInvokedUrlCommand& command);

  bool isSystemUrl(const plat::Url& url) const;
  void openInHybridWebView(const plat::Url& url, const std::string& options);
  void openInSystem(const plat::Url& url);
  void openInInAppBrowser(const plat::Url& url, const std::string& options);
  // Runs `source` in the browser screen's page, inside `wrapper` (whose "%@"
  // takes the source as a script string literal) when one is given.
  void injectDeferredObject(const std::string& source, const std::optional<std::string>& wrapper);
  bool isValidCallbackId(const std::string& callbackId);

  // ---- the browser screen's navigation delegate ----
  bool shouldStartLoadWithRequest(plat::WebView& webView, const plat::UrlRequest& request,
                                  plat::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(plat::WebView& webView) override;
  void webViewDidFinishLoad(plat::WebView& webView) override;
  void didFailLoadWithError(plat::WebView& webView, const plat::Error& error) override;
  void browserExit() override;

  void onReset() override;

  const std::shared_ptr<HBInAppBrowserViewController>& inAppBrowserViewController() const {
    return inAppBrowserViewController_;
  }
  const std::optional<std::string>& callbackId() const { return callbackId_; }
  int64_t previousStatusBarStyle() const { return previousStatusBarStyle_; }
  bool injectedIframeBridge() const { return injectedIframeBridge_; }
  // Where the browser screen's web view comes from (a new one each time by default).
  void setBrowserWebViewFactory(std::function<std::shared_ptr<plat::WebView>()> factory) {
    browserWebViewFactory_ = std::move(factory);
  }

 private:
  // The wrapped injection for a usable callback id (which becomes
  // outstanding), else the plain one (null: no wrapper).
  void injectWithCallback(const HBInvokedUrlCommand& command, const char* wrapperWithCallback,
                          const char* wrapperWithout);
  // Answers a return URL of the browser page; true when it was one we wait for.
  void handleReturn(const plat::Url& url);
  void sendEvent(plat::Value event, HBPluginResultStatus status, bool keepCallback);
  void sendResult(const HBPluginResult& result, const std::optional<std::string>& callbackId);
  std::string storeHost() const;
  // The screen's current URL as text; "" when it has none.
  std::string currentUrlText() const;

  bool injectedIframeBridge_ = false;
  int64_t previousStatusBarStyle_ = kNoStatusBarStyle;
  std::shared_ptr<HBInAppBrowserViewController> inAppBrowserViewController_;
  std::optional<std::string> callbackId_;
  std::optional<std::regex> callbackIdPattern_;
  // Callback ids of injections whose answer has not come yet: only these may
  // answer, once each, so that a page in the browser cannot forge results.
  std::multiset<std::string> outstandingInjections_;
  std::function<std::shared_ptr<plat::WebView>()> browserWebViewFactory_;
};
