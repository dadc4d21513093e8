/*
 * Tests the clocks and the seeded random source. A VirtualClock moves when told to, which lets the
 * tests check exact times, its observers and its use from several threads; the system clock can
 * only be compared loosely with the machine's time. The Random tests use fixed seeds, so even the
 * statistical checks see the same numbers on each run. Clock::shared() and Random::shared() are
 * state for the whole process, so a change made to them lasts beyond the statement that made it.
 */
#include "platform/foundation/clock/clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/clock/random.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, AdvanceMovesWallAndMonotonicTimeTogether) {
  VirtualClock clock;
  const MonotonicTime start = clock.monotonicNow();
  EXPECT_DOUBLE_EQ(clock.secondsSince1970(), VirtualClock::kDefaultStart);

  clock.advance(290s);
  EXPECT_EQ(clock.monotonicNow() - start, 290s);
  EXPECT_DOUBLE_EQ(clock.secondsSince1970(), VirtualClock::kDefaultStart + 290);
  EXPECT_DOUBLE_EQ(clock.now().secondsSince1970, VirtualClock::kDefaultStart + 290);

  // The target is an absolute monotonic time, not a step: with 290 s already passed, the clock
  // moves 10 s more.
  clock.advanceTo(start + 300s);
  EXPECT_EQ(clock.monotonicNow() - start, 300s);
  EXPECT_DOUBLE_EQ(clock.secondsSince1970(), VirtualClock::kDefaultStart + 300);
}

TEST(VirtualClock, MonotonicTimeNeverGoesBack) {
  VirtualClock clock;
  const MonotonicTime start = clock.monotonicNow();
  clock.advance(10s);
  clock.advanceTo(start + 5s);  // in the past: ignored
  EXPECT_EQ(clock.monotonicNow() - start, 10s);
  // A negative step throws, while a target in the past is quietly ignored. The check after it
  // shows that the throw left the time as it was.
  EXPECT_THROW(clock.advance(-1s), std::invalid_argument);
  EXPECT_EQ(clock.monotonicNow() - start, 10s);
}

TEST(VirtualClock, SettingTheDateLeavesMonotonicTimeAlone) {
  // Starting at 1000 makes the new date of 50 a step back, which monotonic time must not follow.
  // An interval measured across the change stays correct.
  VirtualClock clock(1000.0);
  const MonotonicTime start = clock.monotonicNow();
  clock.setSecondsSince1970(50.0);  // the user set the date back
  EXPECT_DOUBLE_EQ(clock.secondsSince1970(), 50.0);
  EXPECT_EQ(clock.monotonicNow(), start);
}

TEST(VirtualClock, ObserversHearEveryChangeUntilRemoved) {
  VirtualClock clock;
  int heard = 0;
  // The counter is read right after the calls, so observers have to run before the method that
  // changed the clock returns. Advancing, advancing to a target and setting the date count one
  // each, which makes three.
  auto id = clock.addObserver([&] { ++heard; });
  clock.advance(1s);
  clock.advanceTo(clock.monotonicNow() + 1s);
  clock.setSecondsSince1970(5.0);
  clock.advanceTo(clock.monotonicNow() - 1s);  // no change, no call
  EXPECT_EQ(heard, 3);
  clock.removeObserver(id);
  clock.advance(1s);
  EXPECT_EQ(heard, 3);
}

TEST(VirtualClock, AdvancingFromManyThreadsLosesNothing) {
  VirtualClock clock;
  const MonotonicTime start = clock.monotonicNow();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Four threads of 1000 steps of 1 ms make 4 s. A lost update would leave the total short.
      // Monotonic time is compared exactly, the wall time with a small tolerance because it is a
      // double.
      for (int i = 0; i < 1000; ++i) clock.advance(1ms);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clock.monotonicNow() - start, 4s);
  EXPECT_NEAR(clock.secondsSince1970(), VirtualClock::kDefaultStart + 4, 1e-6);
}

TEST(SystemClock, ReadsTheMachineTime) {
  auto clock = Clock::system();
  const double wall = clock->secondsSince1970();
  // std::time gives whole seconds and is read a moment later, so the two may differ slightly; 5 s
  // also leaves room for a slow machine.
  EXPECT_NEAR(wall, static_cast<double>(std::time(nullptr)), 5.0);
  const MonotonicTime first = clock->monotonicNow();
  EXPECT_LE(first, clock->monotonicNow());
}

TEST(Clock, SharedClockIsTheSystemClockUntilReplaced) {
  EXPECT_EQ(Clock::shared(), Clock::system());
  auto virtualClock = std::make_shared<VirtualClock>(42.0);
  Clock::setShared(virtualClock);
  EXPECT_DOUBLE_EQ(Clock::shared()->secondsSince1970(), 42.0);
  // Null brings back the system clock. Without this line, later tests in the process would go on
  // reading 42.
  Clock::setShared(nullptr);
  EXPECT_EQ(Clock::shared(), Clock::system());
}

TEST(Clock, SecondsConvertBothWays) {
  struct Case {
    double seconds;
    Duration duration;
  };
  // 0.008 has no exact binary form, yet it has to land on 8 ms exactly, and the negative case must
  // keep its sign.
  const Case cases[] = {{0.0, 0ns}, {0.008, 8ms}, {2.5, 2500ms}, {290.0, 290s}, {-1.5, -1500ms}};
  for (const auto& c : cases) {
    EXPECT_EQ(durationFromSeconds(c.seconds), c.duration) << c.seconds;
    EXPECT_DOUBLE_EQ(toSeconds(c.duration), c.seconds) << c.seconds;
  }
}

