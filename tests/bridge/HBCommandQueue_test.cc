/*
 * Feeds JSON command batches to the command queue and checks what ran, in what order, what was
 * logged and what the page was sent. Short batches are decoded when added, and long ones by a
 * worker that later wakes the main thread, yet both keep their place in line. A run works through
 * the queue until it is empty or its time slice is used up, then posts the rest to the main loop.
 * Most tests therefore add batches first, call executePending, and turn the loop only where the
 * work is meant to finish later. The journal, filled by the "record" action, is the shared record
 * of what ran.
 */
#include "bridge/HBCommandQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/support/bridge_test.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"

namespace {

using namespace std::chrono_literals;

// A batch of "record" commands for the service "Rec", one per label.
std::string recordBatch(const std::vector<std::string>& labels) {
  // For {"a","b"} the result is [[null,"Rec","record",["a"]],[null,"Rec","record",["b"]]]. The
  // null means no callback id, so these commands get no answer. Labels are not escaped and must
  // contain no quotes or backslashes.
  std::string json = "[";
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) json += ",";
    json += "[null,\"Rec\",\"record\",[\"" + labels[i] + "\"]]";
  }
  return json + "]";
}

// A batch of one "record" command whose text is at least `length` characters long.
std::string longRecordBatch(const std::string& label, size_t length) {
  // The filler goes in as a second argument, so the first one, which the journal records, stays
  // the plain label.
  std::string json = "[[null,\"Rec\",\"record\",[\"" + label + "\",\"";
  const std::string tail = "\"]]]";
  // The result has exactly `length` bytes: for "long" and 4096 the fixed text takes 35, leaving
  // 4061 filler characters. A length below that fixed text would wrap the unsigned subtraction to
  // a huge count.
  json += std::string(length - json.size() - tail.size(), 'x');
  return json + tail;
}

using CommandQueueTest = hbtest::BridgeTest;

