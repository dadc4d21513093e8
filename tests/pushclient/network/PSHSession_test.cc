#include "pushclient/network/PSHSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/log/log.h"
#include "pushclient/protocol/PSHReceivedPacket.h"
#include "pushclient/protocol/PSHTcpRequests.h"
#include "pushclient/protocol/PSHTcpResponses.h"
#include "support/push_world.h"

namespace {

using fakeservices::FakePushPacketWriter;
using pshtest::PushWorld;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace std::chrono_literals;

constexpr const char* kToken = "00ff00ff00ff00ff";

plat::Data ackFor(uint16_t rid, uint8_t command) {
  return FakePushPacketWriter(1, fakeservices::kFakePushAck, rid).u8(command).u8(0).u8(0).u64(0).data();
}

plat::Data messageFor(uint32_t messageID) {
  return FakePushPacketWriter(1, fakeservices::kFakePushMessage, static_cast<uint16_t>(messageID))
      .u32(1)
      .u8(1)
      .u32(messageID)
      .str(R"({"message":"m)" + std::to_string(messageID) + R"("})")
      .data();
}

// The message id each receipt the server holds answers, in arrival order.
std::vector<uint32_t> receiptIds(const fakeservices::FakePushCoreServer& core) {
  std::vector<uint32_t> ids;
  for (const auto& receipt : core.packetsOf(fakeservices::kFakePushMessageReceipt)) ids.push_back(receipt.u32(7));
  return ids;
}

// A request that needs a login and may wait for one, like most requests the
// application makes; nothing is special about it.
class WaitingRequest : public PSHRequest {
 public:
  explicit WaitingRequest(std::weak_ptr<PSHRequestEnvironment> environment)
      : PSHRequest(std::move(environment), 99, 1, PSHControlFlagLoginRequired | PSHControlFlagCanBeQueuedIfNotLogin) {}
};

class PSHSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.makeClient(); }

  PSHSession& session() { return *world_.client().session(); }
  // A stored identity: the session logs in without registering.
  void storeIdentity(uint32_t uid = 4242, std::optional<std::string> registrationID = "stored-registration") {
    world_.onPush([&] { world_.client().store->setUid(uid, "stored-password", registrationID); });
  }
  void trySetup() {
    world_.onPush([&] { world_.client().service->trySetupSession(); });
  }
  void logIn() {
    storeIdentity();
    trySetup();
    ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidLoginNotification) == 1; }));
  }
  std::vector<uint16_t> rids(const std::deque<std::shared_ptr<PSHRequest>>& queue) {
    std::vector<uint16_t> result;
    for (const auto& request : queue) result.push_back(request->rid());
    return result;
  }
  std::vector<uint16_t> sendingRids() {
    return world_.onPush([&] { return rids(session().tcpSendingQueue()); });
  }
  std::vector<uint16_t> blockedRids() {
    return world_.onPush([&] { return rids(session().tcpBlockedQueue()); });
  }

  PushWorld world_;
};

// Without an identity or a device token the session closes right after
// connecting; each new attempt waits longer, up to five minutes.
TEST_F(PSHSessionTest, FailedSetupsBackOffTwoFiveTwentyThenFiveMinutes) {
  trySetup();
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidSetupNotification) == 6; }));
  std::vector<double> gaps;
  for (size_t i = 1; i < 6; ++i) {
    gaps.push_back(world_.timeOf(kPSHNetworkDidSetupNotification, i) -
                   world_.timeOf(kPSHNetworkDidSetupNotification, i - 1));
  }
  EXPECT_THAT(gaps, ElementsAre(2.0, 5.0, 20.0, 300.0, 300.0));
  EXPECT_EQ(world_.count(kPSHNetworkDidCloseNotification), 5u) << "each attempt closes at once";
  EXPECT_EQ(world_.core().count(fakeservices::kFakePushRegistration), 0u);
  EXPECT_EQ(world_.core().count(fakeservices::kFakePushLogin), 0u);
}

