/*
 * Runs address lookups of PSHAddressController against two fake services and checks which
 * addresses it ends with, what it stores and when it tells its delegate. A lookup asks the first
 * port, waits 8 s, asks the retry port, waits 4 s more, and then falls back on the core host name,
 * stored addresses or the built-in one. Tests script the replies, call lookUp() and read the last
 * recorded outcome. The controller and the store are used on the push thread through thread_.call.
 * Changes to endpoints_ have to come before the controller is created, since it receives them at
 * creation.
 */
#include "pushclient/network/PSHAddressController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakeservices/fake_address_service.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/net/socket/in_memory_network.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHUserDefaults.h"
#include "support/device_fixture.h"
#include "support/push_thread.h"

namespace {

using fakeservices::FakeAddressAction;
using fakeservices::FakeAddressService;
using pshtest::PushThread;
using ::testing::ElementsAre;

constexpr const char* kAppKey = "0123456789abcdef01234567";

// What the controller held when it told its delegate.
struct Outcome {
  std::optional<PSHAddress> core;
  std::optional<PSHAddress> report;
  std::optional<PSHAddress> attribute;
  // Counted from the delegate's start, which lookUp() sets anew, so it is the length of one lookup
  // in virtual time.
  double atSeconds = 0;
};

class RecordingDelegate : public PSHAddressControllerDelegate {
 public:
  explicit RecordingDelegate(std::shared_ptr<plat::VirtualClock> clock) : clock_(std::move(clock)) {}
  // The outcome is recorded before the hook runs, so a hook that looks at outcomes.size() already
  // counts the present notice.
  void addressControllerDidUpdated(PSHAddressController& controller) override {
    EXPECT_FALSE(controller.isUpdating()) << "the lookup has ended before its notice";
    outcomes.push_back(Outcome{controller.coreAddress(), controller.reportAddress(),
                               controller.attributeReportAddress(), plat::toSeconds(clock_->monotonicNow() - start)});
    if (onNotice) onNotice(controller);
  }

  // Has to be set just before a lookup starts; otherwise atSeconds is measured from an older
  // moment.
  plat::MonotonicTime start;
  std::vector<Outcome> outcomes;
  std::function<void(PSHAddressController&)> onNotice;

 private:
  std::shared_ptr<plat::VirtualClock> clock_;
};

// The push thread and two fake address services (the first attempt's and
// the retry's) on one virtual clock and an in-memory network, and a fresh
// device for the keychain.
class PSHAddressControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name is four ideographs, 12 bytes in UTF-8, and so fills bytes 4 to 15 of the request.
    ASSERT_TRUE(plat::DeviceProfile::update([](plat::DeviceProfile& profile) {
      profile.carrier = plat::CarrierInfo{"中国联通", "460", "01", "cn"};
    }));
    // With the same name in all four places, the stored host index makes no difference; the host
    // index test puts in its own names.
    endpoints_.addressServiceHosts = {"localhost", "localhost", "localhost", "localhost"};
    // Also loopback, so an attempt whose host name fails still reaches a fake service. Only the
    // port tells the first attempt from the retry.
    endpoints_.addressServiceFallbackIP = "127.0.0.1";
    endpoints_.addressServicePort = primary_.port();
    endpoints_.addressServiceRetryPort = retry_.port();
    // Names under .invalid are reserved and do not resolve, so the core host gives no address
    // unless a test changes it to localhost.
    endpoints_.coreHost = "core.push.example.invalid";
    endpoints_.corePort = 3100;
    endpoints_.defaultConnectionAddress = "127.0.0.9:3000";
    thread_.call([&] {
      store_ = PSHUserDefaults::create(hbtest::TempDevice::kBundleIdentifier, kAppKey, center_);
      // The four bytes of the uid all differ, which lets a test recognise the low byte 0xCD in the
      // request.
      store_->setUid(0x0102ABCD, "password", "registration");
    });
  }
  void TearDown() override {
    // The controller and the store are released on the push thread, and the loop then runs what is
    // still queued while the rest of the fixture is alive.
    thread_.call([&] {
      controller_.reset();
      store_.reset();
      thread_.loop().runUntilIdle();
    });
  }

  void makeController() {
    thread_.call([&] {
      // The status is read through the lambda, so the controller sees the value networkStatus_ has
      // at the time it asks. The delegate is set before a lookup can start, so no notice is
      // missed.
      controller_ = PSHAddressController::create(store_, endpoints_, [this] { return networkStatus_; });
      controller_->setDelegate(delegate_);
    });
  }
  // Runs one lookup to its end; false when the delegate was not told.
  bool lookUp(size_t notices = 1) {
    // An existing controller is reused together with the addresses it holds; a test that wants a
    // fresh one resets controller_ first. The notices argument is the total recorded so far, not
    // the number for this call: a second lookup has to pass 2, or the first outcome would satisfy
    // the wait at once.
    if (!controller_) makeController();
    thread_.call([&] {
      delegate_->start = clock_->monotonicNow();
      controller_->updateAddresses();
    });
    return thread_.runUntil([&] { return delegate_->outcomes.size() >= notices; });
  }
  Outcome outcome() {
    // Needs at least one recorded outcome, so call it only after lookUp() has returned true.
    return thread_.call([&] { return delegate_->outcomes.back(); });
  }
  template <typename Read>
  auto fromStore(Read read) {
    return thread_.call([&] { return read(*store_); });
  }

  hbtest::TempDevice device_;
  plat::InMemoryNetwork network_;
  // Declared above thread_, both services and delegate_, because members are initialised in order
  // of declaration and these four take the clock in their initialisers.
  std::shared_ptr<plat::VirtualClock> clock_ = std::make_shared<plat::VirtualClock>();
  PushThread thread_{clock_};
  FakeAddressService primary_{clock_};
  FakeAddressService retry_{clock_};
  std::shared_ptr<plat::NotificationCenter> center_ = std::make_shared<plat::NotificationCenter>();
  PSHServerEndpoints endpoints_;
  int32_t networkStatus_ = PSHNetworkStatusReachableViaWiFi;
  std::shared_ptr<PSHUserDefaults> store_;
  std::shared_ptr<PSHAddressController> controller_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>(clock_);
};