TEST_F(CommandQueueTest, TwoBatchesOfThreeRunInOrderInOneRun) {
  queue().enqueueCommandBatch(recordBatch({"a1", "a2", "a3"}));
  queue().enqueueCommandBatch(recordBatch({"b1", "b2", "b3"}));
  // One call drains both batches because no action moves the test clock, so the time slice does
  // not run out.
  queue().executePending();
  EXPECT_EQ(journal_, (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2", "b3"}));
  EXPECT_FALSE(queue().currentlyExecuting());
}

TEST_F(CommandQueueTest, EnqueueingAloneRunsNothingAndEmptyTextAddsNothing) {
  // Empty text is ignored without a log line, unlike other text that is not JSON, which is
  // reported as a dropped batch.
  queue().enqueueCommandBatch("");
  queue().enqueueCommandBatch(recordBatch({"a"}));
  EXPECT_TRUE(journal_.empty());
  queue().executePending();
  EXPECT_EQ(journal_, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CommandQueueTest, SliceEndsAfterEightMillisecondsAndSlowActionsAreReported) {
  struct SliceCase {
    plat::Duration actionTakes;
    bool runStops;
    const char* warning;  // nullptr when none is expected
  };
  // A run goes on after 8 ms and stops after 9, so the slice must be exceeded, not just reached.
  // The warning has its own, higher limit: 10 ms draws none, 12 ms does.
  const SliceCase cases[] = {
      {8ms, false, nullptr},
      {9ms, true, nullptr},
      {10ms, true, nullptr},
      {12ms, true, "THREAD WARNING: ['Rec'] took '12.000000' ms. Plugin should use a background thread."},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.actionTakes).count());
    journal_.clear();
    log_.clear();
    // Registered again in each round so that the action advances the clock by the time of the
    // current case.
    plugin_->addAction("slow", [&](const HBInvokedUrlCommand&) {
      journal_.push_back("slow");
      env_.clock()->advance(c.actionTakes);
    });
    // The slow command is followed by one in its own batch and one in the next. A stop therefore
    // leaves a batch half done, and the later run must resume inside it.
    queue().enqueueCommandBatch("[[null,\"Rec\",\"slow\",[]],[null,\"Rec\",\"record\",[\"after\"]]]");
    queue().enqueueCommandBatch(recordBatch({"next"}));
    queue().executePending();

    if (c.runStops) {
      EXPECT_EQ(journal_, (std::vector<std::string>{"slow"}));
      EXPECT_FALSE(queue().currentlyExecuting());
      // The rest follows on the next turn of the loop, without any new call.
      env_.runUntilIdle();
    }
    // For the 8 ms case this holds without turning the loop. For the others the posted run has
    // completed the list.
    EXPECT_EQ(journal_, (std::vector<std::string>{"slow", "after", "next"}));
    if (c.warning) {
      EXPECT_EQ(log_.lines(), (std::vector<std::string>{c.warning}));
    } else {
      EXPECT_TRUE(log_.lines().empty());
    }
  }
}

TEST_F(CommandQueueTest, SliceEndingWithAnEmptyQueuePostsNothing) {
  // 20 ms is well past the slice, so the run would post a follow-up if another command were
  // waiting.
  plugin_->addAction("slow", [&](const HBInvokedUrlCommand&) { env_.clock()->advance(20ms); });
  queue().enqueueCommandBatch("[[null,\"Rec\",\"slow\",[]]]");
  queue().executePending();
  // Nothing left to run, so no run was posted to the loop.
  EXPECT_FALSE(plat::RunLoop::main().runOnce());
}

TEST_F(CommandQueueTest, LongBatchDecodedInTheBackgroundKeepsItsPlaceBeforeALaterShortOne) {
  // This length goes to the background worker, while the short batch below is ready as soon as it
  // is added. Order must come from the place in the queue, not from which batch is decoded first.
  queue().enqueueCommandBatch(longRecordBatch("long", 5000));
  queue().enqueueCommandBatch(recordBatch({"short"}));
  queue().executePending();
  // Whether or not the long batch was decoded by now, the short one never goes first.
  if (!journal_.empty()) {
    EXPECT_EQ(journal_.front(), "long");
  }
  // Waits for both entries, since the call above may have returned before the long batch was
  // decoded.
  ASSERT_TRUE(runUntilJournalHas(2));
  EXPECT_EQ(journal_, (std::vector<std::string>{"long", "short"}));
}

TEST_F(CommandQueueTest, DecodedLongBatchRunsWithoutAnotherCall) {
  // 4096 already counts as long: the batch runs with no executePending call, which a short batch
  // would need.
  queue().enqueueCommandBatch(longRecordBatch("long", 4096));
  // The decoding worker asks the main thread to run the queue.
  ASSERT_TRUE(runUntilJournalHas(1));
  EXPECT_EQ(journal_, (std::vector<std::string>{"long"}));
}

// Long batches are decoded a chunk at a time while the commands before run;
// every command still runs once, in order, before a later batch's.
TEST_F(CommandQueueTest, LongBatchOfManyCommandsRunsWholeAndInOrder) {
  // Each command takes at least 68 characters, so even 127 of them make over 8600, enough for the
  // background path.
  for (const size_t commands : {127u, 128u, 129u, 1000u}) {
    SCOPED_TRACE(commands);
    journal_.clear();
    std::vector<std::string> labels;
    for (size_t i = 0; i < commands; ++i) labels.push_back("c" + std::to_string(i) + std::string(40, 'x'));
    queue().enqueueCommandBatch(recordBatch(labels));
    queue().enqueueCommandBatch(recordBatch({"after"}));
    queue().executePending();
    // The extra one is the "after" command from the second batch. Waiting for it also shows that
    // the long batch did not block the queue.
    ASSERT_TRUE(runUntilJournalHas(commands + 1)) << journal_.size() << " ran";
    labels.push_back("after");
    EXPECT_EQ(journal_, labels);
  }
}

// The whole text is checked before any of its commands runs, also when the
// fault lies chunks beyond the first command.
TEST_F(CommandQueueTest, LongBatchMalformedAtItsEndRunsNoneOfItsCommands) {
  // A thousand valid commands come first, so decoding that ran commands as it went would have
  // recorded "early" before meeting the fault.
  std::string batch = recordBatch(std::vector<std::string>(1000, "early"));
  // Inserted just before the closing bracket, so the text ends in ,[x]] and only its last entry is
  // not JSON.
  batch.insert(batch.size() - 1, ",[x]");
  queue().enqueueCommandBatch(batch);
  queue().enqueueCommandBatch(recordBatch({"after"}));
  queue().executePending();
  ASSERT_TRUE(runUntilJournalHas(1));
  EXPECT_EQ(journal_, (std::vector<std::string>{"after"}));
  const std::vector<std::string> lines = log_.lines();
  // One line comes from the JSON parser and one from the queue. Single commands are not reported,
  // because the batch falls as a whole.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("NSString JSONObject error: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("ERROR: Dropped malformed command batch: [[null,")) << lines[1];
}

TEST_F(CommandQueueTest, LengthIsCountedInUtf16UnitsNotBytes) {
  // 2000 euro signs are 6000 bytes but 2000 units: short enough to decode at once.
  std::string euros;
  // Each sign is three bytes in UTF-8 but one UTF-16 unit. A byte count of over 6000 would pass
  // the 4096 that is already long, whereas about 2000 units stay below it.
  for (int i = 0; i < 2000; ++i) euros += "€";
  queue().enqueueCommandBatch("[[null,\"Rec\",\"record\",[\"" + euros + "\"]]]");
  queue().executePending();
  // The loop has not been turned, so the entry is here because the batch was decoded on the spot.
  ASSERT_EQ(journal_.size(), 1u);
  EXPECT_EQ(journal_[0], euros);
}

TEST_F(CommandQueueTest, ExecutePendingFromInsideAnActionReturnsAtOnce) {
  plugin_->addAction("reenter", [&](const HBInvokedUrlCommand&) {
    journal_.push_back("reenter-before");
    // Must not start a nested run. If it did, "a" would land between the two reenter entries,
    // ahead of the end of the action that precedes it.
    queue().executePending();
    journal_.push_back("reenter-after");
  });
  queue().enqueueCommandBatch("[[null,\"Rec\",\"reenter\",[]],[null,\"Rec\",\"record\",[\"a\"]]]");
  queue().enqueueCommandBatch(recordBatch({"b"}));
  queue().executePending();
  EXPECT_EQ(journal_, (std::vector<std::string>{"reenter-before", "reenter-after", "a", "b"}));
}

TEST_F(CommandQueueTest, RequestNumbersAreServedOnceAndOnlyOneReopensAfterReset) {
  struct PokeCase {
    int64_t requestNumber;
    bool served;
  };
  // Traced in order: 5 is refused because nothing has been served since the reset, then 1 opens
  // the series. After that a number must be higher than the last one served, so repeats and the
  // late 1 are refused, while 7 may skip ahead from 2.
  const PokeCase pokes[] = {{5, false}, {1, true}, {1, false}, {2, true}, {2, false}, {1, false}, {7, true}};
  queue().resetRequestId();
  for (const PokeCase& poke : pokes) {
    SCOPED_TRACE(poke.requestNumber);
    page().clearScripts();
    journal_.clear();
    // Set in each round, because a refused poke leaves the page's commands unfetched.
    page().setWaitingCommands(recordBatch({"cmd"}));
    queue().processXhrExecBridgePoke(poke.requestNumber);
    if (poke.served) {
      // A served poke fetches from the page and runs the answer before it returns, so no loop turn
      // is needed.
      EXPECT_EQ(page().evaluatedScripts(), (std::vector<std::string>{kFetchScript}));
      EXPECT_EQ(journal_, (std::vector<std::string>{"cmd"}));
    } else {
      EXPECT_TRUE(page().evaluatedScripts().empty());
      EXPECT_TRUE(journal_.empty());
    }
  }
  // A new page load starts the numbering over.
  queue().resetRequestId();
  page().clearScripts();
  // 8 is higher than the last served number, 7, so its refusal can only come from the reset.
  queue().processXhrExecBridgePoke(8);
  EXPECT_TRUE(page().evaluatedScripts().empty());
  queue().processXhrExecBridgePoke(1);
  EXPECT_EQ(page().evaluatedScripts().size(), 1u);
}

TEST_F(CommandQueueTest, FetchWithNothingWaitingAddsNothing) {
  queue().fetchCommandsFromJs();
  queue().executePending();
  // Exactly one script: the fetch evaluates it, and executePending does not ask the page again.
  EXPECT_EQ(page().evaluatedScripts(), (std::vector<std::string>{kFetchScript}));
  EXPECT_TRUE(journal_.empty());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CommandQueueTest, UnknownServiceAndMissingActionAreLoggedAnsweredAndTheNextCommandRuns) {
  // Covers an unknown service, a missing action, an unknown service with no callback id, and an
  // empty service name. The valid command at the end shows that none of them stops the batch.
  queue().enqueueCommandBatch(
      "[[\"c1\",\"Nope\",\"x\",[]],"
      "[\"c2\",\"Rec\",\"missing\",[]],"
      "[null,\"Nope\",\"x\",[]],"
      "[\"c3\",\"\",\"x\",[]],"
      "[null,\"Rec\",\"record\",[\"after\"]]]");
  queue().executePending();

  EXPECT_EQ(journal_, (std::vector<std::string>{"after"}));
  // Four failures give four lines, including the one without an id: logging does not depend on
  // whether an answer can be sent. The empty service name has its own log text but gets the same
  // "Class not found" answer.
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{
                "ERROR: Plugin 'Nope' not found, or is not a HBPlugin. Check your plugin mapping in config.xml.",
                "ERROR: Method 'missing:' not defined in Plugin 'Rec'",
                "ERROR: Plugin 'Nope' not found, or is not a HBPlugin. Check your plugin mapping in config.xml.",
                "ERROR: Classname and/or methodName not found for command.",
            }));
  // Answered inside the run, so evaluated at once; the command without a callback id gets none.
  EXPECT_EQ(page().evaluatedScripts(), (std::vector<std::string>{
                                           "hybrid.require('hybrid/exec').nativeCallback('c1',2,\"Class not found\",0)",
                                           "hybrid.require('hybrid/exec').nativeCallback('c2',7,\"Invalid action\",0)",
                                           "hybrid.require('hybrid/exec').nativeCallback('c3',2,\"Class not found\",0)",
                                       }));
}

