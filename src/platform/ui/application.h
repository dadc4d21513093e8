#pragma once
// The application object: its life-cycle state and the notifications that
// announce each change, its delegate, the windows, URLs handed to other
// applications, the icon badge, background tasks and the status bar.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/device/application_state.h"
#include "platform/foundation/url/url.h"
#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"
#include "platform/foundation/runloop/timer.h"
#include "platform/graphics/geometry.h"
#include "platform/device/application_notifications.h"
#include "platform/location/region.h"
#include "platform/ui/interface_orientation.h"

namespace plat {

class Application;
class Window;
struct DeviceProfile;

// The platform's values.
enum class BackgroundFetchResult { NewData = 0, NoData = 1, Failed = 2 };
enum class StatusBarStyle { Default = 0, LightContent = 1, BlackOpaque = 2 };
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };

// The kinds of user notification the application asks to show (badge 1,
// sound 2, alert 4).
struct UserNotificationSettings {
  uint64_t types = 0;
  bool operator==(const UserNotificationSettings&) const = default;
};

// The sound name that stands for the platform's own notification sound.
inline constexpr const char* UILocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

// A notification scheduled by the application itself: when it fires, what
// it shows, and what it comes back to the application with.
struct LocalNotification {
  // Absent: it fires as soon as it is scheduled.
  std::optional<Date> fireDate;
  // The time zone whose wall-clock time the fire date names; empty: the
  // fire date is an absolute time. (The device's zone does not change while
  // the host runs, so both fire at the same moment.)
  std::string timeZone;
  std::string alertBody;
  // The title of the action the alert offers; empty: none.
  std::string alertAction;
  std::string soundName;
  // 0: the icon badge is left as it is.
  int64_t applicationIconBadgeNumber = 0;
  Value userInfo;  // a dictionary, or absent
  // Recorded with the notification; only the fire date makes it fire here.
  std::optional<CircularRegion> region;
  bool regionTriggersOnce = true;
  std::string category;

  bool operator==(const LocalNotification&) const = default;
};

// What the application tells its delegate. Every method has a default that
// does nothing (or answers as the platform does without a delegate).
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  virtual bool didFinishLaunchingWithOptions(Application& application, const Value& launchOptions) {
    (void)application, (void)launchOptions;
    return true;
  }
  // The application's main window, for screens that lay themselves over it;
  // null when the delegate keeps none.
  virtual std::shared_ptr<Window> window() const { return nullptr; }
  virtual void applicationWillResignActive(Application& application) { (void)application; }
  virtual void applicationDidEnterBackground(Application& application) { (void)application; }
  virtual void applicationWillEnterForeground(Application& application) { (void)application; }
  virtual void applicationDidBecomeActive(Application& application) { (void)application; }
  virtual void applicationWillTerminate(Application& application) { (void)application; }
  virtual void applicationDidReceiveMemoryWarning(Application& application) { (void)application; }
  // Another application (or the system) asks this one to open a URL.
  virtual bool handleOpenURL(Application& application, const Url& url) {
    (void)application, (void)url;
    return false;
  }
  virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                const std::vector<uint8_t>& deviceToken) {
    (void)application, (void)deviceToken;
  }
  virtual void didFailToRegisterForRemoteNotificationsWithError(Application& application, const Error& error) {
    (void)application, (void)error;
  }
  virtual void didReceiveRemoteNotification(Application& application, const Value& userInfo) {
    (void)application, (void)userInfo;
  }
  // The form the platform calls when the notification comes with a fetch
  // completion handler; by default it runs the plain form and completes with
  // no new data.
  virtual void didReceiveRemoteNotificationWithFetchCompletion(
      Application& application, const Value& userInfo, std::function<void(BackgroundFetchResult)> completionHandler) {
    didReceiveRemoteNotification(application, userInfo);
    if (completionHandler) completionHandler(BackgroundFetchResult::NoData);
  }
  virtual void didReceiveLocalNotification(Application& application, const LocalNotification& notification) {
    (void)application, (void)notification;
  }
  // Absent: the Info property list decides (see supportedInterfaceOrientationsForWindow).
  virtual std::optional<InterfaceOrientationMask> supportedInterfaceOrientationsForWindow(Application& application,
                                                                                          Window* window) {
    (void)application, (void)window;
    return std::nullopt;
  }
};

