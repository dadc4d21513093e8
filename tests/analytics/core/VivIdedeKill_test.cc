// The analytics client killed (SIGKILL) at random moments, a hundred times,
// while it records events in the foreground and the background, writes
// envelopes and uploads them to the fake upload service on loopback; a last
// run sends what is left. No event that was on disk when its process died is
// lost, and no event reaches the service in two envelopes.
//
// The application processes are forked by a helper process started once (an
// exec costs a second under the sanitizers, a fork a few milliseconds). The
// kill moments come from a seeded random source; the waits are bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/VivIdede.h"
#include "analytics/core/VVANWorker.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeJob.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "analytics/thrift/VVEnvelope.h"
#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTMemoryBuffer.h"
#include "analytics/thrift/VVTUALogEntry.h"
#include "fakeservices/fake_upload_server.h"
#include "platform/device/application_notifications.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/pasteboard/self_process.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"

namespace killtest {

using Clock = std::chrono::steady_clock;

constexpr const char* kAppKey = "4c1e07a9d3b25f68e0a7c913";
constexpr int kKills = 100;
constexpr uint32_t kSeed = 20240613;
// Kill moments fall anywhere from a process's start to the end of its
// fifth round (launch, then rounds of recording, envelopes and uploads): a
// first process, killed there, measures that span on this machine.
constexpr int kRoundsOfLife = 5;
constexpr int kForegroundEvents = 4;
constexpr int kBackgroundEvents = 2;
constexpr auto kBoundedWait = std::chrono::seconds(60);

// ---- the application process ----

void report(int fd, const std::string& line) {
  const std::string text = line + "\n";  // one write, shorter than a pipe's atomic size
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(5);
}

void post(const char* notification) { plat::NotificationCenter::defaultCenter().post(notification); }

bool everythingSent() {
  VivIdedeInternal& internal = VivIdedeInternal::sharedInstance();
  return VivIdedeUtility::envelopeFiles().empty() && !internal.hasJob() && internal.tmpContainer().empty() &&
         !VivIdedeUtility::isExistAtPath(VivIdedeUtility::cacheFilePath());
}

// Records rounds of events: some in the foreground, a session end (after
// which every event so far is on disk, reported as "durable RUN COUNT"),
// some in the background, a session start (which makes and sends an
// envelope). Until killed; the last run records one round and then goes on
// until everything is sent.
[[noreturn]] void runApplication(int run, bool last, int reports) {
  VVANWorker::setUploadURLs({std::getenv("VV_UPLOAD_URL")});
  VivIdedeJob::setAccessSource([] { return std::string("WiFi"); });
  VivIdede::startWithAppkey(kAppKey, 1, "kill test");
  plat::RunLoop& loop = plat::RunLoop::main();
  loop.runUntilIdle();
  int count = 0;
  const auto record = [&](int events) {
    for (int i = 0; i < events; ++i) VivIdede::event("kill", std::to_string(run) + "-" + std::to_string(count++));
    loop.runUntilIdle();
  };
  for (int round = 0; round < 200; ++round) {
    const bool recording = !last || round == 0;
    if (recording) record(kForegroundEvents);
    post(plat::UIApplicationWillResignActiveNotification);
    loop.runUntilIdle();
    report(reports, "durable " + std::to_string(run) + " " + std::to_string(count));
    if (recording) record(kBackgroundEvents);
    post(plat::UIApplicationDidBecomeActiveNotification);
    loop.runUntilIdle();
    if (!last) continue;
    loop.runUntil([] { return !VivIdedeJob::sharedInstance().jobRunning(); }, std::chrono::seconds(10));
    if (everythingSent()) {
      report(reports, "drained");
      ::_exit(0);
    }
  }
  ::_exit(last ? 3 : 4);
}

int environmentNumber(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : -1;
}

// Reads "run N" or "last N" lines and forks an application process for each,
// reporting "forked N PID" and, once it has ended, "ended N STATUS".
TEST(VivIdedeKillHelper, DISABLED_ForkApplications) {
  const int commands = environmentNumber("VV_KILL_COMMANDS");
  const int reports = environmentNumber("VV_KILL_REPORTS");
  ASSERT_GE(commands, 0);
  ASSERT_GE(reports, 0);
  // Forking is safe only while this process has no other thread.
  size_t threads = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  ASSERT_EQ(threads, 1u);
  // The bundle is read once here rather than in every process: it never
  // changes. Nothing that keeps stored state is made before the fork.
  (void)plat::Bundle::mainBundle();
  FILE* in = ::fdopen(commands, "r");
  ASSERT_NE(in, nullptr);
  char line[64];
  while (std::fgets(line, sizeof line, in)) {
    char kind[8];
    int run = 0;
    if (std::sscanf(line, "%7s %d", kind, &run) != 2) break;
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) runApplication(run, std::string(kind) == "last", reports);
    report(reports, "forked " + std::to_string(run) + " " + std::to_string(child));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    report(reports, "ended " + std::to_string(run) + " " + std::to_string(status));
  }
  std::fclose(in);
}

