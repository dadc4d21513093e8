// The location stand-in: track files read into timed fixes and failures, the
// permission prompt and its answers, and a manager hearing fixes, failures
// and status changes on the main loop's virtual clock.

#include "platform/location/location_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/location/location_services.h"
#include "platform/location/location_track.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace plat {
namespace {

// What a delegate heard, one line each: "fix 52.5,13.4 @<seconds>", "error 1",
// "status 4".
class Journal : public LocationManagerDelegate {
 public:
  // The old fix is present from the second update on, so the first line a manager causes has no
  // "after" part, and later lines show which fix the manager compares with.
  void locationManagerDidUpdateToLocation(LocationManager&, const Location& fix,
                                          const std::optional<Location>& old) override {
    lines.push_back("fix " + coordinates(fix) + (old ? " after " + coordinates(*old) : ""));
    // Grows with fixes but not with errors or status changes, and heard() leaves it alone, so it
    // collects the times of a whole test.
    stamps.push_back(fix.timestamp.secondsSince1970);
  }
  void locationManagerDidFailWithError(LocationManager&, const Error& error) override {
    // The code alone is kept, without its domain: 0 is an unknown location, 1 a denied permission.
    lines.push_back("error " + std::to_string(error.code));
  }
  void locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus status) override {
    // The numbers the tests expect: 2 is denied, 3 allowed always, 4 allowed when in use.
    lines.push_back("status " + std::to_string(static_cast<int>(status)));
  }
  static std::string coordinates(const Location& fix) {
    char text[64];
    // %g keeps six significant digits and drops trailing zeros, so 52.50 prints as 52.5 and
    // 52.50010 as 52.5001. Degrees that differ beyond the sixth digit can print alike.
    std::snprintf(text, sizeof text, "%g,%g", fix.coordinate.latitude, fix.coordinate.longitude);
    return text;
  }
  std::vector<std::string> lines;
  std::vector<double> stamps;
};

// Sets an accuracy and leaves the other fields at their defaults. Two fixes built from the same
// coordinates must compare equal, since a test checks currentLocation() against a second fixAt().
Location fixAt(double latitude, double longitude) {
  Location fix;
  fix.coordinate = {latitude, longitude};
  fix.horizontalAccuracy = 5;
  return fix;
}

class LocationManagerTest : public ::testing::Test {
 protected:
  // The service state is static and outlives a test, so it is reset here and again in TearDown().
  // Info.plist gets a reason for when-in-use permission but none for always, which the first test
  // depends on.
  void SetUp() override {
    LocationServices::resetToDefaults();
    env_.device().setInfoDictionary({{"NSLocationWhenInUseUsageDescription", "To show where you are"}});
    manager_ = LocationManager::create();
    manager_->setDelegate(journal_);
  }
  void TearDown() override {
    // The manager goes first, then the loop drains whatever is still queued while the journal and
    // environment are alive. The reset comes last, so that this work cannot leave state behind for
    // the next test.
    manager_.reset();
    env_.runUntilIdle();
    LocationServices::resetToDefaults();
  }
  // Runs the work that is due, then hands over and empties the journal, so each expectation covers
  // just what came since the previous call. It does not bring later timers forward; tests move the
  // clock themselves.
  std::vector<std::string> heard() {
    env_.runUntilIdle();
    std::vector<std::string> lines = std::move(journal_->lines);
    // A moved-from vector has an unspecified content, so it is cleared before new lines are added.
    journal_->lines.clear();
    return lines;
  }

  // Declared first and so destroyed last: the journal and the manager go while the loop and device
  // still exist.
  hbtest::TestEnvironment env_{{.device = true}};
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  std::shared_ptr<LocationManager> manager_;
};

using Lines = std::vector<std::string>;

