// The threading vocabulary: the thread checker, weakly bound callbacks and
// the owning timer.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/runloop/timer.h"
#include "support/test_environment.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

// ---- the thread checker ----

TEST(ThreadChecker, AcceptsOnlyItsOwnThreadUntilDetached) {
  // The first query comes from this thread and the second from a thread that is joined before its
  // answer is read, so the two never race.
  ThreadChecker checker;
  EXPECT_TRUE(checker.calledOnValidThread());
  // Starts as the opposite of the expected answer, so the check below also proves that the lambda
  // ran.
  bool elsewhere = true;
  std::thread([&] { elsewhere = checker.calledOnValidThread(); }).join();
  EXPECT_FALSE(elsewhere);

  // After detaching, the next thread to ask becomes the owner. The spawned thread therefore has to
  // ask before this one; in the reverse order this thread would be bound again and both
  // expectations would fail.
  checker.detachFromThread();
  bool adopted = false;
  std::thread([&] { adopted = checker.calledOnValidThread(); }).join();
  EXPECT_TRUE(adopted);
  EXPECT_FALSE(checker.calledOnValidThread());
}

TEST(ThreadChecker, MainThreadCheckerAcceptsTheMainThreadOnlyWhoeverAsksFirst) {
  // Asked first from elsewhere: a checker that binds on first use would adopt that thread.
  bool elsewhere = true;
  std::thread([&] { elsewhere = ThreadChecker::mainThread().calledOnValidThread(); }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(ThreadChecker::mainThread().calledOnValidThread());

  // A loop thread is not the main thread even when it runs a loop of its own.
  LoopThread worker("checker");
  bool onWorker = true;
  bool done = false;
  // The answer is written before the reply is posted, and the reply sets `done` on the main loop,
  // where the predicate reads it. Once the wait succeeds, `onWorker` can be read without a lock.
  worker.post([&] {
    onWorker = ThreadChecker::mainThread().calledOnValidThread();
    RunLoop::main().post([&] { done = true; });
  });
  // The time limit turns a lost reply into a test failure instead of a hang.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 10s));
  EXPECT_FALSE(onWorker);
}

#ifndef NDEBUG
TEST(ThreadCheckerDeathTest, AssertAbortsOffTheBoundThreadInDebugBuilds) {
  // This style runs the test binary again for the child process instead of only forking, which
  // matters for statements that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadChecker checker;
  checker.assertOnValidThread("Checked");  // fine on its own thread
  ThreadChecker::mainThread().assertOnValidThread("MainOnly");
  // The abort ends the whole process, so the call runs in a child, and the text is matched against
  // what the child wrote to stderr. The call needs a thread of its own because the test body runs
  // on the thread the checker accepts.
  EXPECT_DEATH(std::thread([&] { checker.assertOnValidThread("Checked"); }).join(), "Checked used off its thread");
  EXPECT_DEATH(std::thread([] { ThreadChecker::mainThread().assertOnValidThread("MainOnly"); }).join(),
               "MainOnly used off the main thread");
}
#endif

// ---- weakly bound callbacks ----

class Recorder : public std::enable_shared_from_this<Recorder> {
 public:
  explicit Recorder(std::vector<std::string>& journal) : journal_(journal) {}
  virtual ~Recorder() = default;

  void note(const std::string& what) { journal_.push_back(what); }
  // Takes one argument from the binding and one from the call: "n=" bound and 7 passed give the
  // entry "n=7".
  void noteBoth(const std::string& bound, int passed) { journal_.push_back(bound + std::to_string(passed)); }
  void signal() { journal_.push_back("signal"); }
  // Drops the recorder's last owner, then still uses the recorder.
  void releaseOwnerThenNote(std::shared_ptr<Recorder>* owner) {
    // The caller passes the address of its own shared pointer. If that was the last owner, the
    // next line works only while somebody else, here the bound call, holds a strong reference.
    owner->reset();
    note("after release");
  }

 private:
  // A reference, so the journal must outlive the recorder; in return, a test can still read the
  // entries after the recorder has died.
  std::vector<std::string>& journal_;
};

// Inherits `enable_shared_from_this` through the base, so the weak pointer it offers has the
// base's type and binding one of this class's own methods needs a conversion back.
class DerivedRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  void derivedNote(int value) { note("derived " + std::to_string(value)); }
};