TEST_F(PSHAddressControllerTest, AFullReplyNamesAllThreeServersAndIsStored) {
  // The position in the list decides the use: A becomes the core address, B the default connection
  // address kept for later, C the report server. The attribute server D is named apart from the
  // list.
  primary_.script({FakeAddressAction::replyWithAddresses({"A:7000", "B:7001", "C:8080"}, "D:81")});
  ASSERT_TRUE(lookUp());
  const Outcome result = outcome();
  EXPECT_EQ(result.core, PSHAddress("A", 7000));
  ASSERT_TRUE(result.report);
  EXPECT_EQ(result.report->httpWrapAddress(), std::optional<std::string>("http://C:8080/v2/report"));
  ASSERT_TRUE(result.attribute);
  EXPECT_EQ(result.attribute->httpWrapAddress(), std::optional<std::string>("http://D:81/v1/user/"));
  EXPECT_EQ(result.atSeconds, 0.0) << "a reply costs no waiting";

  // B is not connected to now; it is stored as a fallback for a later lookup. The two HTTP
  // addresses are stored as whole URLs, with their paths already added.
  EXPECT_EQ(fromStore([](PSHUserDefaults& s) { return s.defaultConAddress(); }), "B:7001");
  EXPECT_EQ(fromStore([](PSHUserDefaults& s) { return s.backupReportAddress(); }), "http://C:8080/v2/report");
  EXPECT_EQ(fromStore([](PSHUserDefaults& s) { return s.attributeReportAddress(); }), "http://D:81/v1/user/");
  EXPECT_EQ(thread_.call([&] { return controller_->defaultConnectionAddress(); }), "B:7001");
  EXPECT_EQ(retry_.requestCount(), 0u);

  // The request: 128 bytes naming the network, carrier, uid and app key.
  const std::vector<plat::Data> requests = primary_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const plat::Data& request = requests[0];
  // Must stop the test on a short request, since the ranges below reach up to byte 97. The app key
  // takes 24 bytes, 42 to 65.
  ASSERT_EQ(request.size(), 128u);
  EXPECT_EQ(std::string(request.begin() + 4, request.begin() + 16), "中国联通");
  EXPECT_EQ(std::string(request.begin() + 42, request.begin() + 66), kAppKey);
  EXPECT_EQ(std::string(request.begin() + 92, request.begin() + 97), "1.8.2");
}