TEST_F(LocationManagerTest, PermissionIsAskedOnceExplainedAndAnsweredByTheUserLater) {
  // Updates wait for the answer; the request needs the reason in Info.plist.
  manager_->startUpdatingLocation();
  // Not reported, but remembered as the current position; it is the "fix 1,2" that comes once
  // permission is given.
  LocationServices::deliverLocation(fixAt(1, 2));
  EXPECT_EQ(heard(), Lines{}) << "nothing before the user allows it";
  manager_->requestAlwaysAuthorization();
  // Longer than a prompt needs, as other tests have their answer within one second, so the
  // unchanged status means that no prompt came up.
  env_.fastForwardBySeconds(2);
  EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::NotDetermined)
      << "no reason for always in Info.plist: no prompt";

  manager_->requestWhenInUseAuthorization();
  // Half the delay and then a whole one put the clock at 1.5 delays, with one check before the
  // answer and one after it.
  env_.fastForwardBy(LocationServices::kPromptAnswerDelay / 2);
  EXPECT_EQ(heard(), Lines{}) << "the prompt is still up";
  env_.fastForwardBy(LocationServices::kPromptAnswerDelay);
  EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::AuthorizedWhenInUse);
  EXPECT_EQ(heard(), (Lines{"status 4", "fix 1,2"})) << "the waiting update begins with the known position";

  // The user takes it back in the settings, and gives it again.
  LocationServices::setAuthorizationStatus(AuthorizationStatus::Denied);
  // A manager that is updating hears the failure before the status change. It stays started, which
  // is why fixes resume below without another start.
  EXPECT_EQ(heard(), (Lines{"error 1", "status 2"}));
  LocationServices::deliverLocation(fixAt(3, 4));
  EXPECT_EQ(heard(), Lines{});
  LocationServices::setAuthorizationStatus(AuthorizationStatus::AuthorizedAlways);
  // The fix sent while denied was kept as the current position. The "after" part names 1,2 because
  // that is the last fix this manager heard, not the last one delivered to the services.
  EXPECT_EQ(heard(), (Lines{"status 3", "fix 3,4 after 1,2"}));
}

TEST_F(LocationManagerTest, PromptAnswersAndRefusals) {
  // An ignored prompt leaves the status undetermined, so the request further down can prompt
  // again. A denial counts as an answer and uses up the question.
  LocationServices::setPromptAnswer(LocationServices::PromptAnswer::Ignore);
  manager_->requestWhenInUseAuthorization();
  env_.fastForwardBySeconds(5);
  EXPECT_EQ(heard(), Lines{}) << "an ignored prompt changes nothing";

  LocationServices::setPromptAnswer(LocationServices::PromptAnswer::Deny);
  manager_->requestWhenInUseAuthorization();
  env_.fastForwardBySeconds(1);
  EXPECT_EQ(heard(), Lines{"status 2"});
  manager_->startUpdatingLocation();
  EXPECT_EQ(heard(), Lines{"error 1"}) << "starting without permission fails at once";
  manager_->requestWhenInUseAuthorization();
  env_.fastForwardBySeconds(1);
  EXPECT_EQ(heard(), Lines{}) << "asking again after an answer does nothing";

  // Services off read as denied for every application.
  LocationServices::setAuthorizationStatus(AuthorizationStatus::AuthorizedAlways);
  // The refused start still counts as a wish for updates, but no fix follows because this test has
  // delivered no position.
  EXPECT_EQ(heard(), Lines{"status 3"});
  LocationServices::setLocationServicesEnabled(false);
  EXPECT_FALSE(LocationManager::locationServicesEnabled());
  // The stored permission is still "always"; the switch for the services overrides it when the
  // status is read.
  EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::Denied);
  EXPECT_EQ(heard(), (Lines{"error 1", "status 2"}));
}

// Before system version 8 there was no request method, so starting updates brings up the prompt
// itself. The answer is "always", although Info.plist has no reason for it.
TEST_F(LocationManagerTest, OlderSystemsAskWhenUpdatesStart) {
  ASSERT_TRUE(DeviceProfile::update([](DeviceProfile& profile) { profile.systemVersion = "7.1.2"; }));
  EXPECT_FALSE(LocationManager::instancesRespondToRequestAuthorization());
  manager_->startUpdatingLocation();
  env_.fastForwardBySeconds(1);
  EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::AuthorizedAlways);
  EXPECT_EQ(heard(), Lines{"status 3"});
  ASSERT_TRUE(DeviceProfile::update([](DeviceProfile& profile) { profile.systemVersion = "10.0"; }));
  // The answer follows the profile as it is now, so a version changed in mid-run takes effect.
  EXPECT_TRUE(LocationManager::instancesRespondToRequestAuthorization());
}