TEST_F(CommandQueueTest, ServiceMappedToAnUnknownClassIsLoggedTwiceAndAnswered) {
  // The service name is mapped, but no class of the mapped name exists. The lookup logs that
  // first, then the queue reports the plugin as not found.
  host_->mapService("Ghost", "GhostPlugin");
  queue().enqueueCommandBatch("[[\"c1\",\"ghost\",\"x\",[]]]");
  queue().executePending();
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{
                "HBPlugin class GhostPlugin (pluginName: ghost) does not exist.",
                "ERROR: Plugin 'ghost' not found, or is not a HBPlugin. Check your plugin mapping in config.xml.",
            }));
  // Two log lines but a single answer, so the page's callback is not called twice for one request.
  EXPECT_EQ(page().countScriptsStartingWith(kCallbackPrefix), 1u);
}

TEST_F(CommandQueueTest, MalformedBatchesAreDroppedWithoutStallingLaterCommands) {
  struct MalformedCase {
    const char* batch;
    const char* line;
  };
  // The first two texts are rejected whole: one is not JSON, the other not an array. The rest are
  // valid arrays with one bad entry: not an array, three elements instead of four, a service or
  // action that is no string, or arguments that are no array.
  const MalformedCase cases[] = {
      {"not json", "ERROR: Dropped malformed command batch: not json"},
      {"{\"a\":1}", "ERROR: Dropped malformed command batch: {\"a\":1}"},
      {"[1]", "ERROR: Dropped malformed command: 1"},
      {"[[\"c1\",\"Rec\",\"record\"]]", "ERROR: Dropped malformed command: "},
      {"[[\"c1\",5,\"record\",[]]]", "ERROR: Dropped malformed command: "},
      {"[[\"c1\",\"Rec\",null,[]]]", "ERROR: Dropped malformed command: "},
      {"[[\"c1\",\"Rec\",\"record\",\"not an array\"]]", "ERROR: Dropped malformed command: "},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.batch);
    journal_.clear();
    log_.clear();
    queue().enqueueCommandBatch(c.batch);
    queue().enqueueCommandBatch(recordBatch({"good"}));
    queue().executePending();
    EXPECT_EQ(journal_, (std::vector<std::string>{"good"}));
    // Looks for part of a line, because the table gives just the start of some messages and other
    // lines may come with them.
    EXPECT_TRUE(log_.contains(c.line)) << ::testing::PrintToString(log_.lines());
    // A malformed command is not a request the page can be answered on.
    EXPECT_EQ(page().countScriptsStartingWith(kCallbackPrefix), 0u);
  }
}