TEST_F(PSHAddressControllerTest, AShortCarrierNameLeavesTheUidByte) {
  ASSERT_TRUE(plat::DeviceProfile::update([](plat::DeviceProfile& profile) { profile.carrier.reset(); }));
  primary_.script({FakeAddressAction::reply("{}")});
  ASSERT_TRUE(lookUp());
  // Without a carrier the name is "-1", which covers only bytes 4 and 5. Byte 6 then shows the
  // uid's low byte, which a 12-byte name would hide, and byte 7 stays zero.
  const plat::Data request = primary_.requests().at(0);
  EXPECT_EQ(std::string(request.begin() + 4, request.begin() + 6), "-1");
  EXPECT_EQ(request[6], 0xCD) << "the uid's low byte";
  EXPECT_EQ(request[7], 0);
}

// With no answer on either port, the lookup still ends, with what the core
// host name, the store and the built-in address give.
TEST_F(PSHAddressControllerTest, SilenceFallsBackToStoredAndBuiltInAddresses) {
  struct Case {
    const char* name;
    std::string coreHost;
    bool storedAddresses;
    PSHAddress core;
    std::optional<PSHAddress> report;
    std::optional<PSHAddress> attribute;
  };
  const Case table[] = {
      {"core host resolves", "localhost", false, PSHAddress("127.0.0.1", 3100), std::nullopt, std::nullopt},
      {"nothing resolves or is stored", "core.push.example.invalid", false, PSHAddress("127.0.0.9", 3000), std::nullopt,
       std::nullopt},
      {"stored addresses", "core.push.example.invalid", true, PSHAddress("10.9.9.9", 4000),
       PSHAddress("C", 8080, "http://C:8080/v2/report"), PSHAddress("D", 81, "http://D:81/v1/user/")},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    endpoints_.coreHost = row.coreHost;
    thread_.call([&] {
      // A controller keeps addresses from one lookup to the next, so each row needs a new one.
      // Clearing the outcomes makes lookUp() wait for this row's notice.
      controller_.reset();
      delegate_->outcomes.clear();
      store_->setDefaultConAddress(row.storedAddresses ? std::optional<std::string>("10.9.9.9:4000") : std::nullopt);
      store_->setBackupReportAddress(row.storedAddresses ? std::optional<std::string>("http://C:8080/v2/report")
                                                         : std::nullopt);
      store_->setAttributeReportAddress(row.storedAddresses ? std::optional<std::string>("http://D:81/v1/user/")
                                                            : std::nullopt);
    });
    // The services count over all rows, so each row compares differences.
    const size_t primaryBefore = primary_.requestCount();
    const size_t retryBefore = retry_.requestCount();
    makeController();
    ASSERT_TRUE(lookUp());
    const Outcome result = outcome();
    EXPECT_EQ(result.core, row.core);
    EXPECT_EQ(result.report, row.report);
    EXPECT_EQ(result.attribute, row.attribute);
    EXPECT_DOUBLE_EQ(result.atSeconds, 12.0) << "8 s on the first port, then 4 s on the retry port";
    EXPECT_EQ(primary_.requestCount() - primaryBefore, 1u);
    EXPECT_EQ(retry_.requestCount() - retryBefore, 1u);
    EXPECT_EQ(thread_.call([&] { return delegate_->outcomes.size(); }), 1u);
  }
}

TEST_F(PSHAddressControllerTest, TheRetryPortsAnswerIsTaken) {
  // Only the retry service has a reply to give. The first port uses up its 8 s in silence, and the
  // answer then comes without delay, so the lookup takes 8 s and not 12.
  retry_.script({FakeAddressAction::replyWithAddresses({"A:7000", "B:7001", "C:8080"})});
  ASSERT_TRUE(lookUp());
  const Outcome result = outcome();
  EXPECT_EQ(result.core, PSHAddress("A", 7000));
  EXPECT_DOUBLE_EQ(result.atSeconds, 8.0);
  EXPECT_EQ(primary_.requestCount(), 1u);
  EXPECT_EQ(retry_.requestCount(), 1u);
  // Equal byte for byte, so nothing in the request depends on the attempt or on the 8 s that
  // passed between them.
  EXPECT_EQ(primary_.requests()[0], retry_.requests()[0]) << "the same request, freshly built";
}

