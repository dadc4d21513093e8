// Steps that wait for what the application announces in-process: the push
// client's notifications (logged in, a message received) and the others
// posted on the default centre.

#include "platform/foundation/json/json.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

// Holds the scenario step that waits for a named notification and prints its user info. The step's
// text is checked first, giving a limit and a name, and the action made from them hands back a
// condition with a time limit instead of blocking. Each check of that condition asks the context's
// notifications for the name; a hit is printed, as JSON where the user info can be written so, and
// ends the wait.
std::string describe(const plat::Value& userInfo) {
  if (!userInfo) return "no user info";
  return plat::json::write(userInfo).value_or("user info that is not JSON");
}

}  // namespace

void addNotificationSteps(ScenarioStepTable& table) {
  table.add({"wait-for-notification", "SECONDS NAME",
             "wait until a notification of that name has been posted since launch and not waited for yet, for at "
             "most SECONDS; prints its user info",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               const std::vector<std::string> words = scenario::words(arguments);
               if (words.size() != 2) {
                 error = "needs a number of seconds and a notification name";
                 return std::nullopt;
               }
               std::optional<double> seconds = scenario::seconds(words[0], error);
               if (!seconds) return std::nullopt;
               return [limit = *seconds, name = words[1]](ScenarioContext& context) -> StepOutcome {
                 return StepWaitUntil{
                     [&context, name] {
                       // The outer optional tells whether one was posted, the inner value is its
                       // user info. A notification posted without user info therefore still ends
                       // the wait and prints "no user info".
                       std::optional<plat::Value> userInfo = context.notifications().take(name);
                       if (userInfo) context.print("notification " + name + ": " + describe(*userInfo));
                       return userInfo.has_value();
                     },
                     plat::durationFromSeconds(limit),
                     "no " + name + " within " + plat::format("%g", limit) + " s"};
               };
             }});
}
