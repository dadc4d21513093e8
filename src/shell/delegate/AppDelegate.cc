/*
 * Launch builds the window around the main controller, starts the service clients and ends with a
 * lock check, which entering the foreground and becoming active repeat. Push and URL callbacks are
 * turned into client calls or notification-center posts, so this class needs no knowledge of who
 * subscribes. The window and controller stay null until launch has run. The lock plugin is made on
 * demand by the check and then kept, so later checks ask the same object whether its screen is
 * showing.
 */
#include "shell/delegate/AppDelegate.h"

#include "bridge/HBInvokedUrlCommand.h"
#include "bridge/HBPlugin.h"
#include "bridge/HBViewController.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/net/urlloading/http_cookie_storage.h"
#include "platform/net/urlloading/url_cache.h"
#include "platform/ui/application_main.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "plugins/LockPattern/LockPattern.h"
#include "shell/MainViewController.h"

AppDelegate::AppDelegate(std::shared_ptr<AppServices> services)
    : services_(services ? std::move(services) : std::make_shared<AppServices>()) {
  // Set at construction, so both shared objects are in place before launch makes the web
  // controller. The capacities are in bytes: 8 * 1024 * 1024 gives 8388608 for memory.
  plat::HttpCookieStorage::sharedHTTPCookieStorage().setCookieAcceptPolicy(plat::HttpCookieAcceptPolicy::Always);
  plat::UrlCache::setSharedURLCache(std::make_shared<plat::UrlCache>(kURLCacheMemoryCapacity, kURLCacheDiskCapacity,
                                                                     std::filesystem::path(kURLCacheDiskPath)));
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::registerClass() {
  // Must run before the application main, which is given only the class name. The factory passes
  // no services, so a delegate made this way uses the default AppServices.
  plat::registerApplicationDelegateClass(kClassName, [] { return std::make_shared<AppDelegate>(); });
}

std::shared_ptr<HBViewController> AppDelegate::viewController() const { return viewController_; }

bool AppDelegate::didFinishLaunchingWithOptions(plat::Application&, const plat::Value& launchOptions) {
  window_ = std::make_shared<plat::Window>(plat::Screen::mainScreen().bounds());
  window_->setAutoresizesSubviews(true);
  viewController_ = HBViewController::create<MainViewController>();
  window_->setRootViewController(viewController_);
  services_->startAnalytics(kAnalyticsAppKey, kAnalyticsReportPolicy, kAnalyticsChannel);
  services_->startPushRegistration(kPushRegistrationAppKey, launchOptions);
  window_->makeKeyAndVisible();
  services_->setupPush(launchOptions);
  // Comes after the root controller is set, because the check finds the web view through the
  // window. If there is no web view yet it returns without a plugin, and the next foreground or
  // activation callback tries again.
  showSecurityGrid();
  return true;
}

bool AppDelegate::handleOpenURL(plat::Application&, const plat::Url& url) {
  // An empty URL is refused and nothing is posted; any other counts as handled, whether or not
  // anyone subscribes.
  if (url.absoluteString().empty()) return false;
  plat::NotificationCenter::defaultCenter().post(HBPluginHandleOpenURLNotification, plat::NotificationObject::payload(url));
  return true;
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(plat::Application&,
                                                                   const std::vector<uint8_t>& deviceToken) {
  services_->pushRegisterDeviceToken(deviceToken);
  services_->pushRegistrationRegisterDeviceToken(deviceToken);
}

void AppDelegate::didReceiveRemoteNotification(plat::Application&, const plat::Value& userInfo) {
  services_->pushHandleRemoteNotification(userInfo);
  // Subscribers get the payload between the two clients, after the persistent push client and
  // before the registration client.
  plat::NotificationCenter::defaultCenter().post(VAredPluginReceiveNofication, plat::NotificationObject::payload(userInfo));
  services_->pushRegistrationDidReceiveRemoteNotification(userInfo);
}

void AppDelegate::didReceiveRemoteNotificationWithFetchCompletion(
    plat::Application& application, const plat::Value& userInfo,
    std::function<void(plat::BackgroundFetchResult)> completionHandler) {
  didReceiveRemoteNotification(application, userInfo);
  // Calling an empty std::function would throw, hence the test. The result is NewData whatever the
  // payload held.
  if (completionHandler) completionHandler(plat::BackgroundFetchResult::NewData);
}

void AppDelegate::applicationWillEnterForeground(plat::Application&) { showSecurityGrid(); }

void AppDelegate::applicationDidBecomeActive(plat::Application&) { showSecurityGrid(); }

void AppDelegate::didReceiveLocalNotification(plat::Application& application,
                                              const plat::LocalNotification& notification) {
  // Adds to the current badge, so 2 becomes 3; the next lock check sets it back to 0.
  application.setApplicationIconBadgeNumber(application.applicationIconBadgeNumber() + 1);
  plat::NotificationCenter::defaultCenter().post(HBLocalNotification, plat::NotificationObject::payload(notification));
}

std::optional<plat::InterfaceOrientationMask> AppDelegate::supportedInterfaceOrientationsForWindow(plat::Application&,
                                                                                                  plat::Window*) {
  return plat::kInterfaceOrientationMaskAll;
}

void AppDelegate::applicationDidReceiveMemoryWarning(plat::Application&) {
  plat::UrlCache::sharedURLCache()->removeAllCachedResponses();
}

void AppDelegate::showSecurityGrid() {
  // Done before the early returns below, so the badge is cleared even when no lock is shown.
  plat::Application::sharedApplication().setApplicationIconBadgeNumber(0);
  if (!jsonIOSPlugIn_) {
    // A missing window, or a root controller of another type, gives null here and ends the check
    // without making the plugin.
    auto root = window_ ? std::dynamic_pointer_cast<HBViewController>(window_->rootViewController()) : nullptr;
    std::shared_ptr<plat::WebView> webView = root ? root->webView() : nullptr;
    // A plugin made without the web view would never reach the page.
    if (!webView) return;
    jsonIOSPlugIn_ = std::make_shared<LockPattern>(webView);
    jsonIOSPlugIn_->setViewController(viewController_);
  }
  // Both values are asked from the page on each check, so a name or pattern changed there counts
  // the next time.
  const std::string accountName = jsonIOSPlugIn_->writeJavascript("nickname()");
  const std::string storedPattern = jsonIOSPlugIn_->writeJavascript("passcode()");
  // Checking on entering the foreground and again on becoming active must not stack two screens.
  if (accountName.empty() || storedPattern.empty() || jsonIOSPlugIn_->isvisable()) return;
  const HBInvokedUrlCommand command(plat::Value::Array{accountName, storedPattern, "1"}, std::nullopt, "", "");
  jsonIOSPlugIn_->showSecurityGrid(command);
  // Asked from the plugin because the local web view above exists only in the check that makes it.
  if (std::shared_ptr<plat::WebView> webView = jsonIOSPlugIn_->webView()) {
    webView->stringByEvaluatingJavaScriptFromString("document.activeElement.blur()");  // closes the keyboard
  }
}
