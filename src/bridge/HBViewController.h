#pragma once
// The screen that hosts the page: builds the bridge (command queue and command
// delegate), reads config.xml, makes and configures the web view, owns the
// plugin registry, loads the start page inside the user-agent lock, forwards
// the application's life cycle to the page, decides which navigations may
// happen and answers the rotation questions by asking the page.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HBBridgeHost.h"
#include "bridge/HBConfigLoader.h"
#include "bridge/HBScreenOrientationDelegate.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/url/url.h"
#include "platform/foundation/value/value.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

class HBCommandDelegateImpl;
class HBCommandQueue;
class HBPlugin;
class HBWebViewDelegate;
class HBWhitelist;
namespace plat {
class View;
}

// A plugin that may take a navigation of its web view over; the host then
// refuses the navigation itself.
class HBNavigationOverriding {
 public:
  virtual ~HBNavigationOverriding() = default;
  virtual bool shouldOverrideLoadWithRequest(const plat::UrlRequest& request,
                                             plat::WebViewNavigationType navigationType) = 0;
};

// Made with create() (which runs the shared initialisation); main thread only.
// The web view's callbacks reach this controller through its HBWebViewDelegate.
class HBViewController : public plat::ViewController,
                         public HBBridgeHost,
                         public plat::WebViewDelegate,
                         public HBScreenOrientationDelegate {
 public:
  static constexpr const char* kVersion = "3.8.0";
  static constexpr double kStartPageTimeout = 20;

  // A controller of type T (HBViewController or a subclass), initialised.
  template <typename T = HBViewController>
  static std::shared_ptr<T> create() {
    auto controller = std::make_shared<T>();
    controller->init();
    return controller;
  }

  HBViewController();
  ~HBViewController() override;

  // Runs once: the command queue, then the command delegate; the life-cycle
  // observers; the supported orientations; the start-up log lines; then the
  // settings of config.xml (which must exist).
  void init();
  bool initialized() const { return initialized_; }

  // ---- HBBridgeHost ----
  std::shared_ptr<plat::WebView> webView() const override { return webView_; }
  std::shared_ptr<HBCommandQueue> commandQueue() const override { return commandQueue_; }
  std::shared_ptr<HBCommandDelegate> commandDelegate() const override;
  std::shared_ptr<HBPlugin> getCommandInstance(const std::string& serviceName) override;
  // "<base or system user agent> (<identity number>)", made once.
  std::string userAgent() const override;
  const plat::Value& settings() const override { return settings_; }
  std::string wwwFolderName() const override { return wwwFolderName_; }
  std::shared_ptr<const HBWhitelist> whitelist() const override { return whitelist_; }
  int64_t identityNumber() const override { return identityNumber_; }

  // Set before the view loads to use another web view.
  void setWebView(std::shared_ptr<plat::WebView> webView) { webView_ = std::move(webView); }
  std::shared_ptr<HBCommandDelegateImpl> commandDelegateImpl() const { return commandDelegate_; }
  std::shared_ptr<HBWebViewDelegate> webViewDelegate() const { return webViewDelegate_; }
  // The web view's view, on screen behind the controller's other views.
  const std::shared_ptr<plat::View>& webContentView() const { return webContentView_; }

  // ---- configuration ----
  plat::Value settingForKey(const std::string& key) const;
  void setSetting(plat::Value value, const std::string& key);
  // A setting text read as a boolean: true when it begins with T, t, Y, y or 1 to 9.
  static bool settingIsTrue(const plat::Value& value);
  const std::vector<int>& supportedOrientations() const { return supportedOrientations_; }
  void setSupportedOrientations(std::vector<int> orientations) { supportedOrientations_ = std::move(orientations); }
  const plat::Value& pluginsMap() const { return pluginsMap_; }
  const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
  const std::map<std::string, std::shared_ptr<HBPlugin>, std::less<>>& pluginObjects() const { return pluginObjects_; }
  bool loadFromString() const { return loadFromString_; }
  const std::string& startPage() const { return startPage_; }
  void setStartPage(std::string startPage) { startPage_ = std::move(startPage); }
  void setWwwFolderName(std::string name) { wwwFolderName_ = std::move(name); }
  const std::optional<plat::Url>& openURL() const { return openURL_; }
  const std::string& baseUserAgent() const { return baseUserAgent_; }
  void setBaseUserAgent(std::string userAgent) { baseUserAgent_ = std::move(userAgent); }
  // The user-agent lock token held (0 when none).
  int64_t userAgentLockToken() const { return userAgentLockToken_; }

  // ---- plugins ----
  // Sets the plugin's host and command delegate, stores it under the class
  // name (replacing an earlier one) and calls pluginInitialize.
  void registerPlugin(const std::shared_ptr<HBPlugin>& plugin, const std::string& className);
  // The same under the plugin's class name, also mapping the service name to it.
  void registerPluginWithPluginName(const std::shared_ptr<HBPlugin>& plugin, const std::string& className,
                                    const std::string& pluginName);

  // ---- pages ----
  // The start page's URL; absent (and loadFromString set) when it is missing.
  std::optional<plat::Url> appUrl();
  std::optional<plat::Url> errorUrl() const;
  bool URLisAllowed(const plat::Url& url) const;
  void javascriptAlert(const std::string& text);
  // Delivers an opened URL to the page's handleOpenURL; without pageLoaded it
  // waits for the next page load unless the page has loaded.
  void processOpenUrl(const plat::Url& url, bool pageLoaded);
  void processOpenUrl(const plat::Url& url) { processOpenUrl(url, false); }

  // ---- class operations ----
  // The main bundle's "<name>.plist", or absent.
  static plat::Value getBundlePlist(const std::string& name);
  static std::optional<std::filesystem::path> applicationDocumentsDirectory();
  static std::optional<std::string> appURLScheme();

  // ---- view controller ----
  void viewDidLoad() override;
  // Holds the warning back while a plugin has an operation pending.
  void didReceiveMemoryWarning() override;
  // Undoes the web view and releases the lock; the view stays.
  virtual void viewDidUnload();

  // ---- rotation ----
  // Orientation texts of the Info property list to numbers; portrait when none is known.
  static std::vector<int> parseInterfaceOrientations(const plat::Value& orientations);
  static int mapIosOrientationToJsOrientation(int orientation);
  bool shouldAutorotate() override { return true; }
  plat::InterfaceOrientationMask supportedInterfaceOrientations() override;
  // Asks the page's window.shouldRotateToOrientation; without an answer, the
  // supported orientations decide.
  bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) override;
  bool supportsOrientation(int orientation) const;

  // ---- the web view's callbacks, through the tracker ----
  bool shouldStartLoadWithRequest(plat::WebView& webView, const plat::UrlRequest& request,
                                  plat::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(plat::WebView& webView) override;
  void webViewDidFinishLoad(plat::WebView& webView) override;
  void didFailLoadWithError(plat::WebView& webView, const plat::Error& error) override;

  // ---- the application's life cycle ----
  void onAppWillResignActive();
  void onAppDidEnterBackground();
  void onAppWillEnterForeground();
  void onAppDidBecomeActive();
  // Empties the application's temporary folder.
  void onAppWillTerminate();
  void onPageDidLoad();

 protected:
  // Makes the web view for the view's frame.
  virtual std::shared_ptr<plat::WebView> newHybridViewWithFrame(const plat::Rect& frame);
  void createGapView();

 private:
  std::shared_ptr<HBViewController> self();
  void observeApplication();
  void logStartup() const;
  void applyPreferences();
  void startPlugins();
  void loadStartPage(int64_t lockToken);
  void loadErrorPage(const std::string& message);
  // Whether a failure should bring up the error page.
  bool shouldShowErrorPageFor(const plat::Error& error) const;
  // A navigation signal drives the queue as a bridge request does: only while
  // the web view shows a page that may use the bridge, and a batch only when
  // the page itself (not a frame inside it) navigates.
  [[nodiscard]] bool mayTakeBridgeSignal(const plat::WebView& webView, const plat::UrlRequest& request) const;

  bool initialized_ = false;
  std::shared_ptr<plat::WebView> webView_;
  std::shared_ptr<plat::View> webContentView_;
  std::shared_ptr<HBWebViewDelegate> webViewDelegate_;
  std::shared_ptr<HBCommandQueue> commandQueue_;
  std::shared_ptr<HBCommandDelegateImpl> commandDelegate_;
  std::vector<int> supportedOrientations_;
  std::map<std::string, std::shared_ptr<HBPlugin>, std::less<>> pluginObjects_;
  plat::Value pluginsMap_ = plat::Value::dictionary();
  std::shared_ptr<const HBWhitelist> whitelist_;
  std::vector<std::string> startupPluginNames_;
  plat::Value settings_ = plat::Value::dictionary();
  bool loadFromString_ = false;
  std::string wwwFolderName_ = "www";
  std::string startPage_ = "index.html";
  std::optional<plat::Url> openURL_;
  std::string baseUserAgent_;
  mutable std::string userAgent_;
  int64_t identityNumber_;
  int64_t userAgentLockToken_ = 0;
  bool registeredWithURLProtocol_ = false;
  std::vector<plat::ObserverToken> observers_;
};
