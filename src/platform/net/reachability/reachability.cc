/*
 * Tells whether an IPv4 address can be reached by looking it up in the kernel's route table,
 * without sending anything to it. The most specific matching route becomes flags, and the flags
 * become a status. A notifier listens on a netlink socket through a run loop, reads the table
 * again after route messages and calls back when the flags have changed; work for it from other
 * threads is posted to that loop. Test flags take the table's place, and a registry of weak
 * pointers lets setTestFlags reach the running notifiers.
 */
#include "platform/net/reachability/reachability.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/route.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/bind_weak.h"

namespace plat {

namespace {

constexpr const char* kRouteTablePath = "/proc/net/route";

bool isCellularInterface(std::string_view name) {
  for (std::string_view prefix : {"wwan", "rmnet", "ccmni", "ppp"}) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// Eight digits at most, so the value fits 32 bits even where unsigned long is wider; text with
// anything after the digits is refused and `value` left alone.
bool parseHex32(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0') return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

std::optional<std::string> readRouteTable() {
  std::ifstream file(kRouteTablePath);
  if (!file) return std::nullopt;
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Test flags, shared by every reachability object.
std::mutex& testFlagsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<ReachabilityFlags>& testFlags() {
  static std::optional<ReachabilityFlags> flags;
  return flags;
}

// Test flags win over the table. Nullopt means the table could not be opened, which differs from
// 0, no matching route.
std::optional<ReachabilityFlags> readFlags(uint32_t address) {
  {
    std::lock_guard lock(testFlagsMutex());
    if (testFlags()) return *testFlags();
  }
  const std::optional<std::string> table = readRouteTable();
  if (!table) return std::nullopt;
  return reachabilityFlagsFromRouteTable(*table, address);
}

}  // namespace

ReachabilityFlags reachabilityFlagsFromRouteTable(std::string_view table, uint32_t address) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the column titles
  ReachabilityFlags best = 0;
  // Below any real prefix length, so a default route, whose mask has no bits, can still be chosen.
  int bestPrefix = -1;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string interface, destinationText, gatewayText, flagsText, refCount, use, metric, maskText;
    if (!(fields >> interface >> destinationText >> gatewayText >> flagsText >> refCount >> use >> metric >> maskText)) {
      continue;
    }
    uint32_t destination = 0, gateway = 0, routeFlags = 0, mask = 0;
    // The table writes each address as the native reading of its network-order bytes.
    if (!parseHex32(destinationText, destination) || !parseHex32(gatewayText, gateway) ||
        !parseHex32(flagsText, routeFlags) || !parseHex32(maskText, mask)) {
      continue;
    }
    if (!(routeFlags & RTF_UP)) continue;
    if ((address & mask) != (destination & mask)) continue;
    // The number of mask bits is the prefix length in either byte order: 00FFFFFF gives 24 and
    // beats a default route's 0. On a tie the earlier line stays.
    const int prefix = __builtin_popcount(mask);
    if (prefix <= bestPrefix) continue;
    bestPrefix = prefix;
    best = kReachabilityReachable;
    if (gateway == 0) best |= kReachabilityIsDirect;
    if (isCellularInterface(interface)) best |= kReachabilityIsWWAN;
  }
  return best;
}

NetworkStatus networkStatusForReachabilityFlags(ReachabilityFlags flags) {
  if (!(flags & kReachabilityReachable)) return NetworkStatus::NotReachable;
  // Tested before the connection flags, so a cellular route counts as reachable even if a
  // connection must first be made.
  if (flags & kReachabilityIsWWAN) return NetworkStatus::ReachableViaCellular;
  if (flags & kReachabilityConnectionRequired) {
    // A connection still to be made counts only if traffic or demand brings it up without
    // intervention. reachabilityFlagsFromRouteTable sets none of these flags.
    const bool connectsByItself = (flags & (kReachabilityConnectionOnTraffic | kReachabilityConnectionOnDemand)) &&
                                  !(flags & kReachabilityInterventionRequired);
    if (!connectsByItself) return NetworkStatus::NotReachable;
  }
  return NetworkStatus::ReachableViaWiFi;
}

NetworkStatus localWiFiStatusForReachabilityFlags(ReachabilityFlags flags) {
  const ReachabilityFlags both = kReachabilityReachable | kReachabilityIsDirect;
  // Both bits are needed: a route through a gateway is reachable but not direct, so it gives
  // NotReachable here.
  return (flags & both) == both ? NetworkStatus::ReachableViaWiFi : NetworkStatus::NotReachable;
}

// One running notifier. Its descriptor source, last flags and callback
// belong to its loop's thread.
struct NetworkReachability::Notifier : std::enable_shared_from_this<Notifier> {
  std::weak_ptr<RunLoop> loop;
  uint32_t address = 0;
  ChangeCallback onChange;
  std::optional<ReachabilityFlags> last;
  int fd = -1;
  FdSourceHandle source;
  // Makes an install or recheck already posted to the loop do nothing once the notifier has been
  // stopped.
  bool stopped = false;

  ~Notifier() {
    if (fd >= 0) ::close(fd);
  }

  void install() {
    if (stopped || fd < 0) return;
    source = RunLoop::current().addFdSource(fd, kFdReadable, bindWeak(this, &Notifier::onRouteMessages));
  }

  void onRouteMessages() {
    char buffer[8192];
    // The socket does not block, so recv fails once the queue is empty and the loop ends. The
    // messages are thrown away: they only signal that the table must be read again, once per
    // burst.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    recheck();
  }

