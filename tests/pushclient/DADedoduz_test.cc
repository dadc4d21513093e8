// The push client as the application reaches it: the facade started with a
// test bundle, its client thread, and the fake push servers behind it.

#include "pushclient/DADedoduz.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/device/application_notifications.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/log/log.h"
#include "platform/ui/application.h"
#include "pushclient/report/PSHHttpSession.h"
#include "pushclient/support/client_world.h"

namespace {

using plat::ApplicationState;
using pshtest::ClientWorld;
using ::testing::ElementsAre;

const std::vector<uint8_t> kToken = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18};
constexpr const char* kTokenText = "a1b2c3d4e5f60718";

// Starts the facade, hands it the token and waits for the login.
bool startAndLogIn(ClientWorld& world, const plat::Value& launchOptions = plat::Value()) {
  // Setup comes before the token. The wait asks for exactly one login and its result is returned,
  // not asserted, so a caller wraps the call in ASSERT_TRUE to stop when no login came.
  DADedoduz::setupWithOption(launchOptions);
  DADedoduz::registerDeviceToken(kToken);
  return world.runUntil([&] { return world.count(kPSHNetworkDidLoginNotification) == 1; });
}

class DADedoduzTest : public ::testing::Test {
 protected:
  // The application state is set through a free function and not through the test's world, so it
  // would outlast the test. Resetting it keeps the Background or Active chosen by one test out of
  // the next.
  void TearDown() override { plat::detail::setCurrentApplicationState(ApplicationState::Inactive); }
};

TEST_F(DADedoduzTest, SetupReachesTheLoginAndTheFiveNotificationsArriveOnTheMainQueue) {
  plat::LogCapture log;
  ClientWorld world;
  DADedoduz::setupWithOption(plat::Value());
  const std::string rule(64, '-');
  EXPECT_EQ(log.lines().at(0), "VAredLog: \n---------------------Vared(IOS8Version) log----------------------\n "
                               "--------------------Vared SDK Version:1.8.2---------------------\n" +
                                   rule + "\n" + rule);
  EXPECT_EQ(DADedoduz::registrationID(), "") << "before the first registration: empty, never absent";

  DADedoduz::registerDeviceToken(kToken);
  ASSERT_TRUE(world.runUntil([&] { return world.count(kPSHNetworkDidLoginNotification) == 1; }));
  EXPECT_EQ(DADedoduz::registrationID(), "fake-registration-7001");
  const std::vector<fakeservices::FakePushPacket> registrations =
      world.core().packetsOf(fakeservices::kFakePushRegistration);
  ASSERT_EQ(registrations.size(), 1u);
  // Each str() call moves offset past the string it read. Three strings are read and dropped, so
  // the next read starts at the fourth, the device token.
  size_t offset = 0;
  for (int skipped = 0; skipped < 3; ++skipped) registrations[0].str(offset);
  EXPECT_EQ(registrations[0].str(offset), kTokenText) << "the token, as lower-case hexadecimal";
  EXPECT_TRUE(world.onClient([](PSHClient& client) { return client.deviceTokenUpdated(); }));

  ASSERT_TRUE(world.core().sendMessage(1, 1001, R"({"message":"hello","title":"T"})"));
  ASSERT_TRUE(world.runUntil([&] { return world.count(kPSHNetworkDidReceiveMessageNotification) == 1; }));
  EXPECT_EQ(world.notifications().back().userInfo["content"], plat::Value("hello"));
  // The receipt is awaited before the connection is dropped, since the drop below could otherwise
  // come before the client has answered the message.
  ASSERT_TRUE(world.runUntil([&] { return world.core().count(fakeservices::kFakePushMessageReceipt) == 1; }));

  world.core().dropConnection();
  ASSERT_TRUE(world.runUntil([&] { return world.count(kPSHNetworkDidCloseNotification) == 1; }));
  // ElementsAre fixes both number and order, so a notification posted twice or too early fails
  // here even though each single wait above succeeded.
  EXPECT_THAT(world.notificationNames(),
              ElementsAre(kPSHNetworkDidSetupNotification, kPSHNetworkDidRegisterNotification,
                          kPSHNetworkDidLoginNotification, kPSHNetworkDidReceiveMessageNotification,
                          kPSHNetworkDidCloseNotification));
  for (const pshtest::ClientNotification& note : world.notifications()) {
    EXPECT_TRUE(note.onMainThread) << note.name;
  }
}

