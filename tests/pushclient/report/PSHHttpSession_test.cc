/*
 * Drives a report session and its badge manager against a fake report server and checks which
 * posts arrive, in which order and when. Tests call the session inside onPush, let time pass with
 * runFor or waitForReports between those blocks, and then read the posts the server recorded.
 * Session, file cache and identity are shared through the fixture: a new session over the same
 * cache plays a restart, and a uid of 0 in the identity plays a device that is not registered. The
 * badge tests build on the same fixture and read their values from the posts to the user path.
 */
#include "pushclient/report/PSHHttpSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/log/log.h"

#include "pushclient/report/report_world.h"

namespace {

using plat::Value;

class PSHHttpSessionTest : public ::testing::Test {
 protected:
  // The check time is stored before the session is created, so the session finds it there. Without
  // it a device_info report would join the ones the tests count.
  PSHHttpSessionTest() {
    world_.stop();
    world_.onPush([&] {
      fileCache_ = PSHFileCache::create("VEDUZIDIV");
      // The device check has reported recently, so only the session's reports go out.
      fileCache_->setObject(PSHObject(Value(static_cast<int64_t>(world_.now()))), "__PSHCheckTime");
      sessionIdentity_ = identity();
      session_ = PSHHttpSession::create(sessionIdentity_, fileCache_, random_);
    });
  }
  // Session and cache are released inside onPush, the session first. Left to the members' own
  // destruction, they would go outside it.
  ~PSHHttpSessionTest() override {
    world_.onPush([&] {
      session_.reset();
      fileCache_.reset();
    });
  }
  // Each call makes a new object, so a change to sessionIdentity_ does not reach a session that
  // was created with the result of another call.
  std::shared_ptr<pshtest::TestReportIdentity> identity() {
    return std::make_shared<pshtest::TestReportIdentity>(world_.identity());
  }
  // One post can carry several items, so this list can be longer than reports(), and an index here
  // is not the index of a post.
  std::vector<std::string> types() {
    std::vector<std::string> names;
    for (const Value& item : world_.server().items()) names.push_back(item["type"].asString());
    return names;
  }

  // Declared first and therefore destroyed last, after the members that work against it.
  pshtest::ReportWorld world_;
  plat::Random random_{7};
  std::shared_ptr<PSHFileCache> fileCache_;
  // The session's own identity, changed on the push thread.
  std::shared_ptr<pshtest::TestReportIdentity> sessionIdentity_;
  std::shared_ptr<PSHHttpSession> session_;
};

// Away for 29 s, the return posts nothing. Away for 31 s, the return posts a second active_launch
// and then the active_terminate of the session that ended.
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
  // The terminate report must carry the time the app left, not the time it came back. After the 31
  // s run that is now minus 31, cut to whole seconds by the cast below.
  const double left = world_.now() - 31;
  world_.onPush([&] { session_->prepareActive(world_.now()); });
  ASSERT_TRUE(world_.waitForReports(3));
  EXPECT_THAT(types(), ::testing::ElementsAre("active_launch", "active_launch", "active_terminate"));
  const Value terminate = world_.server().items().at(2);
  EXPECT_EQ(terminate["itime"], Value(static_cast<int64_t>(left)));
  // With no page flow session attached the activities are an empty text, not an empty array.
  EXPECT_EQ(terminate["activities"], Value(""));
}

TEST_F(PSHHttpSessionTest, AClockSetBackBeforeTheLeftTimeEndsTheSession) {
  world_.onPush([&] { session_->prepareActive(world_.now()); });
  ASSERT_TRUE(world_.waitForReports(1));
  world_.runFor(100);
  world_.onPush([&] { session_->reportInactive(world_.now()); });
  world_.runFor(2);
  // The app left at some time t and the clock stands at t + 2, so this return is dated t - 58. The
  // gap is negative and would pass a bare test for less than 30 s, yet the session has to end.
  world_.onPush([&] { session_->prepareActive(world_.now() - 60); });
  ASSERT_TRUE(world_.waitForReports(3));
  EXPECT_THAT(types(), ::testing::ElementsAre("active_launch", "active_launch", "active_terminate"));
  world_.onPush([&] {
    EXPECT_EQ(session_->closeTime(), 0);
    EXPECT_TRUE(session_->isSetup());
  });
}

