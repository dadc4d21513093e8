/*
 * Builds local notifications, submits them to the platform's scheduler, and finds, cancels or
 * shows them by an identifier stored in their user info. No list is kept here: a search reads the
 * application's scheduled notifications afresh. Scheduling runs through setLocalNotification,
 * which checks and fills the notification, and then addNotificationToCacheWithNotification, which
 * submits it. Deletion by key runs through p_deleteCacheObjectWithKey, which gets its matches from
 * findLocalNotificationWithIdentifier. Refused arguments are logged and end the call early, with
 * an empty result where there is one.
 */
#include "pushclient/utilities/PSHLocalNotificationManager.h"

#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

void logError(const char* text) {
  PSHClassLogger<"PSHLocalNotificationManager">()->logMessage(text, std::nullopt, &PSHLevel::error());
}

// The system version's leading number, as the platform reads a version as a number.
bool systemIsAtLeast8() { return std::strtod(PSHSystemVersion().c_str(), nullptr) >= 8.0; }

// The device's time zone as the C library names it ("UTC", "CET", ...).
std::string defaultTimeZoneName() {
  const auto now = static_cast<std::time_t>(plat::Clock::shared()->secondsSince1970());
  std::tm local{};
  // localtime_r fills the caller's own buffer, so threads do not share a result. A failed
  // conversion or a missing zone name falls back to "UTC".
  if (!localtime_r(&now, &local) || !local.tm_zone) return "UTC";
  return local.tm_zone;
}

bool carriesKey(const plat::LocalNotification& notification, const std::string& key) {
  // The type is tested before the text is read, so an entry under this key that is not a string
  // counts as no match.
  const plat::Value& stored = notification.userInfo[PSHLocalNotificationManager::kPSHNotificationKey];
  return stored.isString() && stored.asString() == key;
}

}  // namespace

std::optional<plat::LocalNotification> PSHLocalNotificationManager::setLocalNotification(
    const std::optional<plat::Date>& fireDate, const std::string& alertBody, int badge, const std::string& alertAction,
    const std::string& identifierKey, const plat::Value& userInfo, const std::optional<std::string>& soundName,
    const std::optional<plat::CircularRegion>& region, bool regionTriggersOnce,
    const std::optional<std::string>& category) {
  if (!fireDate) {
    logError("通知时间不能为空");
    return std::nullopt;
  }
  // The comparison is strict: with the clock at 1000.0, a fire date of 999.9 is refused and one of
  // exactly 1000.0 is accepted.
  if (fireDate->secondsSince1970 < plat::RunLoop::main().clock()->secondsSince1970()) {
    logError("设置LocalNotification通知时间小于当前时间");
    return std::nullopt;
  }

  plat::LocalNotification notification;
  notification.fireDate = fireDate;
  notification.timeZone = defaultTimeZoneName();
  notification.alertBody = alertBody;
  // Only an absent name selects the default sound; an empty string that is present is passed on as
  // it is.
  notification.soundName = soundName.value_or(plat::UILocalNotificationDefaultSoundName);
  // An empty action leaves the field untouched, and showLocalNotificationAtFront later reads that
  // as "no action button".
  if (!alertAction.empty()) notification.alertAction = alertAction;
  if (badge != 0) notification.applicationIconBadgeNumber = badge;

  // Anything but a filled dictionary is replaced by an empty one, so the key below always has a
  // dictionary to go into.
  plat::Value info = userInfo.isDictionary() && userInfo.size() > 0 ? userInfo : plat::Value::dictionary({});
  // carriesKey looks for this entry. With an empty identifierKey, and no such entry in the
  // caller's userInfo, the notification can be scheduled but not found or cancelled by key.
  if (!identifierKey.empty()) info.set(kPSHNotificationKey, identifierKey);
  if (info.size() > 0) notification.userInfo = std::move(info);

  // On earlier systems these three arguments are dropped without a log line and the notification
  // is still scheduled.
  if (systemIsAtLeast8()) {
    if (region) notification.region = region;
    if (regionTriggersOnce) notification.regionTriggersOnce = true;
    if (category) notification.category = *category;
  }

  // A notification that was not scheduled is no notification: the caller
  // must not take it for one that will fire.
  if (!addNotificationToCacheWithNotification(notification, identifierKey)) return std::nullopt;
  return notification;
}

bool PSHLocalNotificationManager::addNotificationToCacheWithNotification(const plat::LocalNotification& notification,
                                                                         const std::string& /*key*/) {
  // The platform refuses a notification past its limit.
  if (!plat::Application::sharedApplication().scheduleLocalNotification(notification)) {
    // The false result makes setLocalNotification return nullopt, so a caller there sees a refusal
    // and not a notification.
    logError("设置本地通知不能大于64个");
    return false;
  }
  return true;
}

void PSHLocalNotificationManager::showLocalNotificationAtFront(
    const std::optional<plat::LocalNotification>& notification, const std::optional<std::string>& identifierKey) {
  if (!notification) {
    logError("notification参数错误，不能为空");
    return;
  }
  // An absent key skips the test and shows the alert. A key that does not match ends the call
  // quietly, as this is an ordinary outcome and not a bad argument.
  if (identifierKey && !carriesKey(*notification, *identifierKey)) return;
  auto alert = std::make_shared<plat::AlertView>("", notification->alertBody, std::string(kCloseButtonTitle));
  if (!notification->alertAction.empty()) alert->addButtonWithTitle(notification->alertAction);
  alert->show();
}

std::optional<std::vector<plat::LocalNotification>> PSHLocalNotificationManager::findLocalNotificationWithIdentifier(
    const std::optional<std::string>& key) {
  if (!key) {
    logError("notificationKey参数错误，不能为空");
    return std::nullopt;
  }
  // Matches are collected as copies. An empty vector means that nothing matched, which callers can
  // tell apart from the nullopt of an absent key.
  std::vector<plat::LocalNotification> found;
  for (const plat::LocalNotification& notification :
       plat::Application::sharedApplication().scheduledLocalNotifications()) {
    if (carriesKey(notification, *key)) found.push_back(notification);
  }
  return found;
}

void PSHLocalNotificationManager::deleteLocalNotificationWithIdentifierKey(const std::optional<std::string>& key) {
  if (!key) {
    logError("notificationKey参数错误,不能为空");
    return;
  }
  // The block leaves its stop flag alone, so the walk goes on to the last match and duplicates of
  // a key are all cancelled.
  p_deleteCacheObjectWithKey(*key, [](const plat::LocalNotification& notification, bool&) {
    plat::Application::sharedApplication().cancelLocalNotification(notification);
  });
}

void PSHLocalNotificationManager::deleteLocalNotification(const std::optional<plat::LocalNotification>& notification) {
  if (!notification) {
    logError("localNotification参数错误,不能为空");
    return;
  }
  plat::Application::sharedApplication().cancelLocalNotification(*notification);
}

void PSHLocalNotificationManager::clearAllLocalNotifications() {
  plat::Application::sharedApplication().cancelAllLocalNotifications();
}

void PSHLocalNotificationManager::p_deleteCacheObjectWithKey(
    const std::string& key, const std::function<void(const plat::LocalNotification&, bool& stop)>& block) {
  std::optional<std::vector<plat::LocalNotification>> found = findLocalNotificationWithIdentifier(key);
  bool stop = false;
  // The result can be dereferenced unchecked because the key is a plain string here, and the
  // search returns nullopt only for an absent key. The matches were gathered before the first
  // block runs, so cancelling inside the block does not disturb this loop.
  for (const plat::LocalNotification& notification : *found) {
    block(notification, stop);
    if (stop) break;
  }
}
