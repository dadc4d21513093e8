// The geolocation plugin driven by page commands over the location stand-in:
// one-shot requests, watches, clearing and stopping, permission and failure
// sequences, all on the main loop's virtual clock.

#include "plugins/Geolocation/HBLocation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/location/location_services.h"
#include "plugins/support/page_commands.h"

namespace {

using plat::AuthorizationStatus;
using plat::LocationServices;
using plat::Value;
using Lines = std::vector<std::string>;

// Stands for the reason an application must give before it may ask for permission; SetUp supplies
// it, and one test takes it away.
constexpr const char* kWhenInUseKey = "NSLocationWhenInUseUsageDescription";

plat::Location fixAt(double latitude, double longitude) {
  plat::Location fix;
  fix.coordinate = {latitude, longitude};
  fix.horizontalAccuracy = 5;
  // The quarter second shows that fractions survive the conversion: 1600000000.25 s becomes
  // 1600000000250 ms in the answer.
  fix.timestamp = plat::Date{1600000000.25};
  return fix;
}

class HBLocationTest : public hbtest::PageCommandTest {
 protected:
  void SetUp() override {
    PageCommandTest::SetUp();
    LocationServices::resetToDefaults();
    // Without a usage reason the plugin does not ask for permission, and requests would wait
    // without an answer.
    env_.device().setInfoDictionary({{kWhenInUseKey, "To show you on the map"}});
    host_->addPluginClass<HBLocation>("Geolocation");
  }
  void TearDown() override {
    PageCommandTest::TearDown();
    LocationServices::resetToDefaults();
  }

  // Grants permission directly, without the prompt, and lets the status change reach whoever
  // listens before the test goes on.
  void allow() {
    LocationServices::setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
    env_.runUntilIdle();
  }
  void getLocation(const std::string& callbackId, bool highAccuracy = false) {
    send(callbackId, "Geolocation", "getLocation", {Value(highAccuracy)});
  }
  void addWatch(const std::string& callbackId, const std::string& watchId, bool highAccuracy = false) {
    send(callbackId, "Geolocation", "addWatch", {Value(watchId), Value(highAccuracy)});
  }
  // Clearing sends no answer. The id is one that no expected line contains, so an answer to it
  // would stand out.
  void clearWatch(const std::string& watchId) { send("Geolocation0", "Geolocation", "clearWatch", {Value(watchId)}); }
  // The position is remembered even while the service is stopped, and a later start hears it.
  // Several tests rely on that.
  void moveTo(double latitude, double longitude) {
    LocationServices::deliverLocation(fixAt(latitude, longitude));
    env_.runUntilIdle();
  }
  std::shared_ptr<HBLocation> plugin() { return host_->pluginAs<HBLocation>("Geolocation"); }
  bool running() {
    // Wants the plugin, its own started flag and the manager to agree, so it is false as soon as
    // one of them says stopped.
    return plugin() && plugin()->isLocationStarted() && plugin()->locationManager()->isUpdatingLocation();
  }