TEST_F(PSHSessionTest, WithoutNetworkTheNextAttemptWaitsFiveHundredSeconds) {
  // The notifier is stopped so that the network's return is not noticed:
  // only the delayed set-up can bring the session up.
  world_.onPush([&] { world_.client().service->internetReachability()->stopNotifier(); });
  plat::NetworkReachability::setTestStatus(plat::NetworkStatus::NotReachable);
  storeIdentity();
  trySetup();
  EXPECT_FALSE(world_.onPush([&] { return session().isSetup(); })) << "no network: no set-up is tried";

  world_.onPush([&] { session().setup(); });
  EXPECT_TRUE(world_.onPush([&] { return !session().isSetup() && session().isDelaySetupTimerRunning(); }));
  EXPECT_EQ(world_.onPush([&] { return session().delaySetupTimeIntervalIndex(); }), 0u)
      << "waiting for the network uses up no back-off step";
  plat::NetworkReachability::setTestStatus(plat::NetworkStatus::ReachableViaWiFi);
  world_.runFor(499);
  EXPECT_EQ(world_.count(kPSHNetworkDidSetupNotification), 0u);
  EXPECT_EQ(world_.addressService().requestCount(), 0u);
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidLoginNotification) == 1; }));
  EXPECT_DOUBLE_EQ(world_.timeOf(kPSHNetworkDidSetupNotification), 500.0);
}

TEST_F(PSHSessionTest, HeartbeatEvery290SecondsWhileLoggedIn) {
  logIn();
  const double loginAt = world_.now();
  world_.runFor(289.5);
  EXPECT_EQ(world_.core().count(fakeservices::kFakePushHeartbeat), 0u);
  world_.runFor(1);
  EXPECT_EQ(world_.core().count(fakeservices::kFakePushHeartbeat), 1u);
  world_.runFor(290);
  const auto heartbeats = world_.core().packetsOf(fakeservices::kFakePushHeartbeat);
  ASSERT_EQ(heartbeats.size(), 2u);
  EXPECT_EQ(heartbeats[1].u32(0), 4242u) << "the stored uid";
  EXPECT_EQ(heartbeats[1].sessionID, 0x5E55u);
  EXPECT_EQ(heartbeats[1].version, 2u);
  EXPECT_NE(heartbeats[0].rid, heartbeats[1].rid) << "each heartbeat is a new request";
  EXPECT_EQ(world_.count(kPSHNetworkDidCloseNotification), 0u) << "acknowledged heartbeats keep the session";
  EXPECT_DOUBLE_EQ(world_.now() - loginAt, 580.5);
}

// A server of version 0 acknowledges no heartbeat, and none is waited for.
TEST_F(PSHSessionTest, ServerVersionZeroWaitsForNoHeartbeatAck) {
  world_.core().setLogin({0, 0x5E55, 0});
  world_.core().setSilent({fakeservices::kFakePushHeartbeat});
  logIn();
  world_.runFor(900);
  EXPECT_EQ(world_.core().count(fakeservices::kFakePushHeartbeat), 3u);
  EXPECT_EQ(world_.count(kPSHNetworkDidCloseNotification), 0u);
  EXPECT_TRUE(sendingRids().empty());
}

TEST_F(PSHSessionTest, AnAckAcknowledgesEveryRequestSentBeforeIt) {
  world_.core().setSilent({fakeservices::kFakePushHeartbeat, fakeservices::kFakePushSetTagAlias});
  logIn();
  std::shared_ptr<PSHRequest> first, tags, second;
  world_.onPush([&] {
    first = std::make_shared<PSHHeartbeatRequest>(world_.client().session());
    tags = std::make_shared<PSHSetTagAlias>(world_.client().session());
    second = std::make_shared<PSHHeartbeatRequest>(world_.client().session());
    std::static_pointer_cast<PSHSetTagAlias>(tags)->setAlias("someone");
    first->send();
    tags->send();  // waits its turn in the queue
    second->send();
  });
  ASSERT_TRUE(world_.runUntilOnPush([&] { return session().tcpSendingQueue().size() == 3; }));
  EXPECT_THAT(sendingRids(), ElementsAre(first->rid(), second->rid(), tags->rid())) << "in send order";

  // An ack of a rid nobody waits for changes nothing.
  ASSERT_TRUE(world_.core().sendRaw(ackFor(static_cast<uint16_t>(tags->rid() + 100), 2)));
  world_.runFor(1);
  EXPECT_EQ(sendingRids().size(), 3u);

  ASSERT_TRUE(world_.core().sendRaw(ackFor(second->rid(), 2)));
  ASSERT_TRUE(world_.runUntilOnPush([&] { return session().tcpSendingQueue().size() == 1; }));
  EXPECT_THAT(sendingRids(), ElementsAre(tags->rid()));
  EXPECT_FALSE(world_.onPush([&] { return first->isAckTimeoutTimerRunning(); }));
  EXPECT_FALSE(world_.onPush([&] { return second->isAckTimeoutTimerRunning(); }));
  EXPECT_TRUE(world_.onPush([&] { return tags->isAckTimeoutTimerRunning(); }));

  // The one left unacknowledged closes the session 10 s after it was sent.
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidCloseNotification) == 1; }));
  EXPECT_DOUBLE_EQ(world_.timeOf(kPSHNetworkDidCloseNotification) - world_.timeOf(kPSHNetworkDidLoginNotification),
                   10.0);
}

