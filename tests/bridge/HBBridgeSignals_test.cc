/*
 * Checks how a page's navigation attempts become plugin calls. A bridge: address, or a fragment
 * holding only %01 or %02, makes the host fetch waiting commands from the page, while a batch
 * written after %01 is queued straight from the address. The "record" action notes its argument,
 * answers if there is a callback id, and counts the callbacks the page has seen so far. That count
 * tells results evaluated during the call from results posted for later, which show up only once
 * the loop has run.
 */
#include "bridge/HBBridgeSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bridge/HBPluginResult.h"
#include "bridge/support/bridge_test.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/text.h"

namespace {

class BridgeSignalsTest : public hbtest::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // Records its argument and answers at once when the page waits for an answer.
    plugin_->addAction("record", [this](const HBInvokedUrlCommand& command) {
      journal_.push_back(command.argumentAtIndex(0).stringValue());
      // Without a callback id the page expects no answer, so none is sent.
      if (command.callbackId()) {
        host_->commandDelegate()->sendPluginResult(HBPluginResult(HBPluginResultStatusOK, plat::Value()),
                                                   command.callbackId());
      }
      // Counted after the answer was sent: 0 means the result was held back and not yet evaluated
      // in the page.
      callbacksWhenActionReturned_.push_back(page().countScriptsStartingWith(kCallbackPrefix));
    });
  }

  // Returns what the handler says: true when the address was a signal. An address that doesn't
  // parse fails the test and counts as no signal.
  bool handle(const std::string& urlText) {
    std::optional<plat::Url> url = plat::Url::parse(urlText);
    EXPECT_TRUE(url) << urlText;
    if (!url) return false;
    return HBBridgeSignals::handleNavigation(*url, *host_->commandQueue(), *host_->commandDelegateImpl());
  }

  std::vector<size_t> callbacksWhenActionReturned_;
};

TEST_F(BridgeSignalsTest, BridgeSchemeFetchesAndRunsThePagesCommands) {
  // The scheme matches in either case, with or without the slashes.
  for (const char* url : {"bridge:ready", "bridge://ready", "BRIDGE:ready"}) {
    SCOPED_TRACE(url);
    // One fixture serves all three addresses, so the journal and the scripts are emptied and the
    // commands set again each time.
    journal_.clear();
    page().clearScripts();
    page().setWaitingCommands("[[\"c1\",\"Rec\",\"record\",[\"fetched\"]]]");
    EXPECT_TRUE(handle(url));
    EXPECT_EQ(journal_, (std::vector<std::string>{"fetched"}));
    // An ordinary run: the result is evaluated inside it.
    EXPECT_EQ(page().evaluatedScripts(),
              (std::vector<std::string>{kFetchScript, "hybrid.require('hybrid/exec').nativeCallback('c1',1,null,0)"}));
  }
}

TEST_F(BridgeSignalsTest, SignalFragmentAloneFetchesFromThePage) {
  for (const char* url : {"file:///app/www/index.html#%01", "file:///app/www/index.html#%02"}) {
    SCOPED_TRACE(url);
    journal_.clear();
    page().clearScripts();
    page().setWaitingCommands("[[\"c1\",\"Rec\",\"record\",[\"fetched\"]]]");
    EXPECT_TRUE(handle(url));
    EXPECT_EQ(journal_, (std::vector<std::string>{"fetched"}));
    EXPECT_EQ(page().countScriptsStartingWith(kFetchScript), 1u);
  }
}