TEST_F(PSHHttpSessionTest, AnEndedSessionsPagesGoOutInItsTerminateReport) {
  std::shared_ptr<PSHPageFlowSession> pages;
  world_.onPush([&] {
    // The two objects know each other: the page flow session is built over the session and then
    // handed back to it. This happens before the activation, so the launch and the first page fall
    // into the same session.
    pages = std::make_shared<PSHPageFlowSession>(fileCache_, session_);
    session_->setPageFlowSession(pages);
    pages->trySetupSession();
    session_->prepareActive(world_.now());
    pages->setViewStart("home");
  });
  ASSERT_TRUE(world_.waitForReports(1));
  world_.runFor(12);
  world_.onPush([&] {
    pages->setViewStop("home");
    session_->reportInactive(world_.now());
  });
  world_.runFor(31);
  world_.onPush([&] { session_->prepareActive(world_.now()); });
  ASSERT_TRUE(world_.waitForReports(3));
  EXPECT_THAT(types(), ::testing::ElementsAre("active_launch", "active_launch", "active_terminate"));
  const Value terminate = world_.server().items().at(2);
  // The 31 s in the background count neither for the page nor for the duration. Both come to 13,
  // close to the 12 s that ran before the app left.
  EXPECT_EQ(terminate["activities"], Value::array({Value::dictionary({{"home", 13}})}));
  EXPECT_EQ(terminate["duration"], Value(13)) << "from the start to leaving the foreground";
  world_.onPush([&] {
    EXPECT_TRUE(session_->isSetup());
    EXPECT_TRUE(pages->isSetup()) << "a new session started";
    // The test's own pointer is dropped inside onPush, since the local variable would otherwise
    // release it outside.
    pages.reset();
  });
}

// The id goes out as text, so 123 becomes "123", and 0 becomes an empty text rather than "0". The
// result stays a number.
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
    // The old session goes before the check time is overwritten, so it cannot write over the cache
    // while the new one reads it.
    session_.reset();
    // 90000 s is more than the 86400 s between device checks, so the new session finds its check
    // overdue.
    fileCache_->setObject(PSHObject(Value(static_cast<int64_t>(world_.now() - 90000))), "__PSHCheckTime");
    session_ = PSHHttpSession::create(identity(), fileCache_, random_);
    EXPECT_EQ(session_->locationInfo()->count(), 1u);
    EXPECT_GT(session_->closeTime(), 0);
    // A return 5 s after leaving continues the stored session, which is why no active_launch is
    // expected below.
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


TEST_F(PSHHttpSessionTest, TheChecksReportOnTheirIntervalsWhileTheAppIsActive) {
  // No location or crash check has run yet: the location check reports at
  // once, the crash check only starts counting.
  world_.runFor(0.123456789);
  const double start = world_.now();
  world_.onPush([&] {
    session_->locationInfo()->addGpsInfo(Value::dictionary({{"lat", 1}}));
    session_->logSet().members.push_back(PSHObject(PSHObject::Array{
        PSHObject(Value::dictionary({{"message", "boom"}, {"count", 1}})), PSHObject(Value("trace"))}));
    session_->prepareActive(world_.now());
  });
  ASSERT_TRUE(world_.waitForReports(2));
  EXPECT_THAT(types(), ::testing::ElementsAre("active_launch", "loc_info"));

  // Something new to report each time: another fix, another device.
  auto since = [&](const char* type) {
    std::vector<double> times;
    for (const auto& report : world_.server().reports()) {
      for (const Value& item : report.body["content"].asArray()) {
        // Times are relative to the activation, and rounding takes away the fraction of a second
        // that delivery adds.
        if (item["type"].asString() == type) times.push_back(std::round(report.receivedAt - start));
      }
    }
    return times;
  };
  // Each hour brings a new fix, with lat from 2 to 26, so a check finds something to report. The
  // 25 hours make 90000 s: room for location reports from 0 to 86400 in steps of 7200, 13 in all,
  // and for one crash and one device report at 86400. The next location check would come at 93600.
  for (int hour = 1; hour <= 25; ++hour) {
    world_.onPush([&] { session_->locationInfo()->addGpsInfo(Value::dictionary({{"lat", 1 + hour}})); });
    world_.runFor(3600);
  }
  EXPECT_THAT(since("loc_info"), ::testing::ElementsAre(0, 7200, 14400, 21600, 28800, 36000, 43200, 50400, 57600,
                                                         64800, 72000, 79200, 86400));
  EXPECT_THAT(since("crash_log"), ::testing::ElementsAre(86400));
  EXPECT_THAT(since("device_info"), ::testing::ElementsAre(86400)) << "the fixture's device check ran at the start";
  // A reported crash leaves the log, otherwise the next crash check would send it again.
  world_.onPush([&] { EXPECT_TRUE(session_->logSet().members.empty()); });

  // In the background nothing is checked.
  world_.onPush([&] { session_->reportInactive(world_.now()); });
  const size_t before = world_.server().reports().size();
  // Long enough for the daily checks to come due twice and the location check more than twenty
  // times, had they kept running.
  world_.runFor(200000);
  EXPECT_EQ(world_.server().reports().size(), before);
}

