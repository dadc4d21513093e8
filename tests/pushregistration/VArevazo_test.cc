// The push registration facade against the fake message service: the token
// policy, the click and stay of an opened message across activations, the
// foreground alert, and the settings the facade passes on.

#include "pushregistration/VArevazo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fakeservices/fake_registration_server.h"
#include "platform/foundation/runloop/semaphore.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/view_rendering.h"
#include "pushregistration/VRPCoreData.h"
#include "pushregistration/VRPInstallation.h"
#include "pushregistration/VRPTools.h"
#include "pushregistration/utilities/VArevazoUtils.h"
#include "support/test_environment.h"

namespace {

using V = plat::Value;
using plat::ApplicationState;
using fakeservices::FakeRegistrationServer;

// 32 bytes counting up from `first`: token(1) is 1 to 32 and token(2) is 2 to 33, so two tokens
// with different first bytes differ at every position.
std::vector<uint8_t> token(uint8_t first) {
  std::vector<uint8_t> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// The message id goes under "d" and the report policy under "p", beside the usual "aps"
// dictionary. A push with neither of the two is treated as another service's, as the test on
// opened messages shows.
V payload(const char* id, int policy, const char* alert = "Your statement is ready") {
  return V::dictionary({{"d", id}, {"p", policy}, {"aps", V::dictionary({{"alert", alert}})}});
}

// Drives the facade through application state changes and reads the outcome from the requests the
// fake service received. The application, the facade and the installation are shared objects that
// outlive a test, so state is reset on both sides of each one.
class VArevazoTest : public ::testing::Test {
 protected:
  // The service URL is set before the start so that requests go to this test's own server. The
  // start gets an absent value as launch options, meaning that no message opened the application.
  void SetUp() override {
    app().resetForTesting();
    VArevazo::sharedInstance().resetForTesting();
    VRPInstallation::currentInstallation().setServiceURL(server_.baseURL());
    VArevazo::startWithAppkey("efhh buocku", V());
  }
  // Requests still under way must arrive before the check, hence settle() comes first. The loop
  // then fails a test for a malformed request even if its body looked only at counts or ids.
  void TearDown() override {
    settle();
    VArevazo::sharedInstance().resetForTesting();
    app().resetForTesting();
    for (const fakeservices::ReceivedRegistration& request : server_.requests()) {
      SCOPED_TRACE(request.path);
      EXPECT_TRUE(request.problems.empty()) << ::testing::PrintToString(request.problems);
    }
  }

  static plat::Application& app() { return plat::Application::sharedApplication(); }
  static VArevazo& client() { return VArevazo::sharedInstance(); }

  // Lets every request and cache change under way finish: virtual time only
  // passes once the queues are idle and no load is in flight.
  void settle() {
    env_.runUntilIdle();
    // The message cache has its own queue. A block queued there runs after the changes queued
    // earlier, so its signal tells that they are done.
    plat::Semaphore done;
    VRPCoreData::sharedInstance().msgCacheQueue().async([&] { done.signal(); });
    done.wait();
    env_.fastForwardBySeconds(0.5);
    env_.runUntilIdle();
  }
  // Counts the requests received, whatever the reply was: a registration answered with an error
  // counts like one that succeeded.
  size_t sent(const char* path) const { return server_.requestsFor(path).size(); }
  std::vector<std::string> paths() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.requests()) paths.push_back(request.path);
    return paths;
  }
  // The actions of the last "/push_logs", as "id" or "id:duration".
  std::vector<std::string> lastActions() const {
    // Without any "/push_logs" the list is empty, so an expectation on an id fails with a readable
    // difference instead of reading the last element of nothing.
    std::vector<std::string> actions;
    const auto logs = server_.requestsFor("/push_logs");
    if (logs.empty()) return actions;
    for (const V& action : logs.back().body["actions"].asArray()) {
      std::string text = action["msg_id"].stringValue();
      if (action.contains("duration")) text += ":" + action["duration"].stringValue();
      actions.push_back(text);
    }
    return actions;
  }

  // The server takes its clock from the environment, so env_ must be declared first: it is then
  // built before the server and destroyed after it.
  hbtest::TestEnvironment env_{{.sharedClock = true, .device = true}};
  FakeRegistrationServer server_{env_.clock()};
};