// A request that may wait survives a close and goes out after the next
// login with its rid; one that may not is dropped.
TEST_F(PSHSessionTest, WaitingRequestsSurviveACloseAndGoOutAfterTheNextLogin) {
  world_.core().setSilent({fakeservices::kFakePushSetTagAlias});
  logIn();
  std::shared_ptr<PSHSetTagAlias> tags;
  world_.onPush([&] {
    tags = std::make_shared<PSHSetTagAlias>(world_.client().session());
    tags->setTags(PSHTagSet{"kept"});
    tags->send();
  });
  ASSERT_TRUE(world_.runUntil([&] { return world_.core().count(fakeservices::kFakePushSetTagAlias) == 1; }));
  world_.core().dropConnection();
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidCloseNotification) == 1; }));
  EXPECT_THAT(blockedRids(), ElementsAre(tags->rid()));
  EXPECT_TRUE(sendingRids().empty());

  ASSERT_TRUE(world_.runUntil([&] {
    return world_.core().count(fakeservices::kFakePushSetTagAlias) == 2 &&
           world_.count(kPSHNetworkDidLoginNotification) == 2;
  }));
  const auto sent = world_.core().packetsOf(fakeservices::kFakePushSetTagAlias);
  EXPECT_EQ(sent[1].rid, tags->rid());
  EXPECT_EQ(sent[1].connection, 2u);
  EXPECT_DOUBLE_EQ(world_.timeOf(kPSHNetworkDidLoginNotification, 1) - world_.timeOf(kPSHNetworkDidCloseNotification),
                   2.0);
}

TEST_F(PSHSessionTest, WaitingQueueRules) {
  const auto queued = [&](auto make) {
    return world_.onPush([&]() -> uint16_t {
      auto request = make();
      request->send();
      return request->rid();
    });
  };
  const auto session = world_.client().session();

  // An exclusive device-token report replaces the one waiting.
  const uint16_t token1 = queued([&] { return std::make_shared<PSHDeviceTokenReportRequest>(session); });
  const uint16_t token2 = queued([&] { return std::make_shared<PSHDeviceTokenReportRequest>(session); });
  EXPECT_THAT(blockedRids(), ElementsAre(token2));
  EXPECT_NE(token1, token2);

  // A request that needs a login and may not wait for one is dropped.
  queued([&] { return std::make_shared<PSHHeartbeatRequest>(session); });
  EXPECT_THAT(blockedRids(), ElementsAre(token2));

  // Past 21 waiting requests the oldest goes.
  std::vector<uint16_t> expected;
  for (int i = 0; i < 21; ++i) expected.push_back(queued([&] { return std::make_shared<WaitingRequest>(session); }));
  EXPECT_THAT(blockedRids(), ElementsAreArray(expected)) << "token2 was the oldest";

  // Receipts are owed to the server: they wait beside that queue, all of
  // them, in order, and push nothing out of it.
  std::vector<uint16_t> receipts;
  for (int i = 0; i < 30; ++i) {
    receipts.push_back(queued([&] {
      const plat::Data bytes = ackFor(static_cast<uint16_t>(500 + i), 2);
      auto source = PSHReceivedPacket::packetWithBuffer(bytes.data(), bytes.size());
      return std::make_shared<PSHReceipt>(session, *source);
    }));
  }
  EXPECT_THAT(world_.onPush([&] { return rids(session->tcpReceiptQueue()); }), ElementsAreArray(receipts));
  EXPECT_THAT(blockedRids(), ElementsAreArray(expected));
}

