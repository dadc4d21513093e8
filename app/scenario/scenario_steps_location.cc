// Steps for where the device is and what the user allows: a track replayed,
// single fixes and failures of the location hardware, the application's
// location permission, the answer to the permission prompt and the device's
// location services switch.

#include <algorithm>
#include <iterator>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/format.h"
#include "platform/location/location_services.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

using plat::LocationServices;

// A word of the scenario and the value it stands for; the tables below are arrays of these.
template <typename T>
struct Named {
  const char* name;
  T value;
};

// The value named by the only word of the arguments.
template <typename T, size_t N>
std::optional<T> named(std::string_view arguments, const Named<T> (&choices)[N], std::string& error) {
  // `T` and `N` come from the table passed in, so a new row is enough to have its word accepted.
  // The syntax string of the step repeats the words and must be changed with it.
  const std::vector<std::string> words = scenario::words(arguments);
  // No word, or more than one, falls through to the same message as an unknown word.
  if (words.size() == 1) {
    auto found = std::find_if(std::begin(choices), std::end(choices),
                              [&](const Named<T>& choice) { return words[0] == choice.name; });
    if (found != std::end(choices)) return found->value;
  }
  error = "needs one of:";
  for (const Named<T>& choice : choices) error += std::string(" ") + choice.name;
  return std::nullopt;
}

constexpr Named<plat::AuthorizationStatus> kStatuses[] = {
    {"not-determined", plat::AuthorizationStatus::NotDetermined},
    {"restricted", plat::AuthorizationStatus::Restricted},
    {"denied", plat::AuthorizationStatus::Denied},
    {"always", plat::AuthorizationStatus::AuthorizedAlways},
    {"when-in-use", plat::AuthorizationStatus::AuthorizedWhenInUse},
};
constexpr Named<LocationServices::PromptAnswer> kAnswers[] = {
    {"allow", LocationServices::PromptAnswer::Allow},
    {"deny", LocationServices::PromptAnswer::Deny},
    {"ignore", LocationServices::PromptAnswer::Ignore},
};
constexpr Named<int64_t> kErrors[] = {
    {"unknown", plat::kCLErrorLocationUnknown},
    {"denied", plat::kCLErrorDenied},
    {"network", plat::kCLErrorNetwork},
};
constexpr Named<bool> kSwitch[] = {{"on", true}, {"off", false}};

// Parses the position when the line is read; the time is not set here, as it is known only when
// the step runs.
std::optional<plat::Location> fix(std::string_view arguments, std::string& error) {
  const std::vector<std::string> words = scenario::words(arguments);
  if (words.size() < 2 || words.size() > 3) {
    error = "needs the latitude and longitude in degrees, then optionally the accuracy in metres";
    return std::nullopt;
  }
  std::optional<double> latitude = scenario::number(words[0], "LAT", error);
  // Each further number is parsed only if the one before it was good, so `error` speaks of the
  // first bad word.
  std::optional<double> longitude = latitude ? scenario::number(words[1], "LON", error) : std::nullopt;
  // Without a third word this is 5 m. It is also 5 when the longitude was bad, and then the check
  // below returns on the missing longitude.
  std::optional<double> accuracy =
      words.size() == 3 && longitude ? scenario::number(words[2], "METRES", error) : std::optional<double>(5);
  if (!latitude || !longitude || !accuracy) return std::nullopt;
  // The limits themselves pass: "-90 180 0" is accepted, "90.5 0" refused.
  if (*latitude < -90 || *latitude > 90 || *longitude < -180 || *longitude > 180 || *accuracy < 0) {
    error = "the coordinate is outside the globe, or the accuracy negative";
    return std::nullopt;
  }
  plat::Location location;
  location.coordinate = {*latitude, *longitude};
  location.horizontalAccuracy = *accuracy;
  return location;
}

}  // namespace

// The steps act on the static functions of LocationServices, not on the context, which they use
// only to print. Each parser turns its words into a typed value, and the action keeps a copy for
// when it runs.
void addLocationSteps(ScenarioStepTable& table) {
  table.add({"location-track", "PATH",
             "the device moves along a track file from now on: GPX, or CSV lines of seconds, latitude, longitude "
             "(and altitude, accuracy, vertical accuracy, course, speed; or seconds,error,CODE)",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<std::string> path = scenario::requiredText(arguments, "PATH", error);
               if (!path) return std::nullopt;
               return [path = *path](ScenarioContext& context) -> StepOutcome {
                 plat::Error failure;
                 // The step is done as soon as the track is taken up; the steps after it run while
                 // the device moves, so waits between them decide how far it gets.
                 if (!LocationServices::playTrackFile(path, &failure)) {
                   return StepFailed{"location-track: " + failure.localizedDescription()};
                 }
                 context.print("location-track: the device follows " + path);
                 return StepDone{};
               };
             }});
  table.add({"location-fix", "LAT LON [METRES]", "the device finds itself there (5 m exact unless said)",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<plat::Location> location = fix(arguments, error);
               if (!location) return std::nullopt;
               return [location = *location](ScenarioContext& context) -> StepOutcome {
                 // The captured location is const inside the lambda, so the time is set on a copy.
                 plat::Location stamped = location;
                 // The time of delivery on the main loop's clock, so a fix after a long wait is
                 // not stamped with the time of parsing.
                 stamped.timestamp = plat::RunLoop::main().clock()->now();
                 LocationServices::deliverLocation(stamped);
                 context.print(
                     plat::format("location-fix: %g, %g", location.coordinate.latitude, location.coordinate.longitude));
                 return StepDone{};
               };
             }});
  table.add({"location-error", "unknown|denied|network", "the location hardware fails with that error",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<int64_t> code = named(arguments, kErrors, error);
               if (!code) return std::nullopt;
               return [code = *code](ScenarioContext&) -> StepOutcome {
                 // The table gives only the code; the domain is added here, the same for all
                 // three.
                 LocationServices::deliverError(plat::Error{plat::kCLErrorDomain, code, {}});
                 return StepDone{};
               };
             }});
  table.add({"location-authorization", "not-determined|restricted|denied|always|when-in-use",
             "the user sets the application's location permission in the settings",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<plat::AuthorizationStatus> status = named(arguments, kStatuses, error);
               if (!status) return std::nullopt;
               return [status = *status](ScenarioContext&) -> StepOutcome {
                 LocationServices::setAuthorizationStatus(status);
                 return StepDone{};
               };
             }});
  table.add({"location-prompt", "allow|deny|ignore",
             "how the user answers the application's next location permission prompts (allow at first)",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<LocationServices::PromptAnswer> answer = named(arguments, kAnswers, error);
               if (!answer) return std::nullopt;
               return [answer = *answer](ScenarioContext&) -> StepOutcome {
                 // Meant for prompts that come later, so this step belongs before the one that
                 // makes the application ask.
                 LocationServices::setPromptAnswer(answer);
                 return StepDone{};
               };
             }});
  table.add({"location-services", "on|off", "the user turns the device's location services on or off",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<bool> enabled = named(arguments, kSwitch, error);
               // Tests whether a word was recognised, not what it says: "off" gives an optional
               // that holds false, which passes.
               if (!enabled) return std::nullopt;
               return [enabled = *enabled](ScenarioContext&) -> StepOutcome {
                 LocationServices::setLocationServicesEnabled(enabled);
                 return StepDone{};
               };
             }});
}
