/*
 * Checks how the analytics client times, numbers and stores sessions, attaches a position to them
 * and splits them when a user signs in or off. The session tests start a fresh world, move its
 * clock by hand, raise an application notification and then read the session-end records back from
 * disk. Whether the loop is run before that read matters, because some ends are queued and others
 * are written inside the notification itself. The profile tests share a fixture and count session
 * lines in the captured log instead of reading records.
 */
#include <gtest/gtest.h>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeLocation.h"
#include "analytics/core/VivIdedeSession.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "core/analytics_test_records.h"
#include "platform/device/background_tasks.h"
#include "platform/foundation/log/log.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;

VivIdedeInternal& internal() { return VivIdedeInternal::sharedInstance(); }
VivIdedeSession& session() { return VivIdedeSession::sharedInstance(); }

// The session-end records on disk, as the next launch would find them.
VivIdedeInternal::Container<VVANTerminate> endedSessions() { return antest::cachedRecords().terminates; }

// The limit is inclusive, and a longer session is replaced rather than clipped: 7200 seconds is
// reported unchanged, while 7201 comes out as 3600, not 7200.
TEST(VivIdedeSession, LengthIsReportedUpToTwoHoursThenAsOneHour) {
  const struct {
    double seconds;
    double reported;
  } rows[] = {{30, 30}, {7200, 7200}, {7201, 3600}};
  // Every row builds its own world, since the check for exactly one record would fail on the
  // second row if records carried over.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    AnalyticsWorld world;
    world.start();
    world.clock().advance(plat::durationFromSeconds(row.seconds));
    AnalyticsWorld::resignActive();
    world.runUntilIdle();
    auto ended = endedSessions();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_DOUBLE_EQ(ended[0]->duration(), row.reported);
  }
}

TEST(VivIdedeSession, FirstSessionKeepsTheIdentifierMadeAtCreationLaterOnesGetNewOnes) {
  AnalyticsWorld world;
  // Read before the start, so that the comparison below shows starting kept this identifier rather
  // than making another.
  const std::string created = internal().sessionID();
  world.start();
  AnalyticsWorld::becomeActive();  // a second activation starts nothing
  world.runUntilIdle();
  EXPECT_EQ(internal().sessionID(), created);
  EXPECT_EQ(session().sessionStatus(), 1);

  world.advance(5);
  AnalyticsWorld::resignActive();
  world.runUntilIdle();
  AnalyticsWorld::becomeActive();
  world.runUntilIdle();
  // Kept while the second session is still running, to be matched against the identifier in its
  // record.
  const std::string second = internal().sessionID();
  EXPECT_NE(second, created);
  world.advance(7);
  AnalyticsWorld::resignActive();
  world.runUntilIdle();

  // Records are kept in the order the sessions ended. Each duration counts from its own session's
  // start, so the second is 7 and not 5 + 7 = 12.
  auto ended = endedSessions();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0]->session_id(), created);
  EXPECT_DOUBLE_EQ(ended[0]->duration(), 5);
  EXPECT_EQ(ended[1]->session_id(), second);
  EXPECT_DOUBLE_EQ(ended[1]->duration(), 7);
}

TEST(VivIdedeSession, ResigningQueuesTheSessionEndForLater) {
  AnalyticsWorld world;
  world.start();
  AnalyticsWorld::resignActive();
  // Checked before the loop runs: the status and the background flag have already changed inside
  // the notification, but the cache file appears only after the queued work has run.
  EXPECT_FALSE(VivIdedeUtility::isExistAtPath(VivIdedeUtility::cacheFilePath()));
  EXPECT_EQ(session().sessionStatus(), 2);
  EXPECT_TRUE(session().appInBackGround());
  world.runUntilIdle();
  EXPECT_TRUE(VivIdedeUtility::isExistAtPath(VivIdedeUtility::cacheFilePath()));
}

TEST(VivIdedeSession, TerminatingRecordsTheSessionEndAtOnce) {
  AnalyticsWorld world;
  world.start();
  world.clock().advance(std::chrono::seconds(4));
  AnalyticsWorld::terminate();  // the loop never runs again in a terminating process
  EXPECT_TRUE(session().appBeKilling());
  // Read without running the loop first, so the record can only have been written during the
  // terminate notification.
  auto ended = endedSessions();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_DOUBLE_EQ(ended[0]->duration(), 4);
}

// Only the end of a running session makes a record: a terminate that follows
// a resign, or a second resign, finds it ended already.
TEST(VivIdedeSession, OnlyARunningSessionEnds) {
  AnalyticsWorld world;
  world.start();
  world.advance(3);
  AnalyticsWorld::resignActive();
  AnalyticsWorld::resignActive();
  AnalyticsWorld::terminate();  // runs the queued end at once
  // Gives any end still queued by the two resigns a chance to run; a second record would show up
  // in the count below.
  world.runUntilIdle();
  auto ended = endedSessions();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_DOUBLE_EQ(ended[0]->duration(), 3);
}

