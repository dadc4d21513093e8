/*
 * Turns scenario text into lines with ready actions, then runs them one at a time on the main
 * loop. The runner moves in a cycle: scheduleNext posts runNext, runNext runs one action, and the
 * outcome leads back to scheduleNext, at once or by way of the timer, or to finish. running_ stays
 * true all through this cycle, so enqueue starts it only when it is idle and no second turn is
 * posted beside the first. When the lines run out, the cycle goes idle unless the input is closed.
 */
#include "scenario/scenario_runner.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/text/text.h"
#include "scenario/scenario_context.h"

std::optional<ScenarioLine> parseScenarioLine(const ScenarioStepTable& table, std::string_view text, int number,
                                              std::string& error) {
  ScenarioLine line;
  line.number = number;
  line.text = plat::text::trimWhitespace(text);
  if (line.text.empty() || line.text[0] == '#') return line;
  // In "pick-image a.jpg left" the name ends at index 10 and the arguments are "a.jpg left";
  // without a space, substr(0, npos) takes the whole line as the name.
  const size_t space = line.text.find_first_of(" \t");
  const std::string name = line.text.substr(0, space);
  // A view into the local line.text, so a parser has to copy whatever its action keeps.
  const std::string_view arguments =
      space == std::string::npos ? std::string_view() : std::string_view(line.text).substr(space + 1);
  const ScenarioStep* step = table.find(name);
  if (!step) {
    error = "line " + std::to_string(number) + ": unknown step '" + name + "' (hbhost --help lists the steps)";
    return std::nullopt;
  }
  std::string problem;
  std::optional<ScenarioAction> action = step->parse(arguments, problem);
  if (!action) {
    error = "line " + std::to_string(number) + ": " + name + " " + problem + " (usage: " + name +
            (step->syntax.empty() ? "" : " " + step->syntax) + ")";
    return std::nullopt;
  }
  line.action = std::move(*action);
  return line;
}

std::optional<std::vector<ScenarioLine>> parseScenario(const ScenarioStepTable& table, std::string_view contents,
                                                       std::string& error) {
  std::vector<ScenarioLine> lines;
  int number = 0;
  size_t at = 0;
  while (at <= contents.size()) {
    size_t end = contents.find('\n', at);
    if (end == std::string_view::npos) end = contents.size();
    ++number;
    std::optional<ScenarioLine> line = parseScenarioLine(table, contents.substr(at, end - at), number, error);
    if (!line) return std::nullopt;
    if (line->action) lines.push_back(std::move(*line));
    at = end + 1;
  }
  return lines;
}

ScenarioRunner::ScenarioRunner(ScenarioContext& context, Finished finished)
    : context_(context), finished_(std::move(finished)) {}

ScenarioRunner::~ScenarioRunner() = default;

void ScenarioRunner::enqueue(ScenarioLine line) {
  if (isFinished() || !line.action) return;
  pending_.push_back(std::move(line));
  if (!running_) scheduleNext();
}

void ScenarioRunner::closeInput() {
  inputClosed_ = true;
  if (!running_ && nextIndex_ == pending_.size()) finish(Result{});
}

// Each step runs on a turn of its own, so that what the last one posted
// (layout, timers, page events) happens first.
void ScenarioRunner::scheduleNext() {
  running_ = true;
  plat::RunLoop::main().post(plat::bindWeak(this, &ScenarioRunner::runNext));
}

void ScenarioRunner::runNext() {
  if (isFinished()) return;
  if (nextIndex_ == pending_.size()) {
    running_ = false;
    if (inputClosed_) finish(Result{});
    return;
  }
  const ScenarioLine& line = pending_[nextIndex_++];
  currentLine_ = line.number;
  context_.print("scenario line " + std::to_string(line.number) + ": " + line.text);
  const StepOutcome outcome = line.action(context_);
  if (std::holds_alternative<StepDone>(outcome)) return scheduleNext();
  if (const auto* failed = std::get_if<StepFailed>(&outcome)) {
    return finish(Result{Result::Kind::Failed, "line " + std::to_string(currentLine_) + ": " + failed->message});
  }
  if (std::holds_alternative<StepEnd>(outcome)) return finish(Result{Result::Kind::Ended, ""});
  if (const auto* wait = std::get_if<StepWait>(&outcome)) {
    timer_.start(wait->duration, [this] { scheduleNext(); });
    return;
  }
  const StepWaitUntil& until = std::get<StepWaitUntil>(outcome);
  poll(until, plat::RunLoop::main().now() + until.timeout);
}

void ScenarioRunner::poll(StepWaitUntil wait, plat::MonotonicTime deadline) {
  // The condition is looked at before the deadline, so one that holds at the last look succeeds
  // even when time is up.
  if (wait.condition()) return scheduleNext();
  if (plat::RunLoop::main().now() >= deadline) {
    return finish(Result{Result::Kind::Failed, "line " + std::to_string(currentLine_) + ": " + wait.timeoutMessage});
  }
  // Read before `wait` is moved into the lambda, as the order in which arguments are evaluated is
  // not fixed.
  const plat::Duration interval = wait.interval;
  // `wait` is this call's own copy: restarting the timer drops the task that called us.
  timer_.start(interval, [this, wait = std::move(wait), deadline] { poll(wait, deadline); });
}

void ScenarioRunner::finish(Result result) {
  if (isFinished()) return;
  timer_.stop();
  running_ = false;
  // Cleared before the call, so isFinished() already holds if the handler comes back into the
  // runner.
  Finished finished = std::move(finished_);
  finished_ = nullptr;
  finished(result);
}