TEST_F(DADedoduzTest, RemoteNotificationsReportTheirCodeByStateAndTheirMessageId) {
  ClientWorld world;
  // The state is Background before setup, yet the launch payload is expected under code 2003,
  // while a payload handled later in Background gets 2004. A launch is thus told apart from the
  // state it happens in.
  plat::detail::setCurrentApplicationState(ApplicationState::Background);
  const plat::Value opened = plat::Value::dictionary({{"_j_msgid", "4711"}, {"aps", plat::Value::dictionary()}});
  ASSERT_TRUE(
      startAndLogIn(world, plat::Value::dictionary({{plat::UIApplicationLaunchOptionsRemoteNotificationKey, opened}})));

  struct Case {
    ApplicationState state;
    plat::Value payload;
  };
  // The last two payloads, the empty dictionary and the absent value, must add nothing. The id is
  // given once as a number and once as text, and both are compared as text.
  for (const Case& c : {Case{ApplicationState::Active, plat::Value::dictionary({{"_j_msgid", 1}})},
                        Case{ApplicationState::Inactive, plat::Value::dictionary({{"_j_msgid", "2"}})},
                        Case{ApplicationState::Background, plat::Value::dictionary({{"aps", "no id"}})},
                        Case{ApplicationState::Active, plat::Value::dictionary()},
                        Case{ApplicationState::Active, plat::Value()}}) {
    plat::detail::setCurrentApplicationState(c.state);
    DADedoduz::handleRemoteNotification(c.payload);
  }
  // The launch payload's report, made before the identity existed, waited for it.
  ASSERT_TRUE(world.runUntil([&] { return world.itemsOfType("msg_status").size() >= 4; }));
  // The wait above ends at the fourth report; another 60 seconds give a fifth, unwanted one time
  // to show up.
  world.runFor(60);
  std::vector<std::pair<int64_t, std::string>> reported;
  for (const plat::Value& item : world.itemsOfType("msg_status")) {
    reported.emplace_back(item["result"].integerValue(), item["msg_id"].stringValue());
  }
  // Sorting by code makes the comparison independent of the order in which the reports were sent.
  std::sort(reported.begin(), reported.end());
  EXPECT_THAT(reported, ElementsAre(std::pair<int64_t, std::string>{2001, "1"},
                                    std::pair<int64_t, std::string>{2002, "2"},
                                    std::pair<int64_t, std::string>{2003, "4711"},
                                    std::pair<int64_t, std::string>{2004, ""}))
      << "empty and absent payloads report nothing; a payload without an id reports id 0 as empty";
}

TEST_F(DADedoduzTest, BadgeValuesBeyondTheLimitAreRefusedAndReportNothing) {
  ClientWorld world;
  ASSERT_TRUE(startAndLogIn(world));
  // 99999 is accepted while one more is refused, as is -1. The refused calls come first, so a
  // report made for them would be counted beside the accepted one.
  EXPECT_FALSE(DADedoduz::setBadge(100000));
  EXPECT_FALSE(DADedoduz::setBadge(-1));
  EXPECT_TRUE(DADedoduz::setBadge(99999));
  ASSERT_TRUE(world.runUntil([&] { return world.badgeReports().size() == 1; }));
  world.runFor(60);
  ASSERT_EQ(world.badgeReports().size(), 1u);
  EXPECT_EQ(world.badgeReports()[0]["content"]["badge"], plat::Value(int64_t{99999}));
}

TEST_F(DADedoduzTest, LifeCycleNotificationsContinueAShortVisitAndEndALongOne) {
  ClientWorld world;
  ASSERT_TRUE(startAndLogIn(world));
  plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
  // Both lambdas count the items afresh at each call, so they can serve as conditions while
  // runUntil lets time pass.
  const auto launches = [&] { return world.itemsOfType("active_launch").size(); };
  const auto terminates = [&] { return world.itemsOfType("active_terminate").size(); };

  center.post(plat::UIApplicationDidBecomeActiveNotification);
  ASSERT_TRUE(world.runUntil([&] { return launches() == 1; }));

  // Back within 30 seconds: the same session goes on.
  center.post(plat::UIApplicationWillResignActiveNotification);
  center.post(plat::UIApplicationDidEnterBackgroundNotification);
  // Time away is 20 seconds, below the 30 that end a session. The 60 seconds further down pass in
  // the foreground and do not count as absence; they give a mistaken report time to appear.
  world.runFor(20);
  center.post(plat::UIApplicationWillEnterForegroundNotification);
  center.post(plat::UIApplicationDidBecomeActiveNotification);
  world.runFor(60);
  EXPECT_EQ(launches(), 1u);
  EXPECT_EQ(terminates(), 0u);

  // Back after 31 seconds: a launch report and the old session's terminate report.
  center.post(plat::UIApplicationWillResignActiveNotification);
  // Resigning and becoming active are posted this time without the background and foreground pair,
  // so these two alone must be enough to measure the 31 seconds away and close the session.
  world.runFor(31);
  center.post(plat::UIApplicationDidBecomeActiveNotification);
  ASSERT_TRUE(world.runUntil([&] { return launches() == 2 && terminates() == 1; }));

  // Leaving writes the identity to the keychain and the defaults to disk.
  center.post(plat::UIApplicationWillTerminateNotification);
  EXPECT_EQ(world.onClient([](PSHClient& client) { return client.reportSession()->closeTime() > 0; }), true);
}