TEST(BindWeak, PostedTaskRunsWhileItsTargetLivesAndNotAfterItDied) {
  hbtest::TestEnvironment env;
  std::vector<std::string> journal;
  auto recorder = std::make_shared<Recorder>(journal);

  RunLoop::main().post(bindWeak(recorder.get(), &Recorder::note, std::string("alive")));
  env.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"alive"}));

  // Posting comes before the reset on purpose: the target is alive when bound and dead when the
  // loop gets to the task, so the journal must keep its single entry.
  RunLoop::main().post(bindWeak(recorder.get(), &Recorder::note, std::string("dead")));
  recorder.reset();
  env.runUntilIdle();
  EXPECT_EQ(journal, (std::vector<std::string>{"alive"}));
}

TEST(BindWeak, CallArgumentsFollowTheBoundOnesOrAreDroppedWhenTheMethodTakesNone) {
  std::vector<std::string> journal;
  auto recorder = std::make_shared<DerivedRecorder>(journal);
  std::weak_ptr<Recorder> weak = recorder;

  bindWeak(recorder.get(), &Recorder::noteBoth, std::string("n="))(7);
  // `signal` takes no parameters, so both the string and the 3 are dropped rather than refused by
  // the compiler.
  bindWeak(recorder.get(), &Recorder::signal)(std::string("a notification"), 3);
  // Bound through the base's weak pointer, called as the derived class.
  bindWeak(recorder.get(), &DerivedRecorder::derivedNote)(5);
  bindWeak(weak, &Recorder::note)(std::string("by weak pointer"));
  EXPECT_EQ(journal, (std::vector<std::string>{"n=7", "signal", "derived 5", "by weak pointer"}));
}

TEST(BindWeak, TargetStaysAliveUntilItsCallReturnsAlthoughTheCallDropsItsOwner) {
  std::vector<std::string> journal;
  auto recorder = std::make_shared<Recorder>(journal);
  // Binds the address of the only owning pointer, so the method resets the very pointer that keeps
  // its target alive.
  auto call = bindWeak(recorder.get(), &Recorder::releaseOwnerThenNote, &recorder);
  call();  // under the address sanitizer, a use after free if the call did not hold it
  EXPECT_EQ(recorder, nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"after release"}));
  call();  // the target is gone now
  EXPECT_EQ(journal.size(), 1u);
}

TEST(BindWeak, ObjectNotOwnedByASharedPointerIsNeverCalled) {
  std::vector<std::string> journal;
  Recorder onTheStack(journal);
  // No shared pointer ever owned this object, so there is no ownership to lock and the call does
  // nothing, even though the object is alive.
  bindWeak(&onTheStack, &Recorder::signal)();
  EXPECT_TRUE(journal.empty());
}

// ---- the owning timer ----

// An object whose timer's callback captures it.
class Pinger {
 public:
  explicit Pinger(int& pings) : pings_(pings) {}
  void start(Duration delay) {
    // The callback holds a bare `this`, which keeps nothing alive. It relies on `timer_` being a
    // member, whose destruction together with the object ends the schedule.
    timer_.start(delay, [this] { ++pings_; });
  }
  void startRepeating(Duration interval) {
    timer_.startRepeating(interval, [this] { ++pings_; });
  }
  Timer& timer() { return timer_; }

 private:
  int& pings_;
  Timer timer_;
};

TEST(Timer, DoesNotFireAfterItsOwnerWasDestroyed) {
  hbtest::TestEnvironment env;
  int pings = 0;
  auto oneShot = std::make_unique<Pinger>(pings);
  auto repeating = std::make_unique<Pinger>(pings);
  oneShot->start(1s);
  repeating->startRepeating(1s);
  // Both timers are due at 1 s, which makes two pings; the repeating one is next due at 2 s,
  // beyond this step.
  env.fastForwardBy(1500ms);
  EXPECT_EQ(pings, 2);

  repeating.reset();
  // Restarted so that a run is pending when the owner goes; the earlier one has already fired.
  oneShot->start(1s);
  oneShot.reset();
  env.fastForwardBy(5s);  // under the address sanitizer, a use after free if either fired
  EXPECT_EQ(pings, 2);
}