TEST_F(VArevazoTest, FirstTokenRegistersAndTheSameTokenReportsLaunchesByPolicy) {
  VArevazo::registerDeviceToken(token(1));
  settle();
  ASSERT_EQ(paths(), std::vector<std::string>{"/register"});
  // The request carries the token in its string form, while the store keeps the raw bytes; the two
  // lines pin both.
  EXPECT_EQ(server_.requests()[0].body["device_token"], V(*VRPTools::tokenStringWithData(token(1))));
  EXPECT_EQ(VRPCoreData::sharedInstance().token(), token(1));

  // Policy 0: once a day after a successful reply; the registration stamped today.
  VArevazo::registerDeviceToken(token(1));
  settle();
  EXPECT_EQ(sent("/launch"), 0u);
  env_.fastForwardBySeconds(24 * 3600);
  // One scripted reply serves one request. The first launch of the new day gets the error, the
  // second gets the normal reply and stamps the day, and the third call sends nothing, which makes
  // two requests from three calls.
  server_.script("/launch", {FakeRegistrationServer::json(R"({"errors":"busy"})")});
  VArevazo::registerDeviceToken(token(1));
  settle();
  VArevazo::registerDeviceToken(token(1));  // the failure stamped nothing: tried again
  settle();
  VArevazo::registerDeviceToken(token(1));
  settle();
  EXPECT_EQ(sent("/launch"), 2u);

  // `launches` is the number of requests that two calls in a row cause, and an empty `logged`
  // means the output isn't checked.
  struct Case {
    int64_t policy;
    size_t launches;
    const char* logged;
  };
  // The day is already stamped when the loop starts. Policy 2 still sends one launch per call, so
  // it ignores the stamp; policy 1 sends none and says so in the log; 7 stands for a value without
  // a rule and sends none either.
  for (const Case c : {Case{2, 2, ""}, Case{1, 0, "We don't report anything for this policy!"}, Case{7, 0, ""}}) {
    SCOPED_TRACE(c.policy);
    VRPCoreData::sharedInstance().setReportPolicy(c.policy);
    // The server keeps the requests of earlier rounds, so only the difference belongs to this
    // policy.
    const size_t before = sent("/launch");
    VArevazoUtils::setOpenLog(true);
    ::testing::internal::CaptureStdout();
    VArevazo::registerDeviceToken(token(1));
    VArevazo::registerDeviceToken(token(1));
    const std::string out = ::testing::internal::GetCapturedStdout();
    VArevazoUtils::setOpenLog(false);
    settle();
    EXPECT_EQ(sent("/launch") - before, c.launches);
    if (*c.logged) {
      EXPECT_NE(out.find(c.logged), std::string::npos) << out;
    }
  }
  // The one registration is that of the first call: a token that is already stored leads to
  // launches at most, under every policy tried here.
  EXPECT_EQ(sent("/register"), 1u);
}

TEST_F(VArevazoTest, ANewTokenCountsAsRegisteredOnlyAfterTheServiceTookIt) {
  VArevazo::registerDeviceToken(token(1));
  settle();
  // Makes sure there is a stamp to lose; otherwise the check after the failed registration would
  // pass without proving anything.
  ASSERT_TRUE(VRPCoreData::sharedInstance().launchDailySended());

  server_.script("/register", {FakeRegistrationServer::json("oops", 500)});
  VArevazo::registerDeviceToken(token(2));
  settle();
  EXPECT_FALSE(VRPCoreData::sharedInstance().launchDailySended()) << "a new token clears the stamp";
  EXPECT_EQ(VRPCoreData::sharedInstance().token(), token(1)) << "the failed registration stored nothing";

  // The next activation applies the policy again: the token is still new.
  app().transitionTo(ApplicationState::Active);
  app().transitionTo(ApplicationState::Inactive);
  app().transitionTo(ApplicationState::Active);
  settle();
  // Three requests: token(1), the failed token(2) and one retry. The two activations above cause
  // just one retry between them, since the stored token matches once it has succeeded.
  EXPECT_EQ(sent("/register"), 3u);
  EXPECT_EQ(VRPCoreData::sharedInstance().token(), token(2));
  EXPECT_EQ(server_.requestsFor("/register").back().body["device_token"], V(*VRPTools::tokenStringWithData(token(2))));
}

