/*
 * Checks reachability in three stages: route table text becomes flags, flags become a network
 * status, and a notifier passes changed flags to its loop. The first two are plain functions fed
 * with literals, so no real network is involved. The last uses an override that belongs to the
 * process and not to one object, which is why the test that sets it also has to clear it.
 */
#include "platform/net/reachability/reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/runloop/run_loop.h"
#include "support/test_environment.h"

namespace plat {
namespace {

// Gives the bytes in network order, as the route lookup takes them. Text that does not parse fails
// the expectation and leaves zero, which is the same as 0.0.0.0.
uint32_t networkOrder(const char* dotted) {
  in_addr address{};
  EXPECT_EQ(::inet_pton(AF_INET, dotted, &address), 1);
  return address.s_addr;
}

// A table in the layout of /proc/net/route: a default route through a
// gateway, a directly attached LAN, a cellular network and a route that is down.
constexpr const char* kRouteTable =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "wwan0\t0000000A\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n"
    "eth1\t000010AC\t00000000\t0000\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
    "garbage line\n";

TEST(ReachabilityTest, FlagsFromTheRouteTable) {
  struct Case {
    const char* address;
    ReachabilityFlags flags;
  };
  const Case table[] = {
      {"0.0.0.0", kReachabilityReachable},                        // the default route, through a gateway
      {"8.8.8.8", kReachabilityReachable},
      {"192.168.2.7", kReachabilityReachable | kReachabilityIsDirect},  // the most specific route wins
      {"10.1.2.3", kReachabilityReachable | kReachabilityIsDirect | kReachabilityIsWWAN},
      {"172.16.0.1", kReachabilityReachable},  // its own route is down: the default one serves
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.address);
    // The same table serves each row, so its unreadable last line must be skipped without spoiling
    // the routes before it.
    EXPECT_EQ(reachabilityFlagsFromRouteTable(kRouteTable, networkOrder(row.address)), row.flags);
  }
  EXPECT_EQ(reachabilityFlagsFromRouteTable("Iface\tDestination\n", networkOrder("0.0.0.0")), 0u) << "no routes";
  EXPECT_EQ(networkStatusForReachabilityFlags(0), NetworkStatus::NotReachable);
  EXPECT_EQ(networkStatusForReachabilityFlags(kReachabilityReachable), NetworkStatus::ReachableViaWiFi);
  EXPECT_EQ(networkStatusForReachabilityFlags(kReachabilityReachable | kReachabilityIsWWAN),
            NetworkStatus::ReachableViaCellular);
  // The cellular flag only says which kind of network it is; without the reachable flag it counts
  // for nothing.
  EXPECT_EQ(networkStatusForReachabilityFlags(kReachabilityIsWWAN), NetworkStatus::NotReachable);
  // A route that must be connected first counts only when it connects by itself.
  EXPECT_EQ(networkStatusForReachabilityFlags(kReachabilityReachable | kReachabilityConnectionRequired),
            NetworkStatus::NotReachable);
  EXPECT_EQ(networkStatusForReachabilityFlags(kReachabilityReachable | kReachabilityConnectionRequired |
                                              kReachabilityConnectionOnDemand),
            NetworkStatus::ReachableViaWiFi);
  // Traffic would start this connection, but it also needs someone to step in, so it does not
  // count as connecting by itself.
  EXPECT_EQ(networkStatusForReachabilityFlags(kReachabilityReachable | kReachabilityConnectionRequired |
                                              kReachabilityConnectionOnTraffic | kReachabilityInterventionRequired),
            NetworkStatus::NotReachable);
}

TEST(ReachabilityTest, TargetsThatCannotBeWatched) {
  EXPECT_EQ(NetworkReachability::forAddress("not.an.address"), nullptr);
  EXPECT_EQ(NetworkReachability::forHostName(""), nullptr);
  // Creating the object does not require that the name resolves.
  EXPECT_NE(NetworkReachability::forHostName("example.invalid"), nullptr);
}

// Tests set the answer of every reachability object, and running notifiers
// hear each change (and only changes) on their own loop.
TEST(ReachabilityTest, TheTestOverrideIsAnsweredAndNotified) {
  hbtest::TestEnvironment env;
  auto reachability = NetworkReachability::forAddress("0.0.0.0");
  ASSERT_NE(reachability, nullptr);
  // Set before the notifier starts, so this value is the baseline and is not in the heard list.
  NetworkReachability::setTestStatus(NetworkStatus::ReachableViaCellular);
  EXPECT_EQ(reachability->currentStatus(), NetworkStatus::ReachableViaCellular);
  // A status set by a test is turned back into flags: cellular becomes reachable plus WWAN.
  EXPECT_EQ(reachability->flags(), kReachabilityReachable | kReachabilityIsWWAN);

  std::vector<ReachabilityFlags> heard;
  ASSERT_TRUE(reachability->startNotifier(env.mainLoop(), [&](ReachabilityFlags flags) { heard.push_back(flags); }));
  NetworkReachability::setTestStatus(NetworkStatus::NotReachable);
  ASSERT_TRUE(env.runUntil([&] { return heard.size() == 1; }));
  EXPECT_EQ(heard[0], 0u);
  EXPECT_EQ(reachability->currentStatus(), NetworkStatus::NotReachable);

  NetworkReachability::setTestStatus(NetworkStatus::NotReachable);  // no change
  NetworkReachability::setTestStatus(NetworkStatus::ReachableViaWiFi);
  // Waits for the second call and then runs until idle, so that a third one caused by the repeated
  // status would still be counted.
  ASSERT_TRUE(env.runUntil([&] { return heard.size() >= 2; }));
  env.runUntilIdle();
  ASSERT_EQ(heard.size(), 2u) << "setting the same flags again is no change";
  // Wi-Fi is set as reachable plus direct, although reachable alone also reads as Wi-Fi.
  EXPECT_EQ(heard[1], kReachabilityReachable | kReachabilityIsDirect);

  reachability->stopNotifier();
  NetworkReachability::setTestStatus(NetworkStatus::ReachableViaCellular);
  env.runUntilIdle();
  EXPECT_EQ(heard.size(), 2u) << "a stopped notifier hears nothing";
  // Removes the override, which would otherwise outlive this object and answer for others.
  NetworkReachability::setTestFlags(std::nullopt);
}

}  // namespace
}  // namespace plat