TEST_F(CommandQueueTest, MalformedCommandInsideABatchDoesNotDropItsNeighbours) {
  // The entry 42 is valid JSON but no command, so it is dropped alone and its neighbours run.
  queue().enqueueCommandBatch("[[null,\"Rec\",\"record\",[\"first\"]],42,[null,\"Rec\",\"record\",[\"third\"]]]");
  queue().executePending();
  EXPECT_EQ(journal_, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"ERROR: Dropped malformed command: 42"}));
}

TEST_F(CommandQueueTest, EmptyBatchesAndMalformedLongOnesDoNotBlockTheQueue) {
  const std::string padding(5000, ' ');
  // The spaces send the last three texts through the background worker. They cover a valid array
  // with no commands, text that is not JSON and JSON that is no array. Each must give up its place
  // in the queue, or "after" would wait forever.
  const std::string cases[] = {"[]", "[" + padding + "]", "[" + padding + "x]", "{" + padding + "}"};
  for (const std::string& batch : cases) {
    SCOPED_TRACE(batch.substr(0, 1) + batch.substr(batch.size() - 2));
    journal_.clear();
    queue().enqueueCommandBatch(batch);
    queue().enqueueCommandBatch(recordBatch({"after"}));
    queue().executePending();
    ASSERT_TRUE(runUntilJournalHas(1));
    EXPECT_EQ(journal_, (std::vector<std::string>{"after"}));
  }
}