// Anything that is not a usable reply counts as no reply; it still ends the
// lookup (no retry) and the fallbacks apply.
TEST_F(PSHAddressControllerTest, GarbageRepliesCountAsNoReply) {
  struct Case {
    const char* name;
    FakeAddressAction reply;
  };
  // The rows fail at different depths: no JSON, nothing at all, JSON of the wrong shape, a list
  // with members of the wrong type, and a list of three strings without a single host.
  const Case table[] = {
      {"not JSON", FakeAddressAction::garbage()},
      {"empty datagram", FakeAddressAction::reply("")},
      {"JSON array", FakeAddressAction::reply(R"(["A:1","B:2","C:3"])")},
      {"ips of numbers", FakeAddressAction::reply(R"({"ips":[1,2,3]})")},
      {"empty hosts", FakeAddressAction::replyWithAddresses({":7000", "", ""})},
  };
  endpoints_.coreHost = "localhost";
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    thread_.call([&] {
      controller_.reset();
      delegate_->outcomes.clear();
    });
    primary_.script({row.reply});
    const size_t retryBefore = retry_.requestCount();
    ASSERT_TRUE(lookUp());
    EXPECT_EQ(outcome().core, PSHAddress("127.0.0.1", 3100));
    // A bad reply ends the wait as quickly as a good one; with a retry after silence this would be
    // at least 8.
    EXPECT_EQ(outcome().atSeconds, 0.0);
    EXPECT_EQ(retry_.requestCount(), retryBefore);
    EXPECT_EQ(fromStore([](PSHUserDefaults& s) { return s.defaultConAddress(); }), std::nullopt)
        << "nothing from a bad reply is stored";
  }
}

TEST_F(PSHAddressControllerTest, AReplyWithTwoAddressesUsesTheFallbacksForTheRest) {
  endpoints_.coreHost = "localhost";
  thread_.call([&] { store_->setBackupReportAddress("http://C:8080/v2/report"); });
  // A list of two is not used in part: A does not become the core address and B is not stored. The
  // attribute address stands apart from the list and is still taken.
  primary_.script({FakeAddressAction::replyWithAddresses({"A:7000", "B:7001"}, "D:81")});
  ASSERT_TRUE(lookUp());
  const Outcome result = outcome();
  EXPECT_EQ(result.core, PSHAddress("127.0.0.1", 3100));
  EXPECT_EQ(result.report, PSHAddress("C", 8080, "http://C:8080/v2/report"));
  EXPECT_EQ(result.attribute, PSHAddress("D", 81, "http://D:81/v1/user/"));
  EXPECT_EQ(fromStore([](PSHUserDefaults& s) { return s.defaultConAddress(); }), std::nullopt);
}

TEST_F(PSHAddressControllerTest, AddressesKeepTheirValueWhenALookupLearnsNothing) {
  // The two replies are used up in order, one for each lookup.
  primary_.script(
      {FakeAddressAction::replyWithAddresses({"A:7000", "B:7001", "C:8080"}, "D:81"), FakeAddressAction::garbage()});
  ASSERT_TRUE(lookUp());
  thread_.call([&] {
    // Forget the stored URLs: only the controller's own values can remain.
    store_->setBackupReportAddress(std::nullopt);
    store_->setAttributeReportAddress(std::nullopt);
  });
  ASSERT_TRUE(lookUp(2));
  const Outcome result = outcome();
  // The core address does not stay at A: the second lookup works it out again and, as the core
  // host does not resolve, takes B from the store. Report and attribute have no stored URL left
  // and keep what the controller held.
  EXPECT_EQ(result.core, PSHAddress("B", 7001)) << "the default connection address the first reply named";
  EXPECT_EQ(result.report, PSHAddress("C", 8080, "http://C:8080/v2/report"));
  EXPECT_EQ(result.attribute, PSHAddress("D", 81, "http://D:81/v1/user/"));
}

