/*
 * Checks how reachability flags turn into status numbers and when PSHNetworkService sets up its
 * sessions. The first test is a plain table. The second takes one service through a missing store,
 * a lost network, a change to cellular and a verification notice, while a recording report session
 * notes each request made to it. Service and sessions are used on the push thread through onPush.
 */
#include "pushclient/network/PSHNetworkService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/push_world.h"

namespace {

using pshtest::PushWorld;
using pshtest::TestSessionClient;
using ::testing::ElementsAre;

TEST(PSHReachabilityTest, NetworkStatusOfTheFlags) {
  using namespace plat;
  struct Case {
    const char* name;
    ReachabilityFlags flags;
    int32_t status;
    int32_t localWiFiStatus;
  };
  // A required connection cancels reachability unless it can come up by itself: on traffic gives
  // 2, but on demand with the user needed gives 0. The local Wi-Fi status needs both the reachable
  // and the direct flag.
  const Case table[] = {
      {"nothing", 0, 0, 0},
      {"reachable", kReachabilityReachable, 2, 0},
      {"reachable and direct", kReachabilityReachable | kReachabilityIsDirect, 2, 2},
      {"cellular", kReachabilityReachable | kReachabilityIsWWAN, 3, 0},
      {"needs a connection", kReachabilityReachable | kReachabilityConnectionRequired, 0, 0},
      {"connects on traffic",
       kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnTraffic, 2, 0},
      {"connects on demand but needs the user",
       kReachabilityReachable | kReachabilityConnectionRequired | kReachabilityConnectionOnDemand |
           kReachabilityInterventionRequired,
       0, 0},
      {"direct but not reachable", kReachabilityIsDirect, 0, 0},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PSHReachability::networkStatusForFlags(row.flags), row.status);
    EXPECT_EQ(PSHReachability::localWiFiStatusForFlags(row.flags), row.localWiFiStatus);
  }
}

// Only records the calls, so the test can compare how often the report session was asked and with
// which status.
class RecordingReportSession : public PSHNetworkReportSession {
 public:
  void trySetupSession() override { ++tries; }
  void locationInfoChangeViaNetworkState(int32_t networkStatus) override { statuses.push_back(networkStatus); }
  int tries = 0;
  std::vector<int32_t> statuses;
};

// The report session is always asked; the TCP session only once the
// identity store is verified and the network is there.
TEST(PSHNetworkServiceTest, TheTcpSessionWaitsForAVerifiedStoreAndTheNetwork) {
  PushWorld world;
  auto report = std::make_shared<RecordingReportSession>();
  std::shared_ptr<TestSessionClient> client;
  std::shared_ptr<PSHNetworkService> service;
  world.onPush([&] {
    client = std::make_shared<TestSessionClient>();  // no identity store yet
    service = PSHNetworkService::create(client, client->center, report);
    service->trySetupSession();
  });
  EXPECT_FALSE(world.onPush([&] { return service->clientSession()->isSetup(); }));

  // Taken away before the store exists, so that the store alone cannot lead to a set-up.
  plat::NetworkReachability::setTestStatus(plat::NetworkStatus::NotReachable);
  world.onPush([&] {
    client->store = PSHUserDefaults::create(hbtest::TempDevice::kBundleIdentifier, pshtest::kWorldAppKey, client->center);
    service->trySetupSession();
  });
  EXPECT_EQ(world.onPush([&] { return service->currentNetworkStatus(); }), 0);
  EXPECT_FALSE(world.onPush([&] { return service->clientSession()->isSetup(); })) << "no network";

  plat::NetworkReachability::setTestStatus(plat::NetworkStatus::ReachableViaCellular);
  ASSERT_TRUE(world.runUntilOnPush([&] { return service->clientSession()->isSetup(); })) << "the change sets it up";
  EXPECT_EQ(world.onPush([&] { return service->currentNetworkStatus(); }), 3);
  // Asked by the first call, the change to no network, the new store's
  // verification notice, the second call and the change to cellular.
  EXPECT_EQ(world.onPush([&] { return report->tries; }), 5);
  // The first call still sees Wi-Fi (2). The next three requests come while there is no network
  // (0), and the last one follows the change to cellular (3).
  EXPECT_THAT(world.onPush([&] { return report->statuses; }), ElementsAre(2, 0, 0, 0, 3));

  // The store's verification notice is another way in.
  world.onPush([&] {
    // Closed first, so that the notice alone must bring the session back; the network has not
    // changed since.
    service->clientSession()->close();
    client->center->post(kUserDefaultsVerifiedNotification);
  });
  EXPECT_TRUE(world.onPush([&] { return service->clientSession()->isSetup(); }));
  // Releases the test's hold on the service on the push thread, where it was created, while the
  // world still exists.
  world.onPush([&] { service.reset(); });
}

}  // namespace