TEST_F(CommandQueueTest, DroppedBatchLogLineKeepsOnlyTheStartOfALongText) {
  const std::string longText = "nonsense" + std::string(300, 'z');
  // A short batch is decoded while it is being added, so its error is logged without any run.
  queue().enqueueCommandBatch(longText);
  const std::vector<std::string> lines = log_.lines();
  ASSERT_FALSE(lines.empty());
  const std::string& line = lines.back();
  EXPECT_TRUE(line.starts_with("ERROR: Dropped malformed command batch: nonsense"));
  // The logged line is shorter than the 308 characters of input even with its prefix, so the text
  // must have been cut.
  EXPECT_LT(line.size(), longText.size());
}

TEST_F(CommandQueueTest, ExceptionInAnActionIsLoggedAndTheQueueGoesOn) {
  plugin_->addAction("explode", [](const HBInvokedUrlCommand&) { throw std::runtime_error("boom"); });
  // An int carries no message to log, so this reaches the fallback text "unknown exception".
  plugin_->addAction("explodeOddly", [](const HBInvokedUrlCommand&) { throw 42; });
  queue().enqueueCommandBatch(
      "[[null,\"Rec\",\"explode\",[]],[null,\"Rec\",\"record\",[\"a\"]],"
      "[null,\"Rec\",\"explodeOddly\",[]],[null,\"Rec\",\"record\",[\"b\"]]]");
  queue().executePending();
  EXPECT_EQ(journal_, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"ERROR: Exception in 'Rec.explode': boom",
                                                    "ERROR: Exception in 'Rec.explodeOddly': unknown exception"}));
  // The flag must be cleared after a throwing action too. If it stayed set, later calls would
  // return at once, as nested ones do, and the queue would stall.
  EXPECT_FALSE(queue().currentlyExecuting());

  // Idle again: the next batch runs on the next call.
  queue().enqueueCommandBatch(recordBatch({"later"}));
  queue().executePending();
  EXPECT_EQ(journal_.back(), "later");
}

TEST_F(CommandQueueTest, CurrentlyExecutingIsTrueOnlyInsideARun) {
  bool executingInsideAction = false;
  // The flag has to be sampled from within an action, since it is false again once executePending
  // returns.
  plugin_->addAction("probe", [&](const HBInvokedUrlCommand&) { executingInsideAction = queue().currentlyExecuting(); });
  EXPECT_FALSE(queue().currentlyExecuting());
  queue().enqueueCommandBatch("[[null,\"Rec\",\"probe\",[]]]");
  queue().executePending();
  EXPECT_TRUE(executingInsideAction);
  EXPECT_FALSE(queue().currentlyExecuting());
}

TEST_F(CommandQueueTest, CallsFromAnotherThreadArePostedToTheMainThread) {
  std::thread worker([&] {
    queue().enqueueCommandBatch(recordBatch({"from worker"}));
    queue().executePending();
  });
  worker.join();
  // The worker has finished, but the main thread has not turned its loop, so neither call may have
  // run a command on the worker itself.
  EXPECT_TRUE(journal_.empty());
  ASSERT_TRUE(runUntilJournalHas(1));
  EXPECT_EQ(journal_, (std::vector<std::string>{"from worker"}));
}

TEST_F(CommandQueueTest, ActionThatReleasesTheHostDoesNotBreakTheRun) {
  plugin_->addAction("leave", [&](const HBInvokedUrlCommand&) {
    journal_.push_back("leave");
    // The plugin is released while its own action is still executing, and the host right after it.
    plugin_.reset();
    host_.reset();
  });
  // Taken before the run, because the action empties host_ and the queue could not be reached
  // through it afterwards.
  auto queue = host_->commandQueue();
  queue->enqueueCommandBatch("[[null,\"Rec\",\"leave\",[]],[null,\"Rec\",\"record\",[\"orphan\"]]]");
  queue->executePending();
  // The host is gone: the next command finds no plugin and is reported, not run.
  EXPECT_EQ(journal_, (std::vector<std::string>{"leave"}));
  // The missing plugin belongs to the second command, "orphan", whose lookup fails now that the
  // host is gone.
  EXPECT_TRUE(log_.contains("ERROR: Plugin 'Rec' not found"));
  EXPECT_FALSE(queue->currentlyExecuting());
}

}  // namespace
