// The whole host as a user starts it: `hbhost run app/demo` on a fresh
// device folder and without a display (so the private virtual display starts
// too), timed from the process's start to the demo page's "deviceready" line
// in the host's log, with the times of the log's milestones on the way; and
// the resident memory of the host and the engine processes it starts once the
// page has made its first round trip through the bridge.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDeviceReadyLine = "[console.log] deviceready";
constexpr const char* kRoundTripLine = "[console.log] Round trip:";
constexpr std::chrono::seconds kStartLimit{30};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One run of the host, in a process group of its own so that it ends with
// everything it started; its log (standard error and output) read line by line.
class HostRun {
 public:
  HostRun() {
    std::error_code ignored;
    std::string pattern = (std::filesystem::temp_directory_path(ignored) / "hbbench-device-XXXXXX").string();
    if (::mkdtemp(pattern.data())) device_ = pattern;
  }
  ~HostRun() {
    stop();
    std::error_code ignored;
    if (!device_.empty()) std::filesystem::remove_all(device_, ignored);
  }
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;

  bool start() {
    int fds[2];
    if (device_.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return false;
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      ::unsetenv("DISPLAY");
      ::setenv("HB_DEVICE_DIR", device_.c_str(), 1);
      ::execl(HB_HOST_PATH, HB_HOST_PATH, "run", HB_SOURCE_DIR "/app/demo", "--seconds", "60", "--debug-log",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(fds[1]);
    output_ = fds[0];
    return true;
  }

  // Reads the log until a line holds `text`; false at the limit or the host's end.
  bool waitForLine(const std::string& text) {
    const auto deadline = started_ + kStartLimit;
    for (;;) {
      for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        noteMilestone(line);
        if (line.find(text) != std::string::npos) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd readable{output_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got <= 0) return false;
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }

  double secondsSinceStart() const { return secondsSince(started_); }
  pid_t pid() const { return pid_; }
  // The first time (seconds since the start) each milestone's line came.
  const std::map<std::string, double>& milestones() const { return milestones_; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // What the host started and left (its engine processes) goes with its group.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
    if (output_ >= 0) ::close(output_);
    output_ = -1;
  }

 private:
  void noteMilestone(const std::string& line) {
    static const std::pair<const char*, const char*> kMilestones[] = {
        {"VirtualDisplay: started", "display_s"},
        {"[HBTimer][TotalPluginStartup]", "plugins_started_s"},
        {"WebEngine: a page asks for", "first_page_request_s"},
        {"Resetting plugins due to page load", "page_committed_s"},
        {kDeviceReadyLine, "deviceready_s"},
    };
    for (const auto& [text, name] : kMilestones) {
      if (line.find(text) != std::string::npos) milestones_.emplace(name, secondsSinceStart());
    }
  }

  std::filesystem::path device_;
  pid_t pid_ = -1;
  int output_ = -1;
  Clock::time_point started_;
  std::string pending_;
  std::map<std::string, double> milestones_;
};

// Each named sum, over the iterations, as a counter.
void reportAverages(benchmark::State& state, const std::map<std::string, double>& sums) {
  for (const auto& [name, sum] : sums) state.counters[name] = sum / static_cast<double>(state.iterations());
}

void BM_HostStartToDeviceReady(benchmark::State& state) {
  std::map<std::string, double> milestoneSums;
  for (auto _ : state) {
    HostRun run;
    if (!run.start() || !run.waitForLine(kDeviceReadyLine)) {
      state.SkipWithError("the host did not reach deviceready");
      return;
    }
    state.SetIterationTime(run.secondsSinceStart());
    for (const auto& [name, seconds] : run.milestones()) milestoneSums[name] += seconds;
  }
  reportAverages(state, milestoneSums);
}
// Each launch is a whole process; its stop is not timed.
BENCHMARK(BM_HostStartToDeviceReady)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

struct ProcessInfo {
  pid_t parent = 0;
  std::string name;
  double residentMb = 0;
  // Its share of pages it shares with others (the engine's libraries): what
  // the processes hold together adds up without counting those twice.
  double proportionalMb = 0;
};

std::map<pid_t, ProcessInfo> processTable() {
  std::map<pid_t, ProcessInfo> table;
  DIR* proc = ::opendir("/proc");
  if (!proc) return table;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream status("/proc/" + std::string(entry->d_name) + "/status");
    ProcessInfo info;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) info.name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("PPid:", 0) == 0) info.parent = static_cast<pid_t>(std::strtol(line.c_str() + 5, nullptr, 10));
      if (line.rfind("VmRSS:", 0) == 0) info.residentMb = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    std::ifstream rollup("/proc/" + std::string(entry->d_name) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Pss:", 0) == 0) info.proportionalMb = std::strtod(line.c_str() + 4, nullptr) / 1024.0;
    }
    table[static_cast<pid_t>(pid)] = info;
  }
  ::closedir(proc);
  return table;
}

bool descendsFrom(const std::map<pid_t, ProcessInfo>& table, pid_t pid, pid_t ancestor) {
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (pid == ancestor) return true;
    auto found = table.find(pid);
    if (found == table.end()) return false;
    pid = found->second.parent;
  }
  return false;
}

// Resident set sizes (MB) once the page has made its first bridge round trip
// and a second has passed: the host itself, the engine's web and network
// processes it started, their sum (total_mb, which counts the libraries they
// share once per process) and their proportional sum (total_pss_mb, each
// shared page counted once: against the goal of 250 MB), and apart the
// private display server and the sandbox's helpers (not counted).
void BM_HostResidentMemory(benchmark::State& state) {
  std::map<std::string, double> sums;
  for (auto _ : state) {
    HostRun run;
    if (!run.start() || !run.waitForLine(kRoundTripLine)) {
      state.SkipWithError("the host's page made no round trip");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::map<pid_t, ProcessInfo> table = processTable();
    std::map<std::string, double> sizes{{"host_mb", 0}, {"web_process_mb", 0}, {"network_process_mb", 0},
                                        {"display_mb", 0}, {"other_mb", 0}, {"total_pss_mb", 0}};
    for (const auto& [pid, info] : table) {
      if (!descendsFrom(table, pid, run.pid())) continue;
      std::string group = "other_mb";
      if (pid == run.pid()) group = "host_mb";
      else if (info.name.rfind("WebKitWebProces", 0) == 0) group = "web_process_mb";
      else if (info.name.rfind("WebKitNetworkPr", 0) == 0) group = "network_process_mb";
      else if (info.name == "Xvfb") group = "display_mb";
      sizes[group] += info.residentMb;
      if (group == "host_mb" || group == "web_process_mb" || group == "network_process_mb") {
        sizes["total_pss_mb"] += info.proportionalMb;
      }
    }
    sizes["total_mb"] = sizes["host_mb"] + sizes["web_process_mb"] + sizes["network_process_mb"];
    for (const auto& [name, size] : sizes) sums[name] += size;
    state.SetIterationTime(run.secondsSinceStart());
  }
  reportAverages(state, sums);
}
BENCHMARK(BM_HostResidentMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
