/*
 * Exercises the event loop through posted work, timers, descriptor sources, stops and cross-thread
 * wake-ups. Tests on the fixture put the main loop on a virtual clock, so timers of minutes or
 * hours cost no real waiting and elapsed times can be compared exactly; the tests of posting and
 * wake-ups use real threads and real time. Results from another thread come back through
 * semaphores, atomics, joins or posts to the test's own loop. Callbacks capture locals by
 * reference, so a test stops its repeating timers and sources on the loop that owns them before
 * those locals go.
 */
#include "platform/foundation/runloop/run_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/loop_wake_up.h"
#include "platform/foundation/runloop/semaphore.h"
#include "support/test_environment.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

// Generous: only reached when something is broken.
constexpr Duration kRealWait = 10s;

// The test thread's loop (the main loop) on a fresh virtual clock.
class VirtualTimeTest : public ::testing::Test {
 protected:
  // Finds the loop of the calling thread, so inside a callback that runs on a LoopThread it would
  // not give the main loop; such code uses that thread's own loop() instead.
  static RunLoop& loop() { return RunLoop::current(); }
  Duration elapsed() const { return env_.elapsed(); }

  // As a fixture member it outlives the handles, threads and semaphores that a test body declares
  // as locals.
  hbtest::TestEnvironment env_;
};

// A non-blocking pipe, closed at the end of the test.
struct Pipe {
  Pipe() {
    int fds[2];
    // Non-blocking matters to readAll(), which reads until the pipe has nothing left: on a
    // blocking pipe with its write end open, that last read would never return.
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    readEnd = fds[0];
    writeEnd = fds[1];
  }
  ~Pipe() {
    closeWriteEnd();
    if (readEnd >= 0) ::close(readEnd);
  }
  void write(const std::string& text) const { ASSERT_EQ(::write(writeEnd, text.data(), text.size()), ssize_t(text.size())); }
  // Ends on 0 (end of file) as well as on -1 (pipe empty for now), so an empty pipe gives an empty
  // string and not an error.
  std::string readAll() const {
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(readEnd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    return out;
  }
  // Resetting to -1 lets a test close this end early: the destructor calls this again and must not
  // close a number that may since belong to another descriptor.
  void closeWriteEnd() {
    if (writeEnd >= 0) ::close(writeEnd);
    writeEnd = -1;
  }
  int readEnd = -1;
  int writeEnd = -1;
};

// ---- threads and posting ----

TEST(RunLoop, MainLoopBelongsToTheMainThread) {
  ASSERT_TRUE(RunLoop::isMainThread());  // the test runner's thread is the process's first
  EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
  EXPECT_TRUE(RunLoop::main().isCurrent());

  RunLoop* workerLoop = nullptr;
  // Both start as the opposite of what is expected, so a value the worker never wrote fails the
  // test.
  bool mainIsCurrentThere = true, workerIsMain = true;
  std::thread worker([&] {
    workerLoop = &RunLoop::current();
    workerIsMain = RunLoop::isMainThread();
    mainIsCurrentThere = RunLoop::main().isCurrent();
    EXPECT_EQ(&RunLoop::current(), workerLoop);  // one loop per thread
    EXPECT_TRUE(workerLoop->isCurrent());
  });
  worker.join();
  // The thread that owned this loop has ended, so the pointer is only compared, not followed.
  EXPECT_NE(workerLoop, &RunLoop::main());
  EXPECT_FALSE(workerIsMain);
  EXPECT_FALSE(mainIsCurrentThere);
}

// The answer is cached per thread; a fork must not leave a stale one behind.
TEST(RunLoop, AForkedChildsOnlyThreadIsItsMainThread) {
  // Forks and carries the child's answer back in its exit status, 0 for yes. A child that dies
  // from a signal counts as a no, because WIFEXITED is then false.
  auto childAnswers = [] {
    const pid_t child = ::fork();
    // _exit() ends the child at once: it must neither go on with the test nor run the exit
    // handlers and stream flushes inherited from the parent.
    if (child == 0) ::_exit(RunLoop::isMainThread() ? 0 : 1);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ASSERT_TRUE(RunLoop::isMainThread());
  EXPECT_TRUE(childAnswers()) << "forked from the main thread";

  bool workerWasMain = true, childWasMain = false;
  // The worker asks before it forks, so a "no" is already cached in this thread when the child, a
  // copy of it, asks again.
  std::thread worker([&] {
    workerWasMain = RunLoop::isMainThread();
    childWasMain = childAnswers();
  });
  worker.join();
  EXPECT_FALSE(workerWasMain);
  EXPECT_TRUE(childWasMain) << "forked from another thread, which is the child's first";
  // The child's new answer must not have changed the parent's.
  EXPECT_TRUE(RunLoop::isMainThread());
}

// Four threads post 500 numbered tasks each while the loop is already running them, so posts
// overlap with passes. Order is promised per poster only; how the posters interleave is left open.
TEST(RunLoop, PostedWorkFromManyThreadsKeepsEachThreadsOrderAndLosesNothing) {
  constexpr int kThreads = 4;
  constexpr int kTasksEach = 500;
  RunLoop& loop = RunLoop::current();
  std::vector<std::pair<int, int>> ran;  // (thread, sequence), touched on the loop's thread only
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasksEach; ++i) {
        ASSERT_TRUE(loop.post([&ran, t, i] { ran.emplace_back(t, i); }));
      }
    });
  }
  const bool all = loop.runUntil([&] { return ran.size() == kThreads * kTasksEach; }, kRealWait);
  // Joined before the assertion below, which returns on failure: destroying a thread that can
  // still be joined ends the process.
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(all) << ran.size();

  // A missing key starts at 0, the first sequence number. A lost task shows as a jump (0, 1, 3
  // fails at 3, where 2 was expected) and a repeated one as a step back.
  std::map<int, int> nextExpected;
  for (auto [thread, sequence] : ran) {
    EXPECT_EQ(sequence, nextExpected[thread]) << "thread " << thread;
    nextExpected[thread] = sequence + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextExpected[t], kTasksEach);
}

