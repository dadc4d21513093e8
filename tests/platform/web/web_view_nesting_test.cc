// Deeply nested markup is drawn in bounded time and memory: the page is laid
// out and drawn by the engine in its own process, and neither the host nor
// that process grows without bound with the nesting.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/view_rendering.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {
namespace {

constexpr auto kTimeBound = std::chrono::seconds(10);
constexpr int64_t kHostGrowthBound = 200 << 20;
constexpr int64_t kEngineGrowthBound = 500 << 20;

// Resident bytes of a process, from /proc; nullopt once it is gone.
std::optional<int64_t> residentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  int64_t size = 0;
  int64_t resident = 0;
  if (!(statm >> size >> resident)) return std::nullopt;
  return resident * ::sysconf(_SC_PAGESIZE);
}

std::optional<pid_t> parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (comm) state ppid …": the name may hold spaces and parentheses.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  pid_t parent = 0;
  std::istringstream rest(text.substr(close + 1));
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

// The engine's web processes: descendants of this process (through the
// sandbox's launcher, when there is one) named as the engine names them.
std::vector<pid_t> engineWebProcesses() {
  const pid_t self = ::getpid();
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command.rfind("WebKitWebProces", 0) != 0) continue;
    for (std::optional<pid_t> up = parentOf(pid); up && *up > 1; up = parentOf(*up)) {
      if (*up == self) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

int64_t engineResidentBytes() {
  int64_t total = 0;
  for (pid_t pid : engineWebProcesses()) total += residentBytes(pid).value_or(0);
  return total;
}

using WebViewDeepNestingTest = WebViewTest;

TEST_F(WebViewDeepNestingTest, NestedElementsAreDrawnInBoundedTimeAndMemory) {
  const struct {
    const char* name;
    std::string html;
  } pages[] = {
      {"<i> 30000 deep", [] {
         std::string html;
         for (int i = 0; i < 30000; ++i) html += "<i>";
         return html + "deep";
       }()},
      {"<div> 30000 deep", [] {
         std::string html;
         for (int i = 0; i < 30000; ++i) html += "<div>";
         return html + "deep";
       }()},
      {"<table> 3000 deep", [] {
         std::string html;
         for (int i = 0; i < 3000; ++i) html += "<table><tr><td>";
         return html + "deep";
       }()},
  };
  ASSERT_TRUE(loadHtml("<p>warm</p>"));
  ASSERT_TRUE(plat::renderView(*webView_->view()));
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    const int64_t hostBefore = residentBytes(::getpid()).value_or(0);
    const int64_t engineBefore = engineResidentBytes();
    const auto start = std::chrono::steady_clock::now();

    webView_->loadHTMLString(page.html, std::nullopt);
    ASSERT_TRUE(waitForLoadEnd());
    EXPECT_TRUE(delegate_->errors.empty());
    std::shared_ptr<plat::Image> picture = plat::renderView(*webView_->view());
    ASSERT_TRUE(picture);

    const auto took = std::chrono::steady_clock::now() - start;
    const int64_t hostGrowth = residentBytes(::getpid()).value_or(0) - hostBefore;
    const int64_t engineGrowth = engineResidentBytes() - engineBefore;
    EXPECT_LT(took, kTimeBound);
    EXPECT_LT(hostGrowth, kHostGrowthBound);
    EXPECT_LT(engineGrowth, kEngineGrowthBound);
    std::printf("%s: %.2f s, host +%lld MB, engine web process +%lld MB\n", page.name,
                std::chrono::duration<double>(took).count(), static_cast<long long>(hostGrowth >> 20),
                static_cast<long long>(engineGrowth >> 20));
    // The page is still there to script.
    EXPECT_EQ(eval("document.body.textContent"), "deep");
  }
  EXPECT_FALSE(engineWebProcesses().empty()) << "the engine's web process was not found under /proc";
}

}  // namespace
}  // namespace hbtest
