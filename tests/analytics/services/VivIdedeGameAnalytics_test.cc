/*
 * Drives level, money and item calls against a clock that the tests move by hand, and compares the
 * events these calls leave in the recorder's list. The fixture starts the world before each test,
 * and recorded() then collects and empties the list. The calls are static but work on one shared
 * instance, from which the running and the last level can be read back. Durations come out in
 * milliseconds and amounts of money in hundredths.
 */
#include "analytics/services/VivIdedeGameAnalytics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analytics/core/VivIdedeInternal.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;
using Game = VivIdedeGameAnalytics;
using plat::Value;

class VivIdedeGameAnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.start(); }

  // The game events recorded since the last call, as identifier and attributes.
  std::vector<std::pair<std::string, Value::Dictionary>> recorded() {
    // The list is read after the world has gone idle, so events that deferred work records are
    // included.
    world_.runUntilIdle();
    std::vector<std::pair<std::string, Value::Dictionary>> events;
    for (const auto& record : VivIdedeInternal::sharedInstance().ekv()) {
      events.emplace_back(record->id(), record->values());
    }
    // Emptying the shared list is what limits the next call to newer events; a test can use it to
    // drop events it does not care about.
    VivIdedeInternal::sharedInstance().ekv().clear();
    return events;
  }

  // Moves the clock without running anything, so a stretch of play is exactly the given seconds:
  // 2.5 here becomes a duration of 2500.
  void play(double seconds) { world_.clock().setSecondsSince1970(world_.now() + seconds); }

  AnalyticsWorld world_;
};

TEST_F(VivIdedeGameAnalyticsTest, LevelsRecordTheirStartAndTheirPlayTimeAtTheEnd) {
  Game::setUserLevelId(7);
  Game::startLevel("A");
  play(2.5);
  Game::finishLevel(std::nullopt);  // the running level
  Game::startLevel("B");
  play(1);
  Game::failLevel("B");
  // Ending a level that was never started still records an event, with a duration of 0.
  Game::finishLevel("never started");
  // A blank name records nothing, which is why six level calls give five events.
  Game::startLevel(" \t ");

  const auto events = recorded();
  ASSERT_EQ(events.size(), 5u);
  // The user level is set as a number but recorded as text, and so is the status: "0" for a start,
  // "1" for a finish, "-1" for a failure.
  EXPECT_EQ(events[0], (std::pair<std::string, Value::Dictionary>{
                           "level", {{"level", Value("A")}, {"status", Value("0")}, {"user_level", Value("7")}}}));
  EXPECT_EQ(events[1].second.at("status"), Value("1"));
  EXPECT_EQ(events[1].second.at("duration"), Value(2500));
  EXPECT_EQ(events[2].second.at("level"), Value("B"));
  EXPECT_EQ(events[3].second.at("status"), Value("-1"));
  EXPECT_EQ(events[3].second.at("duration"), Value(1000));
  EXPECT_EQ(events[4].second.at("level"), Value("never started"));
  EXPECT_EQ(events[4].second.at("duration"), Value(0));
}

TEST_F(VivIdedeGameAnalyticsTest, ALevelLeftForAnotherKeepsTheTimeUntilTheOtherStarted) {
  Game::startLevel("A");
  play(3);
  // Starting B closes A's stretch at 3 seconds. The 5 seconds that follow belong to B, so
  // finishing A later reports 3000, not 8000.
  Game::startLevel("B");
  play(5);
  Game::finishLevel("A");
  const auto events = recorded();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].second.at("duration"), Value(3000));
  // Finishing a level that is not the running one leaves the running one in place.
  EXPECT_EQ(Game::sharedInstance().runningLevel(), "B");
  EXPECT_EQ(Game::sharedInstance().lastLevel(), "A");
}

TEST_F(VivIdedeGameAnalyticsTest, PausedTimeAndTimeInTheBackgroundAreNotPlayTime) {
  Game::startLevel("A");
  play(2);
  Game::pauseLevel("A");
  play(100);
  Game::resumeLevel("A");
  play(1);
  // Resigning then terminating: the stretch before them counts once.
  AnalyticsWorld::resignActive();
  AnalyticsWorld::terminate();
  play(50);
  AnalyticsWorld::becomeActive();
  play(4);
  Game::finishLevel("A");
  const auto events = recorded();
  ASSERT_FALSE(events.empty());
  // 2 + 1 + 4 seconds of play make 7000; the 100 paused seconds and the 50 in the background are
  // left out.
  EXPECT_EQ(events.back().second.at("duration"), Value(7000));
}