TEST(Timer, StartingAgainReplacesTheScheduledRunAndStopEndsIt) {
  hbtest::TestEnvironment env;
  int pings = 0;
  Pinger pinger(pings);
  pinger.start(1s);
  env.fastForwardBy(500ms);
  pinger.start(1s);  // now due 1.5 s after the start, once
  // The clock is now at 1.4 s, past the first due time of 1 s but short of the new one at 1.5 s. A
  // ping here would mean the first schedule survived.
  env.fastForwardBy(900ms);
  EXPECT_EQ(pings, 0);
  EXPECT_TRUE(pinger.timer().isRunning());
  env.fastForwardBy(200ms);
  EXPECT_EQ(pings, 1);
  EXPECT_FALSE(pinger.timer().isRunning());

  pinger.startRepeating(1s);
  // Runs at 1, 2 and 3 s after the start, the last exactly at the end of the step, so the count
  // goes from 1 to 4.
  env.fastForwardBy(3s);
  EXPECT_EQ(pings, 4);
  pinger.timer().stop();
  env.fastForwardBy(3s);
  EXPECT_EQ(pings, 4);
}

TEST(Timer, CallbackMayDestroyItsOwnTimer) {
  hbtest::TestEnvironment env;
  for (bool repeating : {false, true}) {
    SCOPED_TRACE(repeating ? "repeating" : "one-shot");
    int fired = 0;
    auto timer = std::make_unique<Timer>();
    // Destroys the timer from inside the callback that timer is running, so the timer must not
    // touch its own members after the callback returns.
    Task destroy = [&] {
      ++fired;
      timer.reset();
    };
    if (repeating) {
      timer->startRepeating(1s, destroy);
    } else {
      timer->start(1s, destroy);
    }
    // Long enough for five repeats, so a count of one shows that the repeating timer did not
    // schedule itself again.
    env.fastForwardBy(5s);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer, nullptr);
  }
}

TEST(Timer, MovingHandsTheScheduleOverAndAssigningStopsTheOldOne) {
  hbtest::TestEnvironment env;
  std::vector<std::string> fired;
  Timer first;
  first.start(1s, [&] { fired.push_back("first"); });
  Timer moved(std::move(first));
  EXPECT_FALSE(first.isRunning());  // NOLINT(bugprone-use-after-move): moved-from state is specified
  EXPECT_TRUE(moved.isRunning());

  Timer second;
  second.start(2s, [&] { fired.push_back("second"); });
  second = std::move(moved);  // "second" is cancelled, "first" now belongs to `second`
  // Passes both due times, 1 s and 2 s, so a surviving "second" would show up in the list.
  env.fastForwardBy(3s);
  EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
}

#ifndef NDEBUG
TEST(TimerDeathTest, StoppingFromAnotherThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hbtest::TestEnvironment env;
  Timer timer;
  timer.start(1s, [] {});
  // The abort happens in the child process; in this process the timer is still running and is
  // stopped below on its own thread.
  EXPECT_DEATH(std::thread([&] { timer.stop(); }).join(), "Timer::stop used off its thread");
  timer.stop();
}
#endif

// ---- the test environment ----

TEST(TestEnvironment, PutsBackTheClocksItReplacedAndRunsWhatItLeftBehind) {
  // Taken before the environment exists, so that the checks at the end can compare against the
  // very clock objects that were in place.
  const std::shared_ptr<Clock> loopClock = RunLoop::main().clock();
  const std::shared_ptr<Clock> sharedClock = Clock::shared();
  bool leftBehindRan = false;
  {
    hbtest::TestEnvironment env({.startSecondsSince1970 = 1000.0, .sharedClock = true, .device = true});
    EXPECT_EQ(RunLoop::main().clock(), env.clock());
    EXPECT_EQ(Clock::shared(), env.clock());
    EXPECT_DOUBLE_EQ(Clock::shared()->secondsSince1970(), 1000.0);
    EXPECT_TRUE(std::filesystem::is_directory(env.device().deviceFolder()));

    env.fastForwardBySeconds(90);
    // Elapsed time counts from the environment's start, so it is 90 and not 1090.
    EXPECT_DOUBLE_EQ(env.elapsedSeconds(), 90.0);
    // Nothing runs the loop again inside this scope, so the flag can become true only while the
    // environment is being torn down.
    RunLoop::main().post([&] { leftBehindRan = true; });
  }
  EXPECT_TRUE(leftBehindRan);
  EXPECT_EQ(RunLoop::main().clock(), loopClock);
  EXPECT_EQ(Clock::shared(), sharedClock);
}

}  // namespace
}  // namespace plat
