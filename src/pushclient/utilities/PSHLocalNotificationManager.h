#pragma once
// Local notifications for the application: scheduled with an identifier key
// in their user info, so that the application can find and cancel them
// later, within the platform's limit of 64 scheduled at a time; and shown as
// an alert while the application is in front.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/value.h"
#include "platform/location/region.h"
#include "platform/ui/application.h"

// Class-level calls, made on the main thread (the facade calls them on its
// caller's thread).
class PSHLocalNotificationManager {
 public:
  // Where the identifier key sits in a notification's user info.
  static constexpr const char* kPSHNotificationKey = "__PSHNotificationKey";
  static constexpr size_t kMaxScheduledNotifications = plat::Application::kMaxScheduledLocalNotifications;
  // The alert's close button.
  static constexpr const char* kCloseButtonTitle = "关闭";

  // Builds and schedules a notification and returns a copy of it. nullopt,
  // with an error line, when the fire date is absent or earlier than now,
  // or when 64 are scheduled already (nothing is scheduled then). A
  // non-empty key goes into the user info; an absent sound name is the
  // platform's default sound; a badge of 0 leaves the badge unset. Region,
  // regionTriggersOnce (only when true) and category apply from system
  // version 8.0 on.
  static std::optional<plat::LocalNotification> setLocalNotification(
      const std::optional<plat::Date>& fireDate, const std::string& alertBody, int badge,
      const std::string& alertAction, const std::string& identifierKey, const plat::Value& userInfo,
      const std::optional<std::string>& soundName, const std::optional<plat::CircularRegion>& region = std::nullopt,
      bool regionTriggersOnce = false, const std::optional<std::string>& category = std::nullopt);
  // Schedules it unless 64 are scheduled already (then the limit's error
  // line); true when it was scheduled. The key is not used.
  static bool addNotificationToCacheWithNotification(const plat::LocalNotification& notification,
                                                     const std::string& key);
  // Shows the notification's body in an alert ("关闭", and its action when
  // it has one) when no key is given or the notification carries that key.
  static void showLocalNotificationAtFront(const std::optional<plat::LocalNotification>& notification,
                                           const std::optional<std::string>& identifierKey);
  // The scheduled notifications carrying the key, in the platform's order
  // (empty when none); nullopt, with an error line, for an absent key.
  static std::optional<std::vector<plat::LocalNotification>> findLocalNotificationWithIdentifier(
      const std::optional<std::string>& key);
  // Cancels every scheduled notification carrying the key.
  static void deleteLocalNotificationWithIdentifierKey(const std::optional<std::string>& key);
  static void deleteLocalNotification(const std::optional<plat::LocalNotification>& notification);
  static void clearAllLocalNotifications();

 private:
  // Runs `block` on each notification carrying the key, in order, until it sets its stop flag.
  static void p_deleteCacheObjectWithKey(const std::string& key,
                                         const std::function<void(const plat::LocalNotification&, bool& stop)>& block);
};
