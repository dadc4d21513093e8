#pragma once
// One kind of scenario step: its name, the syntax of its arguments, a help
// line, and the parser that turns a line's arguments into the action to run.
// Steps are made known through a ScenarioStepTable; each group of steps lives
// in a file of its own (scenario_steps_*.cc) with an add…Steps function.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/clock/clock.h"

class ScenarioContext;

// What running a step comes to.
struct StepDone {};
struct StepFailed {
  std::string message;
};
// The scenario goes on after this long (real time on the host's main loop).
struct StepWait {
  plat::Duration duration;
};
// The scenario goes on once the condition holds, checked every `interval`;
// after `timeout` the step fails with `timeoutMessage`.
struct StepWaitUntil {
  std::function<bool()> condition;
  plat::Duration timeout;
  std::string timeoutMessage;
  plat::Duration interval = std::chrono::milliseconds(20);
};
// The application ends; no later step runs.
struct StepEnd {};
using StepOutcome = std::variant<StepDone, StepFailed, StepWait, StepWaitUntil, StepEnd>;

using ScenarioAction = std::function<StepOutcome(ScenarioContext&)>;

// A parser answers the action, or nullopt with `error` saying what is wrong
// with the arguments (the caller adds the line number and the step's syntax).
using ScenarioStepParser = std::function<std::optional<ScenarioAction>(std::string_view arguments, std::string& error)>;

struct ScenarioStep {
  std::string name;
  // The arguments as the help shows them, e.g. "X Y" or "JSON"; "" for none.
  std::string syntax;
  std::string help;
  ScenarioStepParser parse;
};