// The server sends a burst of messages in one write and then delivers again
// every message it holds no receipt for. Each message is owed its receipt, so
// nothing comes again and the application hears of each message once.
TEST_F(PSHSessionTest, EveryMessageOfABurstIsAcknowledgedInOrderAndAnnouncedOnce) {
  logIn();
  auto& core = world_.core();
  constexpr uint32_t kBurst = 1000;
  constexpr uint32_t kFirstID = 70001;
  plat::Data burst;
  std::vector<uint32_t> sent;
  for (uint32_t id = kFirstID; id < kFirstID + kBurst; ++id) {
    const plat::Data message = messageFor(id);
    burst.insert(burst.end(), message.begin(), message.end());
    sent.push_back(id);
  }
  ASSERT_TRUE(core.sendRaw(burst));
  // Virtual time passes only once nothing else can happen: a receipt that is
  // still to come has come by then.
  world_.runUntil([&] { return core.count(fakeservices::kFakePushMessageReceipt) >= kBurst; }, 5s);
  EXPECT_THAT(receiptIds(core), ElementsAreArray(sent)) << "one receipt per message, in the order received";

  const std::vector<uint32_t> acknowledged = receiptIds(core);
  const std::set<uint32_t> held(acknowledged.begin(), acknowledged.end());
  plat::Data redelivery;
  size_t redelivered = 0;
  for (uint32_t id : sent) {
    if (held.count(id)) continue;
    const plat::Data message = messageFor(id);
    redelivery.insert(redelivery.end(), message.begin(), message.end());
    ++redelivered;
  }
  EXPECT_EQ(redelivered, 0u) << "messages without a receipt";
  if (!redelivery.empty()) {
    ASSERT_TRUE(core.sendRaw(redelivery));
    world_.runUntil([&] { return core.count(fakeservices::kFakePushMessageReceipt) >= kBurst + redelivered; }, 5s);
  }
  world_.runFor(1);
  EXPECT_EQ(world_.count(kPSHNetworkDidReceiveMessageNotification), kBurst) << "each message announced once";
  EXPECT_EQ(world_.notifications().back().userInfo["content"], plat::Value("m" + std::to_string(sent.back())));
  EXPECT_TRUE(world_.onPush([&] { return session().isLogin(); }));
}

// The server stops reading while it sends a burst, so that the client's
// socket holds receipts it has not written yet, then makes the client's
// next write fail. Those receipts are still owed: they go out after the next
// login, in order after the ones written before the failure.
TEST_F(PSHSessionTest, ReceiptsWhoseWriteFailedGoOutAfterTheNextLoginInOrder) {
  // A small send buffer: a thousand receipts are more than it holds unread.
  world_.network().setStreamSendBufferBytes(4096);
  logIn();
  auto& core = world_.core();
  constexpr uint32_t burst = 1000;
  core.holdReading();
  plat::Data bytes;
  std::vector<uint32_t> sent;
  for (uint32_t id = 1; id <= burst; ++id) {
    const plat::Data message = messageFor(id);
    bytes.insert(bytes.end(), message.begin(), message.end());
    sent.push_back(id);
  }
  ASSERT_TRUE(core.sendRaw(bytes));
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidReceiveMessageNotification) == burst; }));

  core.failClientWritesAndDrop();
  ASSERT_TRUE(world_.runUntil([&] {
    return world_.count(kPSHNetworkDidLoginNotification) == 2 &&
           core.count(fakeservices::kFakePushMessageReceipt) >= burst;
  }));
  world_.runFor(1);
  EXPECT_THAT(receiptIds(core), ElementsAreArray(sent)) << "each receipt once, in order";
  const auto receipts = core.packetsOf(fakeservices::kFakePushMessageReceipt);
  const auto afterLogin = std::count_if(receipts.begin(), receipts.end(), [](const auto& r) { return r.connection == 2; });
  EXPECT_GT(afterLogin, 0) << "the failure left receipts unwritten";
  EXPECT_TRUE(world_.onPush([&] { return session().tcpReceiptQueue().empty(); }));
}

