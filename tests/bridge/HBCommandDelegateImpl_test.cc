/*
 * Drives the command delegate from outside and from inside running plugin actions, then compares
 * the scripts that a fake page recorded and the lines that were logged. A result travels from
 * sendPluginResult through a check of its callback id into one nativeCallback script. That script
 * is evaluated at once inside a command run on the main thread, and otherwise on a later turn of
 * the main loop. So the order of steps matters: tests look at the page both before and after they
 * let the loop run. The last tests cover lookups passed to the host, and a delegate that outlives
 * its host.
 */
#include "bridge/HBCommandDelegateImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/HBPluginResult.h"
#include "bridge/HBWhitelist.h"
#include "bridge/support/bridge_test.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "support/device_fixture.h"

namespace {

using namespace std::chrono_literals;
using plat::Value;

// Compared with the whole log line, so a change to the delegate's wording must be made here too.
constexpr const char* kInvalidIdLine = "Invalid callback id received by sendPluginResult";

// The fixture supplies the host, page, log and loop that the tests share. The command below
// carries the callback id c0, which is why scripts answering it name 'c0'.
class CommandDelegateTest : public hbtest::BridgeTest {
 protected:
  // Runs a batch of one command for the action "Rec.<action>".
  void runAction(const std::string& action) {
    // For "answer" this builds [["c0","Rec","answer",[]]]. The action name goes in unescaped, so
    // it must not contain quotes or backslashes.
    host_->commandQueue()->enqueueCommandBatch("[[\"c0\",\"Rec\",\"" + action + "\",[]]]");
    // Runs the action before returning, without turning the loop, so callers can tell immediate
    // scripts from posted ones.
    host_->commandQueue()->executePending();
  }
};

// Script arguments are the quoted id, the status number, the message as JSON and the keep flag as
// 0 or 1. An empty Value prints as null.
TEST_F(CommandDelegateTest, ResultBecomesTheExactCallbackScript) {
  struct ScriptCase {
    HBPluginResult result;
    const char* callbackId;
    const char* script;
  };
  // Built apart from the table because the keep flag is set by a call. Its error status appears as
  // 9 and its flag as the final 1 in the expected script.
  HBPluginResult kept(HBPluginResultStatusError, Value("bad"));
  kept.setKeepCallback(true);
  const ScriptCase cases[] = {
      {HBPluginResult(HBPluginResultStatusOK, Value()), "c1", "hybrid.require('hybrid/exec').nativeCallback('c1',1,null,0)"},
      {kept, "c2", "hybrid.require('hybrid/exec').nativeCallback('c2',9,\"bad\",1)"},
      {HBPluginResult(HBPluginResultStatusOK, Value::array({1, "x"})), "Cb.9_x-",
       "hybrid.require('hybrid/exec').nativeCallback('Cb.9_x-',1,[1,\"x\"],0)"},
      {HBPluginResult(HBPluginResultStatusOK, Value()), "", "hybrid.require('hybrid/exec').nativeCallback('',1,null,0)"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.script);
    // The page collects scripts until cleared, so without this the second case would also see the
    // script of the first.
    page().clearScripts();
    delegate().sendPluginResult(c.result, std::string(c.callbackId));
    // No command is running here, so the result was posted. The script shows up once the loop has
    // turned.
    env_.runUntilIdle();
    EXPECT_EQ(page().evaluatedScripts(), (std::vector<std::string>{c.script}));
  }
  // This covers the empty id as well: it still yields a script with '' and counts as valid, unlike
  // an absent id.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CommandDelegateTest, CallbackIdsAreCheckedBeforeAnyScriptIsMade) {
  struct IdCase {
    std::optional<std::string> callbackId;
    bool delivered;
    bool logged;
  };
  // Length 100 passes and 101 fails, which fixes the limit exactly. The quote case matters because
  // the id is placed between single quotes in the script: a'b would end the string early.
  const IdCase cases[] = {
      {"INVALID", false, false},           // dropped silently
      {std::nullopt, false, true},         // a command whose entry held null
      {std::string(100, 'a'), true, false},
      {std::string(101, 'a'), false, true},
      {"a b", false, true},
      {"a'b", false, true},
      {"a/b", false, true},
      {"invalid", true, false},  // only the exact text is special
  };
  const HBPluginResult result(HBPluginResultStatusOK, Value());
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.callbackId.value_or("(absent)"));
    page().clearScripts();
    // The log is cleared together with the scripts, since the comparison below covers the full
    // list of lines.
    log_.clear();
    delegate().sendPluginResult(result, c.callbackId);
    env_.runUntilIdle();
    // A refused id must leave no script even after the loop has run, which rules out one that was
    // merely delayed.
    EXPECT_EQ(page().evaluatedScripts().size(), c.delivered ? 1u : 0u);
    EXPECT_EQ(log_.lines(), c.logged ? std::vector<std::string>{kInvalidIdLine} : std::vector<std::string>{});
  }
}