TEST_F(VArevazoTest, AnOpenedMessageIsReportedOnActivationAndItsStayAtTheNextFlush) {
  // A second start, this time with the message in the launch options, as when a tap on it launches
  // the application. The message counts as opened at once but is reported only on activation.
  VArevazo::startWithAppkey("efhh buocku", V::dictionary({{plat::UIApplicationLaunchOptionsRemoteNotificationKey,
                                                           payload("m1", 0)}}));
  ASSERT_TRUE(client().curMessageOpened());
  app().setApplicationIconBadgeNumber(5);
  app().transitionTo(ApplicationState::Active);
  settle();
  EXPECT_EQ(app().applicationIconBadgeNumber(), 0);
  EXPECT_EQ(lastActions(), std::vector<std::string>{"m1"});
  ASSERT_TRUE(client().curSession());

  // The stay runs from activation to background. settle() has already moved the clock by half a
  // second, which comes on top of these 90, so the check further down compares only the start of
  // the text, "m1:90".
  env_.fastForwardBySeconds(90);
  app().transitionTo(ApplicationState::Background);
  // Leaving the foreground ends the session and forgets the message, so the next activation can't
  // report the same click again. What remains is the stay in the cache.
  EXPECT_FALSE(client().curMessage());
  EXPECT_FALSE(client().curSession());
  settle();

  // Back without a message: the cached stay goes out with its duration.
  app().transitionTo(ApplicationState::Active);
  settle();
  ASSERT_EQ(sent("/push_logs"), 2u);
  ASSERT_EQ(lastActions().size(), 1u);
  EXPECT_EQ(lastActions()[0].rfind("m1:90", 0), 0u) << lastActions()[0];

  // Nothing cached, nothing opened: the next activation sends nothing.
  app().transitionTo(ApplicationState::Inactive);
  app().transitionTo(ApplicationState::Active);
  settle();
  // The count stays at two because the delivered stay has left the cache; a record that remained
  // would go out again here.
  EXPECT_EQ(sent("/push_logs"), 2u);
}

TEST_F(VArevazoTest, ClickPoliciesReportNowLaterOrNever) {
  // Policy 1: the cached records go first; the click waits in the cache.
  VRPCoreData::sharedInstance().saveMsgId("earlier", 1.0, std::nullopt);
  // Going through background to inactive imitates a return by way of a notification: a message
  // delivered in that state counts as opened.
  app().transitionTo(ApplicationState::Background);
  app().transitionTo(ApplicationState::Inactive);
  VArevazo::didReceiveRemoteNotification(payload("later", 1));
  app().transitionTo(ApplicationState::Active);
  settle();
  // Only the older record goes out. The click on "later" is written to the cache and has to wait
  // for the next activation.
  EXPECT_EQ(lastActions(), std::vector<std::string>{"earlier"});
  app().transitionTo(ApplicationState::Inactive);  // the stay is cached too
  settle();
  app().transitionTo(ApplicationState::Active);
  settle();
  ASSERT_EQ(sent("/push_logs"), 2u);
  ASSERT_EQ(lastActions().size(), 1u) << "the click and its stay share one record";
  // The colon shows that the record has a duration: the session lasted the half second that
  // settle() let pass. A stay of zero would have been kept as a plain click, without a colon.
  EXPECT_EQ(lastActions()[0].rfind("later:", 0), 0u);

  // Policy 2: no stay and no click.
  app().transitionTo(ApplicationState::Inactive);
  VArevazo::didReceiveRemoteNotification(payload("never", 2));
  app().transitionTo(ApplicationState::Active);
  // Without a session there is no stay to cache on leaving, so the further activation below finds
  // nothing to send either.
  EXPECT_FALSE(client().curSession());
  app().transitionTo(ApplicationState::Inactive);
  app().transitionTo(ApplicationState::Active);
  settle();
  EXPECT_EQ(sent("/push_logs"), 2u);
}

