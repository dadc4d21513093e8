/*
 * Ties the application's life cycle and push callbacks to the installation settings, the stored
 * data and the network calls. A payload is parked as the current message with a flag for whether
 * the user opened it. The next activation turns an opened one into a click report and, depending
 * on its click policy, a timed session; leaving the active state stores the length of that session
 * and forgets both. The device token is kept as well, and an activation registers it again unless
 * that was already done since the last stop.
 */
#include "pushregistration/VArevazo.h"

#include <exception>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/ui_device.h"
#include "pushregistration/utilities/VArevazoUtils.h"
#include "pushregistration/VRPCoreData.h"
#include "pushregistration/VRPInstallation.h"
#include "pushregistration/VRPIntermediateLogic.h"

namespace {

// Compares dotted versions number by number ("10.0" is above "8.0"); a
// missing part counts as 0.
int compareVersions(std::string_view a, std::string_view b) {
  // Takes one part off the front of the text and returns its number. Characters between the digits
  // and the next dot are skipped, so "8b2.1" gives 8 and then 1; a part that does not start with a
  // digit gives 0.
  auto next = [](std::string_view& text) {
    int64_t number = 0;
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') number = number * 10 + (text[i++] - '0');
    while (i < text.size() && text[i] != '.') ++i;
    // Removes the dot too, or everything when there is none, so each call shortens a non-empty
    // text and the loop below ends.
    text.remove_prefix(i < text.size() ? i + 1 : i);
    return number;
  };
  // Runs until both texts are used up. "8" and "8.0" tie because the second round compares 0 with
  // 0, while "8.0.1" beats "8.0" in the third round, 1 against 0.
  while (!a.empty() || !b.empty()) {
    const int64_t left = next(a);
    const int64_t right = next(b);
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

}  // namespace

VArevazo& VArevazo::sharedInstance() {
  static VArevazo* instance = new VArevazo();  // lives as long as the process
  return *instance;
}

VArevazo::VArevazo() {
  // Both are touched before the observers are added, so that startApp and stopApp find them in
  // place.
  VRPInstallation::currentInstallation();
  VRPCoreData::sharedInstance();
  plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
  const void* application = &plat::Application::sharedApplication();
  // The instance is never freed, so the observers may call it directly.
  observers_.push_back(center.addObserver(plat::UIApplicationDidBecomeActiveNotification, application,
                                          [this](const plat::Notification&) { startApp(); }));
  // When termination follows resignation with no activation between, the second stopApp finds no
  // session, so no stay is stored twice.
  for (const char* name : {plat::UIApplicationWillResignActiveNotification, plat::UIApplicationWillTerminateNotification}) {
    observers_.push_back(center.addObserver(name, application, [this](const plat::Notification&) { stopApp(); }));
  }
}

const std::optional<std::string>& VArevazo::appKey() const { return VRPInstallation::currentInstallation().appKey(); }

void VArevazo::setCurMessage(std::shared_ptr<const VRPMessage> message, bool opened) {
  curMessage_ = std::move(message);
  curMessageOpened_ = opened;
}

void VArevazo::startWithAppkey(const std::string& appKey, const plat::Value& launchOptions) {
  plat::assertMainThread("VArevazo::startWithAppkey");
  VArevazo& instance = sharedInstance();
  VRPInstallation::currentInstallation().setAppKey(appKey);
  const plat::Value& payload = launchOptions.isDictionary()
                                   ? launchOptions[plat::UIApplicationLaunchOptionsRemoteNotificationKey]
                                   : plat::absentValue();
  if (payload.isDictionary()) {
    // Marked as opened but not reported yet: startApp does that on the next activation, whose
    // observer the call to sharedInstance() above has put in place.
    instance.setCurMessage(std::make_shared<VRPMessage>(payload), true);
    VArevazoUtils::outLog("payload is [%@]", payload);
  } else {
    VArevazoUtils::outLog("launchOptions is nil or class [%@] not NSDictionary", plat::runtimeClassName(payload));
  }
}

void VArevazo::registerForRemoteNotificationTypes(uint64_t types) {
  plat::assertMainThread("VArevazo::registerForRemoteNotificationTypes");
  // Called for its side effect: a first call makes the instance and with it the life cycle
  // observers.
  sharedInstance();
  VRPInstallation::currentInstallation().setRegisterRemoteNotificationTypes(types);
  plat::Application::sharedApplication().registerForRemoteNotificationTypes(types);
}

void VArevazo::registerRemoteNotificationAndUserNotificationSettings(const plat::UserNotificationSettings& settings) {
  plat::assertMainThread("VArevazo::registerRemoteNotificationAndUserNotificationSettings");
  // The parts are compared as numbers because, as text, "10.0" would sort below "8.0".
  if (compareVersions(plat::UIDevice::currentDevice().systemVersion(), "8.0") < 0) return;
  plat::Application& application = plat::Application::sharedApplication();
  application.registerForRemoteNotifications();
  application.registerUserNotificationSettings(settings);
}

void VArevazo::unregisterForRemoteNotifications() {
  plat::assertMainThread("VArevazo::unregisterForRemoteNotifications");
  plat::Application::sharedApplication().unregisterForRemoteNotifications();
}

void VArevazo::registerDeviceToken(const std::vector<uint8_t>& deviceToken) {
  plat::assertMainThread("VArevazo::registerDeviceToken");
  VArevazo& instance = sharedInstance();
  // Kept so that a later activation can register it again. The flag holds startApp back from doing
  // so until stopApp clears it.
  instance.curToken_ = deviceToken;
  instance.tokenRegistering_ = true;
  VRPIntermediateLogic::registerDeviceToken(deviceToken);
}

void VArevazo::didReceiveRemoteNotification(const plat::Value& payload) {
  plat::assertMainThread("VArevazo::didReceiveRemoteNotification");
  VArevazo& instance = sharedInstance();
  const plat::ApplicationState state = plat::Application::sharedApplication().applicationState();
  auto message = std::make_shared<const VRPMessage>(payload);
  // The message replaces the earlier one before any check, so curMessage() can also hold a payload
  // that goes no further. That is why startApp asks isFromRuriv() again before it reports.
  instance.setCurMessage(message, state == plat::ApplicationState::Inactive);
  if (!message->isFromRuriv()) {
    VArevazoUtils::outLog("didReceiveRemoteNotification return,because of userInfo did't have ruriv msgid!");
    return;
  }
  if (state != plat::ApplicationState::Active) return;
  VArevazoUtils::outLog("msg incoming![%@]", message->description());
  if (!VRPInstallation::currentInstallation().autoAlert()) return;
  const std::shared_ptr<plat::Bundle> bundle = plat::Bundle::mainBundle();
  // Only a weak reference is kept, so this class does not keep the alert alive.
  instance.alertView_ = VRPAlertView::showWithTitle(
      bundle->localizedString("Notification", ""), message->alert().value_or(""),
      [message](int64_t) {
        // The block holds its own share of the message, since stopApp may have dropped curMessage_
        // by the time the button is pressed. The index is ignored because the alert has a single
        // button. A standard exception is logged here instead of passing on into the alert's
        // callback.
        try {
          VRPIntermediateLogic::prepareForClickReport(message);
        } catch (const std::exception& exception) {
          VArevazoUtils::outLog("click exception: [%@]", exception.what());
        }
      },
      bundle->localizedString("OK", ""), {});
}

void VArevazo::setLocation(const std::optional<plat::Location>& location) {
  plat::assertMainThread("VArevazo::setLocation");
  sharedInstance();
  VRPCoreData::sharedInstance().setLocation(location);
  VRPCoreData::sharedInstance().sync();
}

void VArevazo::setLogEnabled(bool enabled) { VArevazoUtils::setOpenLog(enabled); }

void VArevazo::setBadgeClear(bool badgeClear) {
  plat::assertMainThread("VArevazo::setBadgeClear");
  VRPInstallation::currentInstallation().setBadgeClear(badgeClear);
}

void VArevazo::setAutoAlert(bool autoAlert) {
  plat::assertMainThread("VArevazo::setAutoAlert");
  VRPInstallation::currentInstallation().setAutoAlert(autoAlert);
}

void VArevazo::setChannel(const plat::Value& channel) {
  plat::assertMainThread("VArevazo::setChannel");
  const bool usable = channel.isString() && !channel.asString().empty();
  VRPInstallation::currentInstallation().setChannel(usable ? channel.asString() : VRPInstallation::kDefaultChannel);
}

void VArevazo::sendClickReportForRemoteNotification(const plat::Value& payload) {
  plat::assertMainThread("VArevazo::sendClickReportForRemoteNotification");
  VArevazo& instance = sharedInstance();
  auto message = std::make_shared<const VRPMessage>(payload);
  // Only the id last reported through this call is held, which stops an immediate repeat of the
  // same message.
  if (message->isFromRuriv() && message->msgId() != instance.lastClickMsgId_) {
    // Recorded before the report starts, so a further call for this id is turned away whatever
    // becomes of the report.
    instance.lastClickMsgId_ = message->msgId();
    VRPIntermediateLogic::prepareForClickReport(message);
    return;
  }
  // A payload without the service's id ends up here as well, not just a repeated click.
  VArevazoUtils::outLog("Sorry,your ruriv msg click has already being reported!");
}

void VArevazo::getTags(VRPNetworkLogic::TagsResponse response) {
  // As in the tag and alias calls below, the instance is made first so that the stored state is
  // loaded before the network call.
  sharedInstance();
  VRPNetworkLogic::getTags(std::move(response));
}

void VArevazo::addTag(const plat::Value& tags, VRPNetworkLogic::TagResponse response) {
  sharedInstance();
  VRPNetworkLogic::addTag(tags, std::move(response));
}

void VArevazo::removeTag(const plat::Value& tags, VRPNetworkLogic::TagResponse response) {
  sharedInstance();
  VRPNetworkLogic::removeTag(tags, std::move(response));
}

void VArevazo::removeAllTags(VRPNetworkLogic::TagResponse response) {
  sharedInstance();
  VRPNetworkLogic::removeAllTags(std::move(response));
}

void VArevazo::addAlias(const plat::Value& name, const plat::Value& type, VRPNetworkLogic::Response response) {
  sharedInstance();
  VRPNetworkLogic::addAlias(name, type, std::move(response));
}

void VArevazo::removeAlias(const plat::Value& name, const plat::Value& type, VRPNetworkLogic::Response response) {
  sharedInstance();
  VRPNetworkLogic::removeAlias(name, type, std::move(response));
}

// ---- life cycle ----

void VArevazo::startApp() {
  plat::assertMainThread("VArevazo::startApp");
  if (VRPInstallation::currentInstallation().badgeClear()) {
    plat::Application::sharedApplication().setApplicationIconBadgeNumber(0);
  }
  // The argument refers to curToken_ itself, so registerDeviceToken assigns the token to itself,
  // which leaves it unchanged.
  if (curToken_ && !curToken_->empty() && !tokenRegistering_) registerDeviceToken(*curToken_);
  if (curMessage_ && curMessage_->isFromRuriv() && curMessageOpened_) {
    // A message with click policy 2 still gets its click report but no session, so no stay is
    // measured for it.
    if (curMessage_->clickPolicy() != 2) {
      curSession_ = std::make_shared<VRPSession>(curMessage_);
      curSession_->startSession();
    }
    // The message stays current until stopApp clears it, and that clearing keeps the next
    // activation from reporting the same click again.
    VRPIntermediateLogic::prepareForClickReport(curMessage_);
    return;
  }
  // With no opened message there is no click to name, and no block waits for the answer.
  VRPNetworkLogic::sendClickMsgId(std::nullopt, std::nullopt, nullptr);
}

void VArevazo::stopApp() {
  plat::assertMainThread("VArevazo::stopApp");
  // The stay is stored for a later report, not sent from here, and only when stopSession() returns
  // true.
  if (curSession_ && curSession_->stopSession()) {
    const std::shared_ptr<const VRPMessage>& message = curSession_->message();
    VRPCoreData::sharedInstance().saveMsgId(message->msgId(), message->ts(), curSession_->duration());
    VRPCoreData::sharedInstance().sync();
  }
  // Must come after the stay is saved, because the message and duration above are read through the
  // session that is dropped next.
  setCurMessage(nullptr, false);
  curSession_.reset();
  // Lets the next activation register the kept token again.
  tokenRegistering_ = false;
}

// The observers stay registered, since the instance lives on and its constructor will not run a
// second time.
void VArevazo::resetForTesting() {
  if (std::shared_ptr<VRPAlertView> alert = alertView_.lock()) alert->dismissWithClickedButtonIndex(-1, false);
  setCurMessage(nullptr, false);
  curSession_.reset();
  curToken_.reset();
  tokenRegistering_ = false;
  lastClickMsgId_.reset();
  VRPInstallation::currentInstallation().resetForTesting();
  VRPCoreData::sharedInstance().resetForTesting();
}