TEST_F(CommandDelegateTest, ResultSentInsideARunningActionIsEvaluatedBeforeTheActionReturns) {
  // Counted inside the action, right after the send. A count taken after the run could not tell
  // immediate evaluation from one at the end of the run.
  size_t scriptsWhenActionReturned = 0;
  plugin_->addAction("answer", [&](const HBInvokedUrlCommand& command) {
    delegate().sendPluginResult(HBPluginResult(HBPluginResultStatusOK, Value("now")), command.callbackId());
    scriptsWhenActionReturned = page().evaluatedScripts().size();
  });
  runAction("answer");
  EXPECT_EQ(scriptsWhenActionReturned, 1u);
  EXPECT_EQ(page().evaluatedScripts(),
            (std::vector<std::string>{"hybrid.require('hybrid/exec').nativeCallback('c0',1,\"now\",0)"}));
}

TEST_F(CommandDelegateTest, ResultSentOutsideARunIsPostedToTheNextLoopTurn) {
  // The id and result are valid, so an empty page right after this call means delay and not
  // refusal.
  delegate().sendPluginResult(HBPluginResult(HBPluginResultStatusOK, Value()), std::string("c1"));
  EXPECT_TRUE(page().evaluatedScripts().empty());
  env_.runUntilIdle();
  EXPECT_EQ(page().evaluatedScripts().size(), 1u);
}

TEST_F(CommandDelegateTest, ResultFromABackgroundBlockIsPostedToTheMainThread) {
  bool blockRanOffMain = false;
  plugin_->addAction("later", [&](const HBInvokedUrlCommand& command) {
    // A copy for the block, which may run after the action has returned and its local variables
    // are gone.
    std::optional<std::string> callbackId = command.callbackId();
    delegate().runInBackground([&, callbackId] {
      // Written before the result is sent, so the flag is already set once the test sees the
      // script.
      blockRanOffMain = !plat::RunLoop::isMainThread();
      delegate().sendPluginResult(HBPluginResult(HBPluginResultStatusOK, Value("done")), callbackId);
    });
  });
  runAction("later");
  // The block may have run by now, but its result waits for the main loop.
  EXPECT_TRUE(page().evaluatedScripts().empty());
  // Turns the main loop until the script arrives, giving up after kWait, so a lost result fails
  // the test instead of hanging it.
  ASSERT_TRUE(env_.runUntil([&] { return !page().evaluatedScripts().empty(); }, kWait));
  EXPECT_TRUE(blockRanOffMain);
  EXPECT_EQ(page().evaluatedScripts(),
            (std::vector<std::string>{"hybrid.require('hybrid/exec').nativeCallback('c0',1,\"done\",0)"}));
  EXPECT_EQ(page().offMainThreadEvaluations(), 0u);
}

TEST_F(CommandDelegateTest, EvalJsWrapsTheScriptAndSchedulesOnlyWhenAsked) {
  // The snippet becomes the body of a function passed to nativeEvalAndFetch. What the page answers
  // to that call is treated as a command batch, as a later test shows.
  const std::string wrapped = "hybrid.require('hybrid/exec').nativeEvalAndFetch(function(){fire()})";
  delegate().evalJs("fire()", false);
  EXPECT_EQ(page().evaluatedScripts(), (std::vector<std::string>{wrapped}));

  page().clearScripts();
  // Without the second argument the script is scheduled, so the page stays empty until the loop
  // turns.
  delegate().evalJs("fire()");
  EXPECT_TRUE(page().evaluatedScripts().empty());
  env_.runUntilIdle();
  EXPECT_EQ(page().evaluatedScripts(), (std::vector<std::string>{wrapped}));
}

TEST_F(CommandDelegateTest, CommandsThePageAnswersWithAreRun) {
  std::vector<std::string> journal;
  plugin_->addAction("record", [&](const HBInvokedUrlCommand& command) {
    journal.push_back(command.argumentAtIndex(0).stringValue());
  });
  // The fake page hands this batch back as its answer to the next script that fetches.
  page().setWaitingCommands("[[null,\"Rec\",\"record\",[\"queued by the page\"]]]");
  delegate().evalJs("fire()", false);
  // The loop has not been turned: the answered commands ran within the evalJs call itself.
  EXPECT_EQ(journal, (std::vector<std::string>{"queued by the page"}));
}

TEST_F(CommandDelegateTest, EvalJsFromAnotherThreadIsEvaluatedOnTheMainThread) {
  std::thread worker([&] {
    // Passing false asks for immediate evaluation, but off the main thread the script still has to
    // wait for the main loop.
    delegate().evalJs("a()", false);
    delegate().evalJs("b()");
  });
  // The main thread is blocked here and turns no loop. If either evalJs call waited for its script
  // to be evaluated, this join would never return.
  worker.join();
  ASSERT_TRUE(env_.runUntil([&] { return page().evaluatedScripts().size() == 2; }, kWait));
  EXPECT_EQ(page().offMainThreadEvaluations(), 0u);
}

