// Push crash capture: a crash in a child process becomes a crash entry at the
// next launch, a repeat counts up, and the entry reaches the crash report.

#include "pushclient/report/PSHCaughtExceptionHandler.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/files/file_faults.h"
#include "pushclient/report/PSHReportTypes.h"
#include "pushclient/report/report_world.h"
#include "support/child_process.h"

namespace {

using plat::Value;

hbtest::ChildResult runCrashingLaunch(const hbtest::TempDevice& device, const std::string& crash) {
  return hbtest::runChild(PUSH_CRASH_CHILD_PATH,
                          {device.deviceFolder().string(), device.bundleFolder().string(), crash},
                          hbtest::crashingChildEnvironment());
}

// The crash records of the report session, as plain values.
std::vector<Value> crashRecords(PSHHttpSession& session) {
  std::vector<Value> records;
  for (const PSHObject& entry : session.logSet().members) {
    records.push_back(entry.array().at(0).toValue().value_or(Value()));
  }
  return records;
}

class PSHCaughtExceptionHandlerTest : public ::testing::Test {
 protected:
  PSHCaughtExceptionHandlerTest() { world_.stop(); }  // the children own the files until the test looks
  ~PSHCaughtExceptionHandlerTest() override {
    world_.onPush([&] {
      handler_.reset();
      session_.reset();
      fileCache_.reset();
    });
    plat::FileFaults::reset();
  }

  // A launch of this process: the stored state is read, capture switched on.
  void launch() {
    world_.onPush([&] {
      handler_.reset();
      fileCache_ = PSHFileCache::create("VEDUZIDIV");
      session_ = PSHHttpSession::create(std::make_shared<pshtest::TestReportIdentity>(world_.identity()),
                                        fileCache_, random_);
      handler_ = PSHInstallCrashHandlers(session_);
    });
  }
  std::vector<Value> records() {
    return world_.onPush([&] { return crashRecords(*session_); });
  }

  pshtest::ReportWorld world_;
  plat::Random random_{3};
  std::shared_ptr<PSHFileCache> fileCache_;
  std::shared_ptr<PSHHttpSession> session_;
  std::unique_ptr<PSHCaughtExceptionHandler> handler_;
};

TEST_F(PSHCaughtExceptionHandlerTest, AnAbortIsCountedOnceThenTwiceAndEachRunStillDiesByIt) {
  const hbtest::ChildResult first = runCrashingLaunch(world_.device(), "abort");
  EXPECT_EQ(first.signal, SIGABRT) << first.output;
  // The second run files the first run's crash, then crashes the same way.
  const hbtest::ChildResult second = runCrashingLaunch(world_.device(), "abort");
  EXPECT_EQ(second.signal, SIGABRT) << second.output;

  launch();
  std::vector<Value> stored = records();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["message"], Value("Signal 6 was raised."));
  EXPECT_EQ(stored[0]["count"], Value(2));
  EXPECT_GT(stored[0]["crashtime"].integerValue(), 1700000000);
  EXPECT_FALSE(stored[0]["stacktrace"].asArray().empty());
  // The entry was made by the launch that filed the first crash (offline,
  // its channel "child"); the repeat only counted.
  EXPECT_EQ(stored[0]["networktype"], Value("NotReachable"));
  EXPECT_EQ(stored[0]["device_info"]["Channel"], Value("child"));

  // The next launch finds nothing new: the records were filed once.
  launch();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0]["count"], Value(2));

  world_.onPush([&] { session_->reportCrashLog(); });
  ASSERT_TRUE(world_.waitForReports(1));
  const Value item = world_.server().items().at(0);
  EXPECT_EQ(item["type"], Value("crash_log"));
  ASSERT_EQ(item["crashlogs"].size(), 1u);
  EXPECT_EQ(item["crashlogs"][0]["count"], Value(2));
  EXPECT_EQ(item["crashlogs"][0]["message"], Value("Signal 6 was raised."));
}

