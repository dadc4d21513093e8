/*
 * Passes a notification's name and user info to the logger as diagnostics, then queues the posting
 * on the main run loop.
 */
#include "pushclient/utilities/PSHNotifications.h"

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/format.h"
#include "pushclient/utilities/PSHLogger.h"

void PSHPostNotificationWithUserInfo(std::string name, plat::Value userInfo) {
  // The logger is the component's: the notification's name is the logged
  // text, never a logger name.
  static const std::shared_ptr<PSHLogger> logger = PSHLogger::loggerForClass("PSHNotifications");
  // The text goes in as the internal message, so no line is written. It must be formatted before
  // the moves below empty both arguments.
  logger->logMessage(std::nullopt, plat::format("%s name: %@ %@", __func__, name, userInfo), &PSHLevel::debug());
  // The lambda owns both values until it runs; without `mutable` they would be const and could not
  // be moved out.
  plat::RunLoop::main().post([name = std::move(name), userInfo = std::move(userInfo)]() mutable {
    plat::NotificationCenter::defaultCenter().post(std::move(name), {}, std::move(userInfo));
  });
}

void PSHPostNotification(std::string name) { PSHPostNotificationWithUserInfo(std::move(name), plat::Value()); }
