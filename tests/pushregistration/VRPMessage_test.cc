// Reading a pushed payload, and measuring the stay after the user opened it.

#include "pushregistration/VRPMessage.h"

#include <gtest/gtest.h>

#include "pushregistration/utilities/VArevazoUtils.h"
#include "pushregistration/VRPSession.h"
#include "support/test_environment.h"

namespace {


// Log output is switched on for the whole fixture because the tests read the code's log lines from
// captured stdout. The switch is static, so TearDown turns it off again for tests that run later
// in the same process.
class VRPMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { VArevazoUtils::setOpenLog(true); }
  void TearDown() override { VArevazoUtils::setOpenLog(false); }

  hbtest::TestEnvironment env_{{.sharedClock = true}};
};

TEST_F(VRPMessageTest, ReadsIdPolicyAlertAndBadgeTolerantly) {
  struct Case {
    plat::Value payload;
    std::string msgId;
    int64_t clickPolicy;
    std::optional<std::string> alert;
    int64_t badge;
  };
  using V = plat::Value;
  // The later rows show the fallbacks: the number 17 becomes the id "17", the text "1" becomes
  // policy 1, policy -1 becomes 0 and the badge "many" becomes 0. A payload or aps that is no
  // dictionary gives an empty id and no alert, without failing.
  const Case cases[] = {
      // A policy out of range is 0; a badge given as text is read; the alert body of a dictionary.
      {V::dictionary({{"d", "abc"}, {"p", 5}, {"aps", V::dictionary({{"alert", V::dictionary({{"body", "hi"}})}, {"badge", "3"}})}}),
       "abc", 0, "hi", 3},
      {V::dictionary({{"d", "m"}, {"p", 2}, {"aps", V::dictionary({{"alert", "text"}, {"badge", 4}})}}), "m", 2, "text", 4},
      {V::dictionary({{"d", 17}, {"p", "1"}, {"aps", V::dictionary({{"alert", "x"}})}}), "17", 1, "x", 0},
      {V::dictionary({{"d", "n"}, {"p", -1}, {"aps", V::dictionary({{"badge", "many"}})}}), "n", 0, std::nullopt, 0},
      {V::dictionary({{"aps", "not a dictionary"}}), "", 0, std::nullopt, 0},
      {V("not a payload"), "", 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.description());
    ::testing::internal::CaptureStdout();
    // Only the constructor runs between capture and release, so the log lines checked below come
    // from reading the payload.
    const VRPMessage message(c.payload);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(message.msgId(), c.msgId);
    EXPECT_EQ(message.isFromRuriv(), !c.msgId.empty());
    EXPECT_EQ(message.clickPolicy(), c.clickPolicy);
    EXPECT_EQ(message.alert(), c.alert);
    EXPECT_EQ(message.badge(), c.badge);
    EXPECT_DOUBLE_EQ(message.ts(), env_.clock()->secondsSince1970()) << "the time of receipt";
    EXPECT_NE(out.find("VRPMessage dict ["), std::string::npos);
    // The alert error must be logged exactly when no alert was found; a row with an alert fails if
    // the line appears.
    EXPECT_EQ(out.find("error:apsAlert [") != std::string::npos, !c.alert.has_value()) << out;
  }
  EXPECT_EQ(VRPMessage(V::dictionary({{"d", "abc"}, {"aps", V::dictionary({{"alert", "hi"}, {"badge", 2}})}})).description(),
            "Message id [abc] alert [hi] badge [2] p [0]");
}

TEST_F(VRPMessageTest, ASessionMeasuresTheStayBetweenStartAndStop) {
  VRPSession session(std::make_shared<VRPMessage>(plat::Value::dictionary({{"d", "m"}})));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(session.stopSession()) << "never started";
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("stopSession:error,startTime is nil!You must start first!return!"),
            std::string::npos);

  EXPECT_FALSE(session.startTime());
  EXPECT_TRUE(session.startSession());
  // These 30 seconds belong to the first start. The second start replaces it, so the stay ends up
  // as 12.5 and not 42.5.
  env_.fastForwardBySeconds(30);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(session.startSession()) << "a second start begins the stay again";
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("startSession:warning:startTime is not nil!"), std::string::npos);
  EXPECT_EQ(session.startTime(), env_.clock()->now());
  env_.fastForwardBySeconds(12.5);
  EXPECT_TRUE(session.stopSession());
  EXPECT_DOUBLE_EQ(session.duration(), 12.5);
  EXPECT_DOUBLE_EQ(session.durationTime(), 12.5);
  EXPECT_FALSE(session.startTime()) << "stopping clears the start";
  EXPECT_FALSE(session.stopSession()) << "a stay is stopped once";
  // The refused second stop must leave the measured duration as it was.
  EXPECT_DOUBLE_EQ(session.duration(), 12.5);
}

}  // namespace
