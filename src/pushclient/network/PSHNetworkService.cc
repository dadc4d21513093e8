/*
 * Ties the TCP session's life to two signals, a verified identity and network reachability.
 * create() builds the session and subscribes to the notification centre; both notices end in
 * trySetupSession(), which checks the conditions afresh and calls setup() on the session. A
 * reachability change closes the session first. The session in turn reads the network status back
 * through a callback that holds the service weakly.
 */
#include "pushclient/network/PSHNetworkService.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/text/format.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/PSHUserDefaults.h"

PSHNetworkService::PSHNetworkService(std::weak_ptr<PSHSessionClient> client,
                                     std::shared_ptr<PSHNetworkReportSession> reportSession)
    : client_(std::move(client)),
      internetReachability_(PSHReachability::reachabilityForInternetConnection()),
      reportSession_(std::move(reportSession)) {}

std::shared_ptr<PSHNetworkService> PSHNetworkService::create(
    std::weak_ptr<PSHSessionClient> client, std::shared_ptr<plat::NotificationCenter> clientNotificationCenter,
    std::shared_ptr<PSHNetworkReportSession> reportSession) {
  std::shared_ptr<PSHNetworkService> service(new PSHNetworkService(client, std::move(reportSession)));
  std::weak_ptr<PSHNetworkService> weakService = service;
  // The service owns the session, and the session keeps this callback, so a strong capture would
  // form a cycle and neither would be freed. Once the service is gone the callback reports no
  // network.
  service->clientSession_ = PSHSession::create(client, [weakService] {
    auto self = weakService.lock();
    return self ? self->currentNetworkStatus() : PSHNetworkStatusNotReachable;
  });
  if (clientNotificationCenter) {
    // Both observers are in place before the notifier starts, so its first change already has a
    // listener.
    service->reachabilityObserver_ = clientNotificationCenter->addObserver(
        kPSHReachabilityChangedNotification, plat::bindWeak(weakService, &PSHNetworkService::reachabilityChanged));
    service->verifiedObserver_ = clientNotificationCenter->addObserver(
        kUserDefaultsVerifiedNotification, plat::bindWeak(weakService, &PSHNetworkService::trySetupSession));
    service->internetReachability_->startNotifier(clientNotificationCenter);
  }
  return service;
}

PSHNetworkService::~PSHNetworkService() {
  reachabilityObserver_.remove();
  verifiedObserver_.remove();
  internetReachability_->stopNotifier();
}

int32_t PSHNetworkService::currentNetworkStatus() const { return internetReachability_->currentReachabilityStatus(); }

void PSHNetworkService::trySetupSession() {
  threadChecker_.assertOnValidThread("PSHNetworkService::trySetupSession");
  const std::shared_ptr<PSHSessionClient> client = client_.lock();
  const std::shared_ptr<PSHUserDefaults> store = client ? client->userDefaults() : nullptr;
  const bool verified = store && store->verified();
  const int32_t status = currentNetworkStatus();
  PSHClassLogger<"PSHNetworkService">()->logMessage(
      std::nullopt,
      plat::format("userDefaut verified: %d, curNetworkStatus: %d,info:%@", verified ? 1 : 0, status, PSH_TRACE_TEXT()),
      &PSHLevel::debug());
  if (reportSession_) {
    reportSession_->trySetupSession();
    reportSession_->locationInfoChangeViaNetworkState(status);
  }
  if (verified && status != PSHNetworkStatusNotReachable) clientSession_->setup();
}

void PSHNetworkService::reachabilityChanged() {
  threadChecker_.assertOnValidThread("PSHNetworkService::reachabilityChanged");
  PSHClassLogger<"PSHNetworkService">()->logMessage(
      std::nullopt, plat::format("network reachability changed, close session,info:%@", PSH_TRACE_TEXT()),
      &PSHLevel::error());
  // close() must come first, because setup() returns at once on a session already set up. From
  // Wi-Fi (2) to cellular (3) this reconnects straight away; with status 0 setup() is not called,
  // and the delay timer armed by closing a running session remains.
  clientSession_->close();
  trySetupSession();
}
