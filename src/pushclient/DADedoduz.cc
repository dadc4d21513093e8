/*
 * Turns class-level calls into work queued for one push client thread. A static call reaches the
 * shared instance through sharedService(), which starts it if need be, then forward() posts a
 * closure that runs against the PSHClient on that thread. start() queues the client's set-up
 * before it releases the mutex, so work forwarded later lands behind it. The mutex guards the
 * started flag, the thread, the client pointer and the observer tokens, and is held only briefly
 * outside start(). Stopping moves the thread out under the mutex and joins it after release; from
 * then on forward() drops what it is given.
 */
#include "pushclient/DADedoduz.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/device/application_notifications.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/ui/application.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHLocalNotificationManager.h"
#include "pushclient/utilities/PSHLogAlert.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/PSHVersion.h"

namespace {

// Looked up by name at each use, so no logger is held in a static of this file.
std::shared_ptr<PSHLogger> facadeLogger() { return PSHLogger::loggerForClass("DADedoduz"); }

constexpr const char* kTagAliasWarningTitle = "VAred Warning";

// Warns, once per start, when the device is a simulator, which cannot
// receive remote notifications; true then.
bool PSHWarnIfSimulator() {
  // Compared in lower case and only at the end, so "iPhone Simulator" matches: 16 characters less
  // the suffix's 9 leaves position 7, where "simulator" begins.
  const std::string model = plat::text::toLower(plat::DeviceProfile::current().model);
  constexpr std::string_view suffix = "simulator";
  // The length test must come first: for a model shorter than the suffix the unsigned subtraction
  // would wrap to a huge position and compare() would throw std::out_of_range.
  if (model.size() < suffix.size() || model.compare(model.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  PSHLogErrorAlert("VAred WARNING!", "APNS is NOT supported on simulator");
  return true;
}

// A resource the bundle lacks gives nullopt, not an error; start() passes that on to the client as
// an absent URL.
std::optional<plat::Url> bundleResourceUrl(const plat::Bundle& bundle, std::string_view name, std::string_view type) {
  std::optional<std::filesystem::path> path = bundle.pathForResource(name, type);
  if (!path) return std::nullopt;
  return plat::Url::fileUrl(*path);
}

// The callback the tags/alias request carries, or none (with the warning
// that says why).
PSHTagAliasCallback tagAliasInvocation(PSHTagAliasCallback callback, std::shared_ptr<void> target) {
  // Neither part given is the plain setTags(tags, alias) case, so it passes without a warning.
  // Just one of the two missing is taken as a caller's mistake and is logged below.
  if (!callback && !target) return {};
  if (!callback) {
    PSHLogErrorAlert(kTagAliasWarningTitle, "setTagsAlias callback will NOT be invoked due to nil callback selector");
    return {};
  }
  if (!target) {
    PSHLogErrorAlert(kTagAliasWarningTitle, "setTagsAlias callback will NOT be invoked due to nil target");
    return {};
  }
  // The target stays alive until the request is answered and forgotten.
  return [callback = std::move(callback), target = std::move(target)](
             int32_t code, const std::optional<PSHTagSet>& tags, const std::optional<std::string>& alias) {
    // The target is not passed to the callback; the closure holds it only to keep it alive, so a
    // callback that needs the object must reach it by its own means.
    callback(code, tags, alias);
  };
}

}  // namespace

namespace {

// A function-local static, so the slot is ready whenever it is first asked for, whatever the order
// of static initialisation. It is null until sharedService() has made the instance, which lets
// stopAtExit() look without making one.
std::atomic<DADedoduz*>& serviceSlot() {
  static std::atomic<DADedoduz*> service{nullptr};
  return service;
}

}  // namespace

DADedoduz* DADedoduz::existingService() { return serviceSlot().load(); }

DADedoduz& DADedoduz::sharedService() {
  // The language runs this initialiser once even when several threads arrive together. The
  // instance is held by a raw pointer and never deleted, so no destructor runs for it at exit and
  // the handlers that capture `this` keep a valid object.
  static DADedoduz* service = [] {
    auto* made = new DADedoduz();  // lives as long as the process
    serviceSlot().store(made);
    return made;
  }();
  // Called on each access, not just the first: start() returns at once when already started, and
  // after resetForTesting() this is what brings the same instance up again.
  service->start();
  return *service;
}

bool DADedoduz::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

// Holds the mutex for the whole set-up, so a second thread waits here until the thread and the
// client exist and the set-up is queued. The mutex is not recursive: nothing called from here on
// this thread may go through forward() or isStarted(), which is why the set-up is posted to
// clientThread_ directly.
void DADedoduz::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  // An exit handler runs before the static objects made until it was
  // registered are destroyed: registered now and again once the client is
  // set up (the set-up makes statics of its own, such as the reachability
  // registry). It does its work once; a test that restarts the service adds
  // no more.
  static const bool exitHandlerRegistered = std::atexit(&DADedoduz::stopAtExit) == 0;
  (void)exitHandlerRegistered;
  // Atomic because the flag is read and set on the client thread, inside the closure below; being
  // static, it needs no capture.
  static std::atomic<bool> setupExitHandlerRegistered{false};
  // Checked here on the calling thread, where the alert is raised too; the client only receives
  // the result.
  const bool simulator = PSHWarnIfSimulator();
  // The thread keeps the main loop's clock: a test's virtual time runs the
  // push client's timers too.
  clientThread_ = std::make_unique<plat::LoopThread>(kClientThreadName, plat::RunLoop::main().clock());
  client_ = PSHClient::sharedClient();

  // The bundle and system facts are gathered on the calling thread and moved into the closure as
  // values, so the client thread shares no data with this function once it returns.
  const std::shared_ptr<plat::Bundle> bundle = plat::Bundle::mainBundle();
  const plat::Value identifier = bundle->objectForInfoDictionaryKey("CFBundleIdentifier");
  std::string systemVersion = PSHSystemVersion();
  // A missing identifier, or one that is not a string, becomes "" and start-up goes on.
  std::string bundleIdentifier = identifier.isString() ? identifier.asString() : std::string();
  const uint32_t bundleVersion = bundle->versionNumber();
  std::optional<plat::Url> pushConfigUrl = bundleResourceUrl(*bundle, "PushConfig", "plist");
  std::optional<plat::Url> provisionUrl = bundleResourceUrl(*bundle, "embedded", "mobileprovision");
  std::string modelName = PSHMachineModel();
  clientThread_->post([client = client_, systemVersion = std::move(systemVersion),
                       bundleIdentifier = std::move(bundleIdentifier), bundleVersion,
                       pushConfigUrl = std::move(pushConfigUrl), provisionUrl = std::move(provisionUrl),
                       modelName = std::move(modelName), simulator]() mutable {
    // The setters come before setup(), so these facts are in place when it runs.
    client->setSystemVersion(std::move(systemVersion));
    client->setBundleIdentifier(std::move(bundleIdentifier));
    client->setBundleVersion(bundleVersion);
    client->setPushConfigUrl(std::move(pushConfigUrl));
    client->setEmProvisionUrl(std::move(provisionUrl));
    client->setModelName(std::move(modelName));
    client->setRunInSimulator(simulator);
    client->setup();
    // Exit handlers and static destructors run in reverse order of registration, so registering
    // after setup() makes this one run before the statics that setup() made are destroyed.
    // exchange() returns the old value, so a restarted service does not register again.
    if (!setupExitHandlerRegistered.exchange(true)) (void)std::atexit(&DADedoduz::stopAtExit);
  });
  // Runs with the mutex still held. The handlers take that mutex through forward(), so they may be
  // registered here but must not be called from here.
  addAppStateNotifications();
}

void DADedoduz::addAppStateNotifications() {
  // The handlers run on the thread that posts (the main thread); they only
  // hand work to the client thread, never touch the client's data here.
  plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
  // The returned tokens are kept in appStateObservers_, which stopClientThread() and stopAtExit()
  // clear so that the handlers go before the thread does. On termination the inactive report is
  // queued ahead of the synchronise step, so the data is persisted after the report has been
  // handled.
  appStateObservers_.push_back(
      center.addObserver(plat::UIApplicationWillTerminateNotification, [this](const plat::Notification&) {
        reportInactive();
        synchronize();
      }));
  appStateObservers_.push_back(center.addObserver(plat::UIApplicationWillResignActiveNotification,
                                                  [this](const plat::Notification&) { reportInactive(); }));
  // The system posts this at launch and again each time the application returns to the front, so
  // reportLaunch() runs for each activation, not once per process. The client's own
  // onDidBecomeActive() is queued first.
  appStateObservers_.push_back(
      center.addObserver(plat::UIApplicationDidBecomeActiveNotification, [this](const plat::Notification&) {
        forward([](PSHClient& client) { client.onDidBecomeActive(); });
        reportLaunch();
      }));
  appStateObservers_.push_back(center.addObserver(plat::UIApplicationDidEnterBackgroundNotification,
                                                  [this](const plat::Notification&) { synchronize(); }));
  appStateObservers_.push_back(center.addObserver(plat::UIApplicationWillEnterForegroundNotification,
                                                  [](const plat::Notification&) {}));
}

// Work handed over after the thread has been stopped is dropped without a message. The closure
// holds its own shared pointer to the client, so the client outlives the queued work even if
// stopClientThread() has since given up client_. The work runs later on another thread, so callers
// must capture values, not references to their arguments.
void DADedoduz::forward(std::function<void(PSHClient&)> work) {
  std::shared_ptr<PSHClient> client;
  {
    std::lock_guard lock(mutex_);
    if (!clientThread_) return;
    client = client_;
  }
  clientThread_->post([client = std::move(client), work = std::move(work)] { work(*client); });
}

void DADedoduz::performOnClientThread(std::function<void(PSHClient&)> work) { forward(std::move(work)); }

// Begins with a line break so that the title starts on a line of its own after the log prefix. The
// result is five lines: an empty one, the title, the version, and two rules of 64 dashes.
std::string DADedoduz::versionBanner() {
  const std::string rule(64, '-');
  const std::string title = "\n---------------------Vared(IOS8Version) log----------------------\n ";
  return plat::format("%@--------------------Vared SDK Version:%@---------------------", title, kPSHSDKVersion) +
         "\n" + rule + "\n" + rule;
}

int32_t DADedoduz::reportCodeFor(bool atLaunch, plat::ApplicationState state) {
  if (atLaunch) return kReportCodeAtLaunch;
  // The range check protects the three-entry table, since a state value can in principle lie
  // outside it. State 0 gives 2001, 1 gives 2002, 2 gives 2004, and 3 or -1 gives 2000; at launch
  // the state is not looked at and the code is 2003.
  const int index = static_cast<int>(state);
  if (index < 0 || index > 2) return kReportCodeOtherState;
  return PSHAppStateReportCodes[index];
}

void DADedoduz::setupWithOption(const plat::Value& launchOptions) {
  // The logger is started first so that the banner, and whatever start() logs afterwards, finds it
  // running.
  PSHLoggerController::startLoggerWithLevel(PSHLevel::info());
  facadeLogger()->logMessage(versionBanner(), std::nullopt, &PSHLevel::force());
  DADedoduz& service = sharedService();
  // An ordinary launch has no such payload; the value is then not a filled dictionary and
  // handleRemoteNotificationAtLaunch() returns without reporting. The conditional yields a
  // temporary, whose life the const reference extends to the end of the function.
  const plat::Value& payload = launchOptions.isDictionary()
                                   ? launchOptions[plat::UIApplicationLaunchOptionsRemoteNotificationKey]
                                   : plat::Value();
  service.handleRemoteNotificationAtLaunch(payload, true);
}

void DADedoduz::registerDeviceToken(const std::vector<uint8_t>& deviceToken) {
  sharedService().updateDeviceToken(deviceToken);
}

void DADedoduz::registerForRemoteNotificationTypes(uint64_t types, const plat::Value& categories) {
  (void)categories;  // the platform keeps no categories
  plat::Application& application = plat::Application::sharedApplication();
  // Compared as a number because text order would be wrong: "10.0" sorts before "8.0" as a string.
  const double systemVersion = plat::Value(PSHSystemVersion()).doubleValue();
  // iOS 8 split the older single call in two: one registers for remote notifications, the other
  // states which kinds of alert the user is asked to allow. A `types` of 7 asks for badge, sound
  // and alert together.
  if (systemVersion >= 8.0) {
    application.registerForRemoteNotifications();
    application.registerUserNotificationSettings(plat::UserNotificationSettings{types});
  } else {
    application.registerForRemoteNotificationTypes(types);
  }
}

void DADedoduz::handleRemoteNotification(const plat::Value& payload) {
  sharedService().handleRemoteNotificationAtLaunch(payload, false);
}

void DADedoduz::setTags(const std::optional<PSHTagSet>& tags, const std::optional<std::string>& alias) {
  setTagsAliasCallbackSelectorObject(tags, alias, {}, nullptr);
}

void DADedoduz::setTagsAliasCallbackSelectorObject(const std::optional<PSHTagSet>& tags,
                                                   const std::optional<std::string>& alias,
                                                   PSHTagAliasCallback callback, std::shared_ptr<void> object) {
  setTagsAliasCallbackSelectorTarget(tags, alias, std::move(callback), std::move(object));
}

void DADedoduz::setTags(const std::optional<PSHTagSet>& tags, PSHTagAliasCallback callback,
                        std::shared_ptr<void> object) {
  // The alias goes as nullopt, not as "", because absent means leave it alone; setAlias() does the
  // same with the tags.
  setTagsAliasCallbackSelectorTarget(tags, std::nullopt, std::move(callback), std::move(object));
}

void DADedoduz::setAlias(const std::optional<std::string>& alias, PSHTagAliasCallback callback,
                         std::shared_ptr<void> object) {
  setTagsAliasCallbackSelectorTarget(std::nullopt, alias, std::move(callback), std::move(object));
}

void DADedoduz::setTagsAliasCallbackSelectorTarget(const std::optional<PSHTagSet>& tags,
                                                   const std::optional<std::string>& alias,
                                                   PSHTagAliasCallback callback, std::shared_ptr<void> target) {
  sharedService().setTagsAliasCallbackSelectorTargetInstance(tags, alias, std::move(callback), std::move(target));
}

void DADedoduz::startLogPageView(const std::optional<std::string>& pageName) {
  sharedService().forward([pageName](PSHClient& client) { client.setViewStart(pageName); });
}

void DADedoduz::stopLogPageView(const std::optional<std::string>& pageName) {
  sharedService().forward([pageName](PSHClient& client) { client.setViewStop(pageName); });
}

void DADedoduz::beginLogPageView(const std::optional<std::string>& pageName, int32_t seconds) {
  // Name and seconds travel as one value, the name first: "home" and 30 become ["home", 30].
  // Without a page name the array is empty and the seconds are dropped, yet the call is still
  // forwarded.
  const plat::Value nameAndSeconds =
      pageName ? plat::Value::array({plat::Value(*pageName), plat::Value(static_cast<int64_t>(seconds))})
               : plat::Value::array();
  sharedService().forward([nameAndSeconds](PSHClient& client) { client.setViewLogSecond(nameAndSeconds); });
}

PSHTagSet DADedoduz::filterValidTags(const PSHTagSet& tags) { return PSHTagAliasValidation::filterValidTags(tags); }

void DADedoduz::crashLogON() {
  sharedService().forward([](PSHClient& client) { client.setCrashLogON(); });
}

void DADedoduz::setDebugMode() {
  sharedService().forward([](PSHClient& client) { client.setDebugMode(); });
}

void DADedoduz::setLogOFF() {
  sharedService().forward([](PSHClient& client) { client.setCloseMode(); });
}

void DADedoduz::setLatitude(double latitude, double longitude) {
  // Carries the same five keys as setLocation(), since both end in the client's setLatitude().
  // Only the coordinates are known here, so the other three are blank strings where setLocation()
  // puts numbers.
  const plat::Value location = plat::Value::dictionary({{"lat", latitude},
                                                        {"lng", longitude},
                                                        {"altitude", ""},
                                                        {"horizontalAccuracy", ""},
                                                        {"verticalAccuracy", ""}});
  sharedService().forward([location](PSHClient& client) { client.setLatitude(location); });
}

void DADedoduz::setLocation(const std::optional<plat::Location>& location) {
  // Returns before sharedService() is reached, so an absent location does not start the service.
  if (!location) {
    facadeLogger()->logMessage("参数location不能为空", std::nullopt, &PSHLevel::error());
    return;
  }
  const plat::Value entry = plat::Value::dictionary({{"lat", location->coordinate.latitude},
                                                     {"lng", location->coordinate.longitude},
                                                     {"altitude", location->altitude},
                                                     {"horizontalAccuracy", location->horizontalAccuracy},
                                                     {"verticalAccuracy", location->verticalAccuracy}});
  sharedService().forward([entry](PSHClient& client) { client.setLatitude(entry); });
}

std::string DADedoduz::openDevID() { return PSHOpenDevIDString(); }

std::string DADedoduz::registrationID() { return sharedService().getRegistrationID(); }

std::optional<plat::LocalNotification> DADedoduz::setLocalNotification(
    const std::optional<plat::Date>& fireDate, const std::string& alertBody, int badge, const std::string& alertAction,
    const std::string& identifierKey, const plat::Value& userInfo, const std::optional<std::string>& soundName) {
  return setLocalNotification(fireDate, alertBody, badge, alertAction, identifierKey, userInfo, soundName,
                              std::nullopt, false, std::nullopt);
}

std::optional<plat::LocalNotification> DADedoduz::setLocalNotification(
    const std::optional<plat::Date>& fireDate, const std::string& alertBody, int badge, const std::string& alertAction,
    const std::string& identifierKey, const plat::Value& userInfo, const std::optional<std::string>& soundName,
    const std::optional<plat::CircularRegion>& region, bool regionTriggersOnce,
    const std::optional<std::string>& category) {
  return PSHLocalNotificationManager::setLocalNotification(fireDate, alertBody, badge, alertAction, identifierKey,
                                                           userInfo, soundName, region, regionTriggersOnce, category);
}

void DADedoduz::showLocalNotificationAtFront(const std::optional<plat::LocalNotification>& notification,
                                             const std::optional<std::string>& identifierKey) {
  PSHLocalNotificationManager::showLocalNotificationAtFront(notification, identifierKey);
}

std::optional<std::vector<plat::LocalNotification>> DADedoduz::findLocalNotificationWithIdentifier(
    const std::optional<std::string>& key) {
  return PSHLocalNotificationManager::findLocalNotificationWithIdentifier(key);
}

void DADedoduz::deleteLocalNotificationWithIdentifierKey(const std::optional<std::string>& key) {
  PSHLocalNotificationManager::deleteLocalNotificationWithIdentifierKey(key);
}

void DADedoduz::deleteLocalNotification(const std::optional<plat::LocalNotification>& notification) {
  PSHLocalNotificationManager::deleteLocalNotification(notification);
}

void DADedoduz::clearAllLocalNotifications() { PSHLocalNotificationManager::clearAllLocalNotifications(); }

bool DADedoduz::setBadge(int64_t value) {
  // One unsigned comparison covers both ends: 99999 passes, 100000 is refused, and -1 converts to
  // the largest 64-bit value and is refused too. True means the report was handed over, not that
  // it has been delivered.
  if (static_cast<uint64_t>(value) >= kBadgeLimit) return false;
  sharedService().forward([value](PSHClient& client) { client.setBadgeNumberReport(value); });
  return true;
}

void DADedoduz::resetBadge() {
  sharedService().forward([](PSHClient& client) { client.setBadgeNumberReport(0); });
}

// ---- instance twins ----

void DADedoduz::updateDeviceToken(const std::vector<uint8_t>& deviceToken) {
  // The token is copied into the closure because the caller's vector may be gone by the time the
  // client thread runs.
  forward([token = deviceToken](PSHClient& client) { client.updateDeviceToken(token); });
}

void DADedoduz::handleRemoteNotificationAtLaunch(const plat::Value& payload, bool atLaunch) {
  if (!payload.isDictionary() || payload.asDictionary().empty()) return;
  // A notification that arrives in the background was not opened: only the
  // state it found tells the service whether the user tapped it.
  const plat::ApplicationState state = plat::currentApplicationState();
  const int32_t code = reportCodeFor(atLaunch, state);
  facadeLogger()->logMessage(std::nullopt,
                             plat::format("remote info:\n%@ \nreport result: %d ,appState: %d", payload, code,
                                          static_cast<int>(state)),
                             &PSHLevel::debug());
  // The client takes one argument, so the code and the payload are packed in that order, for
  // example [2003, payload] for a notification opened at launch.
  const plat::Value codeAndPayload = plat::Value::array({plat::Value(static_cast<int64_t>(code)), payload});
  forward([codeAndPayload](PSHClient& client) { client.handleRemoteNotification(codeAndPayload); });
}

void DADedoduz::setTagsAliasCallbackSelectorTargetInstance(const std::optional<PSHTagSet>& tags,
                                                           const std::optional<std::string>& alias,
                                                           PSHTagAliasCallback callback,
                                                           std::shared_ptr<void> target) {
  PSHSetTagAliasArg arg;
  arg.tags = tags;
  arg.alias = alias;
  // Done before the hand-over, so a warning about a half-given callback appears on the caller's
  // thread. The tags and alias are sent in either case.
  arg.cbInvocation = tagAliasInvocation(std::move(callback), std::move(target));
  // The closure is mutable and gives its argument away, so it is good for one run only; forward()
  // posts it once.
  forward([arg = std::move(arg)](PSHClient& client) mutable { client.setTagAlias(std::move(arg)); });
}

void DADedoduz::reportLaunch() {
  // The time is taken here and not in the closure, so a wait in the client thread's queue does not
  // shift the reported moment. reportInactive() does the same.
  const double now = PSHCurrentTime();
  forward([now](PSHClient& client) { client.reportLaunch(now); });
}

void DADedoduz::reportInactive() {
  const double now = PSHCurrentTime();
  forward([now](PSHClient& client) { client.reportInactive(now); });
}

void DADedoduz::synchronize() {
  forward([](PSHClient& client) { client.synchronizeData(); });
}

// Reads directly on the caller's thread because it must return an answer, which forward() cannot.
// The lock covers only the copying of the pointer, and that copy keeps the client alive during the
// read. Gives "" when the service has been stopped or the client has no id yet.
std::string DADedoduz::getRegistrationID() const {
  std::shared_ptr<PSHClient> client;
  {
    std::lock_guard lock(mutex_);
    client = client_;
  }
  return client ? client->readRegistrationID().value_or(std::string()) : std::string();
}

// Takes the thread and the client out under the lock, so a concurrent forward() finds no thread
// and drops its work. The join happens after the lock is released: queued work that needed the
// mutex would otherwise wait for this function while this function waited for it.
void DADedoduz::stopClientThread() {
  std::unique_ptr<plat::LoopThread> thread;
  std::shared_ptr<PSHClient> client;
  {
    std::lock_guard lock(mutex_);
    appStateObservers_.clear();
    thread = std::move(clientThread_);
    client = std::move(client_);
  }
  // Posted last, so close() runs after the work already queued and on the thread where the client
  // is used.
  if (thread && client) thread->post([client] { client->close(); });
  thread.reset();  // runs what was posted, then joins
}

void DADedoduz::resetForTesting() {
  stopClientThread();
  {
    std::lock_guard lock(mutex_);
    // Cleared only once the old thread has been joined, so that the next sharedService() call
    // cannot start a second thread beside it. The shared client is forgotten last, and start()
    // then obtains a new one.
    started_ = false;
  }
  PSHClient::resetSharedClientForTesting();
}

void DADedoduz::stopAtExit() {
  // Only a service already made has a thread to stop; making one here would start it.
  DADedoduz* service = existingService();
  // May run twice, as it is registered both in start() and after the client's set-up. The second
  // run finds clientThread_ already empty and has nothing to join. started_ stays true, so a late
  // call cannot start a new thread during exit; its work is dropped in forward().
  if (!service) return;
  std::unique_ptr<plat::LoopThread> thread;
  {
    std::lock_guard lock(service->mutex_);
    service->appStateObservers_.clear();
    thread = std::move(service->clientThread_);
  }
  // The thread stops; what it made stays for the process's last moments
  // (destroying it here would reach statics already gone).
  thread.reset();
}