TEST(RunLoop, WorkPostedDuringAPassWaitsForTheNextPass) {
  RunLoop& loop = RunLoop::current();
  std::vector<std::string> ran;
  loop.post([&] {
    ran.push_back("a");
    loop.post([&] { ran.push_back("c"); });
  });
  loop.post([&] { ran.push_back("b"); });
  // This pass takes "a" and "b", which were queued when it began. "c" joins the queue while "a"
  // runs and has to wait, so a task that keeps posting itself cannot trap the loop in one pass.
  EXPECT_TRUE(loop.runOnce());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(loop.runOnce());
}

// Task 1 runs the loop from inside its own callback. The nested run takes 2 and 3, stops once
// three entries are there, and leaves 4 to the outer run. Had the outer pass kept its batch to
// itself, the nested run would find nothing and sit until its deadline.
TEST(RunLoop, NestedRunKeepsPostedOrder) {
  RunLoop& loop = RunLoop::current();
  std::vector<int> ran;
  loop.post([&] {
    ran.push_back(1);
    // A nested run (as a synchronous wait would do) takes the next tasks in order.
    loop.runUntil([&] { return ran.size() == 3; }, kRealWait);
  });
  loop.post([&] { ran.push_back(2); });
  loop.post([&] { ran.push_back(3); });
  loop.post([&] { ran.push_back(4); });
  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(RunLoop, PostWakesALoopBlockedOnAnotherThread) {
  LoopThread thread("post-wake");
  Semaphore done;
  std::atomic<bool> ranOnLoopThread{false};
  ASSERT_TRUE(thread.post([&] {
    // Stored before signal(), so the test thread, which reads it after wait(), sees the final
    // value.
    ranOnLoopThread = thread.loop().isCurrent() && !RunLoop::isMainThread();
    done.signal();
  }));
  ASSERT_TRUE(done.wait(kRealWait));
  EXPECT_TRUE(ranOnLoopThread);
}

// Each poster posts the moment its last task has run, when the loop is on its
// way back into its wait: the post and the loop's going to sleep race every
// round. A lost wake-up leaves a task waiting until the deadline; a lone
// poster shows it best, for another poster's post would wake the loop.
TEST(RunLoop, PostsRacingTheLoopIntoItsWaitAreNeverLost) {
  struct Race {
    int posters;
    int rounds;
  };
  // 20000 rounds for the lone poster, then 4 times 2000 for the crowd.
  for (const Race race : {Race{1, 20000}, Race{4, 2000}}) {
    SCOPED_TRACE(race.posters);
    const int posterCount = race.posters, kRounds = race.rounds;
    // Before the loop's thread, which may still run a task as it ends.
    std::vector<std::atomic<int>> ran(static_cast<size_t>(posterCount));
    std::atomic<bool> lost{false};
    LoopThread thread("wake-race");
    std::vector<std::thread> posters;
    for (int p = 0; p < posterCount; ++p) {
      posters.emplace_back([&, p] {
        std::atomic<int>& mine = ran[static_cast<size_t>(p)];
        // One deadline covers all rounds of a poster, not each round anew.
        const MonotonicTime deadline = Clock::system()->monotonicNow() + kRealWait;
        // The flag is shared, so the first failure ends every poster instead of letting each run
        // into its own deadline.
        for (int round = 1; round <= kRounds && !lost; ++round) {
          // A refused post counts as lost too: its task will never raise the counter that the wait
          // below looks at.
          if (!thread.post([&mine] { mine.fetch_add(1); })) lost = true;
          // Holds back the next post until this round's task has run, so a poster has at most one
          // task under way and no later post of its own can cover up a missed wake-up.
          while (mine.load() < round && !lost) {
            if (Clock::system()->monotonicNow() > deadline) lost = true;
            std::this_thread::yield();
          }
        }
      });
    }
    for (auto& poster : posters) poster.join();
    EXPECT_FALSE(lost);
    // Equality, not "at least", also catches a task that ran twice.
    for (const auto& count : ran) EXPECT_EQ(count.load(), kRounds);
  }
}

// Plays the loop's part by hand on one thread: prepareToSleep() before the wait and awoke() after
// it. In between, the first wakeIfAsleep() makes the descriptor readable and the later ones do
// nothing.
TEST(LoopWakeUp, OnlyALoopThatMaySleepIsSignalledAndOncePerSleep) {
  detail::LoopWakeUp wakeUp;
  auto readable = [&] {
    // A zero timeout only looks and consumes nothing, so the check can be repeated without
    // changing the state under test.
    pollfd fd{wakeUp.fd(), POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1;
  };
  bool work = false;
  // Reads the flag afresh at each call, so setting it further down changes what prepareToSleep()
  // finds.
  const std::function<bool()> hasWork = [&] { return work; };

  for (int i = 0; i < 100; ++i) wakeUp.wakeIfAsleep();
  EXPECT_EQ(wakeUp.signalsSent(), 0u) << "the loop is running: it sees posted work on its next pass";
  EXPECT_FALSE(readable());

  ASSERT_TRUE(wakeUp.prepareToSleep(hasWork));
  for (int i = 0; i < 100; ++i) wakeUp.wakeIfAsleep();
  EXPECT_EQ(wakeUp.signalsSent(), 1u) << "a burst wakes a sleeping loop once";
  EXPECT_TRUE(readable());
  wakeUp.awoke(true);
  EXPECT_FALSE(readable()) << "waking drains the signal";

  work = true;
  EXPECT_FALSE(wakeUp.prepareToSleep(hasWork)) << "work found on the way to sleep keeps the loop awake";
  // The refused sleep must also have taken back the "may sleep" state: this call sends nothing and
  // the count stays at 1.
  wakeUp.wakeIfAsleep();
  EXPECT_EQ(wakeUp.signalsSent(), 1u);

  wakeUp.wake();
  EXPECT_EQ(wakeUp.signalsSent(), 2u) << "a stop or a move of virtual time always signals";
  EXPECT_TRUE(readable());
  wakeUp.awoke(true);
}

TEST(RunLoop, PostingToALoopWhoseThreadEndedIsRefused) {
  std::shared_ptr<RunLoop> ended;
  // The shared pointer keeps the loop object alive beyond its thread, so the post below reaches a
  // real loop that nobody will ever run again.
  std::thread worker([&] { ended = RunLoop::current().shared_from_this(); });
  worker.join();
  bool ran = false;
  EXPECT_FALSE(ended->post([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(RunLoop, StopEndsRunFromAnotherThreadAndIsKeptUntilTheNextRun) {
  RunLoop& loop = RunLoop::current();
  loop.stop();  // before run(): the next run returns at once
  loop.run();

  // The stop may come before run() has begun or while it waits. Both orders end the run, because
  // an early stop is kept.
  std::thread stopper([&] { loop.stop(); });
  loop.run();  // returns only because of the stop
  stopper.join();

  int ran = 0;
  loop.post([&] {
    ++ran;
    loop.stop();
  });
  loop.post([&] { ++ran; });
  loop.run();
  EXPECT_EQ(ran, 1);  // stop takes effect between callbacks
  // The second task was left in the queue, not dropped: this run takes it and the count goes from
  // 1 to 2.
  loop.runUntilIdle();
  EXPECT_EQ(ran, 2);
}

#ifndef NDEBUG
TEST(RunLoopDeathTest, LoopThreadOnlyCallsAbortElsewhere) {
  // This style starts the test program afresh for the child instead of only forking, which is the
  // dependable way when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // join() keeps the statement from finishing before the new thread has made its call and aborted.
  EXPECT_DEATH(std::thread([] { RunLoop::main().addTimer(1s, [] {}); }).join(),
               "RunLoop: addTimer called off the loop's thread");
}
#endif

// ---- timers on the virtual clock ----

TEST_F(VirtualTimeTest, TimersFireInDueOrderAndEqualTimesInCreationOrder) {
  std::vector<std::pair<std::string, Duration>> fired;
  auto record = [&](std::string name) {
    // The name is copied because the parameter is gone by the time the timer fires; the list is
    // shared by reference.
    return [&, name] { fired.emplace_back(name, elapsed()); };
  };
  loop().addTimer(3s, record("3s"));
  loop().addTimer(1s, record("1s-first"));
  loop().addTimer(2s, record("2s"));
  loop().addTimer(1s, record("1s-second"));
  loop().addTimer(0s, record("now"));
  loop().addTimer(-5s, record("past"));  // a negative delay means now

  loop().runFor(5s);

  // "past" is recorded at 0s and behind "now": its negative delay counts as zero, and between
  // equal times the earlier created timer goes first.
  const std::vector<std::pair<std::string, Duration>> expected = {
      {"now", 0s}, {"past", 0s}, {"1s-first", 1s}, {"1s-second", 1s}, {"2s", 2s}, {"3s", 3s}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(elapsed(), 5s);
}

TEST_F(VirtualTimeTest, TimersAtTheSameDueTimeKeepCreationOrderWhenAddedFromCallbacks) {
  std::vector<int> fired;
  loop().addTimer(1s, [&] {
    fired.push_back(1);
    // Added at 1s for 1s later, so it is due at 2s like the timer created below. That one is older
    // and goes first, which puts 2 before 3.
    loop().addTimer(1s, [&] { fired.push_back(3); });
  });
  loop().addTimer(2s, [&] { fired.push_back(2); });
  loop().runFor(3s);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
}

TEST_F(VirtualTimeTest, CancelledTimersDoNotFire) {
  std::vector<std::string> fired;
  TimerHandle cancelledEarly = loop().addTimer(1s, [&] { fired.push_back("cancelled early"); });
  // Declared ahead of the callback that captures it; its timer is created only after the
  // canceller, so that it stands behind it in line.
  TimerHandle cancelledByNeighbour;
  loop().addTimer(2s, [&] {
    fired.push_back("canceller");
    cancelledByNeighbour.cancel();  // due at the same time, later in line
  });
  cancelledByNeighbour = loop().addTimer(2s, [&] { fired.push_back("cancelled by neighbour"); });
  TimerHandle survivor = loop().addTimer(3s, [&] { fired.push_back("survivor"); });

  EXPECT_TRUE(cancelledEarly.isActive());
  cancelledEarly.cancel();
  EXPECT_FALSE(cancelledEarly.isActive());
  loop().runFor(4s);

  EXPECT_EQ(fired, (std::vector<std::string>{"canceller", "survivor"}));
  EXPECT_FALSE(survivor.isActive());  // a one-shot timer is done once it fired
  survivor.cancel();                  // harmless
  // A handle that never had a timer accepts the same calls: cancel() does nothing and it reports
  // inactive.
  TimerHandle empty;
  empty.cancel();
  EXPECT_FALSE(empty.isActive());
}

TEST_F(VirtualTimeTest, RepeatingTimerKeepsItsScheduleUntilItCancelsItself) {
  std::vector<Duration> ticks;
  // Declared apart from its assignment so that the callback can refer to its own handle.
  TimerHandle heartbeat;
  heartbeat = loop().addRepeatingTimer(290s, [&] {
    ticks.push_back(elapsed());
    if (ticks.size() == 3) heartbeat.cancel();
  });
  // Without the cancel there would be six ticks by 2000s, the last at 1740s. The clock still runs
  // to the end of the period with no timer left.
  loop().runFor(2000s);
  EXPECT_EQ(ticks, (std::vector<Duration>{290s, 580s, 870s}));
  EXPECT_FALSE(heartbeat.isActive());
  EXPECT_EQ(elapsed(), 2000s);
}

TEST_F(VirtualTimeTest, LateRepeatingTimerFiresOnceAndSkipsMissedTicks) {
  std::vector<Duration> ticks;
  TimerHandle timer = loop().addRepeatingTimer(10s, [&] { ticks.push_back(elapsed()); });
  // Moves the clock without running the loop, so the ticks due at 10s, 20s and 30s pass unserved.
  env_.clock()->advance(35s);  // three ticks were missed
  loop().runUntilIdle();
  EXPECT_EQ(ticks, (std::vector<Duration>{35s}));
  loop().runFor(5s);
  // The next tick falls on the original schedule at 40s, not one interval after the late call,
  // which would be 45s.
  EXPECT_EQ(ticks, (std::vector<Duration>{35s, 40s}));
  timer.cancel();
}

TEST_F(VirtualTimeTest, RepeatingTimerNeedsAPositiveInterval) {
  // A zero interval would be due again the moment it fired, and time could never get past it.
  EXPECT_THROW(loop().addRepeatingTimer(0s, [] {}), std::invalid_argument);
}

TEST_F(VirtualTimeTest, RunUntilIdleNeverMovesVirtualTime) {
  bool fired = false;
  TimerHandle timer = loop().addTimer(1s, [&] { fired = true; });
  // A timer in the future does not count as work here. Reaching it takes runFor, or runUntil or
  // runOnce with a timeout.
  loop().runUntilIdle();
  EXPECT_FALSE(fired);
  EXPECT_EQ(elapsed(), 0s);
  timer.cancel();
}

// ---- runUntil and runOnce ----

TEST_F(VirtualTimeTest, RunUntilReturnsTrueWhenThePredicateHolds) {
  bool answered = false;
  loop().addTimer(2s, [&] { answered = true; });
  EXPECT_TRUE(loop().runUntil([&] { return answered; }, 5s));
  EXPECT_EQ(elapsed(), 2s);  // stopped as soon as it held
  // The predicate is asked before the timeout counts, so a condition that already holds succeeds
  // even with no time to wait.
  EXPECT_TRUE(loop().runUntil([] { return true; }, 0s));
}

TEST_F(VirtualTimeTest, RunUntilReturnsFalseWhenTheTimeoutPassesOnTheLoopsClock) {
  bool late = false;
  TimerHandle lateTimer = loop().addTimer(10s, [&] { late = true; });
  EXPECT_FALSE(loop().runUntil([&] { return late; }, 5s));
  EXPECT_EQ(elapsed(), 5s);
  EXPECT_FALSE(late);
  // Otherwise this timer would still be due at 10s, within the hour that follows, and the loop
  // would not be empty.
  lateTimer.cancel();

  // With nothing scheduled at all, the clock goes straight to the timeout.
  EXPECT_FALSE(loop().runUntil([] { return false; }, 1h));
  // The first call left the clock at 5s, and the second adds its full hour.
  EXPECT_EQ(elapsed(), 1h + 5s);
}

TEST_F(VirtualTimeTest, TimerDueExactlyAtTheTimeoutStillFires) {
  bool fired = false;
  loop().addTimer(5s, [&] { fired = true; });
  // Timer and timeout meet at 5s: the due timer has to run, and the predicate be asked again,
  // before the loop gives up.
  EXPECT_TRUE(loop().runUntil([&] { return fired; }, 5s));
}

TEST_F(VirtualTimeTest, RunOnceWaitsAtMostItsTimeout) {
  EXPECT_FALSE(loop().runOnce());  // nothing ready, no wait
  bool fired = false;
  loop().addTimer(500ms, [&] { fired = true; });
  EXPECT_FALSE(loop().runOnce(100ms));
  EXPECT_EQ(elapsed(), 100ms);
  // Allowed to wait until 1100ms, but it returns with the first callback, so the clock stops at
  // the timer's 500ms.
  EXPECT_TRUE(loop().runOnce(1s));
  EXPECT_TRUE(fired);
  EXPECT_EQ(elapsed(), 500ms);
}

TEST(RunLoop, RunUntilOnTheSystemClockSeesWorkFromAnotherThread) {
  RunLoop& loop = RunLoop::current();
  // A plain bool is enough: the worker only posts, and the write happens on the loop's thread,
  // which also reads it.
  bool answered = false;
  std::thread worker([&] { loop.post([&] { answered = true; }); });
  EXPECT_TRUE(loop.runUntil([&] { return answered; }, kRealWait));
  worker.join();
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0s));
}

// ---- file-descriptor sources ----

TEST(RunLoopFdSource, ReadableSourceRunsItsCallbackAndCanRemoveItself) {
  RunLoop& loop = RunLoop::current();
  Pipe pipe;
  std::vector<std::string> received;
  FdSourceHandle source;
  source = loop.addFdSource(pipe.readEnd, kFdReadable, [&](unsigned events) {
    EXPECT_TRUE(events & kFdReadable);
    // Takes out everything that was written, so the entries in the list match the writes one for
    // one.
    received.push_back(pipe.readAll());
    if (received.size() == 2) source.remove();
  });
  EXPECT_FALSE(loop.runOnce());  // nothing written yet

  std::thread writer([&] { pipe.write("hello"); });
  EXPECT_TRUE(loop.runUntil([&] { return received.size() == 1; }, kRealWait));
  writer.join();
  EXPECT_EQ(received[0], "hello");

  pipe.write("again");
  loop.runUntilIdle();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_FALSE(source.isActive());

  // The bytes do reach the pipe and make it readable, but no source is left to hear of it.
  pipe.write("unheard");
  loop.runUntilIdle();
  EXPECT_EQ(received.size(), 2u);
}

// Both pipes are readable before the loop runs, so one pass finds both. The first callback removes
// the second source, and that must hold even for an event already found.
TEST(RunLoopFdSource, SourceRemovedByAnEarlierCallbackOfTheSamePassIsNotCalled) {
  RunLoop& loop = RunLoop::current();
  Pipe first, second;
  first.write("x");
  second.write("y");
  int firstCalls = 0, secondCalls = 0;
  FdSourceHandle secondSource;
  FdSourceHandle firstSource = loop.addFdSource(first.readEnd, kFdReadable, [&](unsigned) {
    ++firstCalls;
    first.readAll();
    secondSource.remove();
  });
  secondSource = loop.addFdSource(second.readEnd, kFdReadable, [&](unsigned) { ++secondCalls; });
  loop.runUntilIdle();
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);
  firstSource.remove();
}

TEST(RunLoopFdSource, InterestSelectsTheEventsReported) {
  RunLoop& loop = RunLoop::current();
  Pipe pipe;
  std::vector<unsigned> events;
  FdSourceHandle writable = loop.addFdSource(pipe.writeEnd, kFdWritable, [&](unsigned e) {
    events.push_back(e);
    writable.setInterest(0);  // paused: an empty pipe stays writable
  });
  // Can become idle only because the callback pauses its source; a pipe that stays writable would
  // otherwise give it work without end.
  loop.runUntilIdle();
  EXPECT_EQ(events, (std::vector<unsigned>{kFdWritable}));
  // An interest of 0 pauses a source but does not remove it, so the same handle can turn it on
  // again.
  EXPECT_TRUE(writable.isActive());

  writable.setInterest(kFdWritable);
  loop.runOnce();
  EXPECT_EQ(events.size(), 2u);
  writable.remove();
}

TEST(RunLoopFdSource, HangUpIsReportedAsErrorAndReadable) {
  RunLoop& loop = RunLoop::current();
  Pipe pipe;
  unsigned seen = 0;
  // Starts as a text that read() cannot produce, to tell "callback never ran" from 0 (end of file)
  // and -1 (nothing to read).
  std::string eofRead = "not read";
  FdSourceHandle source;
  source = loop.addFdSource(pipe.readEnd, kFdReadable, [&](unsigned events) {
    seen = events;
    char c;
    eofRead = std::to_string(::read(pipe.readEnd, &c, 1));
    // The closed pipe stays in its hung-up state, so the source has to go for the loop to become
    // idle.
    source.remove();
  });
  pipe.closeWriteEnd();
  loop.runUntilIdle();
  EXPECT_TRUE(seen & kFdError);
  EXPECT_TRUE(seen & kFdReadable);
  EXPECT_EQ(eofRead, "0");  // end of file
}

// ---- virtual time across loops and queues ----

TEST_F(VirtualTimeTest, RealAnswerFromAnotherLoopArrivesBeforeVirtualTimeMoves) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  const int clientFd = fds[0], serverFd = fds[1];

  // A fake server on its own thread, in the same virtual world.
  LoopThread server("fake-server", env_.clock());
  FdSourceHandle serverSource;
  Semaphore serverReady;
  server.post([&] {
    // Runs as a posted task because a source is added on the thread of its loop. The handle is set
    // here and removed in a later task on the same thread.
    serverSource = server.loop().addFdSource(serverFd, kFdReadable, [&](unsigned) {
      char buffer[16];
      if (::read(serverFd, buffer, sizeof buffer) > 0) {
        EXPECT_EQ(::write(serverFd, "pong", 4), 4);
      }
    });
    serverReady.signal();
  });
  ASSERT_TRUE(serverReady.wait(kRealWait));

  std::string reply;
  bool timedOut = false;
  FdSourceHandle clientSource = loop().addFdSource(clientFd, kFdReadable, [&](unsigned) {
    char buffer[16];
    ssize_t n = ::read(clientFd, buffer, sizeof buffer);
    if (n > 0) reply.assign(buffer, size_t(n));
  });
  // The trap: if virtual time jumped ahead while the real bytes were under way, this timer would
  // fire first. It lies within the 60s of runUntil, so the jump would show as timedOut.
  TimerHandle replyTimeout = loop().addTimer(30s, [&] { timedOut = true; });
  ASSERT_EQ(::write(clientFd, "ping", 4), 4);

  EXPECT_TRUE(loop().runUntil([&] { return !reply.empty() || timedOut; }, 60s));
  EXPECT_EQ(reply, "pong");
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(elapsed(), 0s);  // time stood still while the real answer came

  replyTimeout.cancel();
  clientSource.remove();
  Semaphore serverDone;
  // Removed on the server's own thread, and waited for, before the descriptors are closed and the
  // locals go.
  server.post([&] {
    serverSource.remove();
    serverDone.signal();
  });
  ASSERT_TRUE(serverDone.wait(kRealWait));
  ::close(clientFd);
  ::close(serverFd);
}

TEST_F(VirtualTimeTest, HeartbeatOnAClientThreadRunsInVirtualTime) {
  LoopThread client("client", env_.clock());
  std::vector<Duration> beats;  // main loop only
  std::atomic<int> beatsOnClient{0};
  TimerHandle heartbeat;
  client.post([&] {
    heartbeat = client.loop().addRepeatingTimer(290s, [&] {
      ++beatsOnClient;
      // Hands each beat to the main loop, so the list is touched by one thread only. The time is
      // read there, and matching 290s steps show that the clock does not run on before the main
      // loop has handled the beat.
      DispatchQueue::main().async([&] { beats.push_back(elapsed()); });
    });
  });

  // While the test thread is not running its loop, the world holds time still.
  Semaphore roundTrip;
  // Each round trip shows that the client's loop is alive and has had the chance to move time; the
  // zeros below are therefore no accident of a thread that had not started.
  for (int i = 0; i < 3; ++i) {
    client.post([&] { roundTrip.signal(); });
    ASSERT_TRUE(roundTrip.wait(kRealWait));
  }
  EXPECT_EQ(beatsOnClient.load(), 0);
  EXPECT_EQ(elapsed(), 0s);

  // Once it runs, time passes from timer to timer.
  EXPECT_TRUE(loop().runUntil([&] { return beats.size() == 3; }, 1000s));
  EXPECT_EQ(beats, (std::vector<Duration>{290s, 580s, 870s}));
  EXPECT_EQ(elapsed(), 870s);

  Semaphore stopped;
  client.post([&] {
    heartbeat.cancel();
    stopped.signal();
  });
  ASSERT_TRUE(stopped.wait(kRealWait));
}

TEST_F(VirtualTimeTest, QueueWorkHoldsVirtualTimeUntilItEnds) {
  bool timedOut = false;
  bool answered = false;
  TimerHandle timeout = loop().addTimer(30s, [&] { timedOut = true; });
  Semaphore gate;
  DispatchQueue::global().async([&] {
    ASSERT_TRUE(gate.wait(kRealWait));
    // Queued before this work ends, so there is no gap in which neither the work nor its answer is
    // pending and time could jump to the 30s timer.
    DispatchQueue::main().async([&] { answered = true; });
  });
  bool opened = false;
  EXPECT_TRUE(loop().runUntil(
      [&] {
        if (!opened) {  // let the worker go only once the loop is running
          opened = true;
          gate.signal();
        }
        return answered || timedOut;
      },
      60s));
  EXPECT_TRUE(answered);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(elapsed(), 0s);
  timeout.cancel();
}

TEST_F(VirtualTimeTest, StuckWorkGivesUpAfterTheTimeoutInRealTime) {
  LogCapture capture;
  Semaphore release, finished;
  DispatchQueue::global().async([&] {
    // Has a limit of its own, so the worker ends even if the test never reaches release.signal().
    release.wait(kRealWait);
    finished.signal();
  });
  // The 50ms would normally pass on the virtual clock, but the blocked work holds that clock, so
  // the limit has to run out in real time.
  EXPECT_FALSE(loop().runUntil([] { return false; }, 50ms));
  EXPECT_EQ(elapsed(), 0s);  // the world never became idle
  EXPECT_TRUE(capture.contains("RunLoop: gave up after 0.050 s of real time"));
  release.signal();
  // The worker uses semaphores that live in this function, so it has to be finished before they
  // go.
  ASSERT_TRUE(finished.wait(kRealWait));
}

TEST_F(VirtualTimeTest, AdvancingTheClockByHandWakesALoopThatIsHeldStill) {
  LoopThread client("client", env_.clock());
  Semaphore armed, fired;
  TimerHandle timer;
  client.post([&] {
    timer = client.loop().addTimer(1h, [&] { fired.signal(); });
    armed.signal();
  });
  // The timer must exist before the clock moves. Added after the jump, it would be due an hour
  // later still and never fire here.
  ASSERT_TRUE(armed.wait(kRealWait));
  // The test thread's loop takes part but is not running: time stands still
  // until the test moves it.
  env_.clock()->advance(1h);
  EXPECT_TRUE(fired.wait(kRealWait));
  EXPECT_EQ(elapsed(), 1h);
}

// Unlike the fixture's tests, the main loop takes no part in this clock, so nobody holds time and
// the client's loop moves it alone.
TEST(RunLoopVirtualTime, LoopAloneInItsWorldMovesTimeItselfWhenIdle) {
  auto clock = std::make_shared<VirtualClock>();
  const MonotonicTime start = clock->monotonicNow();
  LoopThread client("client", clock);
  Semaphore fired;
  std::atomic<int64_t> firedAtSeconds{-1};
  client.post([&] {
    // The returned handle is dropped on purpose of no further use: letting it go does not cancel
    // the timer.
    client.loop().addTimer(10s, [&] {
      firedAtSeconds = std::chrono::duration_cast<std::chrono::seconds>(clock->monotonicNow() - start).count();
      fired.signal();
    });
  });
  ASSERT_TRUE(fired.wait(kRealWait));
  EXPECT_EQ(firedAtSeconds.load(), 10);
}

}  // namespace
}  // namespace plat
