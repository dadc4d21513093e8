/*
 * Forwards each call straight to a static function of one client facade and keeps no state of its
 * own. VivIdede takes the analytics start, VArevazo the push registration calls and DADedoduz the
 * persistent push calls. The methods are virtual, so a subclass given to the delegate can replace
 * them one by one.
 */
#include "shell/delegate/AppServices.h"

#include "analytics/VivIdede.h"
#include "analytics/ui/VivIdedeUpdateAlertPresenter.h"
#include "pushclient/DADedoduz.h"
#include "pushregistration/VArevazo.h"

void AppServices::startAnalytics(const std::string& appkey, int32_t reportPolicy, const std::string& channelId) {
  // The presenter goes in before the start, so it is already there for whatever starting sets off.
  VivIdedeCheckUpdate::sharedInstance().setPresenter(std::make_shared<VivIdedeUpdateAlertPresenter>());
  VivIdede::startWithAppkey(appkey, reportPolicy, channelId);
}

void AppServices::startPushRegistration(const std::string& appkey, const plat::Value& launchOptions) {
  VArevazo::startWithAppkey(appkey, launchOptions);
}

void AppServices::setupPush(const plat::Value& launchOptions) { DADedoduz::setupWithOption(launchOptions); }

void AppServices::pushRegisterDeviceToken(const std::vector<uint8_t>& deviceToken) {
  DADedoduz::registerDeviceToken(deviceToken);
}

void AppServices::pushRegistrationRegisterDeviceToken(const std::vector<uint8_t>& deviceToken) {
  VArevazo::registerDeviceToken(deviceToken);
}

void AppServices::pushHandleRemoteNotification(const plat::Value& payload) {
  DADedoduz::handleRemoteNotification(payload);
}

void AppServices::pushRegistrationDidReceiveRemoteNotification(const plat::Value& payload) {
  VArevazo::didReceiveRemoteNotification(payload);
}
