// The road of push messages from the address lookup to a reachability
// change, against the fake address service and the fake core server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/foundation/log/log.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "support/push_world.h"

namespace {

using fakeservices::FakePushPacket;
using pshtest::PushWorld;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kToken = "a1b2c3d4e5f60718";

struct TagAnswer {
  int32_t code;
  std::optional<PSHTagSet> tags;
  std::optional<std::string> alias;
  bool onMainThread;
};

TEST(PushRoadTest, OneMessageFromLookupToReachabilityChange) {
  plat::LogCapture log;
  PushWorld world;
  auto& core = world.core();
  world.makeClient();

  // Address lookup, connect, register, login; the device-token report waits
  // for the login and goes out after it.
  world.onPush([&] { world.client().updateDeviceToken(kToken); });
  ASSERT_TRUE(world.runUntil([&] { return world.count(kPSHNetworkDidLoginNotification) == 1; }));
  EXPECT_GE(world.addressService().requestCount(), 1u);
  EXPECT_THAT(world.notificationNames(),
              ElementsAre(kPSHNetworkDidSetupNotification, kPSHNetworkDidRegisterNotification,
                          kPSHNetworkDidLoginNotification));
  EXPECT_EQ(world.notifications()[1].userInfo["RegistrationID"], plat::Value("fake-registration-7001"));
  const double loginAt = world.timeOf(kPSHNetworkDidLoginNotification);
  EXPECT_EQ(loginAt, 0.0) << "every step answers at once";

  const std::vector<FakePushPacket> registrations = core.packetsOf(fakeservices::kFakePushRegistration);
  ASSERT_EQ(registrations.size(), 1u);
  size_t offset = 0;
  registrations[0].str(offset);
  registrations[0].str(offset);
  registrations[0].str(offset);
  EXPECT_EQ(registrations[0].str(offset), kToken) << "the registration carries the device token";

  std::vector<FakePushPacket> logins = core.packetsOf(fakeservices::kFakePushLogin);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].u32(0), 7001u) << "the uid the registration gave";
  offset = 8;
  EXPECT_EQ(logins[0].str(offset), PSHMD5HexOfString("fake-password"));
  EXPECT_EQ(logins[0].sessionID, 0u) << "no session before the login";

  ASSERT_TRUE(world.runUntilOnPush([&] { return log.contains("VAredLog: upload device token success"); }));
  const std::vector<FakePushPacket> reports = core.packetsOf(fakeservices::kFakePushDeviceToken);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].sessionID, 0x5E55u) << "sent after the login, in its session";
  offset = 4;
  EXPECT_EQ(reports[0].str(offset), kToken);

  // A message: a receipt, and the notification on the main thread.
  const std::string content = R"({"message":"hello","title":"T","content_type":"text","extras":"{\"k\":\"v\"}"})";
  ASSERT_TRUE(core.sendMessage(1, 1001, "ignored first line\n" + content));
  ASSERT_TRUE(world.runUntil([&] {
    return world.count(kPSHNetworkDidReceiveMessageNotification) == 1 &&
           core.count(fakeservices::kFakePushMessageReceipt) == 1;
  }));
  const plat::Value& userInfo = world.notifications().back().userInfo;
  EXPECT_EQ(userInfo["content"], plat::Value("hello"));
  EXPECT_EQ(userInfo["title"], plat::Value("T"));
  EXPECT_EQ(userInfo["content_type"], plat::Value("text"));
  EXPECT_EQ(userInfo["extras"], plat::Value::dictionary({{"k", "v"}})) << "extras given as JSON text are parsed";
  const FakePushPacket receipt = core.packetsOf(fakeservices::kFakePushMessageReceipt).at(0);
  EXPECT_EQ(receipt.rid, static_cast<uint16_t>(1001)) << "the message's own rid";
  EXPECT_EQ(receipt.u16(0), 0u);
  EXPECT_EQ(receipt.u32(2), 7001u);
  EXPECT_EQ(receipt.u8(6), 1u);
  EXPECT_EQ(receipt.u32(7), 1001u);

  // The same message again: acknowledged again, announced once.
  ASSERT_TRUE(core.sendMessage(1, 1001, content));
  ASSERT_TRUE(world.runUntil([&] { return core.count(fakeservices::kFakePushMessageReceipt) == 2; }));
  world.runFor(1);
  EXPECT_EQ(world.count(kPSHNetworkDidReceiveMessageNotification), 1u);

  // Tags and alias: the answer comes as a message of type 20, which gets no
  // receipt; the callback runs on the main thread.
  std::vector<TagAnswer> answers;
  world.onPush([&] {
    PSHSetTagAliasArg arg;
    arg.tags = PSHTagSet{"news", "sport"};
    arg.alias = "zhang_san";
    arg.cbInvocation = [&](int32_t code, const std::optional<PSHTagSet>& tags, const std::optional<std::string>& alias) {
      answers.push_back({code, tags, alias, plat::RunLoop::isMainThread()});
    };
    world.client().tagAlias->setTagAlias(arg);
  });
  ASSERT_TRUE(world.runUntil([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0].code, 0);
  EXPECT_EQ(answers[0].tags, (PSHTagSet{"news", "sport"}));
  EXPECT_EQ(answers[0].alias, "zhang_san");
  EXPECT_TRUE(answers[0].onMainThread);
  const FakePushPacket setTags = core.packetsOf(fakeservices::kFakePushSetTagAlias).at(0);
  offset = 4;
  EXPECT_EQ(setTags.str(offset), pshtest::kWorldAppKey);
  const std::string json = setTags.str(offset);
  EXPECT_THAT(json, HasSubstr(R"("platform":"i")"));
  EXPECT_THAT(json, HasSubstr(R"("tags":"news,sport")"));
  EXPECT_THAT(json, HasSubstr(R"("alias":"zhang_san")"));
  EXPECT_TRUE(world.onPush([&] { return world.client().session()->tcpSendingQueue().empty(); }))
      << "the set-tags request was acknowledged";
  world.runFor(1);
  EXPECT_EQ(core.count(fakeservices::kFakePushMessageReceipt), 2u) << "no receipt for the tags/alias answer";

  // The server stops answering heartbeats: the first one goes out 290 s after
  // the login and its acknowledgement is missed 10 s later.
  core.setSilent({fakeservices::kFakePushHeartbeat});
  ASSERT_TRUE(world.runUntil([&] { return world.count(kPSHNetworkDidCloseNotification) == 1; }));
  EXPECT_DOUBLE_EQ(world.timeOf(kPSHNetworkDidCloseNotification) - loginAt, 300.0);
  EXPECT_EQ(core.count(fakeservices::kFakePushHeartbeat), 1u);

  // Set up again after the first back-off delay, logging in with the same
  // login request (and so the same rid); no new registration.
  ASSERT_TRUE(world.runUntil([&] { return world.count(kPSHNetworkDidLoginNotification) == 2; }));
  EXPECT_DOUBLE_EQ(world.timeOf(kPSHNetworkDidSetupNotification, 1) - world.timeOf(kPSHNetworkDidCloseNotification),
                   2.0);
  logins = core.packetsOf(fakeservices::kFakePushLogin);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].rid, logins[0].rid);
  EXPECT_EQ(logins[1].connection, 2u);
  EXPECT_EQ(core.count(fakeservices::kFakePushRegistration), 1u);

  // A reachability change (Wi-Fi to cellular) closes and sets up again at once.
  const double changedAt = world.now();
  plat::NetworkReachability::setTestStatus(plat::NetworkStatus::ReachableViaCellular);
  ASSERT_TRUE(world.runUntil([&] { return world.count(kPSHNetworkDidLoginNotification) == 3; }));
  EXPECT_DOUBLE_EQ(world.timeOf(kPSHNetworkDidCloseNotification, 1), changedAt);
  EXPECT_DOUBLE_EQ(world.timeOf(kPSHNetworkDidSetupNotification, 2), changedAt);
  EXPECT_EQ(core.connectionCount(), 3u);

  // The five public notifications, in order.
  EXPECT_THAT(world.notificationNames(),
              ElementsAre(kPSHNetworkDidSetupNotification, kPSHNetworkDidRegisterNotification,
                          kPSHNetworkDidLoginNotification, kPSHNetworkDidReceiveMessageNotification,
                          kPSHNetworkDidCloseNotification, kPSHNetworkDidSetupNotification,
                          kPSHNetworkDidLoginNotification, kPSHNetworkDidCloseNotification,
                          kPSHNetworkDidSetupNotification, kPSHNetworkDidLoginNotification));
}

}  // namespace
