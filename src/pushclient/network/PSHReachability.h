#pragma once
// Whether the network can be reached now, as the push client counts it (0
// none, 2 Wi-Fi or any other non-cellular route, 3 cellular), and a notice
// on the client's own notification centre at every change.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/net/reachability/reachability.h"

// Posted with the reachability object as object.
inline constexpr const char* kPSHReachabilityChangedNotification = plat::kNetworkReachabilityChangedNotification;

class PSHReachability : public std::enable_shared_from_this<PSHReachability> {
 public:
  // Watches 0.0.0.0: the internet as a whole.
  static std::shared_ptr<PSHReachability> reachabilityForInternetConnection();
  // Watches the link-local network 169.254.0.0.
  static std::shared_ptr<PSHReachability> reachabilityForLocalWiFi();
  // Null when the target cannot be watched.
  static std::shared_ptr<PSHReachability> reachabilityWithAddress(std::string_view address);
  static std::shared_ptr<PSHReachability> reachabilityWithHostName(std::string_view hostName);
  ~PSHReachability();

  // Posts kPSHReachabilityChangedNotification on `center` from the current
  // run loop (the push client thread) at every change; replaces a running
  // notifier. False when no change can be watched.
  bool startNotifier(std::weak_ptr<plat::NotificationCenter> center);
  void stopNotifier();

  // Reads the flags now; 0 when they cannot be read.
  int32_t currentReachabilityStatus() const;
  bool connectionRequired() const;
  bool isLocalWiFi() const { return localWiFiRef_; }

  // 0 unless reachable; 3 over the cellular network; otherwise 2, except
  // that a route needing a connection first gives 0 unless it connects by
  // itself without the user's intervention.
  static int32_t networkStatusForFlags(plat::ReachabilityFlags flags);
  // 2 when reachable and direct, else 0.
  static int32_t localWiFiStatusForFlags(plat::ReachabilityFlags flags);

 private:
  PSHReachability(std::shared_ptr<plat::NetworkReachability> reachabilityRef, bool localWiFi);
  void postChanged(const std::weak_ptr<plat::NotificationCenter>& center);

  std::shared_ptr<plat::NetworkReachability> reachabilityRef_;
  bool localWiFiRef_ = false;
};
