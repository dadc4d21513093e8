// The report client killed (SIGKILL) at fifty random moments, each run
// started again over the same device, against the fake report service on
// loopback, which answers at random. Whatever reached the disk is never
// lost, and an item the service answered (200, 400, 401) goes out again only
// when a kill came before its answer was on disk.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakeservices/fake_report_server.h"
#include "support/device_fixture.h"

extern char** environ;

namespace {

constexpr uint32_t kUid = 4242;
constexpr const char* kPassword = "pw";
constexpr int kKills = 50;
constexpr int kItemsPerRun = 4;

// The fork server of report_kill_child.cc, with its standard input and
// output on pipes.
class ForkServer {
 public:
  ForkServer(const hbtest::TempDevice& device, const std::string& url) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::vector<std::string> args = {PUSH_REPORT_KILL_PATH, device.deviceFolder().string(),
                                           device.bundleFolder().string(), url, std::to_string(kUid), kPassword};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Under the address sanitizer every allocation records its stack; two
    // frames are enough here and make each run much cheaper.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
      if (std::string(*variable).rfind("ASAN_OPTIONS=", 0) != 0) variables.emplace_back(*variable);
    }
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    variables.push_back(std::string("ASAN_OPTIONS=") + (asanOptions ? std::string(asanOptions) + ":" : "") +
                        "malloc_context_size=2");
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    if (posix_spawn(&pid_, PUSH_REPORT_KILL_PATH, &actions, nullptr, argv.data(), environment.data()) != 0) {
      throw std::runtime_error("spawn");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    commands_ = in[1];
    lines_ = out[0];
  }
  ~ForkServer() {
    ::close(commands_);  // the fork server ends at the end of its input
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(lines_);
  }

