#pragma once
// Whether the internet (or another target) can be reached now, as the page's
// connection type counts it (0 none, 1 cellular, 2 Wi-Fi), with a notice on
// the default notification centre at every change of the route's flags.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/net/reachability/reachability.h"

enum HBNetworkStatus : int32_t {
  HBNotReachable = 0,
  HBReachableViaWWAN = 1,
  HBReachableViaWiFi = 2,
};

// Posted on the default centre with the HBReachability whose flags changed as
// object.
inline constexpr const char* kNetworkReachabilityChangedNotification = plat::kNetworkReachabilityChangedNotification;

// Held by std::shared_ptr. Its notifier runs on the run loop of the thread
// that started it (the main thread, for the plugin).
class HBReachability : public std::enable_shared_from_this<HBReachability> {
 public:
  // Null when the target cannot be watched.
  static std::shared_ptr<HBReachability> reachabilityWithHostName(std::string_view hostName);
  // `address`: dotted IPv4 text.
  static std::shared_ptr<HBReachability> reachabilityWithAddress(std::string_view address);
  // Watches 0.0.0.0: the internet as a whole.
  static std::shared_ptr<HBReachability> reachabilityForInternetConnection();
  // Watches the link-local network 169.254.0.0 and answers by its own rule.
  static std::shared_ptr<HBReachability> reachabilityForLocalWiFi();
  ~HBReachability();
  HBReachability(const HBReachability&) = delete;
  HBReachability& operator=(const HBReachability&) = delete;

  // Posts kNetworkReachabilityChangedNotification from the current run loop
  // at every change; replaces a running notifier. False when no change can be
  // watched.
  bool startNotifier();
  void stopNotifier();

  // Reads the flags now; HBNotReachable when they cannot be read.
  HBNetworkStatus currentReachabilityStatus() const;
  // The route needs a connection set up first; false when the flags cannot be
  // read.
  bool connectionRequired() const;
  bool localWiFiRef() const { return localWiFiRef_; }

  // HBNotReachable unless reachable; cellular with the WWAN flag; Wi-Fi
  // otherwise, unless a connection must be set up first and will not set
  // itself up without the user.
  static HBNetworkStatus networkStatusForFlags(plat::ReachabilityFlags flags);
  // Wi-Fi when reachable and direct, else HBNotReachable.
  static HBNetworkStatus localWiFiStatusForFlags(plat::ReachabilityFlags flags);

 private:
  HBReachability(std::shared_ptr<plat::NetworkReachability> reachabilityRef, bool localWiFi);
  void postChanged();

  std::shared_ptr<plat::NetworkReachability> reachabilityRef_;
  bool localWiFiRef_ = false;
};
