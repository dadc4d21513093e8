#pragma once
// Reads scenario lines and runs their steps one after another on the main
// loop, waiting where a step says so. A line is one step: its name, then its
// arguments; blank lines and lines beginning with "#" are skipped.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/timer.h"
#include "scenario/scenario_step_table.h"

struct ScenarioLine {
  int number = 0;
  std::string text;
  ScenarioAction action;
};

// The line's step, ready to run; nullopt with `error` ("line N: …") for an
// unknown step or malformed arguments. A blank or comment line gives a line
// without an action.
std::optional<ScenarioLine> parseScenarioLine(const ScenarioStepTable& table, std::string_view text, int number,
                                              std::string& error);
// Every line of a scenario, or the first refusal.
std::optional<std::vector<ScenarioLine>> parseScenario(const ScenarioStepTable& table, std::string_view contents,
                                                       std::string& error);

// Held by std::shared_ptr: the turn it posts for each step holds it weakly.
class ScenarioRunner : public std::enable_shared_from_this<ScenarioRunner> {
 public:
  struct Result {
    enum class Kind { Completed, Failed, Ended };
    Kind kind = Kind::Completed;
    std::string message;  // for Failed: "line N: …"
  };
  using Finished = std::function<void(const Result&)>;

  // `finished` runs once: after the last line once input is closed, at the
  // first failing step, or after a step that ends the application.
  ScenarioRunner(ScenarioContext& context, Finished finished);
  ~ScenarioRunner();
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Runs after the lines before it. Main thread.
  void enqueue(ScenarioLine line);
  // No more lines will come.
  void closeInput();
  bool isFinished() const { return finished_ == nullptr; }

 private:
  void scheduleNext();
  void runNext();
  void poll(StepWaitUntil wait, plat::MonotonicTime deadline);
  void finish(Result result);

  ScenarioContext& context_;
  Finished finished_;
  std::vector<ScenarioLine> pending_;
  size_t nextIndex_ = 0;
  bool inputClosed_ = false;
  bool running_ = false;  // a step is under way (or waiting)
  int currentLine_ = 0;
  plat::Timer timer_;  // a wait, or the next look at a condition
};
