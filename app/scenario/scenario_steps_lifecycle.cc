// Steps that move the application through its life cycle, as the phone does
// when the user leaves it, comes back or the system ends it.

#include "platform/ui/application.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

using plat::ApplicationState;

// A std::string, so that the messages can join it to literals with +.
std::string stateName(ApplicationState state) { return std::string(plat::applicationStateName(state)); }

// A step without arguments that moves the application to `target`, allowed
// only from the states in `from`.
ScenarioStep transitionStep(std::string name, std::string help, ApplicationState target,
                            std::vector<ApplicationState> from) {
  // The outer lambda runs when the line is parsed, the inner one when its turn comes. Both hold
  // copies of `target` and `from`, since the parameters here are gone by then.
  return {std::move(name), "", std::move(help),
          [target, from](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
            if (!scenario::none(arguments, error)) return std::nullopt;
            return [target, from](ScenarioContext& context) -> StepOutcome {
              plat::Application& application = context.application();
              const ApplicationState state = application.applicationState();
              // The state is checked when the step runs, after the steps before it. None of the
              // lists below holds its own target, so asking for the state the application is
              // already in fails: "active" twice, with nothing changing the state between, stops
              // the scenario at the second.
              if (std::find(from.begin(), from.end(), state) == from.end()) {
                return StepFailed{"the application is " + stateName(state) + ", it cannot go " + stateName(target) +
                                  " from there"};
              }
              application.transitionTo(target);
              return StepDone{};
            };
          }};
}

}  // namespace

void addLifeCycleSteps(ScenarioStepTable& table) {
  // "resign" and "foreground" both lead to inactive; the list of allowed states is what tells them
  // apart: the first leaves active, the second the background.
  table.add(transitionStep("resign", "the active application resigns (a call, the notification centre): inactive",
                           ApplicationState::Inactive, {ApplicationState::Active}));
  table.add(transitionStep("background", "the user leaves the application: it resigns if active, then background",
                           ApplicationState::Background, {ApplicationState::Active, ApplicationState::Inactive}));
  table.add(transitionStep("foreground", "the application comes back from the background: inactive",
                           ApplicationState::Inactive, {ApplicationState::Background}));
  table.add(transitionStep("active", "the application becomes active (through foreground when in the background)",
                           ApplicationState::Active, {ApplicationState::Inactive, ApplicationState::Background}));
  table.add({"terminate", "", "the system ends the application; the scenario ends with it",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               if (!scenario::none(arguments, error)) return std::nullopt;
               return [](ScenarioContext& context) -> StepOutcome {
                 context.application().terminate();
                 // StepEnd makes the runner finish as Ended, so lines still queued do not run;
                 // with StepDone the next one would run on an application already told to
                 // terminate.
                 return StepEnd{};
               };
             }});
}