TEST_F(LocationManagerTest, FixesPassTheDistanceFilterAndFailuresReachUpdatingManagersOnly) {
  LocationServices::setAuthorizationStatus(AuthorizationStatus::AuthorizedWhenInUse);
  EXPECT_EQ(heard(), Lines{"status 4"});
  LocationServices::deliverLocation(fixAt(52.5, 13.4));
  // Without an updating manager the error is lost, while the fix before it stays as the current
  // position.
  LocationServices::deliverError(Error{kCLErrorDomain, kCLErrorNetwork, {}});
  EXPECT_EQ(heard(), Lines{}) << "not updating: nothing";
  EXPECT_EQ(LocationServices::currentLocation(), fixAt(52.5, 13.4));

  manager_->setDistanceFilter(10);
  manager_->startUpdatingLocation();
  EXPECT_EQ(heard(), Lines{"fix 52.5,13.4"}) << "the known position first";
  // The filter measures from the last fix the manager heard. A step of 0.00005 degrees is about
  // 5.6 m and is held back; 52.5001 is about 11 m from 52.5 and passes, though it is only 5.6 m
  // from the fix held back.
  LocationServices::deliverLocation(fixAt(52.50005, 13.4));  // about 5.6 m north
  LocationServices::deliverLocation(fixAt(52.5001, 13.4));   // about 11 m from the first
  // Errors are not subject to the distance filter.
  LocationServices::deliverError(Error{kCLErrorDomain, kCLErrorLocationUnknown, {}});
  EXPECT_EQ(heard(), (Lines{"fix 52.5001,13.4 after 52.5,13.4", "error 0"}));

  // A restart hears the current position again, filter or not.
  manager_->stopUpdatingLocation();
  manager_->startUpdatingLocation();
  // The old and new fix are the same place, zero metres apart, so the first fix after a start has
  // to bypass the filter.
  EXPECT_EQ(heard(), Lines{"fix 52.5001,13.4 after 52.5001,13.4"});
  manager_->stopUpdatingLocation();
  LocationServices::deliverLocation(fixAt(0, 0));
  EXPECT_EQ(heard(), Lines{});
}

TEST_F(LocationManagerTest, ATrackPlaysOnTheLoopsClockStampedAsDelivered) {
  LocationServices::setAuthorizationStatus(AuthorizationStatus::AuthorizedAlways);
  manager_->startUpdatingLocation();
  EXPECT_EQ(heard(), Lines{"status 3"});
  Error error;
  // The title row is skipped, and the row at 4 seconds carries an error code in place of a
  // position.
  std::optional<LocationTrack> track =
      LocationTrack::fromCsv("seconds,latitude,longitude\n0,1,1\n2.5,1,2\n4,error,0\n10,1,3\n", &error);
  ASSERT_TRUE(track) << error.localizedDescription();
  // Read before playing, as the offsets in the track count from the moment playTrack() is called.
  const double start = env_.clock()->secondsSince1970();
  LocationServices::playTrack(*track);
  // The point at offset 0 is due at once and needs no movement of the clock.
  EXPECT_EQ(heard(), Lines{"fix 1,1"});
  env_.fastForwardBySeconds(2);
  EXPECT_EQ(heard(), Lines{});
  env_.fastForwardBySeconds(2);
  // The clock is now at 4 seconds: the point at 2.5 and the error due exactly at 4 have both come,
  // in track order.
  EXPECT_EQ(heard(), (Lines{"fix 1,2 after 1,1", "error 0"}));
  EXPECT_TRUE(LocationServices::isPlayingTrack());
  env_.fastForwardBySeconds(6);
  EXPECT_EQ(heard(), Lines{"fix 1,3 after 1,2"});
  EXPECT_FALSE(LocationServices::isPlayingTrack());
  // Three fixes; the error added no stamp.
  ASSERT_EQ(journal_->stamps.size(), 3u);
  EXPECT_DOUBLE_EQ(journal_->stamps[0], start);
  // The clock was moved from 2 to 4 seconds in one call, yet the stamp is the moment the point was
  // due.
  EXPECT_DOUBLE_EQ(journal_->stamps[1], start + 2.5);
  EXPECT_DOUBLE_EQ(journal_->stamps[2], start + 10);

  // A stopped track delivers nothing more.
  LocationServices::playTrack(*track);
  // Playing again starts from the first point, while the manager still remembers 1,3 from the
  // first run.
  EXPECT_EQ(heard(), Lines{"fix 1,1 after 1,3"});
  LocationServices::stopTrack();
  env_.fastForwardBySeconds(20);
  EXPECT_EQ(heard(), Lines{});
}

