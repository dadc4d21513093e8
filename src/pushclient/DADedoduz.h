#pragma once
// The push client's face to the application: class-level calls made on the
// main thread. The shared instance owns the push client thread and hands
// each call to the client core (PSHClient) there without waiting; it also
// turns the application's life-cycle notifications into launch, inactive
// and persistence steps. A few calls (local notifications, tag filtering,
// the registration id, the remote-notification registration) run on the
// caller's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/application_state.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/value/value.h"
#include "platform/location/location.h"
#include "platform/location/region.h"
#include "platform/ui/application.h"
#include "pushclient/PSHClient.h"
#include "pushclient/model/PSHTagAlias.h"

class DADedoduz {
 public:
  // Report codes of a remote notification: opened at launch, else by the
  // application state it arrived in (PSHAppStateReportCodes, indexed by the
  // state value), 2000 for any other state.
  static constexpr int32_t kReportCodeAtLaunch = 2003;
  static constexpr int32_t PSHAppStateReportCodes[3] = {2001, 2002, 2004};
  static constexpr int32_t kReportCodeOtherState = 2000;
  // setBadge refuses this value and above (and, compared unsigned, any negative one).
  static constexpr uint64_t kBadgeLimit = 100000;
  // The name of the push client thread.
  static constexpr const char* kClientThreadName = "com.vared.push.client";

  // The one instance, made (and started) on first use; lives for the process.
  static DADedoduz& sharedService();

  // Starts the log at INFO, writes the banner, makes the shared instance and
  // reports the launch options' remote-notification payload (opened at launch).
  static void setupWithOption(const plat::Value& launchOptions);
  static void registerDeviceToken(const std::vector<uint8_t>& deviceToken);
  // Asks the system for remote notifications of `types` (badge 1, sound 2,
  // alert 4); on the caller's (main) thread.
  static void registerForRemoteNotificationTypes(uint64_t types, const plat::Value& categories = plat::Value());
  // A notification received while the application runs, in whatever state.
  static void handleRemoteNotification(const plat::Value& payload);

  // Tags and alias. An absent set or alias is left as the service has it.
  // The callback runs once, on the main thread, while `target` is kept
  // alive; a callback without a target (or a target without a callback) is
  // refused with a warning and the request goes without one.
  static void setTags(const std::optional<PSHTagSet>& tags, const std::optional<std::string>& alias);
  static void setTagsAliasCallbackSelectorObject(const std::optional<PSHTagSet>& tags,
                                                 const std::optional<std::string>& alias,
                                                 PSHTagAliasCallback callback, std::shared_ptr<void> object);
  static void setTags(const std::optional<PSHTagSet>& tags, PSHTagAliasCallback callback,
                      std::shared_ptr<void> object);
  static void setAlias(const std::optional<std::string>& alias, PSHTagAliasCallback callback,
                       std::shared_ptr<void> object);
  static void setTagsAliasCallbackSelectorTarget(const std::optional<PSHTagSet>& tags,
                                                 const std::optional<std::string>& alias,
                                                 PSHTagAliasCallback callback, std::shared_ptr<void> target);

  // Page timing.
  static void startLogPageView(const std::optional<std::string>& pageName);
  static void stopLogPageView(const std::optional<std::string>& pageName);
  static void beginLogPageView(const std::optional<std::string>& pageName, int32_t seconds);

  static PSHTagSet filterValidTags(const PSHTagSet& tags);
  static void crashLogON();
  static void setDebugMode();
  static void setLogOFF();
  static void setLatitude(double latitude, double longitude);
  // Absent: an error line, nothing else.
  static void setLocation(const std::optional<plat::Location>& location);
  static std::string openDevID();
  // The registration id the service gave, "" before the first registration.
  static std::string registrationID();
  // Local notifications, on the caller's (main) thread; see
  // PSHLocalNotificationManager. A copy of the notification scheduled, or
  // nullopt when it was not (a past date, or 64 scheduled already).
  static std::optional<plat::LocalNotification> setLocalNotification(
      const std::optional<plat::Date>& fireDate, const std::string& alertBody, int badge,
      const std::string& alertAction, const std::string& identifierKey, const plat::Value& userInfo,
      const std::optional<std::string>& soundName);
  static std::optional<plat::LocalNotification> setLocalNotification(
      const std::optional<plat::Date>& fireDate, const std::string& alertBody, int badge,
      const std::string& alertAction, const std::string& identifierKey, const plat::Value& userInfo,
      const std::optional<std::string>& soundName, const std::optional<plat::CircularRegion>& region,
      bool regionTriggersOnce, const std::optional<std::string>& category);
  static void showLocalNotificationAtFront(const std::optional<plat::LocalNotification>& notification,
                                           const std::optional<std::string>& identifierKey);
  static std::optional<std::vector<plat::LocalNotification>> findLocalNotificationWithIdentifier(
      const std::optional<std::string>& key);
  static void deleteLocalNotificationWithIdentifierKey(const std::optional<std::string>& key);
  static void deleteLocalNotification(const std::optional<plat::LocalNotification>& notification);
  static void clearAllLocalNotifications();
  // False, reporting nothing, for kBadgeLimit and above or a negative value.
  static bool setBadge(int64_t value);
  static void resetBadge();
  static void close() {}

  // The banner setupWithOption writes (after the "VAredLog: " prefix).
  static std::string versionBanner();
  static int32_t reportCodeFor(bool atLaunch, plat::ApplicationState state);

  // ---- instance twins ----
  void updateDeviceToken(const std::vector<uint8_t>& deviceToken);
  // A nil or empty payload is ignored.
  void handleRemoteNotificationAtLaunch(const plat::Value& payload, bool atLaunch);
  void setTagsAliasCallbackSelectorTargetInstance(const std::optional<PSHTagSet>& tags,
                                                  const std::optional<std::string>& alias,
                                                  PSHTagAliasCallback callback, std::shared_ptr<void> target);
  void reportLaunch();
  void reportInactive();
  void synchronize();
  std::string getRegistrationID() const;

  const std::shared_ptr<PSHClient>& client() const { return client_; }
  bool isStarted() const;
  // Runs `work` on the push client thread after every call handed over so far.
  void performOnClientThread(std::function<void(PSHClient&)> work);

  // Closes the client on its thread, stops the thread and forgets the shared
  // client, so that the next call starts afresh.
  void resetForTesting();

  // Run at process exit: the client is closed and its thread joined before
  // the static objects its work reaches are destroyed.
  static void stopAtExit();

 private:
  DADedoduz() = default;
  // The instance when it has been made, else null.
  static DADedoduz* existingService();
  // The body of the first initialisation: the thread, the client, the
  // application's facts, the life-cycle observers.
  void start();
  void addAppStateNotifications();
  // Hands `work` to the client on its thread; the caller does not wait.
  void forward(std::function<void(PSHClient&)> work);
  // Closes the client on its thread and joins the thread.
  void stopClientThread();

  mutable std::mutex mutex_;  // start() runs once even if two threads reach sharedService first
  bool started_ = false;
  std::unique_ptr<plat::LoopThread> clientThread_;
  std::shared_ptr<PSHClient> client_;
  std::vector<plat::ObserverToken> appStateObservers_;
};