TEST_F(BridgeSignalsTest, InlineBatchIsEnqueuedAndItsResultsArePostedNotEvaluatedDuringTheCall) {
  const std::string batch = "[[\"c1\",\"Rec\",\"record\",[\"inline é\"]],[\"c2\",\"Rec\",\"record\",[\"second\"]]]";
  EXPECT_TRUE(handle("file:///app/www/index.html#%01" + plat::text::percentEscape(batch)));

  EXPECT_EQ(journal_, (std::vector<std::string>{"inline é", "second"}));
  // The commands came in the address, so the page is not asked for them.
  EXPECT_EQ(page().countScriptsStartingWith(kFetchScript), 0u);
  // The page's own script is still running: no result reaches it during the call.
  EXPECT_EQ(callbacksWhenActionReturned_, (std::vector<size_t>{0, 0}));
  EXPECT_TRUE(page().evaluatedScripts().empty());

  // Turning the loop delivers the posted results, in the order of their commands.
  env_.runUntilIdle();
  EXPECT_EQ(page().evaluatedScripts(),
            (std::vector<std::string>{"hybrid.require('hybrid/exec').nativeCallback('c1',1,null,0)",
                                      "hybrid.require('hybrid/exec').nativeCallback('c2',1,null,0)"}));
}

TEST_F(BridgeSignalsTest, SignalDuringAFlushKeepsTheOuterFlushDelaying) {
  // The first command signals again from inside the running flush. If that inner call switched the
  // delay off as it returned, the result of c2 would be evaluated at once and the count below
  // would be 1, not 0.
  plugin_->addAction("signal", [this](const HBInvokedUrlCommand&) { EXPECT_TRUE(handle("file:///a.html#%01")); });
  const std::string batch = "[[null,\"Rec\",\"signal\",[]],[\"c2\",\"Rec\",\"record\",[\"after\"]]]";
  EXPECT_TRUE(handle("file:///a.html#%01" + plat::text::percentEscape(batch)));
  EXPECT_EQ(journal_, (std::vector<std::string>{"after"}));
  EXPECT_EQ(callbacksWhenActionReturned_, (std::vector<size_t>{0}));
  env_.runUntilIdle();
  EXPECT_EQ(page().countScriptsStartingWith(kCallbackPrefix), 1u);
}

TEST_F(BridgeSignalsTest, OtherNavigationsAreNotSignals) {
  // Commands are left waiting on purpose: an address wrongly taken for a signal would fetch and
  // run them.
  page().setWaitingCommands("[[\"c1\",\"Rec\",\"record\",[\"x\"]]]");
  // Near misses: another control character, text before %01, a plain "01", a scheme that only
  // starts with "bridge", and %01 in the query instead of the fragment.
  for (const char* url : {"http://example.com/", "http://example.com/#%03", "file:///a.html#x%01",
                          "file:///a.html#01", "bridges:x", "file:///a.html?%01"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(handle(url));
  }
  EXPECT_TRUE(page().evaluatedScripts().empty());
  EXPECT_TRUE(journal_.empty());
}

TEST_F(BridgeSignalsTest, InlineBatchThatIsNotUtf8IsDroppedAndTheQueueStillRuns) {
  host_->commandQueue()->enqueueCommandBatch("[[\"c0\",\"Rec\",\"record\",[\"queued before\"]]]");
  // The bytes FF FE are not valid UTF-8, so the inline batch is lost, but the signal still counts
  // and runs what was queued earlier.
  EXPECT_TRUE(handle("file:///a.html#%01%FF%FE"));
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"ERROR: Dropped command batch that is not percent-encoded UTF-8"}));
  EXPECT_EQ(journal_, (std::vector<std::string>{"queued before"}));
}

TEST_F(BridgeSignalsTest, MalformedInlineBatchDoesNotStallTheQueue) {
  EXPECT_TRUE(handle("file:///a.html#%01" + plat::text::percentEscape("[[\"c1\",\"Rec\"")));
  EXPECT_TRUE(log_.contains("ERROR: Dropped malformed command batch: "));
  // A second, well-formed signal must still run, which shows the broken batch left nothing
  // blocking the queue.
  EXPECT_TRUE(handle("file:///a.html#%01" + plat::text::percentEscape("[[null,\"Rec\",\"record\",[\"ok\"]]]")));
  EXPECT_EQ(journal_, (std::vector<std::string>{"ok"}));
}

}  // namespace
