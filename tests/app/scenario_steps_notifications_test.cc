// The step that waits for an in-process notification: one posted before the
// step began counts, each is waited for once, and none in time fails the step.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_step_table.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;

// Too few and too many words get the same usage error. With the right number of words, the time
// itself is checked, and the bad word is quoted.
TEST(NotificationStepParse, NeedsATimeAndAName) {
  for (const char* line : {"wait-for-notification", "wait-for-notification 5",
                           "wait-for-notification 5 Name extra"}) {
    std::string error;
    EXPECT_FALSE(parseScenarioLine(hostScenarioSteps(), line, 3, error)) << line;
    EXPECT_NE(error.find("line 3: wait-for-notification needs a number of seconds and a notification name"),
              std::string::npos)
        << error;
  }
  std::string error;
  EXPECT_FALSE(parseScenarioLine(hostScenarioSteps(), "wait-for-notification soon Name", 3, error));
  EXPECT_NE(error.find("the time must be a number, not 'soon'"), std::string::npos) << error;
}

// Runs whole scenarios against one context per test. A notification taken in one run() is
// therefore gone in the next, which the third wait below depends on.
class NotificationStepTest : public ::testing::Test {
 protected:
  void TearDown() override { env_.runUntilIdle(); }

  // Queues every parsed line, closes the input so that the runner can finish, and turns the loop
  // until a result arrives or 30 seconds pass. An empty return means the runner never reported.
  std::optional<ScenarioRunner::Result> run(const std::string& text) {
    std::string error;
    std::optional<std::vector<ScenarioLine>> lines = parseScenario(hostScenarioSteps(), text, error);
    EXPECT_TRUE(lines) << error;
    std::optional<ScenarioRunner::Result> result;
    // The callback writes to a local variable by reference, so it must not be called once run()
    // has returned.
    auto runner = std::make_shared<ScenarioRunner>(context_, [&](const ScenarioRunner::Result& r) { result = r; });
    for (ScenarioLine& line : *lines) runner->enqueue(std::move(line));
    runner->closeInput();
    env_.runUntil([&] { return result.has_value(); }, 30s);
    return result;
  }

  static void post(const std::string& name, plat::Value userInfo) {
    plat::NotificationCenter::defaultCenter().post(name, {}, std::move(userInfo));
  }

  hbtest::TestEnvironment env_;
  plat::LogCapture log_;
  // Built with the fixture, before a test body posts anything; that is how a notification posted
  // ahead of the first step can still be counted.
  ScenarioContext context_{"snapshots"};
};

// The first step takes "first", which is already recorded, so the second step is the one waiting
// when the timer fires at 300 ms.
TEST_F(NotificationStepTest, TakesEachNotificationOnceWhetherItCameBeforeOrDuringTheWait) {
  post("kDemoMessage", plat::Value::Dictionary{{"content", "first"}});
  post("kOther", plat::Value::Dictionary{{"content", "other"}});
  // The second comes from another thread, while the second step waits.
  env_.mainLoop().addTimer(300ms, [] {
    // The join makes sure the post has finished before the timer callback returns, while the post
    // itself still happens off the main thread.
    std::thread([] { post("kDemoMessage", plat::Value::Dictionary{{"content", "second"}}); }).join();
  });

  std::optional<ScenarioRunner::Result> result =
      run("wait-for-notification 5 kDemoMessage\nwait-for-notification 5 kDemoMessage\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, ScenarioRunner::Result::Kind::Completed) << result->message;
  EXPECT_TRUE(log_.contains(R"(notification kDemoMessage: {"content":"first"})"));
  EXPECT_TRUE(log_.contains(R"(notification kDemoMessage: {"content":"second"})"));
  EXPECT_FALSE(log_.contains("notification kOther"));

  // Both are taken: a third wait runs out of time.
  std::optional<ScenarioRunner::Result> third = run("wait-for-notification 1.5 kDemoMessage");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->kind, ScenarioRunner::Result::Kind::Failed);
  EXPECT_EQ(third->message, "line 1: no kDemoMessage within 1.5 s");
}

TEST_F(NotificationStepTest, PrintsAPayloadPostedAsTheObjectOrNone) {
  plat::NotificationCenter::defaultCenter().post(
      "kPayloadObject", plat::NotificationObject::payload(plat::Value(plat::Value::Dictionary{{"d", "msg-1"}})));
  // An absent value is posted here, and the step still completes: a notification without user info
  // counts.
  post("kBare", plat::Value());
  std::optional<ScenarioRunner::Result> result =
      run("wait-for-notification 1 kPayloadObject\nwait-for-notification 1 kBare\n");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, ScenarioRunner::Result::Kind::Completed) << result->message;
  EXPECT_TRUE(log_.contains(R"(notification kPayloadObject: {"d":"msg-1"})"));
  EXPECT_TRUE(log_.contains("notification kBare: no user info"));
}

// A host left running keeps only the latest of a name nobody waits for.
TEST_F(NotificationStepTest, KeepsABoundedNumberOfOneName) {
  // Posts n = 0 up to kKeptPerName + 4, five more than are kept. The five oldest, 0 to 4, are
  // pushed out, so the first one taken holds 5.
  for (size_t i = 0; i < ScenarioNotificationRecord::kKeptPerName + 5; ++i) {
    post("kChatty", plat::Value::Dictionary{{"n", static_cast<int64_t>(i)}});
  }
  std::optional<plat::Value> oldest = context_.notifications().take("kChatty");
  ASSERT_TRUE(oldest);
  EXPECT_EQ((*oldest)["n"], plat::Value(int64_t{5}));
}

}  // namespace
