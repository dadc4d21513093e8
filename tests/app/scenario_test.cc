// Scenario lines: refusals that name the line and say what is wrong, and the
// runner taking steps one after another through waits, failures and the end.

#include "scenario/scenario_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;

// Each refusal carries the line number, the step's name and the reason. Cases that test the reason
// alone leave out the usage, since the check looks for the expected text anywhere in the message.
TEST(ScenarioParseTest, UnknownAndMalformedStepsAreRefusedWithTheirLineAndUsage) {
  struct Case {
    const char* line;
    const char* error;
  };
  // The limit of 31536000 seconds is 365 days of 86400 seconds, and 31536001 is the first whole
  // number past it. The steps that take a time are each tried with one that is too long, so a step
  // that skipped the shared check would show up here.
  const Case cases[] = {
      {"jump", "line 3: unknown step 'jump' (hbhost --help lists the steps)"},
      {"wait", "line 3: wait needs one number of seconds (usage: wait SECONDS)"},
      {"wait soon", "line 3: wait the time must be a number, not 'soon' (usage: wait SECONDS)"},
      {"wait -1", "line 3: wait the time must not be negative"},
      // Every step's time is a finite number of seconds up to a year, as the run loop's clock holds.
      {"wait 1e10", "line 3: wait the time is at most 31536000 seconds (a year), not '1e10'"},
      {"wait 31536001", "line 3: wait the time is at most 31536000 seconds (a year)"},
      {"wait nan", "line 3: wait the time must be a number, not 'nan'"},
      {"wait inf", "line 3: wait the time must be a number, not 'inf'"},
      {"wait-for-page 1e300", "line 3: wait-for-page the time is at most 31536000 seconds"},
      {"wait-until 1e10 true", "line 3: wait-until the time is at most 31536000 seconds"},
      {"wait-for-view 1e10 Card", "line 3: wait-for-view the time is at most 31536000 seconds"},
      {"wait-for-notification 1e10 Name", "line 3: wait-for-notification the time is at most 31536000 seconds"},
      {"wait-until 5", "line 3: wait-until needs a number of seconds and a script"},
      {"background now", "line 3: background takes no arguments (usage: background)"},
      {"device-token abc", "line 3: device-token needs the token as one even-length run of hexadecimal digits"},
      {"device-token zz", "line 3: device-token needs hexadecimal digits, not 'zz'"},
      {"remote-notification", "line 3: remote-notification needs a JSON object (usage: remote-notification JSON)"},
      {"remote-notification [1]", "line 3: remote-notification needs a JSON object, not '[1]'"},
      {"remote-notification {\"a\":", "line 3: remote-notification needs a JSON object: Invalid JSON"},
      {"open-url not a url", "line 3: open-url needs an absolute URL, not 'not a url'"},
      {"rotate sideways", "line 3: rotate needs one of portrait, upside-down, landscape-left, landscape-right"},
      {"touch 10", "line 3: touch needs coordinates in pairs (X Y), got 1 numbers"},
      {"touch 10 20 30 40", "line 3: touch takes one point; touch-path draws along several"},
      {"touch-path 1 2", "line 3: touch-path needs at least 2 points (X Y X Y ...)"},
      {"touch-path 1 2 x 4", "line 3: touch-path X must be a number, not 'x'"},
      {"tap-view", "line 3: tap-view needs a label or title"},
      {"wait-for-view Card", "line 3: wait-for-view needs a number of seconds and a label or title"},
      {"wait-for-view soon Card", "line 3: wait-for-view the time must be a number, not 'soon'"},
      {"snapshot ../escape", "line 3: snapshot needs one name of letters, digits, '-', '_' and '.'"},
      {"snapshot two words", "line 3: snapshot needs one name"},
      {"eval   ", "line 3: eval needs a script"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseScenarioLine(hostScenarioSteps(), c.line, 3, error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << "\n  said: " << error;
  }

  // A whole scenario stops at its first refusal; comments and blank lines count as lines.
  std::string error;
  EXPECT_FALSE(parseScenario(hostScenarioSteps(), "# a comment\n\nwait 1\nresign\nwait x\nfly\n", error));
  EXPECT_NE(error.find("line 5: wait "), std::string::npos) << error;
  std::optional<std::vector<ScenarioLine>> lines =
      parseScenario(hostScenarioSteps(), "# a comment\n  \nwait 0.5\n  touch-path 1 2 3 4 5 6\neval 1 + 1", error);
  ASSERT_TRUE(lines);
  // Five lines give three steps: the comment and the line of spaces yield none, but still push
  // touch-path to number 4. Its leading spaces are gone from the stored text.
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[1].number, 4);
  EXPECT_EQ((*lines)[1].text, "touch-path 1 2 3 4 5 6");
}

TEST(ScenarioParseTest, TheHelpListsEveryStepWithItsSyntax) {
  const std::string help = hostScenarioSteps().helpText(100);
  for (const ScenarioStep& step : hostScenarioSteps().steps()) {
    // A step without syntax is looked for by its indented name alone, so no trailing space is
    // demanded.
    EXPECT_NE(help.find("  " + step.name + (step.syntax.empty() ? "" : " " + step.syntax)), std::string::npos)
        << step.name;
  }
  ScenarioStepTable table;
  table.add({"x", "", "", {}});
  // Names must be unique in a table: adding the same one twice throws instead of replacing the
  // first.
  EXPECT_THROW(table.add({"x", "", "", {}}), std::logic_error);
}

// A runner over a table of steps that record what ran, on a virtual clock.
class ScenarioRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adds a step that ignores its arguments, notes its name and the time in ran_, and returns a
    // fixed outcome. The outer lambda is the parser and the inner one the action. Both copy name
    // and outcome, because they run long after this helper has gone.
    auto simple = [this](std::string name, StepOutcome outcome) {
      table_.add({name, "", "", [this, name, outcome](std::string_view, std::string&) -> std::optional<ScenarioAction> {
                    return [this, name, outcome](ScenarioContext&) -> StepOutcome {
                      ran_.push_back(name + " at " + std::to_string(elapsedMs()));
                      return outcome;
                    };
                  }});
    };
    simple("go", StepDone{});
    simple("nap", StepWait{250ms});
    simple("fail", StepFailed{"it broke"});
    simple("end", StepEnd{});
    // Notes itself once, when the action runs, and not each time the runner checks the condition.
    // The wait ends as soon as the clock has reached 100 ms, and fails with "never" after one
    // second.
    table_.add({"until", "", "", [this](std::string_view, std::string&) -> std::optional<ScenarioAction> {
                  return [this](ScenarioContext&) -> StepOutcome {
                    ran_.push_back("until at " + std::to_string(elapsedMs()));
                    return StepWaitUntil{[this] { return elapsedMs() >= 100; }, 1s, "never"};
                  };
                }});
    // Its condition can't come true, so this step always ends in the timeout, with "gave up" as
    // the message.
    table_.add({"never", "", "", [](std::string_view, std::string&) -> std::optional<ScenarioAction> {
                  return [](ScenarioContext&) -> StepOutcome { return StepWaitUntil{[] { return false; }, 1s, "gave up"}; };
                }});
  }
  void TearDown() override { env_.runUntilIdle(); }

  // Time since the environment began, cut to whole milliseconds. It is not reset between run()
  // calls, so later runs in one test start at a higher value.
  long elapsedMs() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(env_.elapsed()).count());
  }

  // Parses against the test's own table and drives a new runner to its result. With close set to
  // false the input stays open, and a scenario that has run out of lines gives no result.
  std::optional<ScenarioRunner::Result> run(const std::string& text, bool close = true) {
    std::string error;
    std::optional<std::vector<ScenarioLine>> lines = parseScenario(table_, text, error);
    EXPECT_TRUE(lines) << error;
    std::optional<ScenarioRunner::Result> result;
    auto runner = std::make_shared<ScenarioRunner>(context_, [&](const ScenarioRunner::Result& r) { result = r; });
    for (ScenarioLine& line : *lines) runner->enqueue(std::move(line));
    if (close) runner->closeInput();
    // Ten seconds is well above the one-second timeouts in the table, so a step that times out
    // still reports before this gives up.
    env_.runUntil([&] { return result.has_value(); }, 10s);
    return result;
  }

  hbtest::TestEnvironment env_;
  plat::LogCapture log_;
  ScenarioStepTable table_;
  ScenarioContext context_{"snapshots"};
  std::vector<std::string> ran_;
};