// GPX and CSV files become the same timed points; bad ones are refused with
// the line that is wrong.
TEST(LocationTrackTest, FilesBecomeTimedPoints) {
  // The second time carries a +02:00 zone: 12:00:04.5 there is 10:00:04.5 UTC, which is 4.5
  // seconds after the first point.
  const char* gpx = R"(<?xml version="1.0"?>
<gpx version="1.0"><trk><trkseg>
  <trkpt lat="52.5200" lon="13.4050"><ele>34</ele><time>2024-05-01T10:00:00Z</time><speed>1.5</speed></trkpt>
  <trkpt lat="52.5201" lon="13.4052"><time>2024-05-01T12:00:04.5+02:00</time><course>90</course><hdop>2</hdop></trkpt>
</trkseg></trk></gpx>)";
  Error error;
  std::optional<LocationTrack> track = LocationTrack::fromGpx(gpx, &error);
  ASSERT_TRUE(track) << error.localizedDescription();
  ASSERT_EQ(track->points.size(), 2u);
  EXPECT_EQ(track->points[1].offsetSeconds, 4.5);
  const Location& first = std::get<Location>(track->points[0].event);
  EXPECT_EQ(first.coordinate, (LocationCoordinate2D{52.52, 13.405}));
  EXPECT_EQ(first.altitude, 34);
  // An altitude given without an accuracy gets 10 metres; without an altitude the accuracy is -1,
  // as the second point shows.
  EXPECT_EQ(first.verticalAccuracy, 10);
  EXPECT_EQ(first.speed, 1.5);
  EXPECT_EQ(first.course, -1) << "no course: invalid";
  const Location& second = std::get<Location>(track->points[1].event);
  EXPECT_EQ(second.course, 90);
  EXPECT_EQ(second.horizontalAccuracy, 10);
  EXPECT_EQ(second.verticalAccuracy, -1) << "no altitude: invalid";

  // After seconds, latitude and longitude come altitude 5, horizontal accuracy 3, an empty
  // vertical accuracy, course 45 and speed 1.2. The empty field falls back to 10, and the line
  // starting with # is skipped.
  track = LocationTrack::fromCsv("# a walk\n0, 10, 20, 5, 3, , 45, 1.2\n1,10,20.001\n3,error,1\n", &error);
  ASSERT_TRUE(track) << error.localizedDescription();
  ASSERT_EQ(track->points.size(), 3u);
  const Location& walked = std::get<Location>(track->points[0].event);
  EXPECT_EQ(walked.altitude, 5);
  EXPECT_EQ(walked.horizontalAccuracy, 3);
  EXPECT_EQ(walked.verticalAccuracy, 10);
  EXPECT_EQ(walked.course, 45);
  EXPECT_EQ(walked.speed, 1.2);
  EXPECT_EQ(std::get<Error>(track->points[2].event).code, kCLErrorDenied);
  EXPECT_EQ(std::get<Error>(track->points[2].event).domain, kCLErrorDomain);

  struct Bad {
    const char* name;
    bool isGpx;
    const char* text;
    const char* message;
  };
  const std::vector<Bad> bad = {
      {"no time", true, R"(<gpx><trkpt lat="1" lon="2"></trkpt></gpx>)", "GPX line 1: a point has no time"},
      {"time backwards", true,
       R"(<gpx><trkpt lat="1" lon="2"><time>2024-05-01T10:00:05Z</time></trkpt>
<trkpt lat="1" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt></gpx>)",
       "GPX line 2: a point's time is before the one before it"},
      {"bad time", true, R"(<gpx><trkpt lat="1" lon="2"><time>yesterday</time></trkpt></gpx>)",
       "GPX line 1: the time \"yesterday\" is not an ISO 8601 time"},
      {"latitude off the globe", true, R"(<gpx><trkpt lat="91" lon="2"/></gpx>)",
       "GPX line 1: a point needs a latitude and longitude in degrees"},
      {"no point", true, "<gpx/>", "GPX: the track has no point"},
      {"not a number", false, "0,1,x\n", "CSV line 1: \"x\" is not a number"},
      {"time backwards", false, "5,1,1\n4,1,1\n", "CSV line 2: times may not go back"},
      {"too few fields", false, "0,1\n",
       "CSV line 1: needs seconds, latitude, longitude and at most five more "
       "values"},
      {"bad error line", false, "0,error\n", "CSV line 1: an error line is: seconds,error,CODE"},
      {"error code out of range", false, "0,error,1e300\n", "CSV line 1: an error line is: seconds,error,CODE"},
      {"longer than ten years", false, "0,1,1\n4e8,1,1\n", "CSV line 2: a track may last at most ten years"},
      {"not a number of seconds", true,
       R"(<gpx><trkpt lat="1" lon="2"><time>2024-05-01T10:00:nanZ</time></trkpt></gpx>)",
       "GPX line 1: the time \"2024-05-01T10:00:nanZ\" is not an ISO 8601 time"},
      {"decades apart", true,
       R"(<gpx><trkpt lat="1" lon="2"><time>1990-05-01T10:00:00Z</time></trkpt>
<trkpt lat="1" lon="2"><time>2024-05-01T10:00:00Z</time></trkpt></gpx>)",
       "GPX line 2: a track may last at most ten years"},
      {"text after the titles", false, "t,lat,lon\nlater,1,1\n",
       "CSV line 2: the first field is the time in seconds from the start"},
      {"empty", false, "seconds,latitude,longitude\n", "CSV: the track has no point"},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.name);
    // Fresh for each row, so a message left by an earlier row cannot satisfy the check.
    Error refused;
    EXPECT_FALSE(row.isGpx ? LocationTrack::fromGpx(row.text, &refused) : LocationTrack::fromCsv(row.text, &refused));
    EXPECT_EQ(refused.domain, kLocationTrackErrorDomain);
    EXPECT_EQ(refused.localizedDescription(), row.message);
  }
  Error malformed;
  // Only some domain is required here, not the track's own, and no message text is fixed.
  EXPECT_FALSE(LocationTrack::fromGpx("<gpx><trkpt", &malformed));
  EXPECT_FALSE(malformed.domain.empty()) << "malformed XML is refused";
}