TEST_F(PSHHttpSessionTest, ACheckThatFiresBeforeItsIntervalByTheClockLogsAndWaitsForTheNextActivation) {
  world_.onPush([&] {
    session_->locationInfoChangeViaNetworkState(2);
    session_->prepareActive(world_.now());
  });
  ASSERT_TRUE(world_.waitForReports(2));
  plat::LogCapture log;
  // The timer still fires 7200 s after the first location check, but by the clock only about 6200
  // s have passed. The check then logs, reports nothing and does not arm itself again.
  world_.setTimeOfDay(world_.now() - 1000);
  world_.onPush([&] { session_->locationInfoChangeViaNetworkState(3); });
  world_.runFor(7300);
  EXPECT_EQ(log.count("VAredLog ERROR: time interval between last check location log and current do not last more "
                      "than 7200 second"),
            1u);
  // Two more location intervals fit into this time, so a rescheduled check would show up as a
  // third post.
  world_.runFor(20000);
  EXPECT_EQ(world_.server().reports().size(), 2u) << "not rescheduled";
  world_.onPush([&] { session_->reportInactive(world_.now()); });
  // A return after 1 s keeps the session and posts no launch. The location check runs again
  // because far more than 7200 s have passed by the clock, and it reports the network state 3
  // recorded above.
  world_.onPush([&] { session_->prepareActive(world_.now() + 1); });
  ASSERT_TRUE(world_.waitForReports(3));
  EXPECT_EQ(types().back(), "loc_info");
}

TEST_F(PSHHttpSessionTest, AFirstLaunchBeforeRegistrationKeepsItsReportsForTheIdentity) {
  world_.onPush([&] {
    session_.reset();
    // This also removes the check time stored by the fixture, so device_info is among the expected
    // reports.
    fileCache_->removeAllObjects();
    sessionIdentity_ = std::make_shared<pshtest::TestReportIdentity>(world_.identity());
    sessionIdentity_->uidValue = 0;
    session_ = PSHHttpSession::create(sessionIdentity_, fileCache_, random_);
    session_->locationInfoChangeViaNetworkState(2);
    session_->prepareActive(world_.now());
  });
  world_.runFor(5);
  EXPECT_TRUE(world_.server().reports().empty()) << "no uid yet";
  world_.onPush([&] {
    sessionIdentity_->uidValue = pshtest::kReportUid;
    // The reports made while the uid was 0 were held back, not dropped. They arrive together with
    // this new one once the uid is set.
    session_->reportMsgStatus(2001, 9);
  });
  ASSERT_TRUE(world_.waitForReports(1));
  EXPECT_THAT(types(), ::testing::UnorderedElementsAre("msg_status", "active_launch", "device_info", "loc_info"))
      << "no crash report on a first launch";
}

