/*
 * Holds the process-wide application state and passes outside events on to the delegate.
 * Life-cycle moves go through transitionTo(), which calls step() for one neighbouring state at a
 * time; each step tells the delegate first and the notification centre second. Local notifications
 * sit in a list sorted by fire date, with a single timer set for its front entry. Windows are held
 * weakly, so the lists here never keep one alive. The URL members are guarded by mutex_, while
 * most other state relies on main-thread use.
 */
#include "platform/ui/application.h"

#include <algorithm>
#include <limits>

#include "platform/device/background_tasks.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/text.h"
#include "platform/ui/animation_recorder.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace plat {

namespace {

// Kept in lower case, because canOpenURL() lowers the scheme before looking it up.
const std::set<std::string> kDefaultOpenableSchemes = {"http", "https", "tel", "mailto", "sms"};

// Matches the property-list names exactly, case included; a name outside these four gives nullopt
// and the caller passes over it.
std::optional<InterfaceOrientation> orientationNamed(const std::string& name) {
  if (name == "UIInterfaceOrientationPortrait") return InterfaceOrientation::Portrait;
  if (name == "UIInterfaceOrientationPortraitUpsideDown") return InterfaceOrientation::PortraitUpsideDown;
  if (name == "UIInterfaceOrientationLandscapeRight") return InterfaceOrientation::LandscapeRight;
  if (name == "UIInterfaceOrientationLandscapeLeft") return InterfaceOrientation::LandscapeLeft;
  return std::nullopt;
}

}  // namespace

Application& Application::sharedApplication() {
  static Application* application = new Application();  // lives as long as the process
  return *application;
}

Application::Application() : openableSchemes_(kDefaultOpenableSchemes) {}

// The application itself goes along as the notification's object, so observers can tell the
// sender.
void Application::post(const char* name) { NotificationCenter::defaultCenter().post(name, NotificationObject(this)); }

// ---- life cycle ----

bool Application::finishLaunching(const Value& launchOptions) {
  ThreadChecker::mainThread().assertOnValidThread("Application::finishLaunching");
  // The flag is set before the delegate is called, so a nested call returns here. Later calls
  // answer true without asking the delegate again, whatever it answered the first time.
  if (launched_) return true;
  launched_ = true;
  setState(ApplicationState::Inactive);
  bool answer = true;
  if (auto delegate = delegate_) answer = delegate->didFinishLaunchingWithOptions(*this, launchOptions);
  // A refusal skips the URL but not the move to active below. The URL is delivered while the
  // application is still inactive; a string that does not parse is dropped.
  if (answer && launchOptions.isDictionary()) {
    const Value& opened = launchOptions[UIApplicationLaunchOptionsURLKey];
    if (opened.isString()) {
      if (std::optional<Url> url = Url::parse(opened.asString())) deliverOpenURL(*url);
    }
  }
  transitionTo(ApplicationState::Active);
  return answer;
}

void Application::transitionTo(ApplicationState target) {
  ThreadChecker::mainThread().assertOnValidThread("Application::transitionTo");
  // Active and background are two steps apart, through inactive.
  while (applicationState() != target) {
    // The state is read again each round, so a change made by a delegate inside a step is taken
    // into account. From active to background the first round steps to inactive and the second to
    // background; from inactive either target is one step away.
    if (applicationState() == ApplicationState::Inactive) {
      step(target);
    } else {
      step(ApplicationState::Inactive);
    }
  }
}

