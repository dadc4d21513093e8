/*
 * Wraps a platform reachability target, turning its flags into HBNetworkStatus values and its
 * changes into notices. The factories create the platform target first and wrap it only if that
 * worked, so the methods use reachabilityRef_ without a null check. startNotifier has the target
 * call postChanged, which posts this object; a listener then asks it for the status, which is read
 * afresh from the flags.
 */
#include "plugins/Connection/HBReachability.h"

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/bind_weak.h"

HBReachability::HBReachability(std::shared_ptr<plat::NetworkReachability> reachabilityRef, bool localWiFi)
    : reachabilityRef_(std::move(reachabilityRef)), localWiFiRef_(localWiFi) {}

// Ends the watch together with its owner, so stopNotifier also runs for an object whose notifier
// was never started.
HBReachability::~HBReachability() { stopNotifier(); }

std::shared_ptr<HBReachability> HBReachability::reachabilityWithHostName(std::string_view hostName) {
  auto reachability = plat::NetworkReachability::forHostName(hostName);
  if (!reachability) return nullptr;
  return std::shared_ptr<HBReachability>(new HBReachability(std::move(reachability), false));
}

std::shared_ptr<HBReachability> HBReachability::reachabilityWithAddress(std::string_view address) {
  auto reachability = plat::NetworkReachability::forAddress(address);
  if (!reachability) return nullptr;
  return std::shared_ptr<HBReachability>(new HBReachability(std::move(reachability), false));
}

std::shared_ptr<HBReachability> HBReachability::reachabilityForInternetConnection() {
  return reachabilityWithAddress("0.0.0.0");
}

std::shared_ptr<HBReachability> HBReachability::reachabilityForLocalWiFi() {
  auto reachability = plat::NetworkReachability::forAddress("169.254.0.0");
  if (!reachability) return nullptr;
  return std::shared_ptr<HBReachability>(new HBReachability(std::move(reachability), true));
}

bool HBReachability::startNotifier() {
  // The binding is weak, so a running notifier does not keep this object alive.
  return reachabilityRef_->startNotifier(plat::RunLoop::current(), plat::bindWeak(this, &HBReachability::postChanged));
}

void HBReachability::stopNotifier() { reachabilityRef_->stopNotifier(); }

void HBReachability::postChanged() {
  // shared_from_this needs a living shared owner; the private constructor and the factories see to
  // it that there is one.
  plat::NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification,
                                                 plat::NotificationObject(shared_from_this()));
}

HBNetworkStatus HBReachability::currentReachabilityStatus() const {
  const std::optional<plat::ReachabilityFlags> flags = reachabilityRef_->flags();
  if (!flags) return HBNotReachable;
  return localWiFiRef_ ? localWiFiStatusForFlags(*flags) : networkStatusForFlags(*flags);
}

bool HBReachability::connectionRequired() const {
  // Flags that cannot be read count as 0, which makes the mask 0 and the answer false.
  return reachabilityRef_->flags().value_or(0) & plat::kReachabilityConnectionRequired;
}

namespace {

HBNetworkStatus pageStatus(plat::NetworkStatus status) {
  switch (status) {
    case plat::NetworkStatus::NotReachable: return HBNotReachable;
    case plat::NetworkStatus::ReachableViaCellular: return HBReachableViaWWAN;
    case plat::NetworkStatus::ReachableViaWiFi: return HBReachableViaWiFi;
  }
  // Reached only by a value outside the three cases, which then counts as no connection.
  return HBNotReachable;
}

}  // namespace

HBNetworkStatus HBReachability::networkStatusForFlags(plat::ReachabilityFlags flags) {
  return pageStatus(plat::networkStatusForReachabilityFlags(flags));
}

HBNetworkStatus HBReachability::localWiFiStatusForFlags(plat::ReachabilityFlags flags) {
  return pageStatus(plat::localWiFiStatusForReachabilityFlags(flags));
}
