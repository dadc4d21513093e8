/*
 * Checks that a report identity looks its values up in the client it was built over each time they
 * are asked for. The client's store gives the uid, password and stored backup addresses, its
 * endpoints give the default addresses, and the report type picks between the report and the
 * attribute address. The one test takes a single identity from an unregistered client through
 * stored values to an address service that has answered, with the client touched inside onPush
 * blocks.
 */
#include "pushclient/report/PSHClientReportIdentity.h"

#include <gtest/gtest.h>

#include <memory>

#include "pushclient/network/PSHAddressController.h"
#include "support/push_world.h"

namespace {

using pshtest::PushWorld;

TEST(PSHClientReportIdentityTest, ReadsTheStoreTheNetworkAndWhereEachReportTypeGoes) {
  PushWorld world;
  world.makeClient();
  std::shared_ptr<PSHClientReportIdentity> identity;
  world.onPush([&] {
    world.client().endpoints.defaultReportURL = "http://stats.test/v2/report";
    world.client().endpoints.defaultAttributeURL = "http://user.test/v1/user/";
    identity = std::make_shared<PSHClientReportIdentity>(world.sharedClient());
    identity->setNetworkService(world.client().service);
  });

  world.onPush([&] {
    EXPECT_EQ(identity->appkey(), pshtest::kWorldAppKey);
    EXPECT_EQ(identity->uid(), 0u) << "not registered yet";
    EXPECT_EQ(identity->channel(), "test-channel");
    EXPECT_EQ(identity->currentNetworkStatus(), 2);
    // Types 1 and 9 go to the report address, 10, 11 and 19 to the attribute address, and 20 has
    // none, so the rows pin both edges of the 10 to 19 range.
    const struct {
      uint64_t type;
      const char* address;
    } cases[] = {{1, "http://stats.test/v2/report"}, {9, "http://stats.test/v2/report"},
                 {10, "http://user.test/v1/user/"},  {11, "http://user.test/v1/user/"},
                 {19, "http://user.test/v1/user/"},  {20, ""}};
    for (const auto& c : cases) EXPECT_EQ(identity->defaultAddress(c.type), c.address) << c.type;

    // Before the address service answered, the backups are the stored ones.
    world.client().store->setBackupReportAddress("http://stored:1/v2/report");
    EXPECT_EQ(identity->backUpAddress(6), "http://stored:1/v2/report");
    EXPECT_EQ(identity->backUpAddress(11), "") << "no attribute address stored";
    world.client().store->setAttributeReportAddress("http://stored:2/v1/user/");
    EXPECT_EQ(identity->backUpAddress(11), "http://stored:2/v1/user/");
    EXPECT_EQ(identity->backUpAddress(20), "");
    world.client().store->setUid(77, std::string("pw"), std::string("reg"));
    EXPECT_EQ(identity->uid(), 77u);
    EXPECT_EQ(identity->password(), "pw");
    world.client().service->trySetupSession();
  });

  // The address service names the report server: it becomes the backup.
  ASSERT_TRUE(world.runUntilOnPush(
      [&] { return world.client().session()->addressController()->reportAddress().has_value(); }));
  // This is the same identity object that returned the stored address earlier, so the lookup must
  // not keep its first result.
  world.onPush([&] { EXPECT_EQ(identity->backUpAddress(1), "http://127.0.0.1:9/v2/report"); });

  // Once the client is gone nothing can be signed or posted.
  world.onPush([&] {
    world.client().service->clientSession()->close();
    // An empty weak pointer stands for the ended client: the getters fall back to false, 0 or an
    // empty string and do not fail.
    auto lone = std::make_shared<PSHClientReportIdentity>(std::weak_ptr<PSHSessionClient>());
    EXPECT_FALSE(lone->appkey());
    EXPECT_EQ(lone->uid(), 0u);
    EXPECT_EQ(lone->currentNetworkStatus(), 0);
    EXPECT_EQ(lone->defaultAddress(1), "");
    EXPECT_EQ(lone->backUpAddress(1), "");
  });
}

}  // namespace
