#include "pushregistration/VArevazo.h"

#include "pushregistration/VArevazoUtils.h"

VArevazo& VArevazo::sharedInstance() {
  static VArevazo* instance = new VArevazo();  // lives as long as the process
  return *instance;
}

VArevazo::Message VArevazo::messageFrom(const plat::Value& payload, plat::ApplicationState state, bool opened) {
  return Message{payload, state, opened, VArevazoUtils::getStringFromDictionary(payload, "d")};
}

void VArevazo::startWithAppkey(const std::string& appKey, const plat::Value& launchOptions) {
  VArevazo& instance = sharedInstance();
  instance.threadChecker_.assertOnValidThread("VArevazo::startWithAppkey");
  instance.appKey_ = appKey;
  const plat::Value& payload = launchOptions.isDictionary()
                                   ? launchOptions[plat::UIApplicationLaunchOptionsRemoteNotificationKey]
                                   : plat::absentValue();
  if (payload.isDictionary()) {
    instance.curMessage_ = messageFrom(payload, plat::ApplicationState::Inactive, true);
    VArevazoUtils::outLog("payload is [%@]", payload);
  } else {
    VArevazoUtils::outLog("launchOptions is nil or class [%@] not NSDictionary", plat::runtimeClassName(payload));
  }
}

void VArevazo::registerDeviceToken(const std::vector<uint8_t>& deviceToken) {
  VArevazo& instance = sharedInstance();
  instance.threadChecker_.assertOnValidThread("VArevazo::registerDeviceToken");
  instance.curToken_ = deviceToken;
  instance.tokenRegistering_ = true;
}

void VArevazo::didReceiveRemoteNotification(const plat::Value& payload) {
  VArevazo& instance = sharedInstance();
  instance.threadChecker_.assertOnValidThread("VArevazo::didReceiveRemoteNotification");
  const plat::ApplicationState state = plat::currentApplicationState();
  instance.curMessage_ = messageFrom(payload, state, state == plat::ApplicationState::Inactive);
  if (instance.curMessage_->msgId.empty()) {
    VArevazoUtils::outLog("didReceiveRemoteNotification return,because of userInfo did't have ruriv msgid!");
    return;
  }
  if (state == plat::ApplicationState::Active) VArevazoUtils::outLog("msg incoming![%@]", payload);
}

void VArevazo::resetForTesting() {
  threadChecker_.detachFromThread();
  appKey_.reset();
  curMessage_.reset();
  curToken_.reset();
  tokenRegistering_ = false;
}