void Application::step(ApplicationState to) {
  // A copy of the pointer keeps the delegate alive through the step, even if a callback replaces
  // it.
  std::shared_ptr<ApplicationDelegate> delegate = delegate_;
  const ApplicationState from = applicationState();
  if (from == ApplicationState::Active && to == ApplicationState::Inactive) {
    if (delegate) delegate->applicationWillResignActive(*this);
    post(UIApplicationWillResignActiveNotification);
    setState(to);
  } else if (from == ApplicationState::Inactive && to == ApplicationState::Background) {
    // The "did" steps set the state before anyone is told and the "will" steps after, so a
    // receiver that reads applicationState() sees the value that matches the event. A pair of
    // states not listed here changes nothing.
    setState(to);
    if (delegate) delegate->applicationDidEnterBackground(*this);
    post(UIApplicationDidEnterBackgroundNotification);
  } else if (from == ApplicationState::Background && to == ApplicationState::Inactive) {
    if (delegate) delegate->applicationWillEnterForeground(*this);
    post(UIApplicationWillEnterForegroundNotification);
    setState(to);
  } else if (from == ApplicationState::Inactive && to == ApplicationState::Active) {
    setState(to);
    if (delegate) delegate->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
  }
}

void Application::terminate() {
  ThreadChecker::mainThread().assertOnValidThread("Application::terminate");
  if (terminated_) return;
  // Set before the delegate hears, so a terminate() called from inside the callback does not
  // announce it twice. The application state is left as it is.
  terminated_ = true;
  if (auto delegate = delegate_) delegate->applicationWillTerminate(*this);
  post(UIApplicationWillTerminateNotification);
}

void Application::simulateMemoryWarning() {
  ThreadChecker::mainThread().assertOnValidThread("Application::simulateMemoryWarning");
  if (auto delegate = delegate_) delegate->applicationDidReceiveMemoryWarning(*this);
  post(UIApplicationDidReceiveMemoryWarningNotification);
}

// ---- from outside ----

bool Application::deliverOpenURL(const Url& url) {
  ThreadChecker::mainThread().assertOnValidThread("Application::deliverOpenURL");
  auto delegate = delegate_;
  return delegate ? delegate->handleOpenURL(*this, url) : false;
}

void Application::deliverDeviceToken(const std::vector<uint8_t>& token) {
  if (auto delegate = delegate_) delegate->didRegisterForRemoteNotificationsWithDeviceToken(*this, token);
}

void Application::deliverRemoteNotification(const Value& userInfo) {
  if (auto delegate = delegate_) delegate->didReceiveRemoteNotification(*this, userInfo);
}

void Application::deliverRemoteNotification(const Value& userInfo,
                                            std::function<void(BackgroundFetchResult)> completionHandler) {
  if (auto delegate = delegate_) {
    delegate->didReceiveRemoteNotificationWithFetchCompletion(*this, userInfo, std::move(completionHandler));
  } else if (completionHandler) {
    // Without a delegate the handler is still called, so a caller waiting for the fetch result
    // gets one. With a delegate, calling it is the delegate's duty.
    completionHandler(BackgroundFetchResult::NoData);
  }
}

void Application::deliverLocalNotification(const LocalNotification& notification) {
  if (auto delegate = delegate_) delegate->didReceiveLocalNotification(*this, notification);
}

// ---- local notifications ----

namespace {

// The sort key of the schedule. An absent date becomes minus infinity, which sorts before every
// real date and is due at any clock reading.
double fireSeconds(const LocalNotification& notification) {
  return notification.fireDate ? notification.fireDate->secondsSince1970 : -std::numeric_limits<double>::infinity();
}

}  // namespace

bool Application::scheduleLocalNotification(const LocalNotification& notification) {
  ThreadChecker::mainThread().assertOnValidThread("Application::scheduleLocalNotification");
  if (scheduledLocalNotifications_.size() >= kMaxScheduledLocalNotifications) return false;
  const double fires = fireSeconds(notification);
  // upper_bound gives the place after entries with an equal date, which keeps them in scheduling
  // order. With dates 10, 20, 20 and 30 listed, a new 20 goes in at index 3, just before the 30.
  auto position = std::upper_bound(
      scheduledLocalNotifications_.begin(), scheduledLocalNotifications_.end(), fires,
      [](double seconds, const LocalNotification& scheduled) { return seconds < fireSeconds(scheduled); });
  scheduledLocalNotifications_.insert(position, notification);
  // The new entry may now be the front one, so the timer is set again.
  scheduleNextLocalNotificationFire();
  return true;
}