TEST_F(ScenarioRunnerTest, StepsRunInTurnThroughWaitsUntilTheInputEnds) {
  std::optional<ScenarioRunner::Result> result = run("go\nnap\ngo\nuntil\ngo");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, ScenarioRunner::Result::Kind::Completed);
  // The nap starts at 0 and holds the next step until 250. By then the condition of "until" (at
  // least 100) is already met, so the last step runs at 250 as well.
  EXPECT_EQ(ran_, (std::vector<std::string>{"go at 0", "nap at 0", "go at 250", "until at 250", "go at 250"}));
  EXPECT_TRUE(log_.contains("scenario line 2: nap"));
}

TEST_F(ScenarioRunnerTest, AFailureOrTheEndStopsTheRestAndOpenInputKeepsWaiting) {
  std::optional<ScenarioRunner::Result> failed = run("go\n\nfail\ngo");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, ScenarioRunner::Result::Kind::Failed);
  EXPECT_EQ(failed->message, "line 3: it broke");
  // Only "go" and "fail" ran; the "go" after the failure was dropped.
  EXPECT_EQ(ran_.size(), 2u);

  // The record belongs to the fixture, so it is emptied before the steps of another run are
  // counted.
  ran_.clear();
  std::optional<ScenarioRunner::Result> ended = run("end\ngo");
  ASSERT_TRUE(ended);
  // An explicit end has its own kind, distinct from running out of input, and it too drops the
  // lines after it.
  EXPECT_EQ(ended->kind, ScenarioRunner::Result::Kind::Ended);
  EXPECT_EQ(ran_.size(), 1u);

  std::optional<ScenarioRunner::Result> timedOut = run("never");
  ASSERT_TRUE(timedOut);
  EXPECT_EQ(timedOut->message, "line 1: gave up");
  // The failure may come only after the full second of waiting, not at the first false check.
  EXPECT_GE(elapsedMs(), 1000);

  ran_.clear();
  EXPECT_FALSE(run("go", false)) << "typed input may go on: nothing finishes";
  // The step did run; what is missing is the result, because more lines could still be queued.
  EXPECT_EQ(ran_.size(), 1u);
}

}  // namespace
