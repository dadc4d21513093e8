/*
 * Wraps one platform reachability target and turns its flags into the client's status numbers. The
 * factories choose the target and, through localWiFiRef_, which of two mappings
 * currentReachabilityStatus() applies. Status is read on demand and not cached; the notifier
 * carries only the fact of a change, so a listener asks the object for the new status.
 */
#include "pushclient/network/PSHReachability.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"

PSHReachability::PSHReachability(std::shared_ptr<plat::NetworkReachability> reachabilityRef, bool localWiFi)
    : reachabilityRef_(std::move(reachabilityRef)), localWiFiRef_(localWiFi) {}

PSHReachability::~PSHReachability() { stopNotifier(); }

std::shared_ptr<PSHReachability> PSHReachability::reachabilityForInternetConnection() {
  return reachabilityWithAddress("0.0.0.0");
}

std::shared_ptr<PSHReachability> PSHReachability::reachabilityForLocalWiFi() {
  auto reachability = plat::NetworkReachability::forAddress("169.254.0.0");
  if (!reachability) return nullptr;
  return std::shared_ptr<PSHReachability>(new PSHReachability(std::move(reachability), true));
}

std::shared_ptr<PSHReachability> PSHReachability::reachabilityWithAddress(std::string_view address) {
  auto reachability = plat::NetworkReachability::forAddress(address);
  if (!reachability) return nullptr;
  return std::shared_ptr<PSHReachability>(new PSHReachability(std::move(reachability), false));
}

std::shared_ptr<PSHReachability> PSHReachability::reachabilityWithHostName(std::string_view hostName) {
  auto reachability = plat::NetworkReachability::forHostName(hostName);
  if (!reachability) return nullptr;
  return std::shared_ptr<PSHReachability>(new PSHReachability(std::move(reachability), false));
}

bool PSHReachability::startNotifier(std::weak_ptr<plat::NotificationCenter> center) {
  // Callbacks arrive on the run loop of the calling thread, so call this on the thread that is to
  // receive the notices. The centre is held weakly and may be gone first; postChanged() then posts
  // nothing.
  return reachabilityRef_->startNotifier(plat::RunLoop::current(),
                                         plat::bindWeak(this, &PSHReachability::postChanged, std::move(center)));
}

void PSHReachability::postChanged(const std::weak_ptr<plat::NotificationCenter>& center) {
  if (auto notificationCenter = center.lock()) {
    // shared_from_this() needs a shared_ptr owner, which the factories guarantee as the only users
    // of the private constructor.
    notificationCenter->post(kPSHReachabilityChangedNotification, plat::NotificationObject(shared_from_this()));
  }
}

void PSHReachability::stopNotifier() { reachabilityRef_->stopNotifier(); }

int32_t PSHReachability::currentReachabilityStatus() const {
  const std::optional<plat::ReachabilityFlags> flags = reachabilityRef_->flags();
  if (!flags) return PSHNetworkStatusNotReachable;
  return localWiFiRef_ ? localWiFiStatusForFlags(*flags) : networkStatusForFlags(*flags);
}

bool PSHReachability::connectionRequired() const {
  // Unreadable flags count as 0, so the answer is then false.
  return reachabilityRef_->flags().value_or(0) & plat::kReachabilityConnectionRequired;
}

namespace {

int32_t pushStatus(plat::NetworkStatus status) {
  switch (status) {
    case plat::NetworkStatus::NotReachable: return PSHNetworkStatusNotReachable;
    case plat::NetworkStatus::ReachableViaCellular: return PSHNetworkStatusReachableViaWWAN;
    case plat::NetworkStatus::ReachableViaWiFi: return PSHNetworkStatusReachableViaWiFi;
  }
  // No enumerator gets here; a value outside the enumeration would, and it counts as not
  // reachable.
  return PSHNetworkStatusNotReachable;
}

}  // namespace

int32_t PSHReachability::networkStatusForFlags(plat::ReachabilityFlags flags) {
  return pushStatus(plat::networkStatusForReachabilityFlags(flags));
}

int32_t PSHReachability::localWiFiStatusForFlags(plat::ReachabilityFlags flags) {
  return pushStatus(plat::localWiFiStatusForReachabilityFlags(flags));
}
