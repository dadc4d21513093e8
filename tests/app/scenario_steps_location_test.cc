// The location and reachability steps: the arguments they refuse, and what
// they set on the device's location services and reachability.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/location/location_manager.h"
#include "platform/location/location_services.h"
#include "platform/net/reachability/reachability.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_step_table.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using plat::LocationServices;

TEST(LocationStepParse, MalformedArgumentsAreRefused) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"location-track", "location-track"},
      {"location-fix 1", "location-fix needs the latitude and longitude"},
      {"location-fix 91 0", "location-fix the coordinate is outside the globe"},
      {"location-fix 1 east", "location-fix LON must be a number, not 'east'"},
      {"location-error lost", "location-error needs one of: unknown denied network"},
      {"location-authorization yes", "location-authorization needs one of: not-determined restricted denied always"},
      {"location-prompt", "location-prompt needs one of: allow deny ignore"},
      {"location-services maybe", "location-services needs one of: on off"},
      {"reachability 5g", "reachability needs one of: none wifi cellular cellular-idle system"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseScenarioLine(hostScenarioSteps(), c.line, 3, error)) << c.line;
    EXPECT_NE(error.find(std::string("line 3: ") + c.error), std::string::npos) << c.line << "\n  said: " << error;
  }
}

// The steps change static state in the location services and reachability, which outlives a test.
// The fixture therefore restores both, and each test starts from the defaults.
class LocationStepTest : public ::testing::Test {
 protected:
  void SetUp() override { LocationServices::resetToDefaults(); }
  void TearDown() override {
    // Work still waiting on the loop runs before the reset; run afterwards, it could change the
    // defaults the next test relies on.
    env_.runUntilIdle();
    LocationServices::resetToDefaults();
    plat::NetworkReachability::setTestFlags(std::nullopt);
  }
  // Parses one line and runs its action at once, without a ScenarioRunner. The context is new for
  // each call, so nothing kept in it carries over to the next line; what the tests compare is the
  // device state.
  StepOutcome run(const std::string& line) {
    std::string error;
    std::optional<ScenarioLine> parsed = parseScenarioLine(hostScenarioSteps(), line, 1, error);
    EXPECT_TRUE(parsed && parsed->action) << error;
    // EXPECT_TRUE records a failure but does not stop, so this return keeps an empty line from
    // being dereferenced.
    if (!parsed || !parsed->action) return StepFailed{error};
    ScenarioContext context(folder_.path());
    return parsed->action(context);
  }

  hbtest::TestEnvironment env_;
  hbtest::TempDir folder_;
};

TEST_F(LocationStepTest, StepsSetTheDevicesLocationServicesAndNetwork) {
  EXPECT_TRUE(std::holds_alternative<StepDone>(run("location-fix 52.5 13.4 20")));
  // Stops the test here when no location was set, because the next lines dereference it.
  ASSERT_TRUE(LocationServices::currentLocation());
  EXPECT_EQ(LocationServices::currentLocation()->coordinate, (plat::LocationCoordinate2D{52.5, 13.4}));
  EXPECT_EQ(LocationServices::currentLocation()->horizontalAccuracy, 20);

  run("location-authorization when-in-use");
  EXPECT_EQ(plat::LocationManager::authorizationStatus(), plat::AuthorizationStatus::AuthorizedWhenInUse);
  run("location-services off");
  EXPECT_FALSE(plat::LocationManager::locationServicesEnabled());

  std::ofstream(folder_ / "walk.csv") << "0,1,2\n60,1,3\n";
  EXPECT_TRUE(std::holds_alternative<StepDone>(run("location-track " + (folder_ / "walk.csv").string())));
  EXPECT_TRUE(LocationServices::isPlayingTrack());
  // A missing track file is no parse error: run() expects the line to parse, and the failure comes
  // from the action.
  StepOutcome missing = run("location-track " + (folder_ / "none.gpx").string());
  ASSERT_TRUE(std::holds_alternative<StepFailed>(missing));
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the step's name.
  EXPECT_EQ(std::get<StepFailed>(missing).message.rfind("location-track: ", 0), 0u);

  // Obtained before the steps run, so the checks below show that an existing object sees flags set
  // later.
  auto internet = plat::NetworkReachability::forAddress("0.0.0.0");
  run("reachability cellular-idle");
  EXPECT_EQ(internet->flags(),
            plat::kReachabilityReachable | plat::kReachabilityIsWWAN | plat::kReachabilityConnectionRequired);
  run("reachability none");
  EXPECT_EQ(internet->currentStatus(), plat::NetworkStatus::NotReachable);
}

}  // namespace
