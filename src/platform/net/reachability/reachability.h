#pragma once
// Network reachability: whether an address can be reached now, and by which
// kind of link, with change notices on a run loop; tests set the answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/runloop/run_loop.h"

namespace plat {

// The flags of a route, as the phone platform reports them.
enum ReachabilityFlag : uint32_t {
  kReachabilityTransientConnection = 1u << 0,
  kReachabilityReachable = 1u << 1,
  kReachabilityConnectionRequired = 1u << 2,
  kReachabilityConnectionOnTraffic = 1u << 3,
  kReachabilityInterventionRequired = 1u << 4,
  kReachabilityConnectionOnDemand = 1u << 5,
  kReachabilityIsLocalAddress = 1u << 16,
  kReachabilityIsDirect = 1u << 17,
  kReachabilityIsWWAN = 1u << 18,
};
using ReachabilityFlags = uint32_t;

enum class NetworkStatus { NotReachable, ReachableViaWiFi, ReachableViaCellular };

// Posted by startNotifier() (the main-queue form) with the reachability
// object as object.
inline constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

// The flags for one IPv4 address taken from a route table in the layout of
// /proc/net/route: the most specific route that is up and covers the address
// makes it reachable; a route without a gateway makes it direct; a route over
// a cellular interface ("wwan", "rmnet", "ccmni", "ppp") adds kReachabilityIsWWAN.
// `address` is in network byte order. No matching route: 0.
ReachabilityFlags reachabilityFlagsFromRouteTable(std::string_view table, uint32_t address);

// The status the flags stand for: not reachable without kReachabilityReachable,
// cellular with kReachabilityIsWWAN, Wi-Fi otherwise, except that a route
// needing a connection set up first is not reachable unless it sets one up
// by itself (on demand or on traffic) without the user's intervention.
NetworkStatus networkStatusForReachabilityFlags(ReachabilityFlags flags);
// The status of the local Wi-Fi link (169.254.0.0): Wi-Fi when reachable and
// direct, else not reachable.
NetworkStatus localWiFiStatusForReachabilityFlags(ReachabilityFlags flags);

// Watches one target. Reading the flags works from any thread; a notifier
// belongs to the loop it was started for.
class NetworkReachability : public std::enable_shared_from_this<NetworkReachability> {
 public:
  // `address` is dotted IPv4 text; null when it is not one.
  static std::shared_ptr<NetworkReachability> forAddress(std::string_view address);
  // A host name is reachable when the default route is; null for an empty name.
  static std::shared_ptr<NetworkReachability> forHostName(std::string_view hostName);
  ~NetworkReachability();
  NetworkReachability(const NetworkReachability&) = delete;
  NetworkReachability& operator=(const NetworkReachability&) = delete;

  // The current flags; nullopt when they cannot be read.
  std::optional<ReachabilityFlags> flags() const;
  NetworkStatus currentStatus() const;

  // Calls `onChange` on `loop`'s thread whenever the flags change (route
  // changes seen through netlink, and every change of the test flags).
  // Replaces a running notifier. False when no change can be watched.
  using ChangeCallback = std::function<void(ReachabilityFlags flags)>;
  bool startNotifier(RunLoop& loop, ChangeCallback onChange);
  // Posts kNetworkReachabilityChangedNotification on the default centre, on
  // the main thread, at every change.
  bool startNotifier();
  void stopNotifier();

  // Tests: every reachability object answers these flags (nullopt: the
  // system's again), and each running notifier hears of the change.
  static void setTestFlags(std::optional<ReachabilityFlags> flags);
  static void setTestStatus(NetworkStatus status) { setTestFlags(flagsForStatus(status)); }
  // Not reachable: 0; Wi-Fi: reachable and direct; cellular: reachable over WWAN.
  static ReachabilityFlags flagsForStatus(NetworkStatus status);

 private:
  struct Notifier;
  explicit NetworkReachability(uint32_t address);
  void postChangedNotification();
  // The running notifiers, so that a change of the test flags reaches them.
  static std::vector<std::weak_ptr<Notifier>>& notifierRegistry();

  const uint32_t address_;  // network byte order; 0 watches the default route
  std::shared_ptr<Notifier> notifier_;
};

}  // namespace plat
