#include "pushclient/report/PSHHttpSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pushclient/report/report_world.h"

namespace {

using plat::Value;

class PSHHttpSessionTest : public ::testing::Test {
 protected:
  PSHHttpSessionTest() {
    world_.stop();
    world_.onPush([&] {
      fileCache_ = PSHFileCache::create("VEDUZIDIV");
      // The device check has reported recently, so only the session's reports go out.
      fileCache_->setObject(PSHObject(Value(static_cast<int64_t>(world_.now()))), "__PSHCheckTime");
      session_ = PSHHttpSession::create(identity(), fileCache_, random_);
    });
  }
  ~PSHHttpSessionTest() override {
    world_.onPush([&] {
      session_.reset();
      fileCache_.reset();
    });
  }
  std::shared_ptr<PSHReportIdentity> identity() {
    auto copy = std::make_shared<pshtest::TestReportIdentity>(world_.identity());
    return copy;
  }
  std::vector<std::string> types() {
    std::vector<std::string> names;
    for (const Value& item : world_.server().items()) names.push_back(item["type"].asString());
    return names;
  }

  pshtest::ReportWorld world_;
  plat::Random random_{7};
  std::shared_ptr<PSHFileCache> fileCache_;
  std::shared_ptr<PSHHttpSession> session_;
};

TEST_F(PSHHttpSessionTest, AReturnWithin30SecondsContinuesTheSessionALaterOneEndsIt) {
  world_.onPush([&] { session_->prepareActive(world_.now()); });
  ASSERT_TRUE(world_.waitForReports(1));
  EXPECT_THAT(types(), ::testing::ElementsAre("active_launch"));

  world_.onPush([&] { session_->reportInactive(world_.now()); });
  world_.runFor(29);
  world_.onPush([&] { session_->prepareActive(world_.now()); });
  world_.runFor(5);
  EXPECT_EQ(world_.server().reports().size(), 1u) << "a return within 30 s sends nothing";

  world_.onPush([&] { session_->reportInactive(world_.now()); });
  world_.runFor(31);
  const double left = world_.now() - 31;
  world_.onPush([&] { session_->prepareActive(world_.now()); });
  ASSERT_TRUE(world_.waitForReports(3));
  EXPECT_THAT(types(), ::testing::ElementsAre("active_launch", "active_launch", "active_terminate"));
  const Value terminate = world_.server().items().at(2);
  EXPECT_EQ(terminate["itime"], Value(static_cast<int64_t>(left)));
  EXPECT_EQ(terminate["activities"], Value(""));
}

TEST_F(PSHHttpSessionTest, AMessageIdOfZeroIsSentAsEmptyText) {
  world_.onPush([&] {
    session_->reportMsgStatus(2001, 0);
    session_->reportMsgStatus(2002, 123);
  });
  ASSERT_TRUE(world_.waitForReports(2));
  const std::vector<Value> items = world_.server().items();
  EXPECT_EQ(items.at(0)["msg_id"], Value(""));
  EXPECT_EQ(items.at(1)["msg_id"], Value("123"));
  EXPECT_EQ(items.at(1)["result"], Value(2002));
}

TEST_F(PSHHttpSessionTest, TheStateSurvivesARestartAndAnOverdueDeviceCheckReportsOnce) {
  world_.onPush([&] {
    session_->locationInfoChangeViaNetworkState(2);
    session_->reportInactive(world_.now());
    session_.reset();
    fileCache_->setObject(PSHObject(Value(static_cast<int64_t>(world_.now() - 90000))), "__PSHCheckTime");
    session_ = PSHHttpSession::create(identity(), fileCache_, random_);
    EXPECT_EQ(session_->locationInfo()->count(), 1u);
    EXPECT_GT(session_->closeTime(), 0);
    session_->prepareActive(world_.now() + 5);
  });
  ASSERT_TRUE(world_.waitForReports(2));
  world_.runFor(10);
  EXPECT_THAT(types(), ::testing::UnorderedElementsAre("device_info", "loc_info"));
  world_.onPush([&] { session_->reportInactive(world_.now()); });
  world_.runFor(2);
  world_.onPush([&] { session_->prepareActive(world_.now()); });
  world_.runFor(10);
  EXPECT_EQ(world_.server().reports().size(), 2u) << "the device check does not repeat at the next activation";
}

}  // namespace

namespace {

class PSHBadgeTest : public PSHHttpSessionTest {
 protected:
  std::vector<int64_t> badges() {
    std::vector<int64_t> values;
    for (const auto& report : world_.server().reports()) {
      if (report.path == hbtest::FakeReportServer::kUserPath) values.push_back(report.body["content"]["badge"].asInt());
    }
    return values;
  }
};

TEST_F(PSHBadgeTest, OnlyTheNewestValueIsSentAndAnUnconfirmedOneGoesAgainAtActivation) {
  world_.server().script({hbtest::FakeHttpResponse(500)});
  world_.onPush([&] {
    session_->badgeNumberManager()->setBadge(3);
    session_->badgeNumberManager()->setBadge(3);
  });
  ASSERT_TRUE(world_.waitForReports(1));
  EXPECT_EQ(badges(), std::vector<int64_t>({3})) << "the same value in flight is sent once";
  EXPECT_TRUE(world_.server().reports().at(0).authorizationVerified);
  world_.onPush([&] { EXPECT_EQ(session_->badgeNumberManager()->badgeValue(), 3); });

  // A 500 keeps the value: it goes again after the app left and came back.
  world_.onPush([&] { session_->reportInactive(world_.now()); });
  world_.onPush([&] { session_->prepareActive(world_.now() + 1); });
  ASSERT_TRUE(world_.waitForReports(2));
  EXPECT_EQ(badges(), std::vector<int64_t>({3, 3}));
  world_.onPush([&] { EXPECT_FALSE(session_->badgeNumberManager()->badgeValue()); });
}

}  // namespace