// Receipts owed before the login wait for it, however many, and then go out
// in order ahead of the queued requests.
TEST_F(PSHSessionTest, ReceiptsOwedBeforeTheLoginGoOutAfterIt) {
  std::vector<uint32_t> owed;
  world_.onPush([&] {
    const auto session = world_.client().session();
    std::make_shared<PSHDeviceTokenReportRequest>(session)->send();
    for (uint32_t id = 1; id <= 40; ++id) {
      const plat::Data bytes = messageFor(id);
      auto dispatch = PSHReceivedPacket::packetWithBuffer(bytes.data(), bytes.size());
      std::make_shared<PSHMessageReceipt>(session, static_cast<const PSHMessageDispatch&>(*dispatch))->send();
      owed.push_back(id);
    }
  });
  logIn();
  ASSERT_TRUE(world_.runUntil([&] {
    return world_.core().count(fakeservices::kFakePushMessageReceipt) == owed.size() &&
           world_.core().count(fakeservices::kFakePushDeviceToken) == 1;
  }));
  EXPECT_THAT(receiptIds(world_.core()), ElementsAreArray(owed));
  const auto packets = world_.core().packets();
  const auto firstReceipt = std::find_if(packets.begin(), packets.end(), [](const auto& packet) {
    return packet.command == fakeservices::kFakePushMessageReceipt;
  });
  const auto report = std::find_if(packets.begin(), packets.end(), [](const auto& packet) {
    return packet.command == fakeservices::kFakePushDeviceToken;
  });
  EXPECT_LT(firstReceipt, report);
  EXPECT_TRUE(world_.onPush([&] { return session().tcpReceiptQueue().empty(); }));
}

// A new set-tags request takes the place of a waiting one only when it sets
// every field the waiting one sets; otherwise both are sent.
TEST_F(PSHSessionTest, ASetTagsRequestReplacesAWaitingOneOnlyWhenItLosesNothing) {
  using Tags = std::optional<PSHTagSet>;
  using Alias = std::optional<std::string>;
  struct Case {
    const char* name;
    Tags waitingTags;
    Alias waitingAlias;
    Tags newTags;
    Alias newAlias;
    bool replaced;
  };
  const Tags some = PSHTagSet{"a"};
  const Case table[] = {
      {"tags after tags", some, std::nullopt, some, std::nullopt, true},
      {"tags and alias after tags", some, std::nullopt, some, "x", true},
      {"alias after alias", std::nullopt, "x", std::nullopt, "y", true},
      {"tags after tags and alias", some, "x", some, std::nullopt, false},
      {"tags after alias", std::nullopt, "x", some, std::nullopt, false},
      {"alias after tags", some, std::nullopt, std::nullopt, "x", false},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    const auto rids = world_.onPush([&] {
      // A session of its own, never set up: its queue starts empty.
      auto session = PSHSession::create({}, [] { return 2; });
      auto waiting = std::make_shared<PSHSetTagAlias>(session);
      waiting->setTags(row.waitingTags);
      waiting->setAlias(row.waitingAlias);
      auto replacement = std::make_shared<PSHSetTagAlias>(session);
      replacement->setTags(row.newTags);
      replacement->setAlias(row.newAlias);
      waiting->send();
      replacement->send();
      std::vector<uint16_t> result{waiting->rid(), replacement->rid()};
      for (const auto& request : session->tcpBlockedQueue()) result.push_back(request->rid());
      return result;
    });
    const std::vector<uint16_t> blocked(rids.begin() + 2, rids.end());
    if (row.replaced) {
      EXPECT_THAT(blocked, ElementsAre(rids[1]));
    } else {
      EXPECT_THAT(blocked, ElementsAre(rids[0], rids[1]));
    }
  }
}