TEST(LocationTrackTest, FilesAreReadByTheirContent) {
  hbtest::TempDir folder;
  // The names mislead on purpose: the GPX text is in a .track file and the CSV text in a .gpx
  // file.
  const std::filesystem::path gpx = folder.path() / "walk.track";
  const std::filesystem::path csv = folder.path() / "walk.gpx";
  // Blank space before the first tag and a wpt in place of a trkpt are both accepted. The unnamed
  // stream closes at the end of the statement, so the text is on disk before it is read.
  std::ofstream(gpx) << "\n <gpx><wpt lat=\"1\" "
                        "lon=\"2\"><time>2024-01-01T00:00:00Z</time></wpt></gpx>";
  std::ofstream(csv) << "0,3,4\n";
  std::optional<LocationTrack> fromGpx = LocationTrack::fromFile(gpx);
  std::optional<LocationTrack> fromCsv = LocationTrack::fromFile(csv);
  ASSERT_TRUE(fromGpx && fromCsv);
  EXPECT_EQ(std::get<Location>(fromGpx->points[0].event).coordinate, (LocationCoordinate2D{1, 2}));
  EXPECT_EQ(std::get<Location>(fromCsv->points[0].event).coordinate, (LocationCoordinate2D{3, 4}));
  Error missing;
  EXPECT_FALSE(LocationTrack::fromFile(folder.path() / "none.csv", &missing));
  EXPECT_FALSE(missing.domain.empty());
}

}  // namespace
}  // namespace plat
