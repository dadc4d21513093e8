// Steps that wait: a while, for the page, or for a condition in the page.

#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/web/web_view.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

// Lets a scenario pause for a time, or until the page or a script in it reaches a state. The
// numbers are read when a step is parsed, so a bad one is refused before anything waits. The
// actions do not block: they return a duration, or a condition with a limit and the message for
// when it runs out, and leave the waiting to their caller. The conditions fetch the web view
// afresh at each check, so a page that does not exist yet counts as not ready and not as a
// failure.
constexpr double kDefaultPageTimeout = 10;

// The tests run from left to right and stop at the first that fails, so the script is evaluated
// only in a view that exists, has a request and is not loading. The request test matters because a
// view that was never given a page is not loading either.
bool pageHasLoaded(const ScenarioContext& context) {
  std::shared_ptr<plat::WebView> webView = context.webView();
  return webView && webView->request() && !webView->isLoading() &&
         webView->stringByEvaluatingJavaScriptFromString("document.readyState") == "complete";
}

}  // namespace

void addTimingSteps(ScenarioStepTable& table) {
  table.add({"wait", "SECONDS", "pause the scenario for that long (real time; fractions allowed)",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               const std::vector<std::string> words = scenario::words(arguments);
               if (words.size() != 1) {
                 error = "needs one number of seconds";
                 return std::nullopt;
               }
               std::optional<double> seconds = scenario::seconds(words[0], error);
               if (!seconds) return std::nullopt;
               return [duration = plat::durationFromSeconds(*seconds)](ScenarioContext&) -> StepOutcome {
                 return StepWait{duration};
               };
             }});
  table.add({"wait-for-page", "[SECONDS]", "wait until the page has finished loading (at most 10 s, or SECONDS)",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               const std::vector<std::string> words = scenario::words(arguments);
               if (words.size() > 1) {
                 error = "takes at most one number of seconds";
                 return std::nullopt;
               }
               // Used when no number is given. The step's help text states the same 10 s and has
               // to change with the constant.
               double limit = kDefaultPageTimeout;
               if (!words.empty()) {
                 std::optional<double> seconds = scenario::seconds(words[0], error);
                 if (!seconds) return std::nullopt;
                 limit = *seconds;
               }
               return [limit](ScenarioContext& context) -> StepOutcome {
                 return StepWaitUntil{[&context] { return pageHasLoaded(context); }, plat::durationFromSeconds(limit),
                                      "the page did not finish loading within " + plat::format("%g", limit) + " s"};
               };
             }});
  table.add({"wait-until", "SECONDS SCRIPT", "wait until the script answers true in the page, for at most SECONDS",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               // Trimming first makes the first blank the one after the number. It also means that
               // a blank found has something behind it, so the script cannot be empty.
               const std::string text = plat::text::trimWhitespace(arguments);
               const size_t space = text.find_first_of(" \t");
               if (text.empty() || space == std::string::npos) {
                 error = "needs a number of seconds and a script";
                 return std::nullopt;
               }
               std::optional<double> seconds = scenario::seconds(text.substr(0, space), error);
               if (!seconds) return std::nullopt;
               // The script is all that follows the first blank, its own blanks included: "5 a ==
               // b" waits up to 5 s for "a == b".
               const std::string script = plat::text::trimWhitespace(text.substr(space + 1));
               return [limit = *seconds, script](ScenarioContext& context) -> StepOutcome {
                 return StepWaitUntil{
                     [&context, script] {
                       std::shared_ptr<plat::WebView> webView = context.webView();
                       // Compares the text of the answer, so a merely truthy value such as 1 keeps
                       // the wait going.
                       return webView && webView->stringByEvaluatingJavaScriptFromString(script) == "true";
                     },
                     plat::durationFromSeconds(limit),
                     "'" + script + "' was not true within " + plat::format("%g", limit) + " s"};
               };
             }});
}
