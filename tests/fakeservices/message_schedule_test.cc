// When the core server sends its one message: a set time after a login, on
// the connection that logged in; after the next login when that one is gone
// by then; never twice.

#include "message_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;

class MessageScheduleTest : public ::testing::Test {
 protected:
  hbtest::TestEnvironment env_;
  bool connected_ = true;
  std::vector<plat::Duration> sends_;
  std::vector<std::string> told_;
  MessageSchedule schedule_{env_.mainLoop(), 1s,
                            [this] {
                              sends_.push_back(env_.elapsed());
                              return connected_;
                            },
                            [this](const std::string& what) { told_.push_back(what); }};
};

TEST_F(MessageScheduleTest, SendsOnceASetTimeAfterTheFirstLogin) {
  env_.fastForwardBy(300ms);
  schedule_.loggedIn(1);
  env_.fastForwardBy(999ms);
  EXPECT_TRUE(sends_.empty());
  env_.fastForwardBy(1ms);
  EXPECT_EQ(sends_, std::vector<plat::Duration>{1300ms});
  EXPECT_TRUE(schedule_.sent());

  // A later login, on this connection or another, sends nothing more.
  schedule_.loggedIn(1);
  schedule_.closed(1);
  schedule_.loggedIn(2);
  env_.fastForwardBy(5s);
  EXPECT_EQ(sends_.size(), 1u);
  EXPECT_TRUE(told_.empty());
}

TEST_F(MessageScheduleTest, AClientThatReconnectsGetsItAfterItsNextLogin) {
  schedule_.loggedIn(1);
  env_.fastForwardBy(500ms);
  schedule_.closed(1);  // a network change: the session closes and sets up anew
  env_.fastForwardBy(500ms);
  EXPECT_TRUE(sends_.empty()) << "nothing goes to a connection that is gone";
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_FALSE(schedule_.sent());

  env_.fastForwardBy(2s);
  schedule_.loggedIn(2);
  env_.fastForwardBy(1s);
  EXPECT_EQ(sends_, std::vector<plat::Duration>{4s});
  EXPECT_TRUE(schedule_.sent());
}

TEST_F(MessageScheduleTest, ALoginWhileOneIsPendingKeepsItsTimeAndASendNobodyTookWaits) {
  schedule_.loggedIn(1);
  env_.fastForwardBy(600ms);
  schedule_.closed(1);
  schedule_.loggedIn(2);  // logged in again before the first was due
  env_.fastForwardBy(400ms);
  EXPECT_EQ(sends_, std::vector<plat::Duration>{1s});
  EXPECT_TRUE(schedule_.sent());

  // The server held no connection when it tried: the next login tries again.
  MessageSchedule lonely(env_.mainLoop(), 1s, [] { return false; }, [this](const std::string& what) {
    told_.push_back(what);
  });
  lonely.loggedIn(3);
  env_.fastForwardBy(1s);
  EXPECT_FALSE(lonely.sent());
  EXPECT_EQ(told_.size(), 1u);
  lonely.loggedIn(4);
  env_.fastForwardBy(1s);
  EXPECT_EQ(told_.size(), 2u);
}

}  // namespace