void Application::cancelLocalNotification(const LocalNotification& notification) {
  ThreadChecker::mainThread().assertOnValidThread("Application::cancelLocalNotification");
  // Equality compares every field, so two identical notifications count as two and one call
  // removes one of them.
  auto found = std::find(scheduledLocalNotifications_.begin(), scheduledLocalNotifications_.end(), notification);
  if (found == scheduledLocalNotifications_.end()) return;
  scheduledLocalNotifications_.erase(found);
  scheduleNextLocalNotificationFire();
}

void Application::cancelAllLocalNotifications() {
  ThreadChecker::mainThread().assertOnValidThread("Application::cancelAllLocalNotifications");
  scheduledLocalNotifications_.clear();
  localNotificationTimer_.stop();
}

std::vector<LocalNotification> Application::scheduledLocalNotifications() const {
  ThreadChecker::mainThread().assertOnValidThread("Application::scheduledLocalNotifications");
  return scheduledLocalNotifications_;
}

void Application::scheduleNextLocalNotificationFire() {
  if (scheduledLocalNotifications_.empty()) {
    localNotificationTimer_.stop();
    return;
  }
  const double now = RunLoop::main().clock()->secondsSince1970();
  // A past or absent date gives a negative difference, raised to 0 so that it fires on the next
  // turn. With the clock at 100, a date of 130 waits 30 seconds and a date of 90 waits 0.
  const double wait = std::max(0.0, fireSeconds(scheduledLocalNotifications_.front()) - now);
  localNotificationTimer_.start(durationFromSeconds(wait), [this] { fireDueLocalNotifications(); });
}

void Application::fireDueLocalNotifications() {
  // Taken out before anyone hears of them: a receiver may schedule or cancel.
  const double now = RunLoop::main().clock()->secondsSince1970();
  // The clock is read once and the list is sorted, so taking from the front until a date lies
  // after now collects exactly what is due, in firing order.
  std::vector<LocalNotification> due;
  while (!scheduledLocalNotifications_.empty() && fireSeconds(scheduledLocalNotifications_.front()) <= now) {
    due.push_back(std::move(scheduledLocalNotifications_.front()));
    scheduledLocalNotifications_.erase(scheduledLocalNotifications_.begin());
  }
  // A clock set back leaves the next one early: it waits again.
  scheduleNextLocalNotificationFire();
  for (const LocalNotification& notification : due) {
    // Checked for each notification, since the receiver of an earlier one may have moved the
    // application to another state. Presented ones do not reach the delegate here.
    if (applicationState() == ApplicationState::Active) {
      deliverLocalNotification(notification);
    } else {
      presentedLocalNotifications_.push_back(notification);
      if (notification.applicationIconBadgeNumber != 0) badgeNumber_ = notification.applicationIconBadgeNumber;
    }
  }
}

// ---- URLs ----

bool Application::canOpenURL(const Url& url) const {
  std::lock_guard lock(mutex_);
  return openableSchemes_.count(text::toLower(url.scheme())) > 0;
}

bool Application::openURL(const Url& url) {
  // canOpenURL() takes and releases mutex_ itself. The lock below must come after it, because a
  // std::mutex cannot be locked twice by the same thread.
  if (!canOpenURL(url)) return false;
  std::lock_guard lock(mutex_);
  openedURLs_.push_back(url);
  return true;
}

std::vector<Url> Application::openedURLs() const {
  std::lock_guard lock(mutex_);
  return openedURLs_;
}

void Application::setOpenableSchemes(std::set<std::string> schemes) {
  std::set<std::string> lowered;
  // Lowered before the lock is taken, so other threads wait only for the move. The given set
  // replaces the old one, defaults included.
  for (const std::string& scheme : schemes) lowered.insert(text::toLower(scheme));
  std::lock_guard lock(mutex_);
  openableSchemes_ = std::move(lowered);
}

