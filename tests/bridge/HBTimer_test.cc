/*
 * Checks named interval timers by moving a virtual clock and comparing the captured log lines
 * exactly. The timers live in state shared by the whole process, so the fixture clears them before
 * and after each test, which lets names be reused. Apart from the last test, which reads the dates
 * of a timer item directly, results are seen only through the log.
 */
#include "bridge/HBTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { HBTimer::clearAll(); }
  void TearDown() override { HBTimer::clearAll(); }

  hbtest::TestEnvironment env_;
  plat::LogCapture log_;
};

TEST_F(TimerTest, StopLogsTheIntervalUnderTheNameStartWasGiven) {
  HBTimer::start("TotalPluginStartup");
  env_.clock()->advance(25ms + 500us);
  // The lowercase name finds the timer, so lookup ignores case, while the logged line keeps the
  // spelling passed to start.
  HBTimer::stop("totalpluginstartup");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"[HBTimer][TotalPluginStartup] 25.500000ms"}));

  // The timer is gone once stopped.
  HBTimer::stop("TotalPluginStartup");
  EXPECT_EQ(log_.lines().back(), "Timer called 'TotalPluginStartup' does not exist.");
}

TEST_F(TimerTest, SecondStartOfARunningNameIsLoggedAndKeepsTheFirstStart) {
  HBTimer::start("Device");
  env_.clock()->advance(10ms);
  // The refused start must leave the running timer alone: 10 ms + 5 ms gives 15, where a restart
  // would give 5. The refusal shows this call's spelling, the interval line the first one.
  HBTimer::start("DEVICE");
  env_.clock()->advance(5ms);
  HBTimer::stop("device");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Timer called 'DEVICE' already exists.",
                                                    "[HBTimer][Device] 15.000000ms"}));
}

TEST_F(TimerTest, StopOfANameNeverStartedIsLogged) {
  HBTimer::stop("Never");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Timer called 'Never' does not exist."}));
}

TEST_F(TimerTest, TimersRunSideBySideAndClearAllEndsThemSilently) {
  HBTimer::start("a");
  env_.clock()->advance(1ms);
  HBTimer::start("b");
  env_.clock()->advance(2ms);
  // b began 1 ms after a, so it reads 2 ms and a reads 1 + 2 = 3, although a is stopped last.
  HBTimer::stop("b");
  HBTimer::stop("a");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"[HBTimer][b] 2.000000ms", "[HBTimer][a] 3.000000ms"}));

  log_.clear();
  HBTimer::start("c");
  HBTimer::clearAll();
  EXPECT_TRUE(log_.lines().empty());
  HBTimer::stop("c");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Timer called 'c' does not exist."}));
}

TEST_F(TimerTest, ChangingTheTimeOfDayDoesNotChangeTheInterval) {
  HBTimer::start("Boot");
  // Puts the wall clock back one hour. An interval taken from the time of day would come out near
  // minus 3600 seconds instead of 4 ms.
  env_.clock()->setSecondsSince1970(plat::VirtualClock::kDefaultStart - 3600);
  env_.clock()->advance(4ms);
  HBTimer::stop("Boot");
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"[HBTimer][Boot] 4.000000ms"}));
}

TEST_F(TimerTest, ItemRecordsStartAndEndDates) {
  HBTimerItem item("x");
  EXPECT_EQ(item.started().secondsSince1970, plat::VirtualClock::kDefaultStart);
  env_.clock()->advance(2s);
  item.end();
  EXPECT_EQ(item.ended().secondsSince1970, plat::VirtualClock::kDefaultStart + 2);
  EXPECT_EQ(item.name(), "x");
}

}  // namespace
