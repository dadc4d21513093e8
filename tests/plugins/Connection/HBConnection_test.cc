// The network-type plugin driven by page commands: the reachability flags as
// the page's types, the answer at once on every request, and afterwards only
// the changes of type, also across a stay in the background.

#include "plugins/Connection/HBConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device/application_notifications.h"
#include "platform/foundation/notifications/notification_center.h"
#include "plugins/support/page_commands.h"

namespace {

using plat::NetworkReachability;
using plat::NetworkStatus;
using plat::ReachabilityFlags;

// These bits are combined with | in the rows below; 0 stands for no flag at all.
constexpr ReachabilityFlags kReachable = plat::kReachabilityReachable;
constexpr ReachabilityFlags kDirect = plat::kReachabilityIsDirect;
constexpr ReachabilityFlags kWWAN = plat::kReachabilityIsWWAN;
constexpr ReachabilityFlags kConnectionRequired = plat::kReachabilityConnectionRequired;
constexpr ReachabilityFlags kOnTraffic = plat::kReachabilityConnectionOnTraffic;
constexpr ReachabilityFlags kOnDemand = plat::kReachabilityConnectionOnDemand;
constexpr ReachabilityFlags kIntervention = plat::kReachabilityInterventionRequired;

// Drives the plugin from both ends: send() plays the page's request, NetworkReachability's test
// state plays the network, and typesHeard() collects what came out. The test state is static and
// therefore shared by all tests in the process.
class HBConnectionTest : public hbtest::PageCommandTest {
 protected:
  void SetUp() override {
    PageCommandTest::SetUp();
    // Set before the plugin class is added, so the plugin finds Wi-Fi when it starts and the first
    // type is known to be "wifi".
    NetworkReachability::setTestStatus(NetworkStatus::ReachableViaWiFi);
    host_->addPluginClass<HBConnection>("Connection");
  }
  void TearDown() override {
    // Takes the test flags away again; left in place, they would carry over into the next test.
    NetworkReachability::setTestFlags(std::nullopt);
    PageCommandTest::TearDown();
  }
  // The types the page heard, each checked to be an OK answer on the kept
  // callback.
  std::vector<std::string> typesHeard(const std::string& callbackId = "Connection1") {
    // takeAnswers() empties the list, so each call returns just the types since the call before.
    // An answer on another callback id fails here, which lets the tests prove which request
    // receives the changes.
    std::vector<std::string> types;
    for (const hbtest::PageAnswer& answer : takeAnswers()) {
      EXPECT_EQ(answer.callbackId, callbackId);
      EXPECT_EQ(answer.status, HBPluginResultStatusOK);
      // The callback has to be kept even on the first answer, because later changes are sent on
      // the same id.
      EXPECT_TRUE(answer.keepCallback);
      types.push_back(answer.message.stringValue());
    }
    return types;
  }
  // Background and foreground are played by posting the application's notifications; no
  // application state changes.
  void postApplicationNotification(const char* name) { plat::NotificationCenter::defaultCenter().post(name); }
};

using Types = std::vector<std::string>;

// Flags as the platform reports them, the status they stand for and the type
// the page hears.
TEST_F(HBConnectionTest, ReachabilityFlagsBecomeTheConnectionType) {
  // Status and type are separate columns because one does not follow from the other: a cellular
  // route that must be connected first has the status HBReachableViaWWAN but the type "none".
  struct Row {
    const char* name;
    ReachabilityFlags flags;
    HBNetworkStatus status;
    const char* type;
  };
  // The later rows build on each other. Reachable with a required connection is not reachable;
  // adding on-traffic or on-demand makes it Wi-Fi, since it connects by itself; adding the need
  // for the user takes that back. The cellular flag decides the status even when a connection is
  // still required.
  const std::vector<Row> rows = {
      {"nothing", 0, HBNotReachable, "none"},
      {"a route without the reachable flag", kDirect | kWWAN, HBNotReachable, "none"},
      {"Wi-Fi", kReachable | kDirect, HBReachableViaWiFi, "wifi"},
      {"Wi-Fi through a gateway", kReachable, HBReachableViaWiFi, "wifi"},
      {"cellular", kReachable | kWWAN, HBReachableViaWWAN, "cellular"},
      {"cellular that must be connected first", kReachable | kWWAN | kConnectionRequired, HBReachableViaWWAN, "none"},
      {"a connection to set up first", kReachable | kConnectionRequired, HBNotReachable, "none"},
      {"...that connects on traffic", kReachable | kConnectionRequired | kOnTraffic, HBReachableViaWiFi, "wifi"},
      {"...that connects on demand", kReachable | kConnectionRequired | kOnDemand, HBReachableViaWiFi, "wifi"},
      {"...but only with the user", kReachable | kConnectionRequired | kOnDemand | kIntervention, HBNotReachable,
       "none"},
  };
  // Created once, before the flags change, so the loop also proves that
  // currentReachabilityStatus() follows the current flags and does not keep the first result.
  auto internet = HBReachability::reachabilityForInternetConnection();
  ASSERT_TRUE(internet);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HBReachability::networkStatusForFlags(row.flags), row.status);
    NetworkReachability::setTestFlags(row.flags);
    EXPECT_EQ(internet->currentReachabilityStatus(), row.status);
    EXPECT_EQ(HBConnection::w3cConnectionTypeFor(*internet), row.type);
  }
  // The local link answers by its own rule: reachable and direct.
  auto local = HBReachability::reachabilityForLocalWiFi();
  ASSERT_TRUE(local && local->localWiFiRef());
  // The same flag alone gives Wi-Fi for the internet connection in the rows above, but not for the
  // local link, which also wants the direct flag.
  NetworkReachability::setTestFlags(kReachable);
  EXPECT_EQ(local->currentReachabilityStatus(), HBNotReachable);
  // With the direct flag present the local link is up, and the cellular flag does not change that.
  NetworkReachability::setTestFlags(kReachable | kDirect | kWWAN);
  EXPECT_EQ(local->currentReachabilityStatus(), HBReachableViaWiFi);
  // An address that cannot be parsed and a blank host name give no object at all, not one that
  // reports unreachable.
  EXPECT_FALSE(HBReachability::reachabilityWithAddress("no address"));
  EXPECT_FALSE(HBReachability::reachabilityWithHostName(""));

  for (const char* type : {"2g", "3g", "4g", "cellular"}) EXPECT_TRUE(HBConnection::isCellularConnection(type));
  // "5g" counts as not cellular here, just like the types that are no mobile network.
  for (const char* type : {"wifi", "none", "unknown", "5g", ""}) EXPECT_FALSE(HBConnection::isCellularConnection(type));
}