TEST_F(PSHHttpSessionTest, ReportedCrashesAreNotReportedAgainAfterAnAbruptEnd) {
  world_.onPush([&] {
    session_->logSet().members.push_back(PSHObject(PSHObject::Array{
        PSHObject(Value::dictionary({{"message", "boom"}, {"count", 1}})), PSHObject(Value("trace"))}));
    session_->reportInactive(world_.now());  // stores the crash log
    // The stored copy still holds the crash at this point. Reporting has to write the emptied log
    // back to the cache at once, because no later reportInactive will do it.
    session_->reportCrashLog();
  });
  ASSERT_TRUE(world_.waitForReports(1));
  EXPECT_THAT(types(), ::testing::ElementsAre("crash_log"));
  // The process ends without leaving the foreground again.
  world_.onPush([&] {
    session_.reset();
    session_ = PSHHttpSession::create(identity(), PSHFileCache::create("VEDUZIDIV"), random_);
    EXPECT_TRUE(session_->logSet().members.empty());
  });
}

}  // namespace

namespace {

class PSHBadgeTest : public PSHHttpSessionTest {
 protected:
  // The path is checked first because the content differs: a badge post holds a dictionary with
  // the badge, the session's reports an array of items.
  std::vector<int64_t> badges() {
    std::vector<int64_t> values;
    for (const auto& report : world_.server().reports()) {
      if (report.path == fakeservices::FakeReportServer::kUserPath) {
        values.push_back(report.body["content"]["badge"].asInt());
      }
    }
    return values;
  }
};

TEST_F(PSHBadgeTest, OnlyTheNewestValueIsSentAndAnUnconfirmedOneGoesAgainAtActivation) {
  // The script covers the first post alone. The one at the next activation gets the server's
  // normal answer, which confirms the value.
  world_.server().script({fakeservices::FakeHttpResponse(500)});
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

namespace {

using fakeservices::FakeHttpResponse;

TEST_F(PSHBadgeTest, AValueThatFailsEverywhereIsRetriedAfter40100200And300SecondsThenKeptForTheNextActivation) {
  // Primary and backup both close the connection without a word.
  world_.onPush([&] { sessionIdentity_->userBackupURL = world_.server().userURL(); });
  // Ten closed connections cover five attempts at two addresses. The eleventh post falls past the
  // script and is confirmed.
  world_.server().script(std::vector<FakeHttpResponse>(10, FakeHttpResponse::closeWithoutAnswer()));
  plat::LogCapture log;
  const double start = world_.now();
  world_.onPush([&] { session_->badgeNumberManager()->setBadge(99999); });
  world_.runFor(1000);
  const std::vector<fakeservices::ReceivedReport> reports = world_.server().reports();
  ASSERT_EQ(reports.size(), 10u) << "five attempts, each at the address and then its backup";
  // The waits add up: 40, 40 + 100 = 140, 140 + 200 = 340 and 340 + 300 = 640. The run of 1000 s
  // leaves room to see that no sixth attempt follows.
  const double expected[] = {0, 40, 140, 340, 640};
  // Posts 2i and 2i + 1 belong to one attempt, address and then backup, so the even ones mark its
  // start. For i = 3, post 6 must arrive near 340 s.
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(reports[2 * i].receivedAt - start, expected[i], 1.0) << i;
  EXPECT_EQ(badges(), std::vector<int64_t>(10, 99999));
  EXPECT_EQ(log.count("VAredLog ERROR: send badge:99999 error:"), 5u);
  world_.onPush([&] { EXPECT_EQ(session_->badgeNumberManager()->badgeValue(), 99999); });

  // The next activation sends it again; a 200 confirms it for good.
  world_.onPush([&] { session_->reportInactive(world_.now()); });
  world_.onPush([&] { session_->prepareActive(world_.now() + 1); });
  ASSERT_TRUE(world_.waitForReports(11));
  world_.onPush([&] { EXPECT_FALSE(session_->badgeNumberManager()->badgeValue()); });
  world_.onPush([&] { session_->reportInactive(world_.now()); });
  world_.onPush([&] { session_->prepareActive(world_.now() + 1); });
  world_.runFor(1000);
  EXPECT_EQ(world_.server().reports().size(), 11u);
}

TEST_F(PSHBadgeTest, ANewValueCancelsTheScheduledRetryAndGoesAtOnce) {
  world_.onPush([&] { sessionIdentity_->userBackupURL = world_.server().userURL(); });
  world_.server().script({FakeHttpResponse::closeWithoutAnswer(), FakeHttpResponse::closeWithoutAnswer()});
  world_.onPush([&] { session_->badgeNumberManager()->setBadge(5); });
  // 10 s lies within the 40 s wait before the first retry, so the new value meets a retry of 5
  // that is scheduled but has not fired.
  world_.runFor(10);
  world_.onPush([&] { session_->badgeNumberManager()->setBadge(6); });
  ASSERT_TRUE(world_.waitForReports(3));
  world_.runFor(1000);
  EXPECT_EQ(badges(), std::vector<int64_t>({5, 5, 6})) << "5 is never retried";
  world_.onPush([&] { EXPECT_FALSE(session_->badgeNumberManager()->badgeValue()) << "6 was confirmed"; });
}

// A reply of 200, 400 or 401 settles the value, and the other statuses keep it for the next
// activation. Either way the send is over, unlike with a closed connection, which starts the retry
// timer.
TEST_F(PSHBadgeTest, TheReplyStatusDecidesWhetherTheValueIsKept) {
  const struct {
    int status;
    bool kept;
  } cases[] = {{200, false}, {400, false}, {401, false}, {500, true}, {404, true}, {503, true}};
  int64_t value = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    world_.server().script({FakeHttpResponse(c.status)});
    const size_t before = world_.server().reports().size();
    // The cases use 11 to 16, so no case sets a value that an earlier one has left behind.
    world_.onPush([&] { session_->badgeNumberManager()->setBadge(++value); });
    ASSERT_TRUE(world_.waitForReports(before + 1));
    world_.onPush([&] {
      const auto& manager = session_->badgeNumberManager();
      EXPECT_EQ(manager->badgeValue().has_value(), c.kept);
      EXPECT_FALSE(manager->isSendingLock()) << "the reply ends the send";
    });
    world_.runFor(400);
    EXPECT_EQ(world_.server().reports().size(), before + 1) << "a reply is never retried on the timer";
  }
}

TEST_F(PSHBadgeTest, ASupersededRequestsReplyNeverTouchesTheCurrentOne) {
  // Without a network nothing is posted, so both requests stay in flight
  // until the test answers them.
  world_.onPush([&] {
    sessionIdentity_->networkStatus = 0;
    const auto& manager = session_->badgeNumberManager();
    manager->setBadge(3);
    // The copy keeps the first request alive after the manager has moved on to the second.
    const std::shared_ptr<PSHBadgeNumberReportRequest> old = manager->badgeReport();
    manager->setBadge(4);
    const std::shared_ptr<PSHBadgeNumberReportRequest> current = manager->badgeReport();
    ASSERT_NE(old, current);
    EXPECT_TRUE(old->isSendRequestLock()) << "a superseded request reads as locked, so its failure is dropped";

    // The old request's reply arrives, as a finished connection hands it over.
    old->setIsSendRequestLock(false);
    PSHBadgeNumberReportResponse(200, {}, old, 0).handleReceipt();
    EXPECT_TRUE(manager->isSendingLock());
    EXPECT_EQ(manager->badgeValue(), 4);
    EXPECT_EQ(manager->badgeReport(), current);

    // The same steps with the current request do end the send and drop the value 4.
    current->setIsSendRequestLock(false);
    PSHBadgeNumberReportResponse(200, {}, current, 0).handleReceipt();
    EXPECT_FALSE(manager->isSendingLock());
    EXPECT_FALSE(manager->badgeValue());
  });
}

TEST_F(PSHBadgeTest, AValueSetBeforeTheIdentityExistsGoesOnceItDoes) {
  world_.onPush([&] {
    sessionIdentity_->uidValue = 0;
    session_->badgeNumberManager()->setBadge(7);
  });
  world_.runFor(5);
  EXPECT_TRUE(world_.server().reports().empty());
  world_.onPush([&] {
    EXPECT_EQ(session_->badgeNumberManager()->badgeValue(), 7) << "kept";
    EXPECT_FALSE(session_->badgeNumberManager()->isSendingLock()) << "nothing is in flight";
    sessionIdentity_->uidValue = pshtest::kReportUid;
    // Setting the same value again is not taken for a duplicate, because no request for it is in
    // flight.
    session_->badgeNumberManager()->setBadge(7);
  });
  ASSERT_TRUE(world_.waitForReports(1));
  EXPECT_EQ(badges(), std::vector<int64_t>({7}));
}

}  // namespace
