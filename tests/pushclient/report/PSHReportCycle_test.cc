// A report cycle killed at any step, in a child process, and started again
// over the same files: no item is lost, and none that the service answered
// goes out again.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "fakeservices/fake_report_server.h"
#include "platform/foundation/clock/clock.h"
#include "support/device_fixture.h"

extern char** environ;

namespace {

// The fake server and the child must be given the same uid and password.
constexpr uint32_t kUid = 4242;
constexpr const char* kPassword = "pw";

// The child process with its standard output on a pipe.
class Child {
 public:
  // The child takes its setup by position, so the order of args must match what the program reads.
  // seed is the number of items it stores at the start: 5 gives seed-0 to seed-4.
  Child(const hbtest::TempDevice& device, const std::string& url, int seed, bool hang, const std::string& messageID) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::vector<std::string> args = {PUSH_REPORT_CYCLE_PATH,
                                           device.deviceFolder().string(),
                                           device.bundleFolder().string(),
                                           url,
                                           std::to_string(kUid),
                                           kPassword,
                                           std::to_string(seed),
                                           hang ? "1" : "0",
                                           messageID};
    // These pointers lead into the strings of args, which must stay alive and unchanged until
    // posix_spawn returns. The list ends with a null pointer.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, PUSH_REPORT_CYCLE_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("spawn");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // With the parent's write end closed, a read reports the end of the output once the child is
    // gone.
    out_ = pipeFds[0];
  }
  // A test that fails early leaves a running child, which is killed and collected here. After
  // kill() or wait() pid_ is -1 and this step is skipped.
  ~Child() {
    if (pid_ > 0) kill();
    ::close(out_);
  }

  // True when the child wrote `line` within the real-time bound.
  bool waitForLine(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // Lines that do not match are dropped, so lines must be awaited in the order the child
      // writes them. A part of a line stays in the buffer until its end arrives.
      for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        const std::string got = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (got == line) return true;
      }
      pollfd fd{out_, POLLIN, 0};
      // The short timeout leads back to the deadline check even when the child stays silent.
      if (::poll(&fd, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    return false;
  }
  // SIGKILL cannot be caught, so the child saves nothing more. Waiting for its end keeps the next
  // child from starting over the same files too early.
  void kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // The exit status once it ended by itself.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // An end by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// How often each message id arrived in an answered post.
std::map<std::string, int> answeredIds(const fakeservices::FakeReportServer& server, size_t skipUnanswered) {
  std::map<std::string, int> ids;
  const std::vector<fakeservices::ReceivedReport> reports = server.reports();
  for (size_t i = 0; i < reports.size(); ++i) {
    // The server also records a post it never answers. Counting it would make its ids appear twice
    // after the resend.
    if (i < skipUnanswered) continue;
    EXPECT_THAT(reports[i].problems, ::testing::IsEmpty());
    // A new id starts at 0, so one that arrives twice counts 2 and differs from the map made by
    // once().
    for (const plat::Value& item : reports[i].body["content"].asArray()) ids[item["msg_id"].asString()] += 1;
  }
  return ids;
}

std::map<std::string, int> once(std::vector<std::string> ids) {
  std::map<std::string, int> counts;
  for (const std::string& id : ids) counts[id] = 1;
  return counts;
}

const std::vector<std::string> kSeeds = {"seed-0", "seed-1", "seed-2", "seed-3", "seed-4"};

TEST(PSHReportCycle, KilledBeforeThePostTheStoredItemsGoOutAfterRestart) {
  hbtest::TempDevice device;
  fakeservices::FakeReportServer server(kUid, kPassword);
  {
    Child first(device, server.reportURL(), 5, true, "-");
    ASSERT_TRUE(first.waitForLine("seeded"));
    first.kill();
  }
  // This run seeds nothing, so the seeds it posts can only come from the files the killed run
  // left.
  Child second(device, server.reportURL(), 0, false, "m2");
  ASSERT_TRUE(second.waitForLine("answered"));
  EXPECT_EQ(second.wait(), 0);
  std::vector<std::string> expected = kSeeds;
  expected.push_back("m2");
  EXPECT_EQ(answeredIds(server, 0), once(expected));
}

TEST(PSHReportCycle, KilledWhileThePostIsOutThePackageGoesAgainOnce) {
  hbtest::TempDevice device;
  fakeservices::FakeReportServer server(kUid, kPassword);
  // The script holds back the first post's answer alone, and the second run's posts are answered
  // as usual.
  server.script({fakeservices::FakeHttpResponse::neverAnswer()});
  {
    Child first(device, server.reportURL(), 5, false, "m1");
    // The arrival at the server is the signal here, since the child gets no answer to announce.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.reports().empty() && std::chrono::steady_clock::now() < deadline) ::usleep(2000);
    ASSERT_EQ(server.reports().size(), 1u);
    first.kill();
  }
  Child second(device, server.reportURL(), 0, false, "m2");
  ASSERT_TRUE(second.waitForLine("answered"));
  EXPECT_EQ(second.wait(), 0);
  std::vector<std::string> expected = kSeeds;
  expected.push_back("m1");
  expected.push_back("m2");
  EXPECT_EQ(answeredIds(server, 1), once(expected));
}

TEST(PSHReportCycle, AnsweredItemsDoNotGoAgainAfterRestart) {
  hbtest::TempDevice device;
  fakeservices::FakeReportServer server(kUid, kPassword);
  {
    Child first(device, server.reportURL(), 5, false, "m1");
    ASSERT_TRUE(first.waitForLine("answered"));
    EXPECT_EQ(first.wait(), 0);
  }
  Child second(device, server.reportURL(), 0, false, "m2");
  ASSERT_TRUE(second.waitForLine("answered"));
  EXPECT_EQ(second.wait(), 0);
  std::vector<std::string> expected = kSeeds;
  expected.push_back("m1");
  expected.push_back("m2");
  // The count covers both runs, so an item answered in the first and sent again in the second
  // would show as 2.
  EXPECT_EQ(answeredIds(server, 0), once(expected));
}

}  // namespace
