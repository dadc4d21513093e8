#pragma once
// The push registration client's face to the application: it registers the
// device token with the push message service, reports when the user opens a
// pushed message and how long the user then stays, shows an alert for a
// message that arrives in the foreground, and offers tag and alias calls.
// Every call, observer and response block runs on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/value/value.h"
#include "platform/location/location.h"
#include "platform/ui/application.h"
#include "pushregistration/VRPAlertView.h"
#include "pushregistration/VRPMessage.h"
#include "pushregistration/VRPNetworkLogic.h"
#include "pushregistration/VRPSession.h"

class VArevazo {
 public:
  // Made on first use: loads the stored state and starts observing the
  // application's activation, resignation and termination.
  static VArevazo& sharedInstance();

  // Keeps the key; a remote-notification dictionary in the launch options
  // (the user opened it to launch the application) becomes the current message.
  static void startWithAppkey(const std::string& appKey, const plat::Value& launchOptions);
  static void registerForRemoteNotificationTypes(uint64_t types);
  // Only on system version 8.0 or later; nothing before.
  static void registerRemoteNotificationAndUserNotificationSettings(const plat::UserNotificationSettings& settings);
  static void unregisterForRemoteNotifications();
  // Keeps the token, marks a registration under way and applies the token policy.
  static void registerDeviceToken(const std::vector<uint8_t>& deviceToken);
  // The payload becomes the current message. One without the service's id
  // goes no further; in the foreground it shows the alert (when on), whose
  // button reports the click; one the user opened from outside the
  // application is reported when it becomes active.
  static void didReceiveRemoteNotification(const plat::Value& payload);
  // Sent with every request until a delivered report clears it.
  static void setLocation(const std::optional<plat::Location>& location);
  static void setLogEnabled(bool enabled);
  static void setBadgeClear(bool badgeClear);
  static void setAutoAlert(bool autoAlert);
  // A non-empty string becomes the channel; anything else "App Store".
  static void setChannel(const plat::Value& channel);
  // Reports the payload's click once per message id.
  static void sendClickReportForRemoteNotification(const plat::Value& payload);
  static void getTags(VRPNetworkLogic::TagsResponse response);
  static void addTag(const plat::Value& tags, VRPNetworkLogic::TagResponse response);
  static void removeTag(const plat::Value& tags, VRPNetworkLogic::TagResponse response);
  static void removeAllTags(VRPNetworkLogic::TagResponse response);
  static void addAlias(const plat::Value& name, const plat::Value& type, VRPNetworkLogic::Response response);
  static void removeAlias(const plat::Value& name, const plat::Value& type, VRPNetworkLogic::Response response);

  // The application became active: clears the badge, applies the token
  // policy again, and reports the opened message's click (starting its stay)
  // or else sends the cached records.
  void startApp();
  // The application resigns or ends: caches the stay and forgets the message.
  void stopApp();

  const std::optional<std::string>& appKey() const;
  const std::shared_ptr<const VRPMessage>& curMessage() const { return curMessage_; }
  // Whether the user opened the current message: it launched the
  // application, or arrived while the application was inactive on its way
  // to the foreground. One that woke the application in the background was
  // not tapped, and is not reported as a click.
  bool curMessageOpened() const { return curMessageOpened_; }
  const std::shared_ptr<VRPSession>& curSession() const { return curSession_; }
  const std::optional<std::vector<uint8_t>>& curToken() const { return curToken_; }
  bool tokenRegistering() const { return tokenRegistering_; }
  const std::optional<std::string>& lastClickMsgId() const { return lastClickMsgId_; }
  // The foreground alert on screen, if any.
  std::shared_ptr<VRPAlertView> alertView() const {
    std::shared_ptr<VRPAlertView> alert = alertView_.lock();
    return alert && alert->isVisible() ? alert : nullptr;
  }

  // Back to a fresh client over the current device's stored state; the
  // message-cache queue must be idle.
  void resetForTesting();

 private:
  VArevazo();
  void setCurMessage(std::shared_ptr<const VRPMessage> message, bool opened);

  std::shared_ptr<const VRPMessage> curMessage_;
  bool curMessageOpened_ = false;
  std::shared_ptr<VRPSession> curSession_;
  std::optional<std::vector<uint8_t>> curToken_;
  bool tokenRegistering_ = false;
  std::optional<std::string> lastClickMsgId_;
  std::weak_ptr<VRPAlertView> alertView_;
  std::vector<plat::ObserverToken> observers_;
};