// ---- background tasks ----

Application::BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler) {
  return BackgroundTasks::shared().begin(std::move(expirationHandler));
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) { BackgroundTasks::shared().end(identifier); }

size_t Application::backgroundTaskCount() const { return BackgroundTasks::shared().count(); }

void Application::expireBackgroundTasks() { BackgroundTasks::shared().expireAll(); }

double Application::backgroundTimeRemaining() const {
  // Inactive counts as foreground here. In the background each call returns the whole allowance of
  // 180 seconds.
  if (applicationState() != ApplicationState::Background) return std::numeric_limits<double>::max();
  return kBackgroundTimeAllowance;
}

// ---- status bar ----

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation animation) {
  (void)animation;
  statusBarHidden_ = hidden;
}

void Application::setStatusBarStyle(StatusBarStyle style, bool animated) {
  (void)animated;
  statusBarStyle_ = style;
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
  ThreadChecker::mainThread().assertOnValidThread("Application::setStatusBarOrientation");
  // Unknown is ignored, so the stored orientation stays one that rotateToDeviceOrientation() can
  // compare with and turn from.
  if (orientation == InterfaceOrientation::Unknown) return;
  statusBarOrientation_ = orientation;
}

Rect Application::statusBarFrame() const {
  if (statusBarHidden_) return Rect();
  return Rect(0, 0, Screen::mainScreen().bounds().width(), kStatusBarHeight);
}

// ---- windows ----

Window* Application::keyWindow() const { return keyWindow_.lock().get(); }

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> live;
  for (const std::weak_ptr<Window>& weak : windows_) {
    if (auto window = weak.lock()) live.push_back(window);
  }
  return live;
}

void Application::windowBecameVisible(const std::shared_ptr<Window>& window) {
  // Removes the window's old entry along with those of destroyed windows. Appending it then puts
  // it in front, since the list runs back to front, and it is never listed twice.
  std::erase_if(windows_, [&](const std::weak_ptr<Window>& weak) {
    auto live = weak.lock();
    return !live || live == window;
  });
  windows_.push_back(window);
}

// The pointer is only compared, never followed. When the hidden window was the key window, no
// other takes its place here.
void Application::windowBecameHidden(const Window* window) {
  std::erase_if(windows_, [&](const std::weak_ptr<Window>& weak) {
    auto live = weak.lock();
    return !live || live.get() == window;
  });
  if (keyWindow_.lock().get() == window) keyWindow_.reset();
}

// Held weakly: once the window is destroyed, keyWindow() returns null.
void Application::setKeyWindow(const std::shared_ptr<Window>& window) { keyWindow_ = window; }

void Application::endIgnoringInteractionEvents() {
  // Stops at 0, so a surplus end does not cancel out a later begin.
  if (ignoringInteraction_ > 0) --ignoringInteraction_;
}

InterfaceOrientationMask Application::supportedInterfaceOrientationsForWindow(Window* window) {
  if (auto delegate = delegate_) {
    if (std::optional<InterfaceOrientationMask> mask = delegate->supportedInterfaceOrientationsForWindow(*this, window)) {
      // The delegate's mask is final, even when it is 0.
      return *mask;
    }
  }
  const Value listed = Bundle::mainBundle()->objectForInfoDictionaryKey("UISupportedInterfaceOrientations");
  if (listed.isArray()) {
    InterfaceOrientationMask mask = 0;
    for (const Value& entry : listed.asArray()) {
      if (!entry.isString()) continue;
      if (auto orientation = orientationNamed(entry.asString())) mask |= maskFor(*orientation);
    }
    // Entries that are not strings or not known names add nothing. A list with no usable entry
    // leaves the mask at 0 and falls through to the device's default instead of forbidding every
    // orientation.
    if (mask != 0) return mask;
  }
  return UIDevice::currentDevice().userInterfaceIdiom() == InterfaceIdiom::Pad ? kInterfaceOrientationMaskAll
                                                                               : kInterfaceOrientationMaskAllButUpsideDown;
}

