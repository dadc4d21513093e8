#pragma once
// The three service clients as the application delegate reaches them: the
// analytics, push-registration and persistent-push facades. One seam, so a
// test can see the order of the calls; the default goes to the facades.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/value/value.h"

class AppServices {
 public:
  virtual ~AppServices() = default;

  virtual void startAnalytics(const std::string& appkey, int32_t reportPolicy, const std::string& channelId);
  virtual void startPushRegistration(const std::string& appkey, const plat::Value& launchOptions);
  virtual void setupPush(const plat::Value& launchOptions);

  // The persistent push client first, then the push registration client.
  virtual void pushRegisterDeviceToken(const std::vector<uint8_t>& deviceToken);
  virtual void pushRegistrationRegisterDeviceToken(const std::vector<uint8_t>& deviceToken);
  virtual void pushHandleRemoteNotification(const plat::Value& payload);
  virtual void pushRegistrationDidReceiveRemoteNotification(const plat::Value& payload);
};