TEST(Random, SameSeedGivesTheSameNumbersEverywhere) {
  // The standard fixes this engine's 10000th output for its default seed, so
  // a seeded run repeats on every machine and library.
  Random known(5489);
  uint64_t value = 0;
  for (int i = 0; i < 10000; ++i) value = known.next();
  EXPECT_EQ(value, 9981545732273789042ULL);

  // Both generators draw in the same order, an integer and then a double, because a draw moves the
  // generator on and affects those after it.
  Random a(7), b(7);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(a.uniformInt(-1000, 1000), b.uniformInt(-1000, 1000));
    ASSERT_EQ(a.uniformDouble(), b.uniformDouble());
  }
  Random c(8);
  // A new generator with seed 7, since a and b have already moved on; both sequences are compared
  // from their start.
  Random d(7);
  std::vector<uint64_t> fromSeven, fromEight;
  for (int i = 0; i < 8; ++i) {
    fromSeven.push_back(d.next());
    fromEight.push_back(c.next());
  }
  EXPECT_NE(fromSeven, fromEight);
}

TEST(Random, ReseedingRepeatsTheSequence) {
  Random& shared = Random::shared();
  shared.seed(2024);
  std::vector<int64_t> first;
  for (int i = 0; i < 20; ++i) first.push_back(shared.uniformInt(0, 1 << 20));
  // Seeding again must discard all that the first 20 draws left behind. The range holds over a
  // million values, so equal lists do not come about by chance.
  shared.seed(2024);
  std::vector<int64_t> second;
  for (int i = 0; i < 20; ++i) second.push_back(shared.uniformInt(0, 1 << 20));
  EXPECT_EQ(first, second);
}

TEST(Random, UniformIntStaysInItsRangeAndReachesBothEnds) {
  struct Case {
    int64_t low;
    int64_t high;
  };
  // The widest range has 8 values, so 2000 draws reach every one with near certainty. The last
  // case sits at the top of the type, where a sum of low and offset that ran past high would
  // overflow.
  const Case cases[] = {{0, 0}, {0, 1}, {-3, 3}, {1, 6}, {-1000000007, -1000000000},
                        {std::numeric_limits<int64_t>::max() - 2, std::numeric_limits<int64_t>::max()}};
  Random random(1);
  for (const auto& c : cases) {
    std::set<int64_t> seen;
    for (int i = 0; i < 2000; ++i) {
      int64_t value = random.uniformInt(c.low, c.high);
      ASSERT_GE(value, c.low);
      ASSERT_LE(value, c.high);
      seen.insert(value);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.high - c.low + 1)) << c.low << ".." << c.high;
  }
  // The whole 64-bit range is a range too.
  const int64_t min = std::numeric_limits<int64_t>::min();
  const int64_t max = std::numeric_limits<int64_t>::max();
  bool negative = false, positive = false;
  for (int i = 0; i < 64; ++i) {
    int64_t value = random.uniformInt(min, max);
    negative |= value < 0;
    positive |= value > 0;
  }
  EXPECT_TRUE(negative && positive);
}

TEST(Random, UniformIntIsEven) {
  Random random(99);
  int counts[6] = {};
  const int draws = 60000;
  for (int i = 0; i < draws; ++i) ++counts[random.uniformInt(1, 6) - 1];
  // Each face is expected 10000 times, give or take 500. The standard deviation is about 91, so an
  // even source stays well inside.
  for (int face = 0; face < 6; ++face) EXPECT_NEAR(counts[face], draws / 6, draws / 6 / 20) << face + 1;
}

TEST(Random, UniformDoubleIsHalfOpen) {
  Random random(3);
  // Starting at the wrong ends makes the first draw replace both.
  double lowest = 1, highest = 0;
  for (int i = 0; i < 10000; ++i) {
    double value = random.uniformDouble();
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
    double scaled = random.uniformDouble(-2.0, 3.0);
    ASSERT_GE(scaled, -2.0);
    ASSERT_LT(scaled, 3.0);
  }
  EXPECT_LT(lowest, 0.01);
  EXPECT_GT(highest, 0.99);
  // With equal ends there is no value below the upper one, so the single value itself is returned.
  EXPECT_DOUBLE_EQ(random.uniformDouble(4.0, 4.0), 4.0);
}

// Only a low end above the high end is an error; the range 0 to 0 is accepted above.
TEST(Random, ReversedRangeIsRefused) {
  Random random(1);
  EXPECT_THROW(random.uniformInt(5, 4), std::invalid_argument);
}

TEST(Random, UuidTextIsVersionFourAndFollowsTheSeed) {
  Random random(7);
  const std::string uuid = random.uuidString();
  ASSERT_EQ(uuid.size(), 36u);
  for (size_t i = 0; i < uuid.size(); ++i) {
    // The hyphens split the text into groups of 8, 4, 4, 4 and 12 digits. Index 14 then opens the
    // third group, which holds the version, and index 19 the fourth, whose top bits 10 allow just
    // 8, 9, A or B.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(uuid[i], '-') << uuid;
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(uuid[i])) || (uuid[i] >= 'A' && uuid[i] <= 'F')) << uuid;
    }
  }
  EXPECT_EQ(uuid[14], '4') << "version 4";
  EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << "variant 10xx";
  Random again(7);
  EXPECT_EQ(again.uuidString(), uuid);
  EXPECT_NE(random.uuidString(), uuid);
}

}  // namespace
}  // namespace plat