TEST_F(PSHAddressControllerTest, TheHostIndexMovesOnPastNamesThatDoNotResolve) {
  struct Case {
    const char* name;
    std::array<std::string, 4> hosts;
    uint32_t storedIndex;
    uint32_t finalIndex;
  };
  // The index counts modulo 4 and moves one step for each name that fails. In the first row 7
  // selects entry 3, which fails, and the step leads to 0, where the retry succeeds. In the
  // second, 1 fails, then 2, which leaves 3. In the third, 6 becomes 2 and both attempts stay on
  // it.
  const Case table[] = {
      {"index 7 selects entry 3, which fails; the retry uses entry 0",
       {"localhost", "b.example.invalid", "c.example.invalid", "d.example.invalid"},
       7,
       0},
      {"every name fails: the index moves twice",
       {"a.example.invalid", "b.example.invalid", "c.example.invalid", "d.example.invalid"},
       1,
       3},
      {"a name that resolves keeps its index (modulo 4)", {"localhost", "localhost", "localhost", "localhost"}, 6, 2},
  };
  for (const Case& row : table) {
    SCOPED_TRACE(row.name);
    endpoints_.addressServiceHosts = row.hosts;
    thread_.call([&] {
      controller_.reset();
      delegate_->outcomes.clear();
      store_->setSisHostIndex(row.storedIndex);
    });
    const size_t before = primary_.requestCount() + retry_.requestCount();
    ASSERT_TRUE(lookUp());
    EXPECT_EQ(fromStore([](PSHUserDefaults& s) { return s.sisHostIndex(); }), row.finalIndex);
    // Both services are silent in this test, so each row sends a first request and a retry,
    // whether or not the name resolved.
    EXPECT_EQ(primary_.requestCount() + retry_.requestCount() - before, 2u)
        << "unresolvable names fall back to the built-in address";
  }
}

TEST_F(PSHAddressControllerTest, AStoppedLookupIsNeverReported) {
  primary_.script({FakeAddressAction::replyWithAddresses({"A:7000", "B:7001", "C:8080"})});
  makeController();
  thread_.call([&] {
    // Starting and stopping within one call leaves the push thread no chance to handle a reply in
    // between.
    controller_->updateAddresses();
    controller_->stop();
    EXPECT_FALSE(controller_->isUpdating());
  });
  // The condition is never true, so this simply lets 30 s of virtual time pass, well beyond the 12
  // s of a lookup without answers.
  thread_.runUntil([] { return false; }, std::chrono::seconds(30));
  EXPECT_EQ(thread_.call([&] { return delegate_->outcomes.size(); }), 0u);
  EXPECT_EQ(thread_.call([&] { return controller_->coreAddress(); }), std::nullopt);

  primary_.script({FakeAddressAction::replyWithAddresses({"E:7000", "B:7001", "C:8080"})});
  ASSERT_TRUE(lookUp());
  // E in place of A shows that the result belongs to the new lookup, and that a stopped controller
  // can be used again.
  EXPECT_EQ(outcome().core, PSHAddress("E", 7000));
}

TEST_F(PSHAddressControllerTest, ANewLookupReplacesARunningOne) {
  // A default action answers every request, so the replaced lookup could also get a reply if it
  // sent one.
  primary_.setDefaultAction(FakeAddressAction::replyWithAddresses({"A:7000", "B:7001", "C:8080"}));
  makeController();
  thread_.call([&] {
    delegate_->start = clock_->monotonicNow();
    controller_->updateAddresses();
    controller_->updateAddresses();
  });
  ASSERT_TRUE(thread_.runUntil([&] { return !delegate_->outcomes.empty(); }));
  // Leaves room for a late second notice before the outcomes are counted.
  thread_.runUntil([] { return false; }, std::chrono::seconds(30));
  EXPECT_EQ(thread_.call([&] { return delegate_->outcomes.size(); }), 1u);
}

TEST_F(PSHAddressControllerTest, TheDelegateMayStartTheNextLookupFromItsNotice) {
  primary_.setDefaultAction(FakeAddressAction::replyWithAddresses({"A:7000", "B:7001", "C:8080"}));
  delegate_->onNotice = [this](PSHAddressController& controller) {
    // The check on the size ends the chain: without it each notice would start a further lookup.
    if (delegate_->outcomes.size() == 1) controller.updateAddresses();
  };
  ASSERT_TRUE(lookUp(2));
  EXPECT_EQ(primary_.requestCount(), 2u);
}

}  // namespace
