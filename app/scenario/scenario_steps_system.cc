// Steps for what the system delivers to the application: the device token,
// remote and local notifications, opened URLs, memory warnings, rotations.

#include <cctype>

#include "platform/foundation/url/url.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_device.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

// Plays the system's part towards the application: tokens, notifications, URLs, memory warnings
// and rotations are delivered as steps. Each step first turns its text into a checked value, or
// sets the error and gives no action; the action keeps its own copy of that value and uses it when
// the scenario runs it. Deliveries go through the context's application, while a rotation is set
// on the current device and then read back from the application. The actions finish at once and
// print what the application answered, without judging it, so a refused URL or an uncalled fetch
// handler does not fail the step.
std::optional<std::vector<uint8_t>> hexBytes(std::string_view arguments, std::string& error) {
  const std::vector<std::string> words = scenario::words(arguments);
  // Two digits make one byte, so an odd length cannot be split; an even one also keeps the i + 1
  // below in range. "0aff" gives the two bytes 0x0a and 0xff.
  if (words.size() != 1 || words[0].size() % 2 != 0) {
    error = "needs the token as one even-length run of hexadecimal digits";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < words[0].size(); i += 2) {
    const char pair[3] = {words[0][i], words[0][i + 1], '\0'};
    // Both characters are tested before the conversion because strtoul alone is laxer: it would
    // read "+f" as 15 and turn "0x" into 0 without complaint.
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
      error = "needs hexadecimal digits, not '" + words[0] + "'";
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
  }
  return bytes;
}

// Builds both remote notification steps, so they share their parsing and the state line; withFetch
// chooses the name, the help and whether a completion handler goes along.
ScenarioStep remoteNotificationStep(bool withFetch) {
  return {withFetch ? "remote-notification-fetch" : "remote-notification", "JSON",
          withFetch ? "the same with a fetch completion handler; prints the fetch result"
                    : "a remote notification with this payload arrives, in the application's current state",
          [withFetch](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
            std::optional<plat::Value> payload = scenario::jsonObject(arguments, error);
            if (!payload) return std::nullopt;
            return [withFetch, payload = *payload](ScenarioContext& context) -> StepOutcome {
              plat::Application& application = context.application();
              // Printed before the delivery, so it shows the state the payload meets and not one
              // the application moves to while handling it.
              context.print("remote notification arrives while the application is " +
                            std::string(plat::applicationStateName(application.applicationState())));
              if (!withFetch) {
                application.deliverRemoteNotification(payload);
                return StepDone{};
              }
              // Stays empty until the handler runs. It is read straight after the delivery, so
              // "not called" means that the handler had not been called by the time the delivery
              // returned.
              std::optional<plat::BackgroundFetchResult> result;
              application.deliverRemoteNotification(payload, [&result](plat::BackgroundFetchResult r) { result = r; });
              // Indexed by the numeric value of the fetch result, so the order here has to follow
              // that enumeration.
              static const char* const kNames[] = {"new-data", "no-data", "failed"};
              context.print(std::string("fetch completion: ") +
                            (result ? kNames[static_cast<int>(*result)] : "not called"));
              return StepDone{};
            };
          }};
}

struct NamedDeviceOrientation {
  const char* name;
  plat::DeviceOrientation orientation;
};
// Rows are matched by name, so their order does not matter. The step's syntax text and its error
// message spell out the same names and have to change along with this table.
constexpr NamedDeviceOrientation kOrientations[] = {
    {"portrait", plat::DeviceOrientation::Portrait},
    {"upside-down", plat::DeviceOrientation::PortraitUpsideDown},
    {"landscape-left", plat::DeviceOrientation::LandscapeLeft},
    {"landscape-right", plat::DeviceOrientation::LandscapeRight},
};

}  // namespace

void addSystemDeliverySteps(ScenarioStepTable& table) {
  table.add({"device-token", "HEX", "the system hands over the device token (hexadecimal bytes)",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<std::vector<uint8_t>> token = hexBytes(arguments, error);
               if (!token) return std::nullopt;
               return [token = *token](ScenarioContext& context) -> StepOutcome {
                 context.application().deliverDeviceToken(token);
                 return StepDone{};
               };
             }});
  table.add(remoteNotificationStep(false));
  table.add(remoteNotificationStep(true));
  table.add({"local-notification", "TEXT", "a local notification with this alert text fires",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<std::string> text = scenario::requiredText(arguments, "the alert text", error);
               if (!text) return std::nullopt;
               return [text = *text](ScenarioContext& context) -> StepOutcome {
                 plat::LocalNotification notification;
                 notification.alertBody = text;
                 context.application().deliverLocalNotification(notification);
                 // The badge is read after the delivery, so it includes any change the application
                 // made while handling the notification.
                 context.print("icon badge: " + std::to_string(context.application().applicationIconBadgeNumber()));
                 return StepDone{};
               };
             }});
  table.add({"open-url", "URL", "another application opens this URL in the application",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<std::string> text = scenario::requiredText(arguments, "a URL", error);
               if (!text) return std::nullopt;
               std::optional<plat::Url> url = plat::Url::parse(*text);
               // Parsing alone is not enough: text that parses but has no scheme, such as a bare
               // path, is refused too.
               if (!url || url->scheme().empty()) {
                 error = "needs an absolute URL, not '" + *text + "'";
                 return std::nullopt;
               }
               return [url = *url](ScenarioContext& context) -> StepOutcome {
                 const bool handled = context.application().deliverOpenURL(url);
                 context.print(std::string("open URL ") + (handled ? "handled" : "refused"));
                 return StepDone{};
               };
             }});
  table.add({"memory-warning", "", "the system warns of low memory",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               // This step takes no argument, so trailing text is an error instead of being
               // ignored.
               if (!scenario::none(arguments, error)) return std::nullopt;
               return [](ScenarioContext& context) -> StepOutcome {
                 context.application().simulateMemoryWarning();
                 return StepDone{};
               };
             }});
  table.add({"rotate", "portrait|upside-down|landscape-left|landscape-right",
             "the device turns; the interface follows where the application allows it",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               const std::vector<std::string> words = scenario::words(arguments);
               for (const NamedDeviceOrientation& named : kOrientations) {
                 // The word count is tested together with the name, so an empty line or a second
                 // word matches no row and ends at the error below the loop.
                 if (words.size() == 1 && words[0] == named.name) {
                   return [orientation = named.orientation](ScenarioContext& context) -> StepOutcome {
                     plat::UIDevice::currentDevice().setOrientation(orientation);
                     // Read after the turn, so it tells where the interface ended up. If the
                     // application does not follow, the earlier orientation is printed; if it
                     // follows a device turned landscape-left, the line says landscape-right, by
                     // the swap noted below.
                     const auto shown = static_cast<int>(context.application().statusBarOrientation());
                     // Interface orientations share the device's numbers, landscape sides swapped.
                     static const char* const kInterface[] = {"unknown", "portrait", "upside-down", "landscape-right",
                                                              "landscape-left"};
                     context.print(std::string("interface orientation: ") + kInterface[shown]);
                     return StepDone{};
                   };
                 }
               }
               error = "needs one of portrait, upside-down, landscape-left, landscape-right";
               return std::nullopt;
             }});
}
