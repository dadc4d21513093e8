/*
 * Calls the public VivIdede interface and checks what it leaves in the shared singletons and in
 * the stored configuration. Each case runs inside its own AnalyticsWorld because that state
 * belongs to the whole process. Settings take effect within the call itself, while a session's
 * start or end waits for the main loop, so the tests run the loop before they look. The last test
 * covers the server's back-off level, checked on arrival and again on reading.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeJob.h"
#include "analytics/core/VivIdedeSession.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;
using plat::Value;

VivIdedeApp& app() { return VivIdedeApp::sharedInstance(); }

TEST(VivIdede, SendIntervalOutsideNinetySecondsToADayBecomesNinety) {
  AnalyticsWorld world;
  // Both limits are in range: 90 and 86400 stand, while 86401 falls to 90 and not to the nearer
  // limit. NaN compares false with everything, so a test for "too small or too large" alone would
  // let it through.
  const struct {
    double given;
    double kept;
  } rows[] = {{60, 90}, {90, 90}, {86400, 86400}, {86401, 90}, {600, 600}, {-1, 90}, {std::nan(""), 90}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    VivIdede::setLogSendInterval(row.given);
    EXPECT_EQ(app().logSendInterval(), row.kept);
    EXPECT_EQ(VivIdedeConfig::configureWithKey("ruriv_report_interval"), Value(row.kept));
  }
  world.relaunch();  // the next run starts with the stored interval
  EXPECT_EQ(app().logSendInterval(), 90);
}

TEST(VivIdede, LatencyAboveHalfAnHourTakenUnsignedBecomesHalfAnHour) {
  AnalyticsWorld world;
  // Read as an unsigned 32-bit number, -1 is 4294967295, so it is capped at 1800 just like 5000.
  const struct {
    int32_t given;
    int32_t kept;
  } rows[] = {{5000, 1800}, {-1, 1800}, {0, 0}, {1800, 1800}, {17, 17}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    VivIdede::setLatency(row.given);
    EXPECT_EQ(VivIdedeJob::sharedInstance().latency_sdk(), row.kept);
  }
}

TEST(VivIdede, AStoredReportPolicyWinsAndEveryPolicyIsVerified) {
  // A stored number, or a string holding one, beats the argument even when it is no valid policy:
  // stored 12 with 6 given yields 1, not 6. With nothing usable stored the argument counts,
  // verified the same way, so 3 becomes 1.
  const struct {
    Value stored;
    int32_t given;
    int32_t effective;
  } rows[] = {
      {Value(), 1, 1},     {Value(), 6, 6},       {Value(), 3, 1},      {Value(), 0, 1},
      {Value(6), 1, 6},    {Value("6"), 1, 6},    {Value(0), 6, 1},     {Value(12), 6, 1},
      {Value(-5), 6, 1},   {Value(1), 6, 1},
      // Another client writes that key too: a value of another kind is none.
      {Value::array({Value(6)}), 6, 6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored.description() + " / " + std::to_string(row.given));
    // Made anew for each row, so that no row meets the policy stored by the one before.
    AnalyticsWorld world;
    if (!row.stored.isAbsent()) VivIdedeConfig::setConfigure(row.stored, "report_policy");
    VivIdede::startWithAppkey(AnalyticsWorld::kAppKey, row.given, "");
    EXPECT_EQ(app().reportPolicy(), row.effective);
  }
}

TEST(VivIdede, StartTakesKeyAndChannelAndRegistersOnce) {
  AnalyticsWorld world;
  int gotKey = 0;
  auto token = plat::NotificationCenter::defaultCenter().addObserver(
      VivIdede::vvGotAppkeyNotification, [&](const plat::Notification&) { ++gotKey; });
  VivIdede::startWithAppkey("first-key", 1, "");
  EXPECT_EQ(gotKey, 1);  // posted synchronously
  EXPECT_EQ(app().channel(), "App Store");
  EXPECT_TRUE(app().appCrashedHandlerInstalled());
  // A later start replaces the key and channel and posts the notification again.
  VivIdede::startWithAppkey(AnalyticsWorld::kAppKey, 1, "企业分发版");
  EXPECT_EQ(gotKey, 2);
  EXPECT_EQ(app().appid(), AnalyticsWorld::kAppKey);
  EXPECT_EQ(app().channel(), "企业分发版");
  EXPECT_EQ(VivIdedeSession::sharedInstance().sessionStatus(), 0);  // the first session starts later
  world.runUntilIdle();
  EXPECT_EQ(VivIdedeSession::sharedInstance().sessionStatus(), 1);

  // Observers registered once: one resign makes one session end.
  VivIdede::setLogEnabled(true);
  plat::LogCapture log;
  AnalyticsWorld::resignActive();
  world.runUntilIdle();
  EXPECT_EQ(log.count("ZADAV: session:"), 1u);
}

TEST(VivIdede, AnEmptyKeyIsLoggedAndStartsNothing) {
  AnalyticsWorld world;
  plat::LogCapture log;
  VivIdede::startWithAppkey("");
  world.runUntilIdle();
  EXPECT_TRUE(log.contains("ZADAV: appkey can not be found or not valid. VivIdede methods must be called after "
                           "[VivIdede startWithAppkey...]!"));
  EXPECT_FALSE(app().appid());
  EXPECT_FALSE(VivIdedeSession::sharedInstance().observerRegistered());
  EXPECT_EQ(VivIdedeSession::sharedInstance().sessionStatus(), 0);

  VivIdede::startSession();  // the host may still start a session itself
  world.runUntilIdle();
  EXPECT_EQ(VivIdedeSession::sharedInstance().sessionStatus(), 1);
}

TEST(VivIdede, TheCrashSwitchInstallsOnceAndStopsRecording) {
  AnalyticsWorld world;
  // Switched off first, so the start leaves the handler out; switching on later installs it at
  // once, without another start.
  VivIdede::setCrashReportEnabled(false);
  world.start();
  EXPECT_FALSE(app().appCrashedHandlerInstalled());
  VivIdede::setCrashReportEnabled(true);
  EXPECT_TRUE(app().appCrashedHandlerInstalled());
  VivIdede::setCrashReportEnabled(false);
  EXPECT_FALSE(app().appCrashedHandlerInstalled());
  EXPECT_FALSE(app().crashReportEnabled());
}

TEST(VivIdede, EmptySettingsAreIgnored) {
  AnalyticsWorld world;
  VivIdede::setAppVersion("2.0");
  VivIdede::setAppVersion("");
  EXPECT_EQ(app().appVersion(), "2.0");
  VivIdede::setWrapperTypeWrapperVersion("hybridhost", "");
  Value::Dictionary header = VivIdedeInternal::sharedInstance().header();
  EXPECT_EQ(header["wrapper_type"], Value("hybridhost"));
  EXPECT_FALSE(header.contains("wrapper_version"));
  // Before a start the header carries the key as an empty string, whereas an empty wrapper version
  // is left out.
  EXPECT_EQ(header["appkey"], Value(""));
  EXPECT_EQ(header["app_version"], Value("2.0"));
}

}  // namespace

namespace {

// A server back-off level out of the levels the send rules know is no
// back-off, both when it arrives and when an older run stored it.
TEST(VivIdedeJob, BackOffLevelsOutOfRangeAreZeroWhenStoredAndWhenRead) {
  AnalyticsWorld world;
  VivIdedeJob& job = VivIdedeJob::sharedInstance();
  EXPECT_EQ(job.defcon(), 0);
  // The rows build on each other: an array is no number and leaves the level alone, so the last
  // row still expects the 3 set before it, while 7 and -4 reset it to 0.
  const struct {
    Value server;
    int32_t level;
  } rows[] = {{Value(2), 2}, {Value(7), 0}, {Value("1"), 1}, {Value(-4), 0}, {Value("3"), 3}, {Value::array(), 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.server.description());
    job.updateDefcon(row.server);
    EXPECT_EQ(job.defcon(), row.level);
    EXPECT_EQ(VivIdedeConfig::configureWithKey("vvDefcon"), Value(row.level));
  }
  for (const auto& [stored, level] : {std::pair{Value(99), 0}, std::pair{Value(-1), 0}, std::pair{Value("x"), 0}}) {
    // This bypasses updateDefcon, so the range check made by defcon() itself is what turns 99 and
    // -1 into 0.
    VivIdedeConfig::setConfigure(stored, "vvDefcon");
    EXPECT_EQ(job.defcon(), level);
  }
}

}  // namespace
