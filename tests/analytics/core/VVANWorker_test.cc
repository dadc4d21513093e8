/*
 * Follows envelope files from disk to a fake upload server and checks which are sent, in what
 * order, and which are deleted or kept afterwards. Some tests go through session changes or the
 * job's scheduling and then wait for the send queue; others call the worker's main() directly and
 * get the result on the same thread. The stored configuration links the parts: the worker writes
 * counters and the time of the last post there, and the commit rules read that time back. The last
 * tests run a second copy of the test program on the same device folder, to see what survives when
 * a process ends in the middle of an upload.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <set>

#include "analytics/VivIdede.h"
#include "analytics/core/VVANWorker.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeJob.h"
#include "analytics/utilities/VVANUtil.h"
#include "core/analytics_test_records.h"
#include "fakeservices/fake_upload_server.h"
#include "platform/pasteboard/self_process.h"
#include "support/analytics_world.h"
#include "support/temp_dir.h"

namespace {

using antest::AnalyticsWorld;
using fakeservices::FakeHttpResponse;
using fakeservices::FakeUploadServer;
using plat::Value;

VivIdedeInternal& internal() { return VivIdedeInternal::sharedInstance(); }
VivIdedeJob& job() { return VivIdedeJob::sharedInstance(); }

// Gives each test a started application on WiFi and a server that accepts every upload until the
// test sets another answer. A test that needs other conditions changes them after SetUp.
class VVANWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VVANWorker::setUploadURLs({server_.url()});
    server_.answer(FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1)));
    world_.start();
    // Set after the start, so that the session start made there finds no network and sends nothing
    // into the test's upload counts.
    AnalyticsWorld::setAccess("WiFi");
  }

  // Runs the main loop and waits for the upload job it queued.
  void finishUploads() {
    // The loop has to run first, since it is what puts the upload on the queue; waiting first
    // would find the queue empty and return at once.
    world_.runUntilIdle();
    internal().sendLogQueue().waitUntilAllOperationsAreFinished();
  }

  // An envelope file of the given size, made `age` seconds ago.
  std::string pendingFile(const std::string& name, size_t size, double age = 0) {
    const std::string path = VivIdedeUtility::generateEnvelopeFileNameWithTS(name);
    const double now = world_.now();
    // A file's age is judged by the world's clock, so the clock is turned back while the file is
    // saved and restored afterwards.
    world_.clock().setSecondsSince1970(now - age);
    // The body repeats the last character of the name, so a test can tell from the first byte of
    // an upload which file it was: name "1013" gives a body of '3'.
    EXPECT_TRUE(VivIdedeUtility::saveData(plat::Data(size, static_cast<uint8_t>(name.back())), path));
    world_.clock().setSecondsSince1970(now);
    return path;
  }

  int64_t stored(const char* key) { return VivIdedeConfig::configureWithKey(key).integerValue(); }

  AnalyticsWorld world_;
  FakeUploadServer server_;
};

TEST_F(VVANWorkerTest, ASessionStartSendsTheEnvelopeWithItsHeaders) {
  VivIdede::event("buy");
  world_.runUntilIdle();
  AnalyticsWorld::resignActive();
  world_.runUntilIdle();
  // The event was recorded in the session before; under this policy it waits on the device until
  // the next session start.
  AnalyticsWorld::becomeActive();  // policy 1: the session start sends
  finishUploads();

  const auto uploads = server_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const fakeservices::FakeHttpRequest& upload = uploads[0];
  EXPECT_EQ(upload.method, "POST");
  EXPECT_EQ(upload.path, "/app_logs");
  EXPECT_EQ(upload.headers.at("Msg-Type"), "envelope");
  EXPECT_EQ(upload.headers.at("Content-Type"), "envelope");
  // The key itself is not in this header, only its MD5 digest, after the device model and system
  // version.
  EXPECT_EQ(upload.headers.at("X-Ruriv-Sdk"), "iOS/3.5.8 Demo/1.0 " + VVANUtil::deviceModelString() + "/" +
                                                  VVANUtil::osVersionString() + " " + VVANUtil::md5(AnalyticsWorld::kAppKey));
  // The world's clock stands still unless a test moves it, so the header can be compared to the
  // exact millisecond.
  EXPECT_EQ(upload.headers.at("X-Ruriv-UTC"), std::to_string(static_cast<int64_t>(world_.now() * 1000)));
  std::vector<std::string> ours;  // the transport adds fields of its own
  for (const auto& [name, value] : upload.headers) {
    if (name == "Msg-Type" || name == "Content-Type" || name.starts_with("X-Ruriv-")) ours.push_back(name);
  }
  // Compared as a list, so the order in which the fields were sent is checked as well as their
  // presence.
  EXPECT_EQ(ours, (std::vector<std::string>{"Msg-Type", "Content-Type", "X-Ruriv-Sdk", "X-Ruriv-UTC"}));
  EXPECT_GT(upload.body.size(), 100u);
  EXPECT_TRUE(VivIdedeUtility::envelopeFiles().empty()) << "an answered envelope is deleted";
  EXPECT_EQ(stored("vvSuccessfulRequests"), 1);
  // Despite its name this key holds a point in time, the moment of the last post, and not a length
  // of time.
  EXPECT_EQ(VivIdedeConfig::configureWithKey("lastPostInterval").doubleValue(), world_.now());
  EXPECT_FALSE(job().jobRunning());
  EXPECT_FALSE(internal().hasJob());
}

// Deleting and counting are separate decisions: a readable answer that refuses the envelope still
// deletes the file, but counts as a failure. An answer that is no usable Thrift reply keeps it.
// The content type has to match exactly, so a charset parameter is enough to turn a 200 into a
// failure.
TEST_F(VVANWorkerTest, RepliesDecideWhetherTheFileGoesAndWhatIsCounted) {
  const struct {
    const char* name;
    FakeHttpResponse response;
    bool deleted;
    bool success;
  } rows[] = {
      {"accepted", FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1)), true, true},
      {"refused", FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(0)), true, false},
      {"not thrift", FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1), 200, "text/html"), false, false},
      {"thrift with a charset", FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1), 200,
                                                              "application/thrift; charset=utf-8"),
       false, false},
      {"server error", FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1), 500), false, false},
      {"empty", FakeUploadServer::thriftAnswer(""), false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server_.answer(row.response);
    const std::string path = pendingFile("1600000000000", 64);
    // The counters add up over the rows, so each row compares the difference to its own starting
    // values.
    const int64_t successes = stored("vvSuccessfulRequests"), failures = stored("vvFailedRequests");
    VVANWorker worker({path});
    worker.main();
    EXPECT_EQ(!VivIdedeUtility::isExistAtPath(path), row.deleted);
    EXPECT_EQ(stored("vvSuccessfulRequests") - successes, row.success ? 1 : 0);
    EXPECT_EQ(stored("vvFailedRequests") - failures, row.success ? 0 : 1);
    // Clears away a file that the row kept, because the next row uses the same name again.
    VivIdedeUtility::removeFile(path);
  }
}

TEST_F(VVANWorkerTest, AFailingPrimaryFallsBackAndBackOffDeletesTheJobsFiles) {
  FakeUploadServer fallback;
  fallback.answer(FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1)));
  server_.answer(FakeUploadServer::thriftAnswer("", 500));
  VVANWorker::setUploadURLs({server_.url(), fallback.url()});
  const std::string first = pendingFile("1", 64, 2);
  const std::string second = pendingFile("2", 64, 1);
  VVANWorker({first, second}).main();
  // Each file tries the primary first, even after the primary has failed for the file before it,
  // so both servers see two uploads.
  EXPECT_EQ(server_.uploads().size(), 2u);
  EXPECT_EQ(fallback.uploads().size(), 2u);
  EXPECT_TRUE(VivIdedeUtility::envelopeFiles().empty());

  // Under back-off, one failure gives up every file of the job.
  job().updateDefcon(Value(1));
  fallback.answer(FakeUploadServer::thriftAnswer("", 500));
  const std::string third = pendingFile("3", 64, 2);
  const std::string fourth = pendingFile("4", 64, 1);
  VVANWorker({third, fourth}).main();
  // Two uploads from the first job plus one for the third file: the fourth was deleted without
  // being tried.
  EXPECT_EQ(server_.uploads().size(), 3u);
  EXPECT_EQ(fallback.uploads().size(), 2u) << "no fall-back under back-off";
  EXPECT_TRUE(VivIdedeUtility::envelopeFiles().empty());
}

TEST_F(VVANWorkerTest, AJobSendsTheTenNewestValidFilesOldestFirst) {
  std::vector<std::string> valid;
  // The names run from "1010" to "1021" and the ages from 100 down to 89 seconds, so a later entry
  // is a newer file.
  for (int i = 0; i < 12; ++i) valid.push_back(pendingFile("10" + std::to_string(10 + i), 64, 100 - i));
  const std::string tiny = pendingFile("3", 10, 1);
  // The size limit is exclusive: 262144 bytes is too large, while 262143 in the next line is still
  // sent.
  const std::string huge = pendingFile("4", 262'144, 1);
  const std::string largest = pendingFile("5", 262'143, 1);
  // One second more than 14 days (14 * 86400 = 1209600), which is too old to send.
  const std::string old = pendingFile("6", 64, 1'209'601);
  internal().beginPerformJob();
  finishUploads();
  // Thirteen valid files: the three oldest go unsent.
  std::string sent;
  for (const auto& upload : server_.uploads()) sent += upload.body.substr(0, 1);
  // The twelve small files and the largest make thirteen, of which valid[3] to valid[11] and the
  // largest are the ten newest. Their bodies start with 3 to 9, then 0 and 1 from "1020" and
  // "1021", and last the 5 of the newest file.
  EXPECT_EQ(sent, "345678901" + std::string(1, '5'));
  EXPECT_EQ(server_.uploads().back().body.size(), 262'143u);
  // Valid files beyond the ten are deleted too, not left for a later job, and so are those of a
  // wrong size or age.
  for (const std::string& gone : {valid[0], valid[1], valid[2], tiny, huge, old}) {
    EXPECT_FALSE(VivIdedeUtility::isExistAtPath(gone));
  }
  EXPECT_TRUE(VivIdedeUtility::envelopeFiles().empty());
}

TEST_F(VVANWorkerTest, PoliciesAndBackOffDecideWhenASendIsCommitted) {
  // Policy 1: a new record commits nothing, a session start does.
  EXPECT_FALSE(job().shouldCommitJob(1));
  EXPECT_TRUE(job().shouldCommitJob(0));
  // Without network nothing is committed.
  AnalyticsWorld::setAccess("");
  EXPECT_FALSE(job().shouldCommitJob(0));
  AnalyticsWorld::setAccess("CellNetwork");

  // Policy 6: strictly more than the interval since the last post.
  VivIdedeConfig::setConfigure(Value(6), "report_policy");
  VivIdede::setLogSendInterval(90);
  EXPECT_TRUE(job().shouldCommitJob(1)) << "never posted";
  // Exactly 90 seconds is not enough here, unlike the back-off times below, which pass as soon as
  // they are reached.
  VivIdedeConfig::setConfigure(Value(world_.now() - 90), "lastPostInterval");
  EXPECT_FALSE(job().shouldCommitJob(1));
  VivIdedeConfig::setConfigure(Value(world_.now() - 91), "lastPostInterval");
  EXPECT_TRUE(job().shouldCommitJob(1));

  const struct {
    int32_t defcon;
    double age;
    bool pass;
  } rows[] = {{0, 0, true},          {1, 14'399, false}, {1, 14'400, true}, {2, 28'799, false},
              {2, 28'800, true},     {3, 86'399, false}, {3, 86'400, true},
              // Levels out of 0 to 3 are no back-off.
              {4, 0, true},          {7, 0, true},       {-2, 0, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.defcon) + " after " + std::to_string(row.age));
    job().updateDefcon(Value(row.defcon));
    VivIdedeConfig::setConfigure(Value(world_.now() - row.age), "lastPostInterval");
    EXPECT_EQ(VivIdedeJob::defconPass(), row.pass);
    EXPECT_EQ(job().defcon(), row.defcon >= 0 && row.defcon <= 3 ? row.defcon : 0);
  }
}

// A server level out of 0 to 3 is no back-off: a failed post keeps the job's
// files for the next try instead of deleting them.
TEST_F(VVANWorkerTest, AnUnknownBackOffLevelKeepsFilesOfAFailedPost) {
  job().updateDefcon(Value(5));
  server_.answer(FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1), 500));
  const std::string path = pendingFile("1600000000000", 64);
  // Only one server is set, so its 500 is final; at level 1 the same answer would delete the file.
  VVANWorker({path}).main();
  EXPECT_TRUE(VivIdedeUtility::isExistAtPath(path));
}

// The time of the last request is measured from its start, to the
// millisecond: a start late in its second does not count the part of the
// second before it.
TEST_F(VVANWorkerTest, TheLastRequestTimeIsMeasuredFromItsRealStart) {
  world_.clock().setSecondsSince1970(1'600'000'000.9);
  // The clock moves only while the request is being answered, from .9 to 1.15 seconds. A start cut
  // to whole seconds would give 1150 instead of 250.
  server_.handle([this](const fakeservices::FakeHttpRequest&) {
    world_.clock().advance(std::chrono::milliseconds(250));
    return FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1));
  });
  VVANWorker({pendingFile("1600000000000", 64)}).main();
  EXPECT_EQ(stored("vvLastRequestSpentMS"), 250);
}

TEST_F(VVANWorkerTest, ALongIdleInstallationSendsAfterARandomDelay) {
  // One second more than 15 days (15 * 86400 = 1296000) since the last post, which is what makes
  // the next send wait.
  VivIdedeConfig::setConfigure(Value(world_.now() - 1'296'001), "lastPostInterval");
  ASSERT_TRUE(VivIdedeJob::checkLatentCondition());
  VivIdede::setLatency(40);
  internal().events().push_back(antest::countedEvent("e"));
  VivIdedeJob::preparePerformJob(0);
  const int32_t delay = job().latency();
  EXPECT_GE(delay, 0);
  EXPECT_LT(delay, 40);
  EXPECT_FALSE(internal().hasJob()) << "the envelope is made at once";
  EXPECT_EQ(antest::envelopeFilesByName().size(), 1u);
  EXPECT_FALSE(job().shouldCommitJob(0)) << "a waiting send holds further ones";
  // One second past the drawn delay, so the send is due whichever number came up.
  world_.advance(delay + 1);
  internal().sendLogQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(server_.uploads().size(), 1u);
  // The delay is cleared once the send has gone out, so it no longer holds back later ones.
  EXPECT_EQ(job().latency(), 0);
}

TEST(VivIdedeJobRandom, RandomNumbersStayWithinTheirBoundsAndDelaysAvoidTheSeedBand) {
  AnalyticsWorld world;
  std::set<int32_t> seen;
  for (int i = 0; i < 20'000; ++i) {
    const int32_t n = VivIdedeJob::randomNumFrom(1, 1000);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 1000);
    seen.insert(n);
    ASSERT_EQ(VivIdedeJob::randomNumFrom(0, 0), 0);
  }
  // Both bounds can be drawn. With 20 draws per number on average, the chance that an even spread
  // misses any of the 1000 is about 2 in a million.
  EXPECT_EQ(seen.size(), 1000u);
  VivIdede::setLatency(1800);
  for (int i = 0; i < 2000; ++i) {
    const int32_t latency = VivIdedeJob::sharedInstance().calculateLatency();
    ASSERT_GE(latency, 0);
    // The latency is an exclusive bound, so 1800 gives at most 1799, whereas randomNumFrom
    // includes its upper end.
    ASSERT_LE(latency, 1799);
  }
  EXPECT_EQ(VivIdedeJob::latencySeed(), 0) << "no signature yet";
}

}  // namespace

// ---- an upload killed mid-way ----

namespace {

// The upload job of another process of the same application, run only by the
// test below: it posts the pending envelope files to the given server.
TEST(VVANWorkerOtherProcess, DISABLED_Run) {
  // GoogleTest skips names that begin with DISABLED_ unless told otherwise, so this body runs only
  // in the child process, which gets its server through the environment.
  const char* url = std::getenv("VV_UPLOAD_URL");
  ASSERT_NE(url, nullptr);
  VVANWorker::setUploadURLs({url});
  std::vector<std::string> files = VivIdedeUtility::envelopeFiles();
  // The worker sends in the order it is given, so the files have to be sorted by age here.
  VivIdedeUtility::sortFileWithCreatedTime(files);
  VVANWorker(files).main();
}

// Blocks until a line comes through the named pipe (a minute at most).
bool awaitLine(const char* path) {
  // Without O_NONBLOCK the open itself would wait for a writer, with no time limit; this way poll
  // does the waiting. The line is never read, its arrival is enough, and a timeout or an error
  // returns false.
  const int pipe = ::open(path, O_RDONLY | O_NONBLOCK);
  if (pipe < 0) return false;
  pollfd waiting{pipe, POLLIN, 0};
  const bool arrived = ::poll(&waiting, 1, 60'000) == 1;
  ::close(pipe);
  return arrived;
}

void sendLine(const char* path) {
  // This open waits until the other end is open for reading, so the line is not lost when the
  // request reaches the server before the child gets to awaitLine.
  const int pipe = ::open(path, O_WRONLY);
  if (pipe < 0) return;
  if (::write(pipe, "go\n", 3) != 3) ADD_FAILURE() << "pipe write failed";
  ::close(pipe);
}

// A process that exits while its upload is in flight, run only by the test
// below: it queues the job, waits until the server has the request, and
// exits.
TEST(VVANWorkerOtherProcess, DISABLED_ExitWhileUploading) {
  const char* url = std::getenv("VV_UPLOAD_URL");
  ASSERT_TRUE(url && std::getenv("VV_IN_FLIGHT_PIPE"));
  VVANWorker::setUploadURLs({url});
  std::vector<std::string> files = VivIdedeUtility::envelopeFiles();
  ASSERT_EQ(files.size(), 1u);
  VivIdedeJob::sharedInstance().setJobRunning(true);
  // Runs on the queue's own thread, which leaves this one free to exit while the upload waits.
  internal().sendLogQueue().addOperation([files] { VVANWorker(files).main(); });
  ASSERT_TRUE(awaitLine(std::getenv("VV_IN_FLIGHT_PIPE"))) << "the server never had the upload";
  // std::exit destroys static objects, which _exit would skip, and that is the moment under test.
  std::exit(0);
}

TEST(VVANWorkerExit, AProcessExitingWhileItsUploadIsInFlightEndsCleanlyAndKeepsTheEnvelope) {
  AnalyticsWorld world;
  const std::string envelope = VivIdedeUtility::generateEnvelopeFileNameWithTS("1");
  ASSERT_TRUE(VivIdedeUtility::saveData(plat::Data(32, 'e'), envelope));
  hbtest::TempDir scratch;
  const std::filesystem::path inFlight = scratch.path() / "in-flight";
  ASSERT_EQ(::mkfifo(inFlight.c_str(), 0600), 0);

  // The server tells the child that its request arrived and never answers:
  // the exit finds the job waiting on the network. The exit must stop the
  // job before the static objects it would go on to use are destroyed.
  FakeUploadServer server;
  server.handle([&](const fakeservices::FakeHttpRequest&) {
    sendLine(inFlight.c_str());
    return FakeHttpResponse::neverAnswer();
  });
  // The child gets this world's device and bundle folders, so it finds the envelope saved above.
  hbtest::SelfProcess child("VVANWorkerOtherProcess.DISABLED_ExitWhileUploading",
                            {{"HB_DEVICE_DIR", world.device().deviceFolder().string()},
                             {"HB_BUNDLE_DIR", world.device().bundleFolder().string()},
                             {"VV_UPLOAD_URL", server.url()},
                             {"VV_IN_FLIGHT_PIPE", inFlight.string()}},
                            scratch.path() / "child.output");
  // Under the sanitizers a job that went on while static objects were
  // destroyed makes the child fail.
  EXPECT_TRUE(child.wait());
  EXPECT_EQ(server.uploads().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(envelope)) << "an unanswered envelope stays for the next launch";
}

TEST(VVANWorkerKilled, AnUploadKilledMidWayLosesNoEnvelopeAndSendsNoneTwice) {
  AnalyticsWorld world;
  for (int i = 1; i <= 5; ++i) {
    // Two seconds apart, so that sorting by creation time gives one definite order, 1 to 5.
    world.clock().setSecondsSince1970(world.now() + 2);
    ASSERT_TRUE(VivIdedeUtility::saveData(plat::Data(32, static_cast<uint8_t>('0' + i)),
                                          VivIdedeUtility::generateEnvelopeFileNameWithTS(std::to_string(i))));
  }
  world.clock().setSecondsSince1970(world.now() + 2);

  // The server accepts two uploads, then holds the third without a word.
  FakeUploadServer server;
  std::mutex mutex;
  std::condition_variable held;
  std::vector<std::string> accepted;
  bool holding = false;
  server.handle([&](const fakeservices::FakeHttpRequest& request) {
    // The handler runs outside the test's own thread, so the lock guards the list and the flag
    // that the test waits for.
    std::lock_guard lock(mutex);
    // The held request is not added to the list, since the server never accepted it.
    if (accepted.size() == 2) {
      holding = true;
      held.notify_all();
      return FakeHttpResponse::neverAnswer();
    }
    accepted.push_back(request.body);
    return FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1));
  });
  hbtest::TempDir scratch;
  {
    hbtest::SelfProcess child("VVANWorkerOtherProcess.DISABLED_Run",
                              {{"HB_DEVICE_DIR", world.device().deviceFolder().string()},
                               {"HB_BUNDLE_DIR", world.device().bundleFolder().string()},
                               {"VV_UPLOAD_URL", server.url()}},
                              scratch.path() / "child.output");
    std::unique_lock lock(mutex);
    // The predicate covers a third request that arrives before the wait begins, as well as
    // wake-ups without a cause.
    ASSERT_TRUE(held.wait_for(lock, std::chrono::seconds(60), [&] { return holding; })) << child.output();
    ::kill(child.pid(), SIGKILL);
  }
  EXPECT_EQ(accepted, (std::vector<std::string>{std::string(32, '1'), std::string(32, '2')}));
  EXPECT_EQ(VivIdedeUtility::envelopeFiles().size(), 3u) << "the unanswered envelope and those after it stay";

  // The next job sends the rest: every envelope accepted once.
  server.answer(FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(1)));
  VVANWorker::setUploadURLs({server.url()});
  std::vector<std::string> files = VivIdedeUtility::envelopeFiles();
  VivIdedeUtility::sortFileWithCreatedTime(files);
  VVANWorker(files).main();
  std::vector<std::string> bodies;
  for (const auto& upload : server.uploads()) bodies.push_back(upload.body);
  // The server lists every request it received: two accepted, the third one held, and three from
  // this job. Envelope 3 therefore arrived twice, at positions 2 and 3, but was accepted only
  // once.
  ASSERT_EQ(bodies.size(), 6u);
  for (int i = 3; i <= 5; ++i) EXPECT_EQ(bodies[static_cast<size_t>(i)], std::string(32, static_cast<char>('0' + i)));
  EXPECT_TRUE(VivIdedeUtility::envelopeFiles().empty());
}

}  // namespace