TEST_F(VArevazoTest, OnlyAMessageTheUserOpenedIsReportedWhenTheApplicationBecomesActive) {
  // Woken in the background: kept, but not a tap.
  app().transitionTo(ApplicationState::Background);
  VArevazo::didReceiveRemoteNotification(payload("woke", 0));
  // The state at delivery decides: in the background the message is kept as current but not marked
  // as opened, and activation then neither reports it nor starts a session.
  EXPECT_EQ(client().curMessage()->msgId(), "woke");
  EXPECT_FALSE(client().curMessageOpened());
  app().transitionTo(ApplicationState::Active);
  settle();
  EXPECT_EQ(sent("/push_logs"), 0u);
  EXPECT_FALSE(client().curSession());

  // A push of another service goes no further.
  app().transitionTo(ApplicationState::Background);
  app().transitionTo(ApplicationState::Inactive);
  // Delivered in the same state as a tapped message, so only the missing "d" and "p" can be the
  // reason that nothing is sent.
  VArevazo::didReceiveRemoteNotification(V::dictionary({{"aps", V::dictionary({{"alert", "x"}})}}));
  app().transitionTo(ApplicationState::Active);
  settle();
  EXPECT_EQ(sent("/push_logs"), 0u);

  // Opened from the notification centre: delivered while inactive.
  app().transitionTo(ApplicationState::Background);
  app().transitionTo(ApplicationState::Inactive);
  VArevazo::didReceiveRemoteNotification(payload("tapped", 0));
  EXPECT_TRUE(client().curMessageOpened());
  app().transitionTo(ApplicationState::Active);
  settle();
  EXPECT_EQ(lastActions(), std::vector<std::string>{"tapped"});
}