// The shared instance. Main thread only, except where a method says otherwise.
class Application {
 public:
  // Background tasks live in the device's registry (BackgroundTasks).
  using BackgroundTaskIdentifier = int64_t;
  static constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;
  // Time granted to background tasks once the application is in the background.
  static constexpr double kBackgroundTimeAllowance = 180;
  static constexpr double kStatusBarHeight = 20;

  static Application& sharedApplication();

  // The application keeps its delegate for the whole run.
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }

  // ---- life cycle (driven by the host or a test) ----
  ApplicationState applicationState() const { return currentApplicationState(); }
  bool hasFinishedLaunching() const { return launched_; }
  // Asks the delegate to finish launching (the application is inactive
  // meanwhile); when it answers true and the options hold a URL, hands the
  // delegate that URL to open; then becomes active. Returns the delegate's
  // answer.
  bool finishLaunching(const Value& launchOptions = Value());
  // Moves to `state` through the states between, telling the delegate and
  // then posting the notification at each step: active → inactive is
  // "will resign active", inactive → background "did enter background",
  // background → inactive "will enter foreground", inactive → active "did
  // become active". The state reads the old value in a "will" step and the
  // new one in a "did" step.
  void transitionTo(ApplicationState state);
  // Tells the delegate and posts the will-terminate notification, once.
  void terminate();
  bool hasTerminated() const { return terminated_; }
  // Tells the delegate, then posts the memory-warning notification, which
  // every view controller hears.
  void simulateMemoryWarning();

  // ---- what reaches the application from outside ----
  bool deliverOpenURL(const Url& url);
  void deliverDeviceToken(const std::vector<uint8_t>& token);
  // In whatever state the application is in: a notification that arrives in
  // the background (content-available) finds it there; one the user opened
  // from the notification centre finds it inactive, on its way to active.
  // Without a completion handler the delegate's plain form is called.
  void deliverRemoteNotification(const Value& userInfo);
  void deliverRemoteNotification(const Value& userInfo, std::function<void(BackgroundFetchResult)> completionHandler);
  void deliverLocalNotification(const LocalNotification& notification);
  void registerForRemoteNotifications() { registeredForRemoteNotifications_ = true; }
  bool isRegisteredForRemoteNotifications() const { return registeredForRemoteNotifications_; }
  // The older form that names the notification types (badge 1, sound 2,
  // alert 4, newsstand 8) it asks for; recorded, and registers as above.
  void registerForRemoteNotificationTypes(uint64_t types) {
    remoteNotificationTypes_ = types;
    registeredForRemoteNotifications_ = true;
  }
  uint64_t enabledRemoteNotificationTypes() const { return registeredForRemoteNotifications_ ? remoteNotificationTypes_ : 0; }
  void unregisterForRemoteNotifications() { registeredForRemoteNotifications_ = false; }
  // The user-visible notification types asked for; recorded.
  void registerUserNotificationSettings(const UserNotificationSettings& settings) { userNotificationSettings_ = settings; }
  const std::optional<UserNotificationSettings>& currentUserNotificationSettings() const { return userNotificationSettings_; }

  // ---- URLs handed to other applications (any thread) ----
  // Whether some application handles the URL's scheme; by default http,
  // https, tel, mailto and sms.
  bool canOpenURL(const Url& url) const;
  // Hands the URL over when it can be opened; recorded for tests.
  bool openURL(const Url& url);
  std::vector<Url> openedURLs() const;
  void setOpenableSchemes(std::set<std::string> schemes);

  // ---- badge ----
  int64_t applicationIconBadgeNumber() const { return badgeNumber_; }
  void setApplicationIconBadgeNumber(int64_t number) { badgeNumber_ = number; }

  // ---- local notifications (main thread) ----
  // The platform keeps at most this many scheduled at a time.
  static constexpr size_t kMaxScheduledLocalNotifications = 64;
  // Schedules a copy. It fires at its fire date on the main loop's clock (on
  // the loop's next turn when the date is absent or past): while the
  // application is active its delegate receives it; otherwise the system
  // presents it (presentedLocalNotifications) and sets the icon badge to its
  // badge number when that is not 0. False, and nothing scheduled, when
  // kMaxScheduledLocalNotifications are scheduled already.
  bool scheduleLocalNotification(const LocalNotification& notification);
  // Cancels the first scheduled notification equal to `notification` (a
  // copy from scheduledLocalNotifications finds its original); one that is
  // not scheduled is ignored.
  void cancelLocalNotification(const LocalNotification& notification);
  void cancelAllLocalNotifications();
  // Soonest first; those with equal dates in the order they were scheduled.
  std::vector<LocalNotification> scheduledLocalNotifications() const;
  // Those that fired while the application was not active, oldest first.
  const std::vector<LocalNotification>& presentedLocalNotifications() const { return presentedLocalNotifications_; }

  // ---- background tasks (any thread) ----
  // The handler runs if the task is still open when its time runs out
  // (expireBackgroundTasks); the task must then be ended.
  BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler = {});
  // Unknown or already ended identifiers are ignored.
  void endBackgroundTask(BackgroundTaskIdentifier identifier);
  size_t backgroundTaskCount() const;
  // Runs every open task's expiration handler, on the calling thread.
  void expireBackgroundTasks();
  // Seconds left: unlimited (the largest double) while in the foreground.
  double backgroundTimeRemaining() const;

  // ---- status bar ----
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(StatusBarStyle style, bool animated = false);
  InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
  // Turns the interface: the screen's bounds follow.
  void setStatusBarOrientation(InterfaceOrientation orientation);
  // Along the top edge of the screen; empty while hidden.
  Rect statusBarFrame() const;
  bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
  void setNetworkActivityIndicatorVisible(bool visible) { networkActivityIndicatorVisible_ = visible; }

  // ---- windows and events ----
  Window* keyWindow() const;
  // Visible windows, back to front.
  std::vector<std::shared_ptr<Window>> windows() const;
  // Counted: touches are dropped until every begin is ended.
  void beginIgnoringInteractionEvents() { ++ignoringInteraction_; }
  void endIgnoringInteractionEvents();
  bool isIgnoringInteractionEvents() const { return ignoringInteraction_ > 0; }
  // The delegate's answer, else the Info property list's
  // "UISupportedInterfaceOrientations", else all but upside down on a phone
  // and all on other devices.
  InterfaceOrientationMask supportedInterfaceOrientationsForWindow(Window* window);
  // Turns the interface of the key window to the device's orientation when
  // its top view controller allows it; the application does this whenever
  // the device's orientation changes.
  void rotateToDeviceOrientation();

  // Screen and device values from a device profile (the host does this).
  void applyDeviceProfile(const DeviceProfile& profile);

  // Back to a fresh application: no delegate, not launched, inactive, no
  // windows, badge 0, default schemes and status bar, no open tasks, no
  // recorded URLs; the screen, device and animation recorder are reset too.
  void resetForTesting();

 private:
  friend class Window;
  Application();
  void step(ApplicationState to);
  void setState(ApplicationState state) { detail::setCurrentApplicationState(state); }
  void post(const char* name);
  void windowBecameVisible(const std::shared_ptr<Window>& window);
  void windowBecameHidden(const Window* window);
  void setKeyWindow(const std::shared_ptr<Window>& window);
  // Fires what is due and waits for the next fire date.
  void fireDueLocalNotifications();
  void scheduleNextLocalNotificationFire();

  std::shared_ptr<ApplicationDelegate> delegate_;
  bool launched_ = false;
  bool terminated_ = false;
  bool registeredForRemoteNotifications_ = false;
  uint64_t remoteNotificationTypes_ = 0;
  std::optional<UserNotificationSettings> userNotificationSettings_;
  int64_t badgeNumber_ = 0;
  bool statusBarHidden_ = false;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
  bool networkActivityIndicatorVisible_ = false;
  int ignoringInteraction_ = 0;
  std::vector<std::weak_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  // Kept in firing order.
  std::vector<LocalNotification> scheduledLocalNotifications_;
  std::vector<LocalNotification> presentedLocalNotifications_;
  Timer localNotificationTimer_;

  // Guards what other threads may touch: the URLs.
  mutable std::mutex mutex_;
  std::set<std::string> openableSchemes_;
  std::vector<Url> openedURLs_;
};

}  // namespace plat
