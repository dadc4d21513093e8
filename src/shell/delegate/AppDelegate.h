#pragma once
// The application delegate: prepares the shared cookie store and URL cache,
// makes the window with the main view controller, starts the three service
// clients, passes device tokens, notifications and opened URLs on, and guards
// the application with the gesture lock at launch and on every return.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/application.h"
#include "shell/delegate/AppServices.h"

class HBViewController;
class LockPattern;
class MainViewController;
namespace plat {
class Window;
}

class AppDelegate : public plat::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
 public:
  static constexpr const char* kClassName = "AppDelegate";

  static constexpr size_t kURLCacheMemoryCapacity = 8 * 1024 * 1024;
  static constexpr size_t kURLCacheDiskCapacity = 32 * 1024 * 1024;
  static constexpr const char* kURLCacheDiskPath = "nsurlcache";

  static constexpr const char* kAnalyticsAppKey = "4c1e07a9d3b25f68e0a7c913";
  static constexpr int32_t kAnalyticsReportPolicy = 1;
  static constexpr const char* kAnalyticsChannel = "企业分发版";
  static constexpr const char* kPushRegistrationAppKey = "efhh buocku";

  // Posted for whoever subscribes: the remote-notification payload and the
  // local notification (a plat::LocalNotification payload).
  static constexpr const char* VAredPluginReceiveNofication = "VAredPluginReceiveNofication";
  static constexpr const char* HBLocalNotification = "HBLocalNotification";

  // Sets the shared cookie store to accept every cookie and installs the
  // shared URL cache. `services` reaches the service clients (the facades
  // when null).
  explicit AppDelegate(std::shared_ptr<AppServices> services = nullptr);
  ~AppDelegate() override;

  // Makes the class known to the platform's application main by its name.
  static void registerClass();

  bool didFinishLaunchingWithOptions(plat::Application& application, const plat::Value& launchOptions) override;
  // Posts the URL for the plugins; the open-URL plugin hands it to the page
  // once, at once or when the page has loaded.
  bool handleOpenURL(plat::Application& application, const plat::Url& url) override;
  void didRegisterForRemoteNotificationsWithDeviceToken(plat::Application& application,
                                                        const std::vector<uint8_t>& deviceToken) override;
  void didReceiveRemoteNotification(plat::Application& application, const plat::Value& userInfo) override;
  // The same, then completes with new data.
  void didReceiveRemoteNotificationWithFetchCompletion(
      plat::Application& application, const plat::Value& userInfo,
      std::function<void(plat::BackgroundFetchResult)> completionHandler) override;
  void applicationWillEnterForeground(plat::Application& application) override;
  void applicationDidBecomeActive(plat::Application& application) override;
  // Raises the icon badge by one and posts the notification.
  void didReceiveLocalNotification(plat::Application& application,
                                   const plat::LocalNotification& notification) override;
  // All four orientations.
  std::optional<plat::InterfaceOrientationMask> supportedInterfaceOrientationsForWindow(
      plat::Application& application, plat::Window* window) override;
  // Empties the shared URL cache.
  void applicationDidReceiveMemoryWarning(plat::Application& application) override;

  // The lock check: clears the icon badge, then shows the gesture lock in
  // verify mode when the page answers both an account name ("nickname()")
  // and a stored pattern ("passcode()") and the lock is not showing already.
  virtual void showSecurityGrid();

  // The lock screen lays itself over this window.
  std::shared_ptr<plat::Window> window() const override { return window_; }
  std::shared_ptr<HBViewController> viewController() const;
  // The lock plugin, made by the first lock check that finds the page's web
  // view, outside the plugin registry; null before.
  const std::shared_ptr<LockPattern>& jsonIOSPlugIn() const { return jsonIOSPlugIn_; }

 private:
  std::shared_ptr<AppServices> services_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<MainViewController> viewController_;
  std::shared_ptr<LockPattern> jsonIOSPlugIn_;
};