TEST_F(VivIdedeGameAnalyticsTest, ResumingALevelPausesTheOneThatRan) {
  Game::startLevel("A");
  Game::startLevel("B");
  play(2);
  // A had no play time before B started, so what it reports at the end is the 3 seconds from here
  // on.
  Game::resumeLevel("A");
  play(3);
  EXPECT_EQ(Game::sharedInstance().runningLevel(), "A");
  EXPECT_EQ(Game::sharedInstance().lastLevel(), "B");
  Game::finishLevel("B");
  Game::finishLevel("A");
  const auto events = recorded();
  // Two starts and two finishes: the resumption records no event of its own.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].second.at("duration"), Value(2000)) << "B stopped counting when A resumed";
  EXPECT_EQ(events[3].second.at("duration"), Value(3000)) << "A counts from its resumption";
}

TEST_F(VivIdedeGameAnalyticsTest, MoneyAndItemsGoOutInRoundedHundredths) {
  Game::startLevel("L1");
  // Drops the start event of L1. The level keeps running, so its name appears in each of the
  // events below.
  recorded();
  Game::pay(0.004, 1, 0);  // 0.4 hundredths: nothing
  Game::pay(0.01, 2, 0);
  Game::pay(0.29, 3, 0.57);  // 28.999… and 56.999… in binary
  // The price is per piece: 3 swords at 1.5 are 4.5, recorded as 450.
  Game::buy("sword", 3, 1.5);
  Game::use("potion", 2, 0.1);
  Game::bonus(1.15, 4);
  // A payment for an item gives two events: a pay whose coins are 2 × 1.25 = 250 hundredths, then
  // a buy of the item for the same sum.
  Game::pay(5, 6, "shield", 2, 1.25);
  // An item given as a bonus is also recorded twice, as a bonus worth 2 × 0.5 = 100 hundredths and
  // then as a buy.
  Game::bonus("gem", 2, 0.5, 9);

  const auto events = recorded();
  const std::vector<std::pair<std::string, Value::Dictionary>> expected = {
      {"pay", {{"cash", Value(1)}, {"source", Value(2)}, {"coin", Value(0)}, {"level", Value("L1")}}},
      {"pay", {{"cash", Value(29)}, {"source", Value(3)}, {"coin", Value(57)}, {"level", Value("L1")}}},
      {"buy", {{"coin", Value(450.0)}, {"item", Value("sword")}, {"amount", Value(3)}, {"level", Value("L1")}}},
      {"use", {{"coin", Value(20.0)}, {"item", Value("potion")}, {"amount", Value(2)}, {"level", Value("L1")}}},
      {"bonus", {{"coin", Value(115)}, {"bonus_source", Value(4)}, {"level", Value("L1")}}},
      {"pay", {{"cash", Value(500)}, {"source", Value(6)}, {"coin", Value(250)}, {"level", Value("L1")}}},
      {"buy", {{"coin", Value(250.0)}, {"item", Value("shield")}, {"amount", Value(2)}, {"level", Value("L1")}}},
      {"bonus", {{"coin", Value(100)}, {"bonus_source", Value(9)}, {"level", Value("L1")}}},
      {"buy", {{"coin", Value(100.0)}, {"item", Value("gem")}, {"amount", Value(2)}, {"level", Value("L1")}}},
  };
  EXPECT_EQ(events, expected);
}

TEST_F(VivIdedeGameAnalyticsTest, RefusedAmountsRecordNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  Game::pay(nan, 1, 0);
  Game::pay(infinity, 1, 0);
  // Finite, yet refused: in hundredths it would be 1e302, far beyond the range of an integer type.
  Game::pay(1e300, 1, 0);
  // A bad coin amount refuses the whole payment, although the cash part is valid.
  Game::pay(1, 1, -0.5);
  Game::pay(1, 1, nan);
  Game::buy("sword", 0, 1);
  Game::buy("sword", 1, -1);
  Game::buy("sword", 1, nan);
  Game::buy("  ", 1, 1);
  Game::use("sword", 1, infinity);
  Game::bonus(-1, 1);
  Game::bonus(nan, 1);
  Game::bonus("gem", 1, nan, 1);
  Game::pay(0.004, 1, "sword", 1, 1);  // the payment is refused, and with it the purchase
  EXPECT_TRUE(recorded().empty());
}

}  // namespace