  void recheck() {
    if (stopped) return;
    const std::optional<ReachabilityFlags> now = readFlags(address);
    if (now == last) return;
    last = now;
    if (onChange) onChange(now.value_or(0));
  }

  void teardown() {
    stopped = true;
    // The source goes first, so the loop is not left watching a closed descriptor whose number may
    // be reused.
    source.remove();
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::vector<std::weak_ptr<NetworkReachability::Notifier>>& NetworkReachability::notifierRegistry() {
  static std::vector<std::weak_ptr<Notifier>> registry;
  return registry;
}

NetworkReachability::NetworkReachability(uint32_t address) : address_(address) {}

NetworkReachability::~NetworkReachability() { stopNotifier(); }

std::shared_ptr<NetworkReachability> NetworkReachability::forAddress(std::string_view address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, std::string(address).c_str(), &parsed) != 1) return nullptr;
  return std::shared_ptr<NetworkReachability>(new NetworkReachability(parsed.s_addr));
}

std::shared_ptr<NetworkReachability> NetworkReachability::forHostName(std::string_view hostName) {
  if (hostName.empty()) return nullptr;
  // The name is not resolved. Address 0 matches the default route, so the answer is about the way
  // out in general, not this host.
  return std::shared_ptr<NetworkReachability>(new NetworkReachability(0));
}

std::optional<ReachabilityFlags> NetworkReachability::flags() const { return readFlags(address_); }

NetworkStatus NetworkReachability::currentStatus() const {
  return networkStatusForReachabilityFlags(flags().value_or(0));
}

bool NetworkReachability::startNotifier(RunLoop& loop, ChangeCallback onChange) {
  stopNotifier();
  auto notifier = std::make_shared<Notifier>();
  notifier->loop = loop.shared_from_this();
  notifier->address = address_;
  notifier->onChange = std::move(onChange);
  // The starting state is not reported; the callback runs only when later flags differ from it.
  notifier->last = flags();
  notifier->fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (notifier->fd >= 0) {
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR;
    if (::bind(notifier->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      // Without route messages only the test flags are watched.
      ::close(notifier->fd);
      notifier->fd = -1;
    }
  }
  // On the loop's own thread the source is added before this returns. Elsewhere the work is
  // posted, and if the loop refuses it, the notifier is neither kept nor registered.
  if (loop.isCurrent()) {
    notifier->install();
  } else if (!loop.post([notifier] { notifier->install(); })) {
    return false;
  }
  {
    std::lock_guard lock(registryMutex());
    auto& registry = notifierRegistry();
    std::erase_if(registry, [](const std::weak_ptr<Notifier>& entry) { return entry.expired(); });
    registry.push_back(notifier);
  }
  notifier_ = std::move(notifier);
  return true;
}

bool NetworkReachability::startNotifier() {
  return startNotifier(RunLoop::main(), bindWeak(this, &NetworkReachability::postChangedNotification));
}

void NetworkReachability::postChangedNotification() {
  NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification,
                                           NotificationObject(shared_from_this()));
}

void NetworkReachability::stopNotifier() {
  if (!notifier_) return;
  // Moving the pointer out leaves notifier_ empty, so a second call, such as the destructor's,
  // does nothing.
  std::shared_ptr<Notifier> notifier = std::move(notifier_);
  {
    std::lock_guard lock(registryMutex());
    std::erase_if(notifierRegistry(), [&](const std::weak_ptr<Notifier>& entry) {
      auto live = entry.lock();
      return !live || live == notifier;
    });
  }
  std::shared_ptr<RunLoop> loop = notifier->loop.lock();
  // On the loop's thread the teardown is done before this returns. From another thread it is only
  // queued, so a callback may still run afterwards.
  if (loop && loop->isCurrent()) {
    notifier->teardown();
    return;
  }
  // The source belongs to the loop's thread; a loop that has ended took it along.
  if (!loop || !loop->post([notifier] { notifier->teardown(); })) notifier->stopped = true;
}

void NetworkReachability::setTestFlags(std::optional<ReachabilityFlags> flags) {
  {
    std::lock_guard lock(testFlagsMutex());
    testFlags() = flags;
  }
  // Strong references are gathered under the lock and used after it, so nothing is posted with the
  // registry locked. Each notifier rechecks on its own loop and calls back only if its flags
  // changed.
  std::vector<std::shared_ptr<Notifier>> live;
  {
    std::lock_guard lock(registryMutex());
    for (const auto& entry : notifierRegistry()) {
      if (auto notifier = entry.lock()) live.push_back(std::move(notifier));
    }
  }
  for (const auto& notifier : live) {
    if (auto loop = notifier->loop.lock()) loop->post([notifier] { notifier->recheck(); });
  }
}

// Gives flags that networkStatusForReachabilityFlags turns back into the same status; Wi-Fi
// includes the direct bit so that localWiFiStatusForReachabilityFlags agrees too.
ReachabilityFlags NetworkReachability::flagsForStatus(NetworkStatus status) {
  switch (status) {
    case NetworkStatus::NotReachable: return 0;
    case NetworkStatus::ReachableViaWiFi: return kReachabilityReachable | kReachabilityIsDirect;
    case NetworkStatus::ReachableViaCellular: return kReachabilityReachable | kReachabilityIsWWAN;
  }
  return 0;
}

}  // namespace plat