TEST_F(PSHCaughtExceptionHandlerTest, ASegmentationFaultIsADifferentCrash) {
  EXPECT_EQ(runCrashingLaunch(world_.device(), "abort").signal, SIGABRT);
  const hbtest::ChildResult segv = runCrashingLaunch(world_.device(), "segv");
  EXPECT_EQ(segv.signal, SIGSEGV) << segv.output;
  launch();
  std::vector<std::string> messages;
  for (const Value& record : records()) messages.push_back(record["message"].asString());
  EXPECT_THAT(messages, ::testing::ElementsAre("Signal 6 was raised.", "Signal 11 was raised."));
}

TEST_F(PSHCaughtExceptionHandlerTest, RecordsStayOnDiskUntilTheCacheHoldsThem) {
  EXPECT_EQ(runCrashingLaunch(world_.device(), "abort").signal, SIGABRT);
  plat::FileFaults::failEveryWrite();
  launch();
  plat::FileFaults::reset();
  // This launch could not store it: the next one files it, once.
  launch();
  std::vector<Value> stored = records();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["count"], Value(1));
}

plat::CrashRecord crash(std::vector<std::string> frames, std::string reason) {
  plat::CrashRecord record;
  record.kind = plat::CrashRecord::Kind::Exception;
  record.exceptionType = "std::runtime_error";
  record.reason = std::move(reason);
  record.time = 1765000000;
  record.frames = std::move(frames);
  record.notes = {{"versionname", "2.0.1"}};
  return record;
}

TEST_F(PSHCaughtExceptionHandlerTest, RepeatsAreRecognisedByTraceAndMessage) {
  launch();
  const std::vector<std::string> frames = {"a", "b", "c", "d", "app(_Z3runv+0x1f) [0x5555]", "app(main+0x2) [0x5556]"};
  std::vector<std::string> moved = frames;
  moved[4] = "app(_Z3runv+0x2f) [0x6666]";  // another run: other addresses and offsets
  world_.onPush([&] {
    handler_->handleException(crash(frames, "bad input"));
    handler_->handleException(crash(moved, "bad input"));
    handler_->handleException(crash(frames, "other input"));  // same trace, other message
    plat::CrashRecord later = crash(frames, "bad input");
    later.time = 1766000000;
    handler_->handleException(later);
  });
  std::vector<Value> stored = records();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["count"], Value(3));
  EXPECT_EQ(stored[0]["crashtime"], Value(1765000000));  // the first occurrence
  EXPECT_EQ(stored[0]["versionname"], Value("2.0.1"));
  EXPECT_EQ(stored[0]["versioncode"], Value("2.0.1"));
  EXPECT_EQ(stored[0]["stacktrace"].size(), frames.size());
  EXPECT_EQ(stored[1]["message"], Value("other input"));
  EXPECT_EQ(stored[1]["count"], Value(1));
}

TEST(PSHCaughtExceptionHandler, TraceTextKeepsFramesFourToEightUpToTheirAddresses) {
  std::vector<std::string> frames;
  for (int i = 0; i < 12; ++i) frames.push_back("f" + std::to_string(i) + "(+0x" + std::to_string(i) + ") [0x1]");
  EXPECT_EQ(PSHCaughtExceptionHandler::traceText(frames), "f4(+f5(+f6(+f7(+f8(+");
  EXPECT_EQ(PSHCaughtExceptionHandler::traceText({"a", "b", "c", "d", "e [no address]"}), "e [no address]");
  EXPECT_EQ(PSHCaughtExceptionHandler::traceText({"a", "b"}), "");
}

TEST(PSHCaughtExceptionHandler, MessageSaysWhatCrashed) {
  plat::CrashRecord signal;
  signal.signal = SIGBUS;
  EXPECT_EQ(PSHCaughtExceptionHandler::description(signal), "Signal 7 was raised.");
  plat::CrashRecord exception = crash({}, "bad input");
  EXPECT_EQ(PSHCaughtExceptionHandler::description(exception), "bad input");
  exception.reason.clear();
  EXPECT_EQ(PSHCaughtExceptionHandler::description(exception), "std::runtime_error");
}

}  // namespace