void Application::rotateToDeviceOrientation() {
  ThreadChecker::mainThread().assertOnValidThread("Application::rotateToDeviceOrientation");
  const InterfaceOrientation target = interfaceOrientationFor(UIDevice::currentDevice().orientation());
  std::shared_ptr<Window> window = keyWindow_.lock();
  // Nothing to do when the device gives no interface orientation, there is no key window, or the
  // interface is already turned that way.
  if (target == InterfaceOrientation::Unknown || !window || target == statusBarOrientation_) return;
  ViewController* top = window->topViewController();
  if (!top || !top->shouldAutorotate()) return;
  // Both the top controller and the application must allow the turn. If the controller allows all
  // and the application only portrait, a landscape target has no bit in the result and the
  // interface stays as it is.
  const InterfaceOrientationMask mask =
      top->supportedInterfaceOrientations() & supportedInterfaceOrientationsForWindow(window.get());
  if ((mask & maskFor(target)) == 0) return;

  // Every controller on screen hears of the turn.
  std::vector<std::shared_ptr<ViewController>> shown;
  for (ViewController* controller = window->rootViewController().get(); controller;
       controller = controller->presentedViewController().get()) {
    // Owning pointers, collected before any callback: a controller that dismisses another in
    // willRotate would otherwise leave a dangling pointer for the later loops.
    shown.push_back(controller->shared_from_this());
  }
  // Saved before the change, as the didRotate calls need the old orientation.
  const InterfaceOrientation from = statusBarOrientation_;
  for (const auto& controller : shown) controller->willRotateToInterfaceOrientation(target, 0.3);
  // Must come before the frames are set, because the screen's bounds follow this value. The
  // windows are resized next, since the controllers' views take their size from the key window.
  statusBarOrientation_ = target;
  for (const std::shared_ptr<Window>& each : windows()) each->setFrame(Screen::mainScreen().bounds());
  for (const auto& controller : shown) {
    // A view not loaded yet is left alone, so that the turn does not create it early.
    if (controller->isViewLoaded()) controller->view()->setFrame(window->bounds());
  }
  for (const auto& controller : shown) controller->didRotateFromInterfaceOrientation(from);
}

void Application::applyDeviceProfile(const DeviceProfile& profile) {
  Screen::mainScreen().applyDeviceProfile(profile);
  UIDevice::currentDevice().applyDeviceProfile(profile);
}

void Application::resetForTesting() {
  ThreadChecker::mainThread().assertOnValidThread("Application::resetForTesting");
  // Dropped first, so the old delegate hears nothing of the reset. setState() is called directly
  // for the same reason: no step runs and no notification is posted.
  delegate_.reset();
  setState(ApplicationState::Inactive);
  launched_ = false;
  terminated_ = false;
  registeredForRemoteNotifications_ = false;
  remoteNotificationTypes_ = 0;
  userNotificationSettings_.reset();
  badgeNumber_ = 0;
  statusBarHidden_ = false;
  statusBarStyle_ = StatusBarStyle::Default;
  statusBarOrientation_ = InterfaceOrientation::Portrait;
  networkActivityIndicatorVisible_ = false;
  ignoringInteraction_ = 0;
  // Drops only the weak references; the windows live on as long as their owners hold them.
  windows_.clear();
  keyWindow_.reset();
  // Also stops the timer, so nothing scheduled before the reset fires after it.
  cancelAllLocalNotifications();
  presentedLocalNotifications_.clear();
  {
    // Other threads may be reading the URL members, so these two are reset under the lock.
    std::lock_guard lock(mutex_);
    openableSchemes_ = kDefaultOpenableSchemes;
    openedURLs_.clear();
  }
  BackgroundTasks::shared().reset();
  Screen::mainScreen().resetToDefaults();
  UIDevice::currentDevice().resetToDefaults();
  AnimationRecorder::shared().reset();
}

}  // namespace plat