// ---- the test ----

// The lines of the report pipe, read with a deadline.
class ReportReader {
 public:
  explicit ReportReader(int fd) : fd_(fd) {}

  // The next line, or nullopt once `deadline` has passed.
  std::optional<std::string> next(Clock::time_point deadline) {
    for (;;) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// One upload as the service saw it.
struct Envelope {
  int32_t serial = 0;
  std::string signature;
  std::string guid;
  bool activation = false;
  std::vector<std::string> events;  // the labels of its events
};

// The upload read with the client's own records (their encoding is tested
// against the wire layout elsewhere); nullopt when it is not a plain
// envelope of a log entry.
std::optional<Envelope> decode(const std::string& body) {
  VVEnvelope envelope;
  VVTUALogEntry entry;
  try {
    VVTBinaryProtocol outer(std::make_shared<VVTMemoryBuffer>(plat::Data(body.begin(), body.end())));
    envelope.read(outer);
    if (!envelope.entity() || envelope.codex() != 0 || envelope.length() < 0) return std::nullopt;
    plat::Data plain(static_cast<size_t>(envelope.length()));
    uLongf length = plain.size();
    if (uncompress(plain.data(), &length, envelope.entity()->data(), envelope.entity()->size()) != Z_OK) {
      return std::nullopt;
    }
    VVTBinaryProtocol inner(std::make_shared<VVTMemoryBuffer>(plain));
    entry.read(inner);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  Envelope decoded{envelope.serial_num(), envelope.signature().value_or(""), envelope.guid().value_or(""),
                   entry.activate_msg() != nullptr, {}};
  for (const auto& message : entry.instant_msgs().value_or(std::vector<std::shared_ptr<VVTInstantMsg>>{})) {
    for (const auto& event : message->events().value_or(std::vector<std::shared_ptr<VVTEvent>>{})) {
      if (!event->properties()) return std::nullopt;
      const auto label = event->properties()->find("kill");
      if (label == event->properties()->end() || !label->second->string_value()) return std::nullopt;
      decoded.events.push_back(*label->second->string_value());
    }
  }
  return decoded;
}

// The GUID of an installation's first envelope, apart from the four bytes
// the signature masks with its time, is the signature: both are the
// envelope's digests masked with that time.
bool madeTheSignature(const Envelope& envelope) {
  if (envelope.guid.size() != 64 || envelope.signature.size() != 64) return false;
  for (size_t byte = 0; byte < 32; ++byte) {
    const std::string guid = envelope.guid.substr(2 * byte, 2);
    if (byte == 0 || byte == 1 || byte == 30 || byte == 31) {
      if (guid != "00") return false;
    } else if (guid != envelope.signature.substr(2 * byte, 2)) {
      return false;
    }
  }
  return true;
}

// A pipe whose end `childEnd` (0 read, 1 write) a spawned process inherits.
std::array<int, 2> pipeForChild(int childEnd) {
  std::array<int, 2> ends{-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return ends;
  ::fcntl(ends[static_cast<size_t>(childEnd)], F_SETFD, 0);
  return ends;
}

TEST(VivIdedeKill, RandomKillsLoseNoSavedEventAndSendNoneTwice) {
  // In memory: a killed process loses what it had not written, whether or
  // not the disk had it yet, and the many syncs would cost seconds.
  hbtest::TempDevice device({{"CFBundleIdentifier", plat::Value(hbtest::TempDevice::kBundleIdentifier)},
                             {"CFBundleVersion", plat::Value("1.0")},
                             {"CFBundleDisplayName", plat::Value("Demo")}},
                            hbtest::memoryFolder());
  fakeservices::FakeUploadServer server;
  server.answer(fakeservices::FakeUploadServer::thriftAnswer(fakeservices::FakeUploadServer::responseBytes(1)));

  const std::array<int, 2> commands = pipeForChild(0);
  const std::array<int, 2> reports = pipeForChild(1);
  ASSERT_TRUE(commands[0] >= 0 && reports[0] >= 0);
  hbtest::TempDir scratch;
  // The application processes keep the address checks but not the
  // bookkeeping that only improves reports (allocation stacks, quarantine):
  // it would double what each launch costs.
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  const std::string lighterSanitizer = std::string(sanitizerOptions ? sanitizerOptions : "") +
                                       ":malloc_context_size=0:quarantine_size_mb=0:max_malloc_fill_size=0";
  hbtest::SelfProcess helper("VivIdedeKillHelper.DISABLED_ForkApplications",
                             {{"HB_DEVICE_DIR", device.deviceFolder().string()},
                              {"HB_BUNDLE_DIR", device.bundleFolder().string()},
                              {"VV_UPLOAD_URL", server.url()},
                              {"VV_KILL_COMMANDS", std::to_string(commands[0])},
                              {"VV_KILL_REPORTS", std::to_string(reports[1])},
                              {"ASAN_OPTIONS", lighterSanitizer}},
                             scratch.path() / "helper.output");
  ::close(commands[0]);
  ::close(reports[1]);
  ReportReader reader(reports[0]);

  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> momentOfLife(0, 1);
  Clock::duration life{};  // measured by the first process
  std::set<std::string> durable;         // labels of events on disk when their process died
  std::vector<size_t> firstUploadOfRun;  // index into the service's uploads
  int killedAfterExit = 0;
  const auto send = [&](const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(::write(commands[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  // The number of rounds the report finished (0 for other reports).
  const auto takeDurable = [&](const std::string& line) {
    int run = 0, count = 0;
    if (std::sscanf(line.c_str(), "durable %d %d", &run, &count) != 2) return 0;
    for (int i = 0; i < count; ++i) durable.insert(std::to_string(run) + "-" + std::to_string(i));
    return count / (kForegroundEvents + kBackgroundEvents) + 1;
  };
  // Reads reports until the line starting with `prefix` (or the deadline).
  const auto awaitLine = [&](const std::string& prefix, Clock::time_point deadline) -> std::optional<std::string> {
    while (std::optional<std::string> line = reader.next(deadline)) {
      takeDurable(*line);
      if (line->starts_with(prefix)) return line;
    }
    return std::nullopt;
  };
  // Every request a dead process sent is read once the service holds no
  // connection of it any more.
  const auto awaitQuietService = [&] {
    const Clock::time_point deadline = Clock::now() + kBoundedWait;
    while (server.openConnections() != 0 && Clock::now() < deadline) {
      reader.next(std::min(deadline, Clock::now() + std::chrono::milliseconds(1)));
    }
    ASSERT_EQ(server.openConnections(), 0u);
  };

  // Run 0 measures a life; runs 1 to kKills are killed at random moments
  // of one; the last sends what is left.
  for (int run = 0; run <= kKills + 1; ++run) {
    const bool last = run == kKills + 1;
    firstUploadOfRun.push_back(server.uploads().size());
    send((last ? "last " : "run ") + std::to_string(run));
    const std::optional<std::string> forked = awaitLine("forked ", Clock::now() + kBoundedWait);
    ASSERT_TRUE(forked) << helper.output();
    const Clock::time_point started = Clock::now();
    const pid_t pid = std::atoi(forked->substr(forked->rfind(' ') + 1).c_str());
    if (!last) {
      // Reads reports until the kill moment, then kills.
      const Clock::time_point moment =
          run == 0 ? started + kBoundedWait
                   : started + std::chrono::duration_cast<Clock::duration>(life * momentOfLife(random));
      std::optional<std::string> ended;
      bool lived = false;
      while (!ended && !lived && Clock::now() < moment) {
        if (std::optional<std::string> line = reader.next(moment)) {
          const int rounds = takeDurable(*line);
          lived = run == 0 && rounds == kRoundsOfLife;
          if (line->starts_with("ended ")) ended = line;
        }
      }
      if (run == 0) {
        ASSERT_TRUE(lived) << helper.output();
        life = Clock::now() - started;
      }
      if (ended) {
        ++killedAfterExit;
        ADD_FAILURE() << "run " << run << " ended by itself: " << *ended << "\n" << helper.output();
      } else {
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(awaitLine("ended ", Clock::now() + kBoundedWait)) << helper.output();
      }
    } else {
      const std::optional<std::string> ended = awaitLine("ended ", Clock::now() + kBoundedWait);
      ASSERT_TRUE(ended) << helper.output();
      EXPECT_EQ(*ended, "ended " + std::to_string(run) + " 0") << "the last run sends everything\n"
                                                             << helper.output();
    }
    awaitQuietService();
  }
  ::close(commands[1]);
  EXPECT_TRUE(helper.wait());
  ::close(reports[0]);
  firstUploadOfRun.push_back(server.uploads().size());

  // What the service saw: each distinct envelope once, a copy only of an
  // envelope whose process died while it was on its way (the last upload of
  // its run); its events in no other envelope.
  const std::vector<fakeservices::FakeHttpRequest> uploads = server.uploads();
  std::map<std::string, size_t> firstCopy;
  std::vector<Envelope> envelopes;
  size_t copies = 0;
  for (size_t run = 0; run + 1 < firstUploadOfRun.size(); ++run) {
    for (size_t i = firstUploadOfRun[run]; i < firstUploadOfRun[run + 1]; ++i) {
      const std::string& body = uploads[i].body;
      if (auto seen = firstCopy.find(body); seen != firstCopy.end()) {
        ++copies;
        const size_t first = seen->second;
        const size_t runOfFirst = static_cast<size_t>(
            std::upper_bound(firstUploadOfRun.begin(), firstUploadOfRun.end(), first) - firstUploadOfRun.begin() - 1);
        EXPECT_EQ(first + 1, firstUploadOfRun[runOfFirst + 1])
            << "upload " << i << " repeats upload " << first << ", which was not the last of its killed run";
        continue;
      }
      firstCopy.emplace(body, i);
      std::optional<Envelope> envelope = decode(body);
      ASSERT_TRUE(envelope) << "upload " << i << " is no plain envelope";
      envelopes.push_back(std::move(*envelope));
    }
  }

  std::map<std::string, int> envelopesOfEvent;
  std::set<int32_t> serials;
  int activations = 0;
  for (const Envelope& envelope : envelopes) {
    for (const std::string& label : envelope.events) ++envelopesOfEvent[label];
    EXPECT_TRUE(serials.insert(envelope.serial).second) << "two envelopes numbered " << envelope.serial;
    EXPECT_EQ(envelope.signature, envelopes.front().signature);
    activations += envelope.activation ? 1 : 0;
  }
  for (const auto& [label, count] : envelopesOfEvent) EXPECT_EQ(count, 1) << "event " << label;
  for (const std::string& label : durable) EXPECT_TRUE(envelopesOfEvent.contains(label)) << "event " << label << " lost";
  EXPECT_EQ(activations, 1) << "the first-launch record travels once";
  ASSERT_FALSE(envelopes.empty());
  const auto firstEnvelope = std::min_element(envelopes.begin(), envelopes.end(),
                                              [](const Envelope& a, const Envelope& b) { return a.serial < b.serial; });
  EXPECT_TRUE(madeTheSignature(*firstEnvelope)) << "the signature comes from an envelope the service never had";
  EXPECT_EQ(killedAfterExit, 0);
  std::printf("%d kills within %lld ms of a start: %zu envelopes, %zu events (%zu on disk at their kill), %zu resent "
              "after a kill in flight\n",
              kKills + 1, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(life).count()),
              envelopes.size(), envelopesOfEvent.size(), durable.size(), copies);
}

}  // namespace killtest