  // Each answer as one line: "<id> fix <lat>,<lon>[ kept]" or
  // "<id> error <code>[ '<message>']".
  Lines heard() {
    // takeAnswers() empties the list, so each call covers what arrived since the last one.
    Lines lines;
    for (const hbtest::PageAnswer& answer : takeAnswers()) {
      char line[256];
      if (answer.status == HBPluginResultStatusOK) {
        // %g prints six significant digits and drops trailing zeros: 10.0 becomes "10" and 20.001
        // stays as it is, but a coordinate with more digits would be rounded.
        std::snprintf(line, sizeof line, "%s fix %g,%g%s", answer.callbackId.c_str(),
                      answer.message["latitude"].doubleValue(), answer.message["longitude"].doubleValue(),
                      answer.keepCallback ? " kept" : "");
      } else {
        EXPECT_EQ(answer.status, HBPluginResultStatusError);
        // An error releases the callback, even one that goes to a watch.
        EXPECT_FALSE(answer.keepCallback);
        const Value& message = answer.message["message"];
        // The quoted part appears only when the error has a message text, so "error 2" and "error
        // 1 ''" are different results. The temporary string lives until the call ends, which keeps
        // its c_str() valid.
        std::snprintf(line, sizeof line, "%s error %lld%s", answer.callbackId.c_str(),
                      static_cast<long long>(answer.message["code"].integerValue()),
                      message.isString() ? (" '" + message.asString() + "'").c_str() : "");
      }
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(HBLocationTest, AOneShotRequestIsAnsweredByTheNextFixThenTheServiceStops) {
  allow();
  getLocation("Geolocation1");
  EXPECT_EQ(heard(), Lines{}) << "no position known yet";
  EXPECT_TRUE(running());
  // The values of the low accuracy mode: 10 m for both the filter and the accuracy. High accuracy
  // uses 5 m and the best accuracy.
  EXPECT_EQ(plugin()->locationManager()->distanceFilter(), 10.0);
  EXPECT_EQ(plugin()->locationManager()->desiredAccuracy(), plat::kLocationAccuracyNearestTenMeters);

  plat::Location fix = fixAt(52.52, 13.405);
  fix.altitude = 34;
  fix.verticalAccuracy = 8;
  fix.speed = -1;  // invalid values pass as they are
  fix.course = -1;
  // Delivered directly because moveTo() would build its own fix without the altitude, speed and
  // course set here.
  LocationServices::deliverLocation(fix);
  const std::vector<hbtest::PageAnswer> answers = takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].callbackId, "Geolocation1");
  EXPECT_EQ(answers[0].status, HBPluginResultStatusOK);
  EXPECT_FALSE(answers[0].keepCallback);
  EXPECT_EQ(answers[0].message, Value::dictionary({{"timestamp", 1600000000250.0},
                                                   {"velocity", -1.0},
                                                   {"altitudeAccuracy", 8.0},
                                                   {"accuracy", 5.0},
                                                   {"heading", -1.0},
                                                   {"altitude", 34.0},
                                                   {"latitude", 52.52},
                                                   {"longitude", 13.405}}));
  EXPECT_FALSE(running()) << "no watch: the first update stops the service";
  // The request was used up by the first fix, so a second one has nobody to go to.
  moveTo(1, 1);
  EXPECT_EQ(heard(), Lines{});
}

TEST_F(HBLocationTest, WatchesHearEveryUpdateAndRequestsWhileRunningAreAnsweredAtOnce) {
  allow();
  addWatch("Geolocation1", "w1");
  // The watch already runs the service in the low accuracy mode, so this request is answered at
  // once from the last fix. There is none yet, hence error 2. Had the service been stopped, the
  // request would have waited.
  getLocation("Geolocation2");
  EXPECT_EQ(heard(), Lines{"Geolocation2 error 2"}) << "running in that mode, but no fix yet";
  moveTo(10, 20);
  EXPECT_EQ(heard(), Lines{"Geolocation1 fix 10,20 kept"});

  // A second watch in the running mode waits for the next update.
  addWatch("Geolocation3", "w2");
  EXPECT_EQ(heard(), Lines{});
  getLocation("Geolocation4");
  EXPECT_EQ(heard(), Lines{"Geolocation4 fix 10,20"}) << "the last fix, at once";
  // At latitude 10, 0.001 degrees of longitude is about 110 m, well beyond the 10 m distance
  // filter.
  moveTo(10, 20.001);
  EXPECT_EQ(heard(), (Lines{"Geolocation1 fix 10,20.001 kept", "Geolocation3 fix 10,20.001 kept"}));

  // Another mode restarts the service, which then serves every watch.
  getLocation("Geolocation5", true);
  EXPECT_TRUE(plugin()->isHighAccuracyEnabled());
  EXPECT_EQ(plugin()->locationManager()->distanceFilter(), 5.0);
  EXPECT_EQ(plugin()->locationManager()->desiredAccuracy(), plat::kLocationAccuracyBest);
  // The waiting request is answered ahead of the watches, and without "kept", since it ends with
  // this fix.
  EXPECT_EQ(heard(),
            (Lines{"Geolocation5 fix 10,20.001", "Geolocation1 fix 10,20.001 kept", "Geolocation3 fix 10,20.001 kept"}))
      << "the restart hears the device's position";

  // A watch id used again replaces the watch.
  addWatch("Geolocation6", "w1", true);
  moveTo(11, 20);
  // The service already runs in high accuracy, so the new w1 causes no restart and waits for this
  // move. Geolocation1 is gone from the list because its watch was replaced.
  EXPECT_EQ(heard(), (Lines{"Geolocation6 fix 11,20 kept", "Geolocation3 fix 11,20 kept"}));
  clearWatch("w2");
  // An id that was never registered changes nothing and brings no error.
  clearWatch("unknown");
  EXPECT_TRUE(running());
  clearWatch("w1");
  EXPECT_FALSE(running()) << "the last watch cleared";
  EXPECT_EQ(heard(), Lines{}) << "clearing answers nothing";
}

TEST_F(HBLocationTest, ClearingTheLastWatchDoesNotStrandAWaitingRequest) {
  allow();
  addWatch("Geolocation1", "w1");
  getLocation("Geolocation2", true);  // another mode: waits for the next fix
  EXPECT_EQ(heard(), Lines{});
  // This was the last watch, which would normally stop the service; the request for the other mode
  // still has to be served first.
  clearWatch("w1");
  EXPECT_TRUE(running()) << "a request still waits for a position";
  moveTo(5, 6);
  EXPECT_EQ(heard(), Lines{"Geolocation2 fix 5,6"});
  EXPECT_FALSE(running()) << "answered, and no watch left";
}

TEST_F(HBLocationTest, StoppingOrResettingAnswersWaitingRequestsAsUnavailable) {
  allow();
  addWatch("Geolocation1", "w1");
  getLocation("Geolocation2", true);
  send("Geolocation3", "Geolocation", "stopLocation");
  // The waiting request gets an error so that its callback does not hang. The watch is told
  // nothing and stays registered, as the next start shows.
  EXPECT_EQ(heard(), Lines{"Geolocation2 error 2"});
  EXPECT_FALSE(running());
  // Nobody hears this move, but the device is now at 5,6, which is what the restart below reports.
  moveTo(5, 6);
  EXPECT_EQ(heard(), Lines{}) << "stopped";

  // A page load stops the service too; the watch stays for the next start.
  getLocation("Geolocation4");
  ASSERT_TRUE(running());
  EXPECT_EQ(heard(), (Lines{"Geolocation4 fix 5,6", "Geolocation1 fix 5,6 kept"}));
  // The page reloads right after asking in another mode, before the
  // restarted service has heard anything.
  ASSERT_TRUE(plugin()->invokeAction("getLocation",
                                     HBInvokedUrlCommand({Value(true)}, "Geolocation6", "Geolocation", "getLocation")));
  // Invoked directly after the request, so the request is still waiting and has to be answered by
  // the reset itself.
  plugin()->onReset();
  EXPECT_EQ(heard(), Lines{"Geolocation6 error 2"});
  EXPECT_FALSE(running());
  // The reset ends the waiting request but not the registration of w1.
  EXPECT_EQ(plugin()->locationData()->watchCallbacks->size(), 1u);
}

TEST_F(HBLocationTest, PermissionIsAskedAndTheServiceStartsWithTheAnswer) {
  getLocation("Geolocation1", true);
  EXPECT_FALSE(running()) << "waiting for the user";
  // The mode is stored when the page asks, before permission is given, so that the later start can
  // use it.
  EXPECT_TRUE(plugin()->isHighAccuracyEnabled());
  moveTo(1, 2);
  EXPECT_EQ(heard(), Lines{});
  // The prompt's answer comes with the virtual clock, so one second has to pass before the service
  // can start.
  env_.fastForwardBySeconds(1);  // the user allows
  EXPECT_EQ(plat::LocationManager::authorizationStatus(), AuthorizationStatus::AuthorizedWhenInUse);
  EXPECT_EQ(heard(), Lines{"Geolocation1 fix 1,2"}) << "the service started and heard the device's position";
  EXPECT_EQ(plugin()->locationManager()->distanceFilter(), 5.0) << "in the mode asked for";
  EXPECT_FALSE(running()) << "answered, and no watch";
}

TEST_F(HBLocationTest, ARefusedPermissionReachesEveryoneWaiting) {
  LocationServices::setPromptAnswer(LocationServices::PromptAnswer::Deny);
  addWatch("Geolocation1", "w1");
  getLocation("Geolocation2");
  env_.fastForwardBySeconds(1);
  // A refusal reaches the request first and then the watch, both with code 1.
  EXPECT_EQ(heard(), (Lines{"Geolocation2 error 1 ''", "Geolocation1 error 1 ''"}));
  EXPECT_FALSE(running());

  // Refusals by status, each with its message.
  struct Row {
    const char* name;
    AuthorizationStatus status;
    // Matters for the last row: the when-in-use permission exists from iOS 8 on, so on 7.1 that
    // status counts as a refusal.
    const char* systemVersion;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"restricted", AuthorizationStatus::Restricted, "9.3.5",
       "Geolocation3 error 1 'Application's use of location services is "
       "restricted.'"},
      {"denied", AuthorizationStatus::Denied, "9.3.5", "Geolocation3 error 1 ''"},
      {"when in use, on a system without it", AuthorizationStatus::AuthorizedWhenInUse, "7.1",
       "Geolocation3 error 1 ''"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The version is set before the status, because the plugin judges the new status as soon as it
    // changes.
    ASSERT_TRUE(plat::DeviceProfile::update([&](plat::DeviceProfile& p) { p.systemVersion = row.systemVersion; }));
    LocationServices::setAuthorizationStatus(row.status);
    takeAnswers();  // the watch hears the status change's refusal
    send("Geolocation3", "Geolocation", "getLocation", {});
    const Lines lines = heard();
    ASSERT_FALSE(lines.empty());
    // Just the first line is compared, since w1 from the start of the test is still registered and
    // may hear the refusal too.
    EXPECT_EQ(lines.front(), row.expected);
  }
}

TEST_F(HBLocationTest, WithoutAReasonInInfoPlistNothingIsAskedAndAWarningIsLogged) {
  env_.device().setInfoDictionary({});
  getLocation("Geolocation1");
  // Longer than the one second in which a prompt is answered in the other tests, so a prompt would
  // have changed the status by now.
  env_.fastForwardBySeconds(5);
  EXPECT_EQ(heard(), Lines{});
  EXPECT_EQ(plat::LocationManager::authorizationStatus(), AuthorizationStatus::NotDetermined);
  EXPECT_TRUE(
      log_.contains("[Warning] No NSLocationAlwaysUsageDescription or "
                    "NSLocationWhenInUseUsageDescription key "
                    "is defined in the Info.plist file."));
}

TEST_F(HBLocationTest, ServicesOffAnswerTheAskerAndTheWatchesWhenTheyGoOff) {
  LocationServices::setLocationServicesEnabled(false);
  getLocation("Geolocation1");
  addWatch("Geolocation2", "w1");
  EXPECT_EQ(heard(), (Lines{"Geolocation1 error 1 'Location services are disabled.'",
                            "Geolocation2 error 1 'Location services are disabled.'"}));
  // Being refused does not remove a watch; the page has to clear it.
  EXPECT_EQ(plugin()->locationData()->watchCallbacks->count("w1"), 1u) << "the watch stays registered";

  LocationServices::setLocationServicesEnabled(true);
  allow();
  // Discards what the registered watch hears while the services and the permission come back.
  takeAnswers();
  addWatch("Geolocation2", "w1");
  moveTo(3, 3);
  EXPECT_EQ(heard(), Lines{"Geolocation2 fix 3,3 kept"});
  LocationServices::setLocationServicesEnabled(false);
  // Switching off gives the watch two errors: first the location manager's failure with its system
  // text, then the plugin's own message. That one says "not enabled", while a request made with
  // the services already off is told "disabled".
  EXPECT_EQ(heard(), (Lines{"Geolocation2 error 1 'The operation couldn\u2019t be completed. "
                            "(kCLErrorDomain error 1.)'",
                            "Geolocation2 error 1 'Location services are not enabled.'"}));
  EXPECT_FALSE(running());
}

TEST_F(HBLocationTest, AFailureAnswersEveryoneAndStopsTheService) {
  allow();
  addWatch("Geolocation1", "w1");
  // The other mode makes this request wait instead of being answered at once, so the failure finds
  // both a request and a watch.
  getLocation("Geolocation2", true);
  LocationServices::deliverError(plat::Error{plat::kCLErrorDomain, plat::kCLErrorNetwork, {}});
  EXPECT_EQ(heard(), (Lines{"Geolocation2 error 2 'The operation couldn\u2019t "
                            "be completed. (kCLErrorDomain error 2.)'",
                            "Geolocation1 error 2 'The operation couldn\u2019t "
                            "be completed. (kCLErrorDomain error 2.)'"}));
  // The error carries no description, so the log shows (null), while the page gets the general
  // sentence built from the domain and number.
  EXPECT_TRUE(log_.contains("locationManager::didFailWithError (null)"));
  EXPECT_FALSE(running());
  EXPECT_TRUE(plugin()->isHighAccuracyEnabled()) << "the mode is left as it was";
}

TEST_F(HBLocationTest, AWatchFollowsATrackOnTheVirtualClock) {
  allow();
  // Each row is seconds from the start, latitude and longitude. In the last one the word "error"
  // takes the latitude's place and the number after it is the error's code.
  std::optional<plat::LocationTrack> track = plat::LocationTrack::fromCsv("0,1,1\n30,1,1.001\n60,error,0\n");
  ASSERT_TRUE(track);
  addWatch("Geolocation1", "w1", true);
  LocationServices::playTrack(*track);
  // The clock has not moved since the track began, so the fix at second 0 carries exactly this
  // time, in milliseconds.
  const double start = env_.clock()->secondsSince1970();
  std::vector<hbtest::PageAnswer> answers = takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].message["timestamp"].doubleValue(), start * 1000.0);
  env_.fastForwardBySeconds(30);
  answers = takeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].message["longitude"].doubleValue(), 1.001);
  EXPECT_EQ(answers[0].message["timestamp"].doubleValue(), (start + 30) * 1000.0);
  env_.fastForwardBySeconds(30);
  // The error's own number is 0, as in the track, but the page gets code 2, the same as for a
  // network failure.
  EXPECT_EQ(heard(), Lines{"Geolocation1 error 2 'The operation couldn\u2019t "
                           "be completed. (kCLErrorDomain error 0.)'"});
}

TEST_F(HBLocationTest, CommandsWithoutTheirArguments) {
  allow();
  send("Geolocation1", "Geolocation", "addWatch", {});
  // A watch without an id cannot be registered, so the page gets an error. front() needs that
  // answer to be there.
  EXPECT_EQ(takeAnswers().front().status, HBPluginResultStatusError);
  send("Geolocation2", "Geolocation", "clearWatch", {});
  send("Geolocation3", "Geolocation", "getLocation", {Value::null()});
  EXPECT_FALSE(plugin()->isHighAccuracyEnabled()) << "absent accuracy: low";
  // Covers both commands above: clearing without an id stays silent, and the request waits because
  // no position is known yet.
  EXPECT_EQ(heard(), Lines{});
  // Numbers are watch ids too.
  send("Geolocation4", "Geolocation", "addWatch", {Value(7), Value(false)});
  send("Geolocation5", "Geolocation", "clearWatch", {Value(7)});
  // The number 7 has to lead to the same entry in both commands; otherwise the watch would remain.
  EXPECT_TRUE(plugin()->locationData()->watchCallbacks->empty());
}

}  // namespace
