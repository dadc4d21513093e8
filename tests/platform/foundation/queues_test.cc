/*
 * Exercises the run loop library's dispatch queues, delayed dispatch, operation queues and
 * semaphores under real thread contention. Tasks report back through atomics, a semaphore or state
 * that a serial queue protects, and the test thread waits for them before it checks results. Two
 * small helpers measure overlap: one records the peak number of callers inside, the other blocks
 * callers until a whole group has arrived. Delayed dispatch runs against a test clock moved by
 * hand, while waits on worker threads use real time with a long limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/operation_queue.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/semaphore.h"
#include "support/test_environment.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

// Generous: only reached when something is broken.
constexpr Duration kRealWait = 10s;

// Counts how many callers are inside at once.
class ConcurrencyMeter {
 public:
  void enter() {
    std::lock_guard lock(mutex_);
    ++inside_;
    // The peak is updated under the same lock as the count, so no overlap is missed. Enter, enter,
    // leave, enter gives counts of 1, 2, 1, 2 and a peak of 2.
    highest_ = std::max(highest_, inside_);
  }
  void leave() {
    std::lock_guard lock(mutex_);
    --inside_;
  }
  int highest() const {
    std::lock_guard lock(mutex_);
    return highest_;
  }

 private:
  mutable std::mutex mutex_;
  int inside_ = 0;
  int highest_ = 0;
};

// Lets callers through only in groups of `size`; false when a group never filled.
class Rendezvous {
 public:
  // The size must be positive, because arrivals are divided by it.
  explicit Rendezvous(int size) : size_(size) {}
  bool arriveAndWait() {
    std::unique_lock lock(mutex_);
    // Numbers the caller's group by arrival order. With size 2, arrivals 0 and 1 form group 0, and
    // arrivals 2 and 3 form group 1.
    const int group = arrived_++ / size_;
    if (arrived_ % size_ == 0) {
      filledGroups_ = group + 1;
      filled_.notify_all();
      return true;
    }
    // Compares with "greater than" so that a slow waker from group 0 still passes after group 1
    // has filled too. The wait releases the mutex, which lets later callers arrive. A caller that
    // times out still counts as arrived.
    return filled_.wait_for(lock, kRealWait, [&] { return filledGroups_ > group; });
  }

 private:
  const int size_;
  std::mutex mutex_;
  std::condition_variable filled_;
  int arrived_ = 0;
  int filledGroups_ = 0;
};

// ---- dispatch queues ----

TEST(DispatchQueue, GlobalQueueRunsTasksOnWorkersConcurrently) {
  // Two tasks that each wait for the other can only finish side by side.
  Rendezvous pair(2);
  Semaphore done;
  std::atomic<int> met{0};
  std::atomic<bool> offMain{true}, current{true};
  for (int i = 0; i < 2; ++i) {
    globalQueue().async([&] {
      if (pair.arriveAndWait()) ++met;
      offMain = offMain && !RunLoop::isMainThread();
      current = current && DispatchQueue::global().isCurrent();
      done.signal();
    });
  }
  // Each task signals once, so two waits are needed before both results can be read.
  ASSERT_TRUE(done.wait(kRealWait));
  ASSERT_TRUE(done.wait(kRealWait));
  EXPECT_EQ(met.load(), 2);
  EXPECT_TRUE(offMain);
  EXPECT_TRUE(current);
  EXPECT_FALSE(DispatchQueue::global().isCurrent());
}

TEST(DispatchQueue, SerialQueuesRunTasksInOrderOneAtATime) {
  for (auto thread : {DispatchQueue::SerialThread::Pool, DispatchQueue::SerialThread::Own}) {
    SCOPED_TRACE(thread == DispatchQueue::SerialThread::Pool ? "pool" : "own thread");
    auto queue = DispatchQueue::createSerial("test.serial", thread);
    constexpr int kTasks = 300;
    ConcurrencyMeter meter;
    std::vector<int> order;  // guarded by the queue's one-at-a-time rule
    std::atomic<bool> allCurrent{true};
    Semaphore done;
    // Queued from two threads at once: each thread's tasks keep their order.
    auto queueFrom = [&](int base) {
      for (int i = 0; i < kTasks; ++i) {
        // The value is copied into the task because the loop variable changes before the task
        // runs.
        queue->async([&, value = base + i] {
          meter.enter();
          order.push_back(value);
          allCurrent = allCurrent && queue->isCurrent();
          meter.leave();
          // Only the last of the 600 tasks sees the full size, so there is exactly one signal to
          // wait for.
          if (order.size() == 2 * kTasks) done.signal();
        });
      }
    };
    std::thread other([&] { queueFrom(10000); });
    queueFrom(0);
    other.join();
    ASSERT_TRUE(done.wait(kRealWait));

    EXPECT_EQ(meter.highest(), 1);
    EXPECT_TRUE(allCurrent);
    std::vector<int> mine, theirs;
    // The bases keep the sources apart: this thread queued 0 to 299, the other 10000 to 10299.
    // Order is only promised within each source, so each half is checked alone.
    for (int value : order) (value < 10000 ? mine : theirs).push_back(value);
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    EXPECT_TRUE(std::is_sorted(theirs.begin(), theirs.end()));
    EXPECT_EQ(mine.size() + theirs.size(), size_t(2 * kTasks));
    EXPECT_FALSE(queue->isCurrent());
  }
}

TEST(DispatchQueue, SerialQueueOnItsOwnThreadKeepsOneThreadAndALoop) {
  auto queue = DispatchQueue::createSerial("test.capture", DispatchQueue::SerialThread::Own);
  ASSERT_NE(queue->runLoop(), nullptr);
  EXPECT_EQ(DispatchQueue::createSerial("test.pool")->runLoop(), nullptr);
  std::set<std::thread::id> threads;
  Semaphore done;
  for (int i = 0; i < 20; ++i) {
    queue->async([&] {
      // The set has no lock; it relies on the serial queue running one task at a time, and is read
      // only after all 20 signals have been received.
      threads.insert(std::this_thread::get_id());
      EXPECT_TRUE(queue->runLoop()->isCurrent());
      done.signal();
    });
  }
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(done.wait(kRealWait));
  EXPECT_EQ(threads.size(), 1u);
}

TEST(DispatchQueue, DestroyingAnOwnThreadQueueRunsWhatWasQueued) {
  // Declared outside the block so that it outlives the queue, whose destructor is expected to
  // return only after the 50 tasks have run.
  std::atomic<int> ran{0};
  {
    auto queue = DispatchQueue::createSerial("test.drain", DispatchQueue::SerialThread::Own);
    for (int i = 0; i < 50; ++i) queue->async([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST(DispatchQueue, MainQueueRunsOnTheMainLoop) {
  RunLoop& loop = RunLoop::current();
  // A plain bool is enough, since the task is expected to run on the same thread that polls it in
  // runUntil.
  bool ranOnMain = false;
  std::thread worker([&] {
    EXPECT_FALSE(DispatchQueue::main().isCurrent());
    DispatchQueue::main().async([&] { ranOnMain = RunLoop::isMainThread() && DispatchQueue::main().isCurrent(); });
  });
  worker.join();
  EXPECT_TRUE(loop.runUntil([&] { return ranOnMain; }, kRealWait));
}

// Gives each test a fresh environment whose clock moves only as the test drives it, so delays of
// seconds or minutes need no real waiting.
class DispatchAfterTest : public ::testing::Test {
 protected:
  hbtest::TestEnvironment env_;
};

TEST_F(DispatchAfterTest, MainQueueDelayIsTimedOnTheMainLoopsClock) {
  std::vector<int> ran;
  // The longer delay is requested first, so the expected order can only come from due times and
  // not from call order.
  dispatchAfter(2s, DispatchQueue::main(), [&] { ran.push_back(2); });
  dispatchAfter(1s, DispatchQueue::main(), [&] { ran.push_back(1); });
  env_.fastForwardBy(1500ms);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  // Brings the total to exactly 2s: a task due at that instant must run, not wait for a later
  // tick.
  env_.fastForwardBy(500ms);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(DispatchAfterTest, DelayCountsFromTheCallEvenFromAnotherThread) {
  bool ran = false;
  std::thread caller([&] { dispatchAfter(3s, DispatchQueue::main(), [&] { ran = true; }); });
  caller.join();
  // Read after the join, so the delay has already been requested. Running the loop must then
  // advance the clock by exactly 3s.
  const MonotonicTime start = env_.clock()->monotonicNow();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran; }, 10s));
  EXPECT_EQ(env_.clock()->monotonicNow() - start, 3s);
}

TEST_F(DispatchAfterTest, GlobalQueueDelayIsTimedByTheMainLoop) {
  std::atomic<bool> ranOnWorker{false};
  Semaphore done;
  dispatchAfter(60s, DispatchQueue::global(), [&] {
    ranOnWorker = DispatchQueue::global().isCurrent();
    done.signal();
  });
  env_.fastForwardBy(59s);
  // A zero wait only polls: at 59s of 60s nothing may have been signalled.
  EXPECT_FALSE(done.wait(0s));
  env_.fastForwardBy(1s);
  // The clock only releases the task; a worker then runs it in real time, hence the real wait.
  ASSERT_TRUE(done.wait(kRealWait));
  EXPECT_TRUE(ranOnWorker);
}

// ---- operation queues ----

TEST(OperationQueue, WidthBoundsHowManyRunAtOnce) {
  for (int width : {1, 2, 3}) {
    SCOPED_TRACE(width);
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(width);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), width);
    ConcurrencyMeter meter;
    // Each operation waits for width-1 others: this completes only when the
    // queue really runs `width` side by side.
    Rendezvous group(width);
    std::atomic<int> grouped{0};
    std::mutex orderMutex;
    std::vector<int> order;
    for (int i = 0; i < 4 * width; ++i) {
      queue.addOperation([&, i] {
        meter.enter();
        {
          // Needed for widths above 1, where operations append at the same time.
          std::lock_guard lock(orderMutex);
          order.push_back(i);
        }
        if (group.arriveAndWait()) ++grouped;
        meter.leave();
      });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_EQ(grouped.load(), 4 * width);
    // Holds in both directions: a full group is inside together, so the peak reaches the width,
    // and a higher peak would mean the limit was exceeded.
    EXPECT_EQ(meter.highest(), width);
    if (width == 1) {
      EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
  }
}

TEST(OperationQueue, WideningLetsWaitingOperationsStart) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  Rendezvous pair(2);
  std::atomic<int> met{0};
  Semaphore firstStarted;
  queue.addOperation([&] {
    firstStarted.signal();
    if (pair.arriveAndWait()) ++met;
  });
  queue.addOperation([&] {
    if (pair.arriveAndWait()) ++met;
  });
  // Makes sure the first operation holds the only slot before the limit is raised. It cannot
  // finish until the second arrives, so widening has to start an operation that is already
  // waiting.
  ASSERT_TRUE(firstStarted.wait(kRealWait));
  queue.setMaxConcurrentOperationCount(2);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(met.load(), 2);
}

TEST(OperationQueue, CancelledOperationsNeverRun) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  Semaphore started, gate;
  std::atomic<int> ran{0};
  queue.addOperation([&] {
    started.signal();
    gate.wait(kRealWait);
    ++ran;
  });
  // Adding 100 makes a wrongly run operation plain in the total: 101 or more instead of 1.
  for (int i = 0; i < 5; ++i) queue.addOperation([&] { ran += 100; });
  // Cancelling before the first operation starts could drop it as well, so its start is awaited.
  // The count is then 1 running plus 5 pending.
  ASSERT_TRUE(started.wait(kRealWait));
  EXPECT_EQ(queue.operationCount(), 6u);
  queue.cancelAllOperations();
  EXPECT_EQ(queue.operationCount(), 1u);  // the running one finishes
  gate.signal();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran.load(), 1);

  queue.addOperation([&] { ++ran; });  // the queue still works afterwards
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran.load(), 2);
}

// Signals when destroyed: tells a test that a queued task was dropped.
struct SignalOnDrop {
  explicit SignalOnDrop(Semaphore& semaphore) : semaphore(semaphore) {}
  // Every copy would signal on its own destruction, so a task holds this through a shared pointer
  // and the signal comes once, when the last holder goes. The semaphore must outlive it.
  ~SignalOnDrop() { semaphore.signal(); }
  Semaphore& semaphore;
};

TEST(OperationQueue, DestroyingTheQueueDropsPendingAndWaitsForRunning) {
  Semaphore started, gate;
  std::atomic<int> ran{0};
  std::atomic<bool> runningFinished{false};
  {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    queue.addOperation([&] {
      started.signal();
      gate.wait(kRealWait);
      runningFinished = true;
    });
    // Dropping this one (and only that) lets the running one finish.
    queue.addOperation([&, guard = std::make_shared<SignalOnDrop>(gate)] { ++ran; });
    // The first operation must be running before the queue is destroyed, or it would count as
    // pending too.
    ASSERT_TRUE(started.wait(kRealWait));
  }
  EXPECT_TRUE(runningFinished);
  // The guard is also released after a normal run, so this check is what tells a dropped operation
  // from one that ran.
  EXPECT_EQ(ran.load(), 0);
}

TEST(OperationQueue, WaitingFromItsOwnOperationIsRefused) {
  OperationQueue queue;
  std::atomic<bool> refused{false};
  // An operation waiting for the whole queue would be waiting for itself, so a logic_error is
  // expected instead of a deadlock. It is caught here so that the operation still ends normally.
  queue.addOperation([&] {
    try {
      queue.waitUntilAllOperationsAreFinished();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(refused);
}

// ---- semaphores and thread checks ----

TEST(Semaphore, WaitReturnsFalseWhenTimeRunsOut) {
  Semaphore semaphore;
  EXPECT_FALSE(semaphore.wait(0s));
  EXPECT_FALSE(semaphore.wait(20ms));
}

TEST(Semaphore, EachSignalLetsOneWaiterThrough) {
  Semaphore semaphore(1);
  EXPECT_TRUE(semaphore.wait(0s));  // the initial count
  EXPECT_FALSE(semaphore.wait(0s));

  semaphore.signal();
  // Signals add up while nobody waits: two in a row let two later waits through, and the third
  // fails.
  semaphore.signal();
  EXPECT_TRUE(semaphore.wait(0s));
  EXPECT_TRUE(semaphore.wait(0s));
  EXPECT_FALSE(semaphore.wait(0s));

  std::thread signaller([&] { semaphore.signal(); });
  EXPECT_TRUE(semaphore.wait(kRealWait));
  signaller.join();
}

// The usual hand-over: a semaphore on the waiter's stack, signalled from a
// loop thread, gone as soon as the wait returns. The signal must be done
// with it by then (the thread checker sees a late touch, and so may the
// address checker).
TEST(Semaphore, MayGoAsSoonAsTheWaitReturns) {
  LoopThread thread("semaphore");
  for (int i = 0; i < 200; ++i) {
    auto semaphore = std::make_unique<Semaphore>();
    // Captures the semaphore itself and not the unique_ptr, which this thread resets while the
    // loop thread may still be finishing the task.
    thread.post([&semaphore = *semaphore] { semaphore.signal(); });
    ASSERT_TRUE(semaphore->wait(kRealWait));
    semaphore.reset();
  }
}

// ---- process exit ----

TEST(QueuesExitTest, ProcessExitsCleanlyWithQueuedAndRunningWork) {
  // This style runs the child as a fresh process, so it does not inherit state from threads
  // started by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static OperationQueue operations;  // destroyed during exit, after the pool stopped
        auto serial = DispatchQueue::createSerial("exit.serial");
        auto ownThread = DispatchQueue::createSerial("exit.own", DispatchQueue::SerialThread::Own);
        static LoopThread loopThread("exit.loop");
        std::atomic<int> spin{0};
        for (int i = 0; i < 200; ++i) {
          // std::exit does not unwind the stack, so the counter and the two serial queues are not
          // destroyed while tasks still use them. The static objects are destroyed during exit,
          // possibly with work still queued.
          globalQueue().async([&spin] { ++spin; });
          serial->async([&spin] { ++spin; });
          ownThread->async([&spin] { ++spin; });
          operations.addOperation([&spin] { ++spin; });
        }
        dispatchAfter(1h, DispatchQueue::global(), [] {});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plat