TEST_F(DADedoduzTest, TagsAndAliasAnswerOnTheMainThreadWhileTheTargetLives) {
  plat::LogCapture log;
  ClientWorld world;
  ASSERT_TRUE(startAndLogIn(world));
  struct Answer {
    int32_t code;
    bool onMainThread;
  };
  std::vector<Answer> answers;
  // The weak pointer watches the target without keeping it alive. The only shared pointer is moved
  // into the call below, so watched expires once the client lets go.
  auto target = std::make_shared<int>(1);
  std::weak_ptr<int> watched = target;
  DADedoduz::setTagsAliasCallbackSelectorTarget(
      PSHTagSet{"news"}, std::string("zhang_san"),
      [&](int32_t code, const std::optional<PSHTagSet>&, const std::optional<std::string>&) {
        answers.push_back({code, plat::RunLoop::isMainThread()});
      },
      std::move(target));
  ASSERT_TRUE(world.runUntil([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0].code, 0);
  EXPECT_TRUE(answers[0].onMainThread);
  EXPECT_TRUE(world.runUntil([&] { return watched.expired(); })) << "the target is let go once answered";

  // No callback at all: sent, no warning. A callback without a target: sent
  // without the callback, with a warning.
  DADedoduz::setTags(PSHTagSet{"a"}, std::nullopt);
  DADedoduz::setAlias(std::string("b"), [&](int32_t, const auto&, const auto&) { answers.push_back({-1, false}); },
                      nullptr);
  // Three requests are due in all: tags with alias from above, tags alone, alias alone. A missing
  // target therefore stops the callback but not the request.
  ASSERT_TRUE(world.runUntil([&] { return world.core().count(fakeservices::kFakePushSetTagAlias) == 3; }));
  world.runFor(30);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(log.count("VAred Warning"), 1u);
  EXPECT_TRUE(log.contains("VAredLog ERROR: VAred Warning\nsetTagsAlias callback will NOT be invoked due to nil target"));
}

TEST_F(DADedoduzTest, WithoutAUsableConfigurationTheClientStaysInert) {
  struct Case {
    const char* name;
    bool withBundleIdentifier;
    const char* line;
  };
  for (const Case& c : {Case{"no bundle identifier", false, "no bundle id set"},
                        Case{"no configuration file", true, "load push config error!"}}) {
    SCOPED_TRACE(c.name);
    plat::LogCapture log;
    ClientWorld world;
    // The configuration file is removed in both cases. The first also loses its info dictionary,
    // and its expected line concerns the bundle id, so that message must be written even with no
    // file to read.
    std::filesystem::remove(world.env().device().bundleFolder() / "PushConfig.plist");
    if (!c.withBundleIdentifier) world.env().device().setInfoDictionary({});
    DADedoduz::setupWithOption(plat::Value());
    DADedoduz::registerDeviceToken(kToken);
    DADedoduz::handleRemoteNotification(plat::Value::dictionary({{"_j_msgid", 5}}));
    // setBadge still answers true, because its result tells whether the value is in range and not
    // whether a report will be sent.
    EXPECT_TRUE(DADedoduz::setBadge(3));
    DADedoduz::startLogPageView(std::string("home"));
    DADedoduz::crashLogON();
    DADedoduz::setLatitude(30.5, 114.3);
    // The checks after this wait are about absence: no connection, no report, and no crash capture
    // although crashLogON was called.
    world.runFor(60);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_EQ(DADedoduz::registrationID(), "");
    EXPECT_EQ(world.core().connectionCount(), 0u);
    EXPECT_TRUE(world.reports().reports().empty());
    EXPECT_FALSE(world.onClient([](PSHClient& client) { return client.isReportCrash(); }));
  }
}

TEST_F(DADedoduzTest, ArgumentsTheFacadeRefusesAreLogged) {
  plat::LogCapture log;
  ClientWorld world;
  DADedoduz::setupWithOption(plat::Value());
  DADedoduz::setLocation(std::nullopt);
  DADedoduz::startLogPageView(std::nullopt);
  world.onClient([](PSHClient&) {});
  EXPECT_TRUE(log.contains("VAredLog ERROR: 参数location不能为空"));
  EXPECT_TRUE(log.contains("VAredLog ERROR: 参数错误，pageName不能为空"));
  // A tag of 41 characters is dropped without spoiling the rest: "ok" is still returned.
  EXPECT_EQ(DADedoduz::filterValidTags({"ok", std::string(41, 'x')}), PSHTagSet{"ok"});
}

TEST_F(DADedoduzTest, OnASimulatorTheFacadeWarnsAndTheClientNeverWarnsAboutAMissingToken) {
  plat::LogCapture log;
  ClientWorld world;
  ASSERT_TRUE(plat::DeviceProfile::update([](plat::DeviceProfile& profile) { profile.model = "iPhone Simulator"; }));
  DADedoduz::setupWithOption(plat::Value());
  // On a device without a token the first warning is due after ten seconds, so 120 seconds leave
  // ample room for one to show.
  world.runFor(120);
  EXPECT_TRUE(log.contains("VAredLog ERROR: VAred WARNING!\nAPNS is NOT supported on simulator"));
  EXPECT_FALSE(log.contains("Not get deviceToken yet"));
  EXPECT_TRUE(world.onClient([](PSHClient& client) { return client.isSimulator(); }));
}

TEST_F(DADedoduzTest, RemoteNotificationRegistrationFollowsTheSystemVersion) {
  ClientWorld world;
  plat::Application& application = plat::Application::sharedApplication();
  ASSERT_TRUE(plat::DeviceProfile::update([](plat::DeviceProfile& profile) { profile.systemVersion = "7.1.2"; }));
  // Under 7.1.2 the types reach the application as remote notification types; under 9.3.5 they
  // become user notification settings beside a registered flag. Each half therefore checks a
  // different place.
  DADedoduz::registerForRemoteNotificationTypes(7);
  EXPECT_EQ(application.enabledRemoteNotificationTypes(), 7u);
  // The shared application is not owned by the world, so the registration is taken back by hand,
  // here also to give the second half a fresh start.
  application.unregisterForRemoteNotifications();

  ASSERT_TRUE(plat::DeviceProfile::update([](plat::DeviceProfile& profile) { profile.systemVersion = "9.3.5"; }));
  DADedoduz::registerForRemoteNotificationTypes(6);
  EXPECT_TRUE(application.isRegisteredForRemoteNotifications());
  EXPECT_EQ(application.currentUserNotificationSettings(), plat::UserNotificationSettings{6});
  application.unregisterForRemoteNotifications();
}

// The local-notification calls run on the caller's thread, without the client.
TEST_F(DADedoduzTest, LocalNotificationsAreScheduledFoundAndCancelledByKey) {
  ClientWorld world;
  plat::Application& application = plat::Application::sharedApplication();
  // The date comes from the world's clock, because the test runs in virtual time: soon is 60
  // seconds ahead, and soon less 120 is 60 seconds past.
  const plat::Date soon{world.env().clock()->secondsSince1970() + 60};
  const std::optional<plat::LocalNotification> scheduled =
      DADedoduz::setLocalNotification(soon, "Tea is ready", 1, "Open", "tea", plat::Value(), std::nullopt);
  ASSERT_TRUE(scheduled);
  EXPECT_FALSE(DADedoduz::setLocalNotification(plat::Date{soon.secondsSince1970 - 120}, "late", 0, "", "tea",
                                               plat::Value(), std::nullopt))
      << "a date already past is not scheduled";
  const auto found = DADedoduz::findLocalNotificationWithIdentifier(std::string("tea"));
  ASSERT_TRUE(found);
  // There is one match, though two calls used the key "tea": the refused one left nothing behind.
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().alertBody, "Tea is ready");
  DADedoduz::deleteLocalNotificationWithIdentifierKey(std::string("tea"));
  EXPECT_TRUE(application.scheduledLocalNotifications().empty());
  DADedoduz::clearAllLocalNotifications();
}

}  // namespace