// A request whose packet cannot be built is dropped with an error line; the
// connection stays and nothing waits for an acknowledgement.
TEST_F(PSHSessionTest, AnUnbuildableRequestIsDroppedAndTheConnectionStays) {
  logIn();
  plat::LogCapture log;
  std::vector<int32_t> codes;
  world_.onPush([&] {
    PSHSetTagAliasArg arg;
    PSHTagSet tags;
    for (int i = 0; i < 100; ++i) tags.insert(std::string(36, 'a') + std::to_string(1000 + i));
    arg.tags = tags;  // valid, but far over the packet's 1024 bytes
    arg.cbInvocation = [&](int32_t code, const auto&, const auto&) { codes.push_back(code); };
    world_.client().tagAlias->setTagAlias(arg);
    std::make_shared<PSHDeviceTokenReportRequest>(world_.client().session())->send();
  });
  ASSERT_TRUE(world_.runUntil([&] { return world_.core().count(fakeservices::kFakePushDeviceToken) == 1; }));
  EXPECT_THAT(codes, ElementsAre(6008));
  EXPECT_TRUE(log.contains("VAredLog ERROR: request packet could not be built, DROP request rid:"));
  EXPECT_EQ(world_.core().count(fakeservices::kFakePushSetTagAlias), 0u);
  EXPECT_TRUE(sendingRids().empty()) << "no ack timer for a packet never sent";
  world_.runFor(30);
  EXPECT_EQ(world_.count(kPSHNetworkDidCloseNotification), 0u);
  EXPECT_TRUE(world_.onPush([&] { return session().isLogin(); }));
}

TEST_F(PSHSessionTest, AnEmptyStoredRegistrationIdRegistersAgain) {
  storeIdentity(4242, "");
  world_.onPush([&] { world_.client().updateDeviceToken(kToken); });
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidLoginNotification) == 1; }));
  EXPECT_EQ(world_.core().count(fakeservices::kFakePushRegistration), 1u);
  EXPECT_EQ(world_.onPush([&] { return world_.client().store->uid(); }), 7001u);
}

TEST_F(PSHSessionTest, ARefusedLoginErasesTheIdentityAndTheNextSetupRegisters) {
  world_.core().setLogin({3, 0, 0});
  storeIdentity();
  world_.onPush([&] { world_.client().updateDeviceToken(kToken); });
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidCloseNotification) == 1; }));
  EXPECT_EQ(world_.onPush([&] { return world_.client().store->uid(); }), 0u);
  EXPECT_EQ(world_.onPush([&] { return world_.client().store->registrationID(); }), std::nullopt);
  EXPECT_EQ(world_.core().count(fakeservices::kFakePushRegistration), 0u);

  world_.core().setLogin({});
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidLoginNotification) == 1; }));
  EXPECT_EQ(world_.core().count(fakeservices::kFakePushRegistration), 1u);
  EXPECT_DOUBLE_EQ(world_.timeOf(kPSHNetworkDidSetupNotification, 1) - world_.timeOf(kPSHNetworkDidCloseNotification),
                   2.0);
}

// Nothing is ever sent on the report socket, so a report address it cannot
// connect to (a host name) does not keep the session from logging in.
TEST_F(PSHSessionTest, AnUnusableReportAddressDoesNotStopTheConnection) {
  world_.addressService().setDefaultAction(fakeservices::FakeAddressAction::replyWithAddresses(
      {world_.coreAddress(), world_.coreAddress(), "report.push.example.invalid:8080"}));
  logIn();
  world_.runFor(30);
  EXPECT_EQ(world_.count(kPSHNetworkDidCloseNotification), 0u);
  EXPECT_EQ(world_.core().connectionCount(), 1u);
}

TEST_F(PSHSessionTest, SetupWhileSetUpAndCloseWhileIdleDoNothing) {
  world_.onPush([&] { session().close(); });
  EXPECT_FALSE(world_.onPush([&] { return session().isDelaySetupTimerRunning(); })) << "a close while idle starts no timer";
  logIn();
  world_.onPush([&] { session().setup(); });
  world_.runFor(5);
  EXPECT_EQ(world_.core().connectionCount(), 1u);
  EXPECT_EQ(world_.count(kPSHNetworkDidSetupNotification), 1u);
}

TEST_F(PSHSessionTest, LosingTheNetworkClosesAndItsReturnSetsUpAtOnce) {
  logIn();
  plat::NetworkReachability::setTestStatus(plat::NetworkStatus::NotReachable);
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidCloseNotification) == 1; }));
  world_.runFor(400);
  EXPECT_EQ(world_.count(kPSHNetworkDidSetupNotification), 1u) << "nothing is tried without network";
  const double back = world_.now();
  plat::NetworkReachability::setTestStatus(plat::NetworkStatus::ReachableViaWiFi);
  ASSERT_TRUE(world_.runUntil([&] { return world_.count(kPSHNetworkDidLoginNotification) == 2; }));
  EXPECT_DOUBLE_EQ(world_.timeOf(kPSHNetworkDidSetupNotification, 1), back);
}

}  // namespace
