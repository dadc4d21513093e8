// Steps for the on-screen keyboard: the user taps a text field of the page
// and the keyboard rises, or closes it with its hide key.

#include <memory>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/keyboard.h"
#include "platform/web/web_view.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

constexpr auto kKeyboardWait = std::chrono::seconds(2);

// Whether a keyboard notification has come since the watch began.
struct KeyboardWatch {
  // The observer captures `this`, so a watch must stay where it was made. `arrived` is declared
  // before `token`: it is set to false before the observer can run, and it outlives the token.
  explicit KeyboardWatch(const char *name)
      : token(plat::NotificationCenter::defaultCenter().addObserver(
            name, [this](const plat::Notification &) { arrived = true; })) {}
  bool arrived = false;
  plat::ObserverToken token;
};

// Runs `act` on the page, then waits until the keyboard notification comes.
StepOutcome actAndWaitFor(const char *notification,
                          const std::function<bool()> &act, std::string failure,
                          std::string timeoutMessage) {
  // Watching starts before the act, so a notification posted while it runs is not missed. The
  // watch is shared because the condition is a copyable std::function: its copies all look at the
  // same flag, and the watch ends with the last of them.
  auto watch = std::make_shared<KeyboardWatch>(notification);
  // A false answer fails the step at once instead of letting it run into the timeout.
  if (!act())
    return StepFailed{std::move(failure)};
  return StepWaitUntil{[watch] { return watch->arrived; }, kKeyboardWait,
                       std::move(timeoutMessage)};
}

} // namespace

void addKeyboardSteps(ScenarioStepTable &table) {
  table.add(
      {"keyboard-show", "SELECTOR",
       "taps the page's text field matching the CSS selector and waits until "
       "the keyboard is up",
       [](std::string_view arguments,
          std::string &error) -> std::optional<ScenarioAction> {
         std::optional<std::string> selector =
             scenario::requiredText(arguments, "a CSS selector", error);
         if (!selector)
           return std::nullopt;
         return [selector =
                     *selector](ScenarioContext &context) -> StepOutcome {
           // Looked up when the step runs, as the page may come up after the line was parsed.
           std::shared_ptr<plat::WebView> webView = context.webView();
           if (!webView)
             return StepFailed{"there is no page yet"};
           // The act can capture `selector` by reference as it is called before actAndWaitFor
           // returns; only the watch lives on. A tap that answers true but raises no keyboard
           // fails after 2 s.
           return actAndWaitFor(
               plat::UIKeyboardDidShowNotification,
               [&] { return webView->tapElementMatchingSelector(selector); },
               "no element on the page matches '" + selector + "'",
               "the keyboard did not come up: is '" + selector +
                   "' a text field?");
         };
       }});
  table.add({"keyboard-hide", "",
             "closes the keyboard with its hide key: editing ends and the "
             "keyboard goes down",
             [](std::string_view arguments,
                std::string &error) -> std::optional<ScenarioAction> {
               if (!scenario::none(arguments, error))
                 return std::nullopt;
               return [](ScenarioContext &context) -> StepOutcome {
                 std::shared_ptr<plat::WebView> webView = context.webView();
                 if (!webView)
                   return StepFailed{"there is no page yet"};
                 // endEditing answering false is taken to mean there was no keyboard to close;
                 // then no hide notification is waited for.
                 return actAndWaitFor(
                     plat::UIKeyboardDidHideNotification,
                     [&] { return webView->endEditing(true); },
                     "the keyboard is not up", "the keyboard did not go down");
               };
             }});
}