TEST_F(HBConnectionTest, EveryRequestIsAnsweredAtOnceThenOnlyChangesAreSent) {
  send("Connection1", "Connection", "getConnectionInfo");
  EXPECT_EQ(typesHeard(), Types{"wifi"});
  send("Connection1", "Connection", "getConnectionInfo");
  EXPECT_EQ(typesHeard(), Types{"wifi"}) << "answered again, though unchanged";

  NetworkReachability::setTestStatus(NetworkStatus::ReachableViaCellular);
  EXPECT_EQ(typesHeard(), Types{"cellular"});
  // The added transient flag changes the flags but leaves the type at "cellular", so the
  // comparison has to be made on types.
  NetworkReachability::setTestFlags(kReachable | kWWAN | plat::kReachabilityTransientConnection);
  EXPECT_EQ(typesHeard(), Types{}) << "other flags, same type: nothing";
  // The status stays HBReachableViaWWAN while the type turns to "none". The step after it is the
  // reverse: the status changes and the type does not, so nothing is sent.
  NetworkReachability::setTestFlags(kReachable | kWWAN | kConnectionRequired);
  EXPECT_EQ(typesHeard(), Types{"none"});
  NetworkReachability::setTestStatus(NetworkStatus::NotReachable);
  EXPECT_EQ(typesHeard(), Types{}) << "still none";
  NetworkReachability::setTestStatus(NetworkStatus::ReachableViaWiFi);
  EXPECT_EQ(typesHeard(), Types{"wifi"});

  // A later request takes over the callback for the changes too.
  send("Connection2", "Connection", "getConnectionInfo");
  // typesHeard() fails on any other id, so this also shows that Connection1 hears no more.
  EXPECT_EQ(typesHeard("Connection2"), Types{"wifi"});
  NetworkReachability::setTestStatus(NetworkStatus::NotReachable);
  EXPECT_EQ(typesHeard("Connection2"), Types{"none"});
}

TEST_F(HBConnectionTest, TheBackgroundHoldsChangesBackAndTheReturnSendsOnlyARealChange) {
  send("Connection1", "Connection", "getConnectionInfo");
  EXPECT_EQ(typesHeard(), Types{"wifi"});

  postApplicationNotification(plat::UIApplicationDidEnterBackgroundNotification);
  NetworkReachability::setTestStatus(NetworkStatus::ReachableViaCellular);
  // Two changes happen unseen. On the return the current type is compared with the last one sent,
  // "wifi", so the page hears "none" and never learns of "cellular".
  NetworkReachability::setTestStatus(NetworkStatus::NotReachable);
  EXPECT_EQ(typesHeard(), Types{}) << "not watching in the background";
  postApplicationNotification(plat::UIApplicationWillEnterForegroundNotification);
  EXPECT_EQ(typesHeard(), Types{"none"});

  postApplicationNotification(plat::UIApplicationDidEnterBackgroundNotification);
  NetworkReachability::setTestStatus(NetworkStatus::ReachableViaWiFi);
  // The last type sent was "none" and the network is back at "none" before the return, so there is
  // no difference to report.
  NetworkReachability::setTestStatus(NetworkStatus::NotReachable);
  postApplicationNotification(plat::UIApplicationWillEnterForegroundNotification);
  EXPECT_EQ(typesHeard(), Types{}) << "back where it was: nothing";
  NetworkReachability::setTestStatus(NetworkStatus::ReachableViaWiFi);
  EXPECT_EQ(typesHeard(), Types{"wifi"}) << "watching again";
}

TEST_F(HBConnectionTest, ChangesBeforeTheFirstRequestHaveNoCallback) {
  // Fetches the plugin without sending a request, so it has a type but no callback id yet.
  auto connection = std::dynamic_pointer_cast<HBConnection>(host_->getCommandInstance("Connection"));
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->connectionType(), "wifi");
  NetworkReachability::setTestStatus(NetworkStatus::ReachableViaCellular);
  EXPECT_EQ(typesHeard(), Types{});
  // The type is kept up to date even though nobody could be told; otherwise the first request
  // would be answered with the old "wifi".
  EXPECT_EQ(connection->connectionType(), "cellular");
  // The plugin does try to send the change, and the missing callback id ends in this log line
  // instead of a script.
  EXPECT_TRUE(log_.contains("Invalid callback id received by sendPluginResult"));

  // Other senders of the same notice are not this plugin's reachability.
  plat::NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification);
  EXPECT_EQ(connection->connectionType(), "cellular");
  send("Connection1", "Connection", "getConnectionInfo");
  // A single answer: had the notice posted above also caused one, it would be in this list too.
  EXPECT_EQ(typesHeard(), Types{"cellular"});
}

}  // namespace