  void command(const std::string& line) {
    const std::string whole = line + "\n";
    ASSERT_EQ(::write(commands_, whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
  }
  // The next line, or nullopt when none came within the bound.
  std::optional<std::string> nextLine() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd fd{lines_, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(lines_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int commands_ = -1;
  int lines_ = -1;
  std::string buffer_;
};

std::vector<std::string> wordsAfterHead(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  in >> word;  // the head
  while (in >> word) words.push_back(word);
  return words;
}

bool isAnswer(int status) { return status == 200 || status == 400 || status == 401; }

// One post as the service saw it.
struct Post {
  int run = 0;
  std::vector<std::string> ids;
  int status = 0;
};

// What the runs said about their stored caches.
struct RunRecord {
  std::set<std::string> restored;
  std::set<std::string> added;  // came into the stored cache
  std::set<std::string> gone;   // left the stored cache
  bool drained = false;
  int exitCode = -1;
};

TEST(PSHReportKill, FiftyRandomKillsLoseNothingAndSendNothingAnsweredAgain) {
  hbtest::TempDevice device;
  fakeservices::FakeReportServer server(kUid, kPassword);
  std::mt19937 random(20261213);

  // Random answers: mostly confirmed, some refused for good, some to retry.
  const std::pair<int, int> statusWeights[] = {{200, 70}, {400, 5}, {401, 5}, {403, 5}, {500, 15}};
  std::vector<fakeservices::FakeHttpResponse> script;
  std::discrete_distribution<int> pickStatus({70, 5, 5, 5, 15});
  for (int i = 0; i < 5000; ++i) script.emplace_back(statusWeights[pickStatus(random)].first);
  server.script(script);

  // The moment of the next kill: at the service's n-th post of the run (as
  // the answer is chosen, before it is written), or at the run's n-th line.
  std::mutex mutex;
  std::vector<Post> posts;
  std::atomic<pid_t> worker{-1};
  std::atomic<int> killAtPost{0};
  std::atomic<int> postsThisRun{0};
  server.observe([&](const fakeservices::ReceivedReport& report, const fakeservices::FakeHttpResponse& reply) {
    Post post;
    const size_t run = report.target.find("run=");
    post.run = run == std::string::npos ? -1 : std::stoi(report.target.substr(run + 4));
    for (const plat::Value& item : report.body["content"].asArray()) post.ids.push_back(item["msg_id"].asString());
    post.status = reply.status;
    {
      std::lock_guard lock(mutex);
      posts.push_back(post);
    }
    if (++postsThisRun == killAtPost.load() && worker.load() > 0) ::kill(worker.load(), SIGKILL);
  });

  ForkServer forks(device, server.reportURL());
  std::map<int, RunRecord> runs;
  int kills = 0;
  int run = 0;
  // Runs until fifty were killed; one more at the end, left alone, drains the cache.
  for (bool last = false; !last;) {
    last = kills >= kKills;
    ++run;
    ASSERT_LT(run, 4 * kKills) << "the runs end by themselves before they can be killed";
    const bool byPost = !last && random() % 2 == 0;
    const int killAtLine = last || byPost ? 0 : 1 + static_cast<int>(random() % 8);
    postsThisRun = 0;
    killAtPost = last || !byPost ? 0 : 1 + static_cast<int>(random() % 3);
    worker = -1;
    forks.command("run " + std::to_string(run) + " " + std::to_string(last ? 0 : kItemsPerRun));
    RunRecord& record = runs[run];
    int lines = 0;
    while (true) {
      std::optional<std::string> line = forks.nextLine();
      ASSERT_TRUE(line) << "run " << run << " said nothing more";
      if (line->rfind("ended ", 0) == 0) {
        record.exitCode = std::stoi(wordsAfterHead(*line).at(1));
        break;
      }
      ++lines;
      if (line->rfind("worker ", 0) == 0) worker = std::stoi(wordsAfterHead(*line).at(0));
      for (const std::string& id : line->rfind("restored", 0) == 0 ? wordsAfterHead(*line) : std::vector<std::string>{}) {
        record.restored.insert(id);
      }
      if (line->rfind("durable", 0) == 0) {
        for (const std::string& change : wordsAfterHead(*line)) {
          (change[0] == '+' ? record.added : record.gone).insert(change.substr(1));
        }
      }
      if (*line == "drained") record.drained = true;
      if (lines == killAtLine) ::kill(worker.load(), SIGKILL);
    }
    if (record.exitCode == 128 + SIGKILL) ++kills;
  }
  const RunRecord& final = runs.at(run);
  ASSERT_TRUE(final.drained) << "the last run ended with " << final.exitCode;
  ASSERT_EQ(final.exitCode, 0);

  std::vector<Post> seen;
  {
    std::lock_guard lock(mutex);
    seen = posts;
  }
  for (const Post& post : seen) ASSERT_GE(post.run, 1) << "a post without its run";
  // By run, in the order the service saw them within a run: a post of a
  // killed run may be read only after the next run began.
  std::stable_sort(seen.begin(), seen.end(), [](const Post& a, const Post& b) { return a.run < b.run; });

  // Nothing lost: every item that reached the disk was answered.
  std::set<std::string> answered;
  for (const Post& post : seen) {
    if (isAnswer(post.status)) answered.insert(post.ids.begin(), post.ids.end());
  }
  for (const auto& [number, record] : runs) {
    for (const std::string& id : record.added) EXPECT_TRUE(answered.count(id)) << id << " stored in run " << number;
  }

  // Nothing answered goes again, unless it came back from the disk in a
  // later run, and nothing left the stored cache for good comes back.
  std::map<std::string, int> answeredInRun;
  std::map<std::string, int> goneInRun;
  for (const auto& [number, record] : runs) {
    for (const std::string& id : record.restored) {
      if (goneInRun.count(id)) ADD_FAILURE() << id << " left the stored cache in run " << goneInRun[id]
                                             << " and was restored in run " << number;
    }
    for (const std::string& id : record.gone) goneInRun.emplace(id, number);
  }
  for (const Post& post : seen) {
    for (const std::string& id : post.ids) {
      auto earlier = answeredInRun.find(id);
      if (earlier != answeredInRun.end()) {
        EXPECT_TRUE(post.run > earlier->second && runs[post.run].restored.count(id))
            << id << " answered in run " << earlier->second << " went again in run " << post.run;
      }
      if (isAnswer(post.status)) answeredInRun[id] = post.run;
    }
  }
  EXPECT_GT(answered.size(), static_cast<size_t>(kKills)) << "the runs did report";
}

}  // namespace
