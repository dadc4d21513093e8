/*
 * Drives a page-flow session on a virtual clock and checks the page and duration entries it
 * finishes. Views are started and stopped, or logged with a given duration, and the results are
 * read back from the current flow. One case hands the flow to a second session through the shared
 * file cache; another closes the session and reads what reached the recording reporter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/model/PSHPageFlow.h"
#include "support/test_environment.h"

namespace {

using plat::Value;

class RecordingReporter : public PSHPageFlowReporter {
 public:
  void reportLaunch() override { calls.push_back("launch"); }
  // The call goes into the same list as launches, so one comparison proves the order of the two;
  // the pages are kept separately.
  void reportActive(const PSHPageFlow& actives) override {
    calls.push_back("terminate");
    activities.push_back(actives.pageFlow());
  }
  std::vector<std::string> calls;
  std::vector<Value> activities;
};

class PSHPageFlowSessionTest : public ::testing::Test {
 protected:
  PSHPageFlowSessionTest() { session_.trySetupSession(); }
  void after(double seconds) { clock_->advance(plat::durationFromSeconds(seconds)); }
  const Value& finished() { return session_.currentFlow()->pageFlow(); }

  hbtest::TestEnvironment env_{{.sharedClock = true, .device = true}};
  // A reference into env_, so env_ has to be declared first; session_ comes last because it is
  // built from cache_ and reporter_.
  const std::shared_ptr<plat::VirtualClock>& clock_ = env_.clock();
  std::shared_ptr<PSHFileCache> cache_ = PSHFileCache::create("VEDUZIDIV");
  std::shared_ptr<RecordingReporter> reporter_ = std::make_shared<RecordingReporter>();
  PSHPageFlowSession session_{cache_, reporter_};
};

TEST_F(PSHPageFlowSessionTest, AnInterruptedPageResumesAndKeepsItsWholeTime) {
  session_.setViewStart("A");
  after(3);
  session_.setViewStart("B");
  after(0.4);
  session_.setViewStop("B");
  EXPECT_EQ(session_.currentPage()->pageName, "A") << "A was waiting and is timed again";
  after(2);
  session_.setViewStop("A");
  // B ran 0.4 s and is raised to the one-second minimum; it stands first because it finished
  // before A.
  EXPECT_EQ(finished(), Value::array({Value::dictionary({{"B", 1}}), Value::dictionary({{"A", 5}})}));
  EXPECT_FALSE(session_.currentPage());
}

TEST_F(PSHPageFlowSessionTest, BadStopsAndLogsChangeNothing) {
  plat::LogCapture log;
  session_.setViewStop("never");
  session_.setViewLogSecond(Value::array({"only"}));
  session_.setViewLogSecond(Value::array({"negative", -5}));
  EXPECT_TRUE(finished().empty());
  EXPECT_THAT(log.lines(), ::testing::Contains(::testing::HasSubstr("page log error,duration or pageName missing")));
  session_.setViewLogSecond(Value::array({"given", 7}));
  EXPECT_EQ(finished(), Value::array({Value::dictionary({{"given", 7}})}));
}

TEST_F(PSHPageFlowSessionTest, LeavingTheForegroundFinishesPagesAndTheNextStartResumesThem) {
  session_.setViewStart("A");
  after(10);
  session_.savePageFlowWithTime(clock_->secondsSince1970());
  EXPECT_EQ(finished(), Value::array({Value::dictionary({{"A", 10}})}));

  // The next launch: the finished list comes back from the file cache.
  PSHPageFlowSession next(cache_, reporter_);
  next.trySetupSession();
  EXPECT_EQ(next.currentFlow()->pageFlow(), finished());
  // Nothing is left under the key after setup, so a later session cannot load the same pages
  // twice.
  EXPECT_FALSE(cache_->hasObjectForKey(PSHPageFlow::kLastFlowKey));
}

TEST_F(PSHPageFlowSessionTest, ClosingSendsLaunchThenTerminateWithThePages) {
  session_.setViewLogSecond(Value::array({"P", 4}));
  session_.closeSession();
  EXPECT_THAT(reporter_->calls, ::testing::ElementsAre("launch", "terminate"));
  EXPECT_EQ(reporter_->activities[0], Value::array({Value::dictionary({{"P", 4}})}));
  EXPECT_FALSE(session_.isSetup());
  EXPECT_EQ(session_.startTime(), 0);
}

}  // namespace
