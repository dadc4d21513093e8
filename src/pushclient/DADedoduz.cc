#include "pushclient/DADedoduz.h"

#include <string>

#include "platform/foundation/text/format.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/PSHVersion.h"

namespace {

std::shared_ptr<PSHLogger> facadeLogger() { return PSHLogger::loggerForClass("DADedoduz"); }

}  // namespace

DADedoduz& DADedoduz::sharedService() {
  static DADedoduz* service = new DADedoduz();  // lives as long as the process
  return *service;
}

std::string DADedoduz::versionBanner() {
  const std::string rule(64, '-');
  const std::string title =
      "\n---------------------Vared(IOS8Version) log----------------------\n ";
  return plat::format("%@--------------------Vared SDK Version:%@---------------------", title, kPSHSDKVersion) +
         "\n" + rule + "\n" + rule;
}

int32_t DADedoduz::reportCodeFor(bool atLaunch, plat::ApplicationState state) {
  if (atLaunch) return kReportCodeAtLaunch;
  const int index = static_cast<int>(state);
  if (index < 0 || index > 2) return kReportCodeOtherState;
  return PSHAppStateReportCodes[index];
}

void DADedoduz::setupWithOption(const plat::Value& launchOptions) {
  PSHLoggerController::startLoggerWithLevel(PSHLevel::info());
  facadeLogger()->logMessage(versionBanner(), std::nullopt, &PSHLevel::force());
  DADedoduz& service = sharedService();
  service.threadChecker_.assertOnValidThread("DADedoduz::setupWithOption");
  service.setUp_ = true;
  const plat::Value& payload =
      launchOptions.isDictionary() ? launchOptions[plat::UIApplicationLaunchOptionsRemoteNotificationKey] : plat::Value();
  service.handleRemoteNotificationAtLaunch(payload, true);
}

void DADedoduz::registerDeviceToken(const std::vector<uint8_t>& deviceToken) {
  sharedService().updateDeviceToken(deviceToken);
}

void DADedoduz::handleRemoteNotification(const plat::Value& payload) {
  sharedService().handleRemoteNotificationAtLaunch(payload, false);
}

void DADedoduz::updateDeviceToken(const std::vector<uint8_t>& deviceToken) {
  threadChecker_.assertOnValidThread("DADedoduz::updateDeviceToken");
  deviceToken_ = deviceToken;
}

void DADedoduz::handleRemoteNotificationAtLaunch(const plat::Value& payload, bool atLaunch) {
  threadChecker_.assertOnValidThread("DADedoduz::handleRemoteNotificationAtLaunch");
  if (!payload.isDictionary() || payload.asDictionary().empty()) return;
  // A notification that arrives in the background was not opened: only the
  // state it found tells the service whether the user tapped it.
  const plat::ApplicationState state = plat::currentApplicationState();
  const int32_t code = reportCodeFor(atLaunch, state);
  facadeLogger()->logMessage(std::nullopt,
                             plat::format("remote info:\n%@ \nreport result: %d ,appState: %d", payload, code,
                                          static_cast<int>(state)),
                             &PSHLevel::debug());
  reports_.push_back(RemoteNotificationReport{code, payload});
}

void DADedoduz::resetForTesting() {
  threadChecker_.detachFromThread();
  setUp_ = false;
  deviceToken_.reset();
  reports_.clear();
}
