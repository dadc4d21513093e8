// The report client for the kill test, as a fork server: started once, it
// reads one command a line on standard input and runs each in a process of
// its own, forked from this one, so that a run costs a fork and not a
// program start. The test kills runs at random moments.
//
//   push_report_kill DEVICE_DIR BUNDLE_DIR REPORT_URL UID PASSWORD
//
// "run R M": a process restores the report cache from the device, then makes
// M message-status reports, one per turn of its loop, with the message ids
// "R-0" … "R-(M-1)", posted to REPORT_URL?run=R, and sends the history left
// until both parts of the cache are empty. Its lines:
//   "worker PID"            first;
//   "restored ID …"         the message ids the cache held at start;
//   "durable +ID … -ID …"   after each write of the report cache that reached
//                           the disk: ids that have come into the stored
//                           cache (+) and left it (-) since the last one;
//   "drained"               when the cache is empty on disk; it then exits 0.
// Once the process has ended the fork server writes "ended R CODE" (the exit
// status, or 128 + the signal). Each line is one write, so that a kill never
// leaves half a line.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <curl/curl.h>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/report/PSHReportSender.h"
#include "pushclient/report/PSHReportTypes.h"

namespace {

using namespace std::chrono_literals;

// A line longer than this is split: the pipe writes up to 4096 bytes whole.
constexpr size_t kMaxLine = 3000;

class KillIdentity : public PSHReportIdentity {
 public:
  KillIdentity(std::string url, uint32_t uid, std::string password)
      : url_(std::move(url)), uid_(uid), password_(std::move(password)) {}
  std::optional<std::string> appkey() const override { return std::string("0123456789abcdef01234567"); }
  uint32_t uid() const override { return uid_; }
  std::optional<std::string> password() const override { return password_; }
  std::optional<std::string> channel() const override { return std::nullopt; }
  int32_t currentNetworkStatus() const override { return 2; }
  std::string defaultAddress(uint64_t) const override { return url_; }
  std::string backUpAddress(uint64_t) const override { return ""; }

 private:
  std::string url_;
  uint32_t uid_;
  std::string password_;
};

void writeLine(const std::string& line) {
  const std::string whole = line + "\n";
  if (::write(STDOUT_FILENO, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size())) std::_Exit(3);
}

// `head` followed by the words, in as many lines as their length needs.
void writeWords(const std::string& head, const std::vector<std::string>& words) {
  std::string line = head;
  for (const std::string& word : words) {
    if (line.size() + word.size() + 1 > kMaxLine) {
      writeLine(line);
      line = head;
    }
    line += " " + word;
  }
  if (line != head || words.empty()) writeLine(line);
}

// The message ids of every item in both parts of the cache.
std::set<std::string> idsIn(const PSHReportCache& cache) {
  std::set<std::string> ids;
  auto add = [&](const plat::Value& entry) {
    if (entry.isDictionary()) ids.insert(entry["msg_id"].isString() ? entry["msg_id"].asString() : std::string());
    if (!entry.isArray()) return;
    for (const plat::Value& item : entry.asArray()) {
      if (item.isDictionary() && item["msg_id"].isString()) ids.insert(item["msg_id"].asString());
    }
  };
  cache.forEachEntry([&](const std::string&, const plat::Value& entry) { add(entry); });
  for (const auto& [key, entry] : cache.sendingPackageCache()) add(entry);
  return ids;
}

int runWorker(const std::string& url, uint32_t uid, const std::string& password, const std::string& run,
              int itemCount) {
  writeLine("worker " + std::to_string(::getpid()));
  plat::Random random;
  auto identity = std::make_shared<KillIdentity>(url + "?run=" + run, uid, password);
  std::shared_ptr<PSHFileCache> fileCache = PSHFileCache::create("VEDUZIDIV");
  std::shared_ptr<PSHReportSender> sender = PSHReportSender::create(identity, fileCache, random);
  const std::shared_ptr<PSHReportCache> cache = sender->reportCache();

  std::set<std::string> stored = idsIn(*cache);
  writeWords("restored", std::vector<std::string>(stored.begin(), stored.end()));
  sender->setReportCacheWriteObserver([&] {
    const std::set<std::string> now = idsIn(*cache);
    std::vector<std::string> changes;
    for (const std::string& id : now) {
      if (!stored.count(id)) changes.push_back("+" + id);
    }
    for (const std::string& id : stored) {
      if (!now.count(id)) changes.push_back("-" + id);
    }
    stored = now;
    if (!changes.empty()) writeWords("durable", changes);
  });

  plat::RunLoop& loop = plat::RunLoop::current();
  int made = 0;
  std::function<void()> makeNext = [&] {
    auto request = std::make_shared<PSHMessageReportRequest>(sender);
    request->setActiveType(2000, run + "-" + std::to_string(made++));
    request->send();
    if (made < itemCount) loop.post(makeNext);
  };
  if (itemCount > 0) loop.post(makeNext);

  // What waits as history goes out with a report that adds no item of its
  // own (no crash records are stored), once nothing is in flight.
  const bool drained = loop.runUntil(
      [&] {
        if (made < itemCount || !cache->sendingPackageCache().empty()) return false;
        if (cache->count() == 0) return true;
        std::make_shared<PSHCrashHandlerReportRequest>(sender)->send();
        return false;
      },
      60s);
  if (!drained || !sender->writeReportCache()) return 1;
  writeLine("drained");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s DEVICE_DIR BUNDLE_DIR REPORT_URL UID PASSWORD\n", argv[0]);
    return 2;
  }
  plat::Device::setFolder(argv[1]);
  plat::Bundle::setMainBundle(std::make_shared<plat::Bundle>(argv[2]));
  const std::string url = argv[3];
  const uint32_t uid = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const std::string password = argv[5];

  // No thread is started here: a fork copies only the thread that forks.
  // What every run needs and starts no thread is made once, before the forks.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)plat::Sandbox::current().cachesDirectory();
  std::string command;
  while (std::getline(std::cin, command)) {
    std::istringstream words(command);
    std::string verb, run;
    int itemCount = 0;
    if (!(words >> verb >> run >> itemCount) || verb != "run") return 2;
    const pid_t worker = ::fork();
    if (worker < 0) return 1;
    if (worker == 0) {
      ::close(STDIN_FILENO);
      std::exit(runWorker(url, uid, password, run, itemCount));
    }
    int status = 0;
    if (::waitpid(worker, &status, 0) != worker) return 1;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    writeLine("ended " + run + " " + std::to_string(code));
  }
  return 0;
}
