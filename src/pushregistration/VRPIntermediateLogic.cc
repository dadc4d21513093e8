/*
 * Chooses which request follows a device token or an opened message, and leaves the sending to
 * VRPNetworkLogic. A token is compared with the stored one: a difference leads to a registration,
 * a match to whatever the report policy allows. A message's click policy likewise picks between
 * sending, caching and dropping its click.
 */
#include "pushregistration/VRPIntermediateLogic.h"

#include "platform/foundation/runloop/thread_checker.h"
#include "pushregistration/utilities/VArevazoUtils.h"
#include "pushregistration/VRPCoreData.h"
#include "pushregistration/VRPInstallation.h"
#include "pushregistration/VRPNetworkLogic.h"

void VRPIntermediateLogic::registerDeviceToken(const plat::Data& token) {
  plat::ThreadChecker::mainThread().assertOnValidThread("VRPIntermediateLogic::registerDeviceToken");
  VRPCoreData& data = VRPCoreData::sharedInstance();
  const std::optional<plat::Data> stored = data.token();
  VRPInstallation::currentInstallation().setDeviceTokenData(token);
  // Also true when nothing is stored yet. A failed registration leaves the stored token as it was,
  // so the same token is registered again next time.
  if (stored != token) {
    // A new token: registered afresh, and stored once the service has taken it.
    data.clearRegisterSendedDate();
    VRPNetworkLogic::sendRegister(token);
    data.sync();
    return;
  }
  switch (data.reportPolicy()) {
    case VRPCoreData::kReportPolicyDaily:
      if (!data.launchDailySended()) VRPNetworkLogic::sendLaunch(token);
      break;
    case VRPCoreData::kReportPolicyNone:
      VArevazoUtils::outLog("We don't report anything for this policy!");
      break;
    case VRPCoreData::kReportPolicyAlways:
      VRPNetworkLogic::sendLaunch(token);
      break;
    default:
      break;
  }
}

void VRPIntermediateLogic::prepareForClickReport(const std::shared_ptr<const VRPMessage>& message) {
  plat::ThreadChecker::mainThread().assertOnValidThread("VRPIntermediateLogic::prepareForClickReport");
  if (!message || !message->isFromRuriv()) {
    VArevazoUtils::outLog("payload is not ruriv's push!");
    return;
  }
  switch (message->clickPolicy()) {
    case 0:
      VRPNetworkLogic::sendClickMsgId(message->msgId(), message->ts(), nullptr);
      break;
    case 1:
      // The cached records go now; this click waits for the next report.
      VRPNetworkLogic::sendClickMsgId(std::nullopt, std::nullopt, [message] {
        // Saved only in the finish step, because a click cached earlier would go out with this
        // very batch.
        VRPCoreData::sharedInstance().saveMsgId(message->msgId(), message->ts(), std::nullopt);
        VRPCoreData::sharedInstance().sync();
      });
      break;
    case 2:
      break;
    default:
      VArevazoUtils::outLog("error,message.clickPolicy[%ld] isn't correct!", message->clickPolicy());
      break;
  }
}