TEST_F(CommandDelegateTest, FlushWithDelayedJsPostsResultsOfActionsItRuns) {
  plugin_->addAction("answer", [&](const HBInvokedUrlCommand& command) {
    delegate().sendPluginResult(HBPluginResult(HBPluginResultStatusOK, Value()), command.callbackId());
  });
  host_->commandQueue()->enqueueCommandBatch("[[\"c1\",\"Rec\",\"answer\",[]]]");
  // Runs the queued action now but holds back its script. An ordinary run would have put the
  // answer on the page before returning.
  delegate().flushCommandQueueWithDelayedJs();
  EXPECT_TRUE(page().evaluatedScripts().empty());
  env_.runUntilIdle();
  EXPECT_EQ(page().evaluatedScripts().size(), 1u);

  // Delaying ends with the flush: a later run answers at once again.
  page().clearScripts();
  runAction("answer");
  EXPECT_EQ(page().evaluatedScripts().size(), 1u);
}

TEST_F(CommandDelegateTest, PathForResourceLooksInTheWebFolderOrItsSubFolder) {
  hbtest::TempDevice device;
  // The expected paths come from the helper that writes the files, so the test does not depend on
  // where the temporary bundle lies.
  const auto index = device.writeBundleFile("www/index.html", "<html></html>");
  const auto nested = device.writeBundleFile("www/img/icons/a.png", "png");
  device.writeBundleFile("other.html", "outside the web folder");

  EXPECT_EQ(delegate().pathForResource("index.html"), index);
  EXPECT_EQ(delegate().pathForResource("img/icons/a.png"), nested);
  // Sub-folders are not searched: a.png is found only by its path relative to the web folder.
  EXPECT_EQ(delegate().pathForResource("a.png"), std::nullopt);
  EXPECT_EQ(delegate().pathForResource("other.html"), std::nullopt);
  EXPECT_EQ(delegate().pathForResource("img/"), std::nullopt);
  EXPECT_EQ(delegate().pathForResource(""), std::nullopt);

  // The bundle has www/img but no img at its top, so index.html is no longer found. The folder
  // name is thus read at lookup time and not remembered from earlier calls.
  host_->setWwwFolderName("img");
  EXPECT_EQ(delegate().pathForResource("index.html"), std::nullopt);
}

TEST_F(CommandDelegateTest, OnlySchemesTheWhitelistGovernsAreChecked) {
  // Dereferences the parse result without a check, so the texts passed in must be valid URLs.
  auto url = [](const char* text) { return *plat::Url::parse(text); };
  EXPECT_TRUE(delegate().URLIsWhitelisted(url("http://anywhere.example/")));  // no whitelist at all

  host_->setWhitelist(std::make_shared<HBWhitelist>(std::vector<std::string>{"http://good.example/*"}));
  EXPECT_TRUE(delegate().URLIsWhitelisted(url("http://good.example/page")));
  EXPECT_FALSE(delegate().URLIsWhitelisted(url("http://bad.example/page")));
  // The host is one the whitelist refuses over http, yet the mailto scheme is not governed and
  // passes.
  EXPECT_TRUE(delegate().URLIsWhitelisted(url("mailto:someone@bad.example")));
  // Refusals here are answers to a question, not rejections to report.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CommandDelegateTest, HostQuestionsAreForwarded) {
  host_->setSetting("BackupWebStorage", Value("local"));
  // Settings keys are stored in lower case, so BackupWebStorage is read back as backupwebstorage.
  EXPECT_EQ(delegate().settings()["backupwebstorage"], Value("local"));
  EXPECT_EQ(delegate().userAgent(), "FakeWebView/1.0 (" + std::to_string(host_->identityNumber()) + ")");
  // Service names are looked up without regard to case: REC finds the plugin registered as Rec.
  EXPECT_EQ(delegate().getCommandInstance("REC"), plugin_);
  EXPECT_EQ(delegate().getCommandInstance("unknown"), nullptr);
}

TEST_F(CommandDelegateTest, DelegateWithoutItsHostAnswersEmptyAndEvaluatesNothing) {
  // The delegate and the page are taken before the host is released, because afterwards there is
  // no host to ask for them.
  auto delegate = host_->commandDelegateImpl();
  auto page = host_->fakeWebView();
  plugin_.reset();
  host_.reset();
  delegate->evalJs("x()", false);
  delegate->sendPluginResult(HBPluginResult(HBPluginResultStatusOK, Value()), std::string("c1"));
  // Gives a wrongly posted script the chance to run before the page is checked.
  env_.runUntilIdle();
  EXPECT_TRUE(page->evaluatedScripts().empty());
  EXPECT_EQ(delegate->getCommandInstance("Rec"), nullptr);
  EXPECT_EQ(delegate->pathForResource("index.html"), std::nullopt);
  EXPECT_EQ(delegate->userAgent(), "");
}

}  // namespace