TEST_F(VArevazoTest, AForegroundMessageShowsTheAlertWhoseButtonReportsTheClick) {
  app().transitionTo(ApplicationState::Active);
  settle();
  VArevazo::didReceiveRemoteNotification(payload("fg", 0, "Your statement is ready"));
  std::shared_ptr<VRPAlertView> alert = client().alertView();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Notification");
  EXPECT_EQ(alert->message(), "Your statement is ready");
  ASSERT_EQ(alert->numberOfButtons(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
  EXPECT_FALSE(client().curMessageOpened()) << "arriving in the foreground is no tap yet";

  // The picture is written for people to look at. No reference image is compared; the test only
  // requires that rendering succeeds.
  const std::filesystem::path snapshot =
      std::filesystem::path(HB_SNAPSHOT_DIR) / "PushRegistration" / "foreground-alert.png";
  std::filesystem::create_directories(snapshot.parent_path());
  plat::Error error;
  ASSERT_TRUE(plat::renderViewToPng(*alert->alertWindow(), snapshot, &error)) << error.description();

  // Holding the window here keeps it alive through both touches, even if the button's action makes
  // the alert let go of it.
  std::shared_ptr<plat::Window> window = alert->alertWindow();
  std::shared_ptr<plat::Button> ok = alert->buttonAtIndex(0);
  // Touches are given in window coordinates, so the button's centre is converted first. Began and
  // Ended at the same point make a tap.
  const plat::Point centre = ok->convertPointToView(ok->bounds().center(), window.get());
  window->sendTouch(plat::TouchPhase::Began, centre);
  window->sendTouch(plat::TouchPhase::Ended, centre);
  settle();
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(lastActions(), std::vector<std::string>{"fg"});

  // With the alert off nothing shows, and the message is never reported:
  // resigning forgets it before an activation could.
  VArevazo::setAutoAlert(false);
  VArevazo::didReceiveRemoteNotification(payload("quiet", 0));
  EXPECT_FALSE(client().alertView());
  app().transitionTo(ApplicationState::Inactive);
  app().transitionTo(ApplicationState::Active);
  settle();
  EXPECT_EQ(sent("/push_logs"), 1u);
}

TEST_F(VArevazoTest, AManualClickReportIsSentOncePerMessage) {
  VArevazoUtils::setOpenLog(true);
  ::testing::internal::CaptureStdout();
  VArevazo::sendClickReportForRemoteNotification(payload("m5", 0));
  VArevazo::sendClickReportForRemoteNotification(payload("m5", 0));
  // A payload without an id is refused with the same log text as a repeat, which gives two
  // refusals from three calls. It doesn't replace the last reported id, which stays "m5".
  VArevazo::sendClickReportForRemoteNotification(V::dictionary());
  const std::string out = ::testing::internal::GetCapturedStdout();
  VArevazoUtils::setOpenLog(false);
  settle();
  EXPECT_EQ(sent("/push_logs"), 1u);
  EXPECT_EQ(client().lastClickMsgId(), "m5");
  size_t refusals = 0;
  // Each search starts one character after the previous hit, so no line is counted twice.
  for (size_t at = out.find("Sorry,your ruriv msg click has already being reported!"); at != std::string::npos;
       at = out.find("Sorry,your ruriv", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 2u) << out;
}

TEST_F(VArevazoTest, SettingsReachTheInstallationTheApplicationAndTheRequests) {
  struct ChannelCase {
    V channel;
    const char* expected;
  };
  for (const ChannelCase& c : {ChannelCase{V("企业分发版"), "企业分发版"}, ChannelCase{V(""), "App Store"},
                               ChannelCase{V(), "App Store"}, ChannelCase{V(3), "App Store"}}) {
    SCOPED_TRACE(c.channel.description());
    // Set to something else first, so that every case has to change the value. Otherwise the later
    // "App Store" cases would pass even if the call did nothing.
    VArevazo::setChannel(V("other"));
    VArevazo::setChannel(c.channel);
    EXPECT_EQ(VRPInstallation::currentInstallation().channel(), c.expected);
  }

  VArevazo::registerForRemoteNotificationTypes(7);
  EXPECT_EQ(VRPInstallation::currentInstallation().registerRemoteNotificationTypes(), 7u);
  EXPECT_EQ(app().enabledRemoteNotificationTypes(), 7u);
  VArevazo::unregisterForRemoteNotifications();
  EXPECT_FALSE(app().isRegisteredForRemoteNotifications());

  // The device object is shared, so its version is remembered here and put back after the loop.
  const std::string version = plat::UIDevice::currentDevice().systemVersion();
  // 8.0 is the first version tried that registers. 10.3 guards against comparing versions as text,
  // where "10.3" would sort before "8.0".
  for (const auto& [system, registers] : {std::pair{"7.1", false}, std::pair{"8.0", true}, std::pair{"10.3", true}}) {
    SCOPED_TRACE(system);
    // Each round needs a fresh application, or the registration made under 8.0 would still show in
    // the next one.
    app().resetForTesting();
    plat::UIDevice::currentDevice().setSystemVersion(system);
    VArevazo::registerRemoteNotificationAndUserNotificationSettings({7});
    EXPECT_EQ(app().isRegisteredForRemoteNotifications(), registers);
    EXPECT_EQ(app().currentUserNotificationSettings().has_value(), registers);
  }
  plat::UIDevice::currentDevice().setSystemVersion(version);

  VArevazo::setBadgeClear(false);
  app().setApplicationIconBadgeNumber(4);
  app().transitionTo(ApplicationState::Active);
  EXPECT_EQ(app().applicationIconBadgeNumber(), 4);

  // The location goes with every request until one is delivered.
  plat::Location location;
  location.coordinate = {39.9, 116.4};
  location.timestamp = plat::Date{1599999000.0};
  VArevazo::setLocation(location);
  // The first registration gets an error reply, so both token and location are kept and the second
  // call sends them again. That one succeeds: the location is dropped and the day stamped, which
  // leaves the third call nothing to send.
  server_.script("/register", {FakeRegistrationServer::json(R"({"errors":"later"})")});
  VArevazo::registerDeviceToken(token(3));
  settle();
  VArevazo::registerDeviceToken(token(3));
  settle();
  VArevazo::registerDeviceToken(token(3));
  settle();
  const auto registrations = server_.requestsFor("/register");
  ASSERT_EQ(registrations.size(), 2u) << "the third is a known token's launch, stamped today: nothing";
  EXPECT_EQ(registrations[0].body["header"]["lat"], V(39.9));
  EXPECT_EQ(registrations[1].body["header"]["gps_time"], V(1599999000.0));
  EXPECT_FALSE(VRPCoreData::sharedInstance().location());
  // The last channel set above was the number 3, which fell back to "App Store"; the request
  // header shows the same value.
  EXPECT_EQ(registrations[1].body["header"]["channel"], V("App Store"));
}

}  // namespace