TEST(VivIdedeSession, ABackgroundTaskCoversTheQueuedSessionEnd) {
  AnalyticsWorld world;
  world.start();
  AnalyticsWorld::resignActive();
  world.runUntilIdle();
  EXPECT_EQ(plat::BackgroundTasks::shared().count(), 1u);

  VivIdede::setBackgroundTaskEnabled(false);
  AnalyticsWorld::becomeActive();
  world.runUntilIdle();
  world.advance(2);
  AnalyticsWorld::resignActive();  // without a task the end is recorded at once
  // Read straight after the notification, with no loop run between. The two records are the queued
  // end of the first session and the immediate end of the second.
  EXPECT_EQ(endedSessions().size(), 2u);
}

TEST(VivIdedeSession, ALocationIsReportedWithOneSessionOnly) {
  AnalyticsWorld world;
  world.start();
  VivIdede::setLatitude(39.9, 116.4);
  // Taken before the clock moves on, so the record must carry the time of the call that set the
  // position, not the time the session ended.
  const double given = world.now();
  world.advance(1);
  AnalyticsWorld::resignActive();
  world.runUntilIdle();
  AnalyticsWorld::becomeActive();
  world.runUntilIdle();
  world.advance(1);
  AnalyticsWorld::resignActive();
  world.runUntilIdle();

  auto ended = endedSessions();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_DOUBLE_EQ(ended[0]->latitude(), 39.9);
  EXPECT_DOUBLE_EQ(ended[0]->longitude(), 116.4);
  // The clock reads in seconds and the record holds whole milliseconds, with any fraction dropped:
  // 12.3456 seconds would be stored as 12345.
  EXPECT_EQ(ended[0]->gps_time(), static_cast<int64_t>(given * 1000));
  // The first session end used the position up, so the second reports zeros although no call
  // cleared it in between.
  EXPECT_EQ(ended[1]->latitude(), 0);
  EXPECT_EQ(ended[1]->gps_time(), 0);
}

TEST(VivIdedeLocation, APairWithAZeroIsRefusedAnyOtherKeptWithItsTime) {
  AnalyticsWorld world;
  // The refusal is observed through its log message, so logging is on before the pairs are tried.
  VivIdede::setLogEnabled(true);
  VivIdedeLocation& location = VivIdedeLocation::sharedInstance();
  VivIdede::setLatitude(39.9, 116.4);
  const double first = world.now();
  for (const auto& [lat, lng] : {std::pair{0.0, 116.4}, std::pair{39.9, 0.0}}) {
    plat::LogCapture log;
    // Moves the clock so that a refused pair which still updated the time would be caught: the
    // kept time has to stay at the first call's.
    world.advance(1);
    VivIdede::setLatitude(lat, lng);
    EXPECT_TRUE(log.contains("Latitude or longitude may be wrong."));
    EXPECT_EQ(location.gps_time(), first);
  }
  world.advance(1);
  VivIdede::setLatitude(200.0, -500.0);  // no range check
  EXPECT_EQ(location.latitude(), 200.0);
  EXPECT_EQ(location.longitude(), -500.0);
  EXPECT_EQ(location.gps_time(), world.now());
}

// A fix gives only its coordinate: the time kept is the call's, not the fix's.
TEST(VivIdedeLocation, AFixIsTakenAsItsCoordinatePair) {
  AnalyticsWorld world;
  VivIdedeLocation& location = VivIdedeLocation::sharedInstance();
  plat::Location fix;
  fix.coordinate = {39.9, 116.4};
  // Dated well before the call: by the time the fix is handed over it is 601 seconds old, so
  // taking its own timestamp could not pass for the current time.
  fix.timestamp = plat::Date{world.now() - 600};
  world.advance(1);
  VivIdede::setLocation(fix);
  EXPECT_EQ(location.latitude(), 39.9);
  EXPECT_EQ(location.longitude(), 116.4);
  EXPECT_EQ(location.gps_time(), world.now());

  world.advance(1);
  fix.coordinate = {0.0, 10.0};
  VivIdede::setLocation(fix);  // refused as the pair would be
  EXPECT_EQ(location.latitude(), 39.9);
  // One second back is the moment of the accepted fix; the refused one changed neither the
  // coordinates nor the time.
  EXPECT_EQ(location.gps_time(), world.now() - 1);
}

TEST(VivIdedeLocation, TheKeptPositionTakesAFixAndHasPlainAccessors) {
  AnalyticsWorld world;
  VivIdedeLocation& location = VivIdedeLocation::sharedInstance();
  plat::Location fix;
  fix.coordinate = {39.9, 116.4};
  VivIdedeLocation::setLocation(fix);
  EXPECT_EQ(location.latitude(), 39.9);
  EXPECT_EQ(location.longitude(), 116.4);
  EXPECT_EQ(location.gps_time(), world.now());

  // These setters store one value each without the zero check made on a pair, which is what lets
  // the position be cleared with zeros further down.
  location.setLatitude(10.5);
  location.setLongitude(-20.25);
  location.setGps_time(1234.5);
  EXPECT_EQ(location.latitude(), 10.5);
  EXPECT_EQ(location.longitude(), -20.25);
  EXPECT_EQ(location.gps_time(), 1234.5);

  // Reset to zero once reported: the next session end has no position.
  location.setLatitude(0.0);
  location.setLongitude(0.0);
  location.setGps_time(0.0);
  // With both coordinates and the time at zero there is nothing to take, and the call says so by
  // returning false.
  EXPECT_FALSE(location.takeLocation());
}

// ---- profile sign-in ----

class VivIdedeProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    VivIdede::setLogEnabled(true);
    world_.start();
  }

  // Counts ended sessions by their log lines, so it depends on the logging switched on in SetUp.
  size_t sessionEnds() const { return log_.count("ZADAV: session:"); }

  // Declared before the log capture, so it is built first and destroyed last. SetUp runs once both
  // exist, which means the capture is already listening when the world starts.
  AnalyticsWorld world_;
  plat::LogCapture log_;
};

TEST_F(VivIdedeProfile, SigningInSplitsTheSessionOncePerIdentity) {
  const std::string first = internal().sessionID();
  world_.advance(10);
  VivIdedeSession::signInPUID("user-1", "mail");
  // The same identity again, before the loop has run; it must not end another session, so the
  // count below stays at 1.
  VivIdedeSession::signInPUID("user-1", "mail");
  world_.runUntilIdle();
  EXPECT_EQ(sessionEnds(), 1u);
  EXPECT_TRUE(log_.contains("duration=10.000000"));
  EXPECT_NE(internal().sessionID(), first);
  EXPECT_EQ(session().sessionStatus(), 1);
  EXPECT_EQ(VivIdedeConfig::configureWithKey("VRProfilePUID"), plat::Value("user-1"));
  EXPECT_EQ(VivIdedeConfig::configureWithKey("VRProfileProvider"), plat::Value("mail"));

  // This form takes no provider and stores "_adhoc" for it. The identity is the pair of both
  // values, so the same user moving from "mail" to "_adhoc" ends a second session.
  VivIdedeSession::profileSignInPUID("user-1");  // another provider is another identity
  world_.runUntilIdle();
  EXPECT_EQ(sessionEnds(), 2u);
  EXPECT_EQ(VivIdedeConfig::configureWithKey("VRProfileProvider"), plat::Value("_adhoc"));
}

TEST_F(VivIdedeProfile, SigningOffSplitsOnlyWhenSomeoneSignedIn) {
  VivIdedeSession::profileSignOff();
  world_.runUntilIdle();
  EXPECT_EQ(sessionEnds(), 0u);

  VivIdedeSession::profileSignInPUID("user-1", "");
  VivIdedeSession::profileSignOff();
  world_.runUntilIdle();
  // One end comes from the sign-in, which closes the session open since the start, and one from
  // the sign-off, which closes the session the sign-in opened.
  EXPECT_EQ(sessionEnds(), 2u);
  // Signing off removes both keys rather than leaving blank values behind.
  EXPECT_TRUE(VivIdedeConfig::configureWithKey("VRProfilePUID").isAbsent());
  EXPECT_TRUE(VivIdedeConfig::configureWithKey("VRProfileProvider").isAbsent());
}

// Both limits are inclusive: 64 characters of puid with 32 of provider are accepted, while 65 or
// 33 are refused. A refused call leaves the running session alone.
TEST_F(VivIdedeProfile, SignInArgumentsAreCheckedBeforeAnythingIsQueued) {
  const struct {
    std::string puid;
    std::string provider;
    const char* refusal;  // null: accepted
  } rows[] = {
      {"", "p", "ERROR, invalid puid."},
      {std::string(65, 'u'), "p", "ERROR, puid's max length is 64 byte."},
      {"u", std::string(33, 'p'), "ERROR, provider's max length is 32 byte."},
      {std::string(64, 'u'), std::string(32, 'p'), nullptr},
      // Counted in characters, not bytes: 64 two-byte characters pass.
      {[] { std::string s; for (int i = 0; i < 64; ++i) s += "é"; return s; }(), "p", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.puid + "/" + row.provider);
    // A capture for this row alone, so that a message logged for an earlier row cannot satisfy its
    // check.
    plat::LogCapture log;
    VivIdedeSession::signInPUID(row.puid, row.provider);
    world_.runUntilIdle();
    if (row.refusal) {
      EXPECT_TRUE(log.contains(row.refusal));
      EXPECT_EQ(log.count("ZADAV: session:"), 0u);
    } else {
      EXPECT_EQ(VivIdedeConfig::configureWithKey("VRProfilePUID"), plat::Value(row.puid));
    }
  }
}

}  // namespace
