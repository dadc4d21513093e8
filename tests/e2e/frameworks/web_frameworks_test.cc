// Todo-list applications written with today's web frameworks (each a bundle
// in this folder, the framework's published build beside the page) run in
// the host as in a phone's browser: each starts without a script error, takes
// taps and typing through the host's own input (a tap on an element, keys
// typed into the focused field), keeps what it stored across a relaunch on
// the same device, and reaches a plugin through the bridge beside the
// framework. The hosts of different applications run side by side.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/value/error.h"
#include "platform/web/engine/virtual_display.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct FrameworkApp {
  const char* name;  // its folder
  // The button that asks the plugin, or null when the page asks at start-up.
  const char* askButton;
};

// In three groups, each a ctest entry of its own that stays short on a loaded machine.
const std::vector<FrameworkApp> kScriptApps = {
    {"jquery", "#ask-device"},  // jQuery alone
    {"backbone", nullptr},      // with Underscore and jQuery
    {"angularjs", nullptr},
    {"knockout", "#ask-device"},
    {"mithril", nullptr},
};
const std::vector<FrameworkApp> kComponentApps = {
    {"react", "#ask-device"},  // React.createElement, no JSX
    {"vue", "#ask-device"},    // the template in the page
    {"preact", nullptr},       // with htm
    {"alpine", nullptr},
};
const std::vector<FrameworkApp> kModuleApps = {
    {"lit", nullptr},       // a shadow root; ES modules through an import map
    {"hyperapp", nullptr},  // an ES module
    {"vanilla", nullptr},   // ES modules and custom elements
    {"svelte", nullptr},    // compiled, with its runtime, into one script
};

// Every launch ends by itself once its steps are done; this only bounds a host that hangs.
constexpr const char* kHostSecondsLimit = "120";

// The page's elements matching a selector, also inside the open shadow roots
// of web components; the scripts below read the page through it.
const std::string kFindAll =
    "function hbAll(s, r) { r = r || document; var f = [].slice.call(r.querySelectorAll(s));"
    " [].forEach.call(r.querySelectorAll('*'), function (e) { if (e.shadowRoot) f = f.concat(hbAll(s, e.shadowRoot)); });"
    " return f; }";

std::string pageScript(const std::string& body) { return "(function () { " + kFindAll + " " + body + " })()"; }

std::string itemsAre(int count) {
  return pageScript("return hbAll('.todo-list li label').length === " + std::to_string(count) + ";");
}

// The list, the ticks ('x' ticked, 'o' not), the counter and the plugin's
// answer, in one line.
const std::string kStateLine = pageScript(
    "var text = function (e) { return e ? e.textContent.trim().replace(/\\s+/g, ' ') : '(none)'; };"
    " return hbAll('.todo-list li label').map(text).join('|') + ' / '"
    " + hbAll('.todo-list li .toggle').map(function (e) { return e.checked ? 'x' : 'o'; }).join('') + ' / '"
    " + text(hbAll('.todo-count')[0]) + ' / ' + text(hbAll('#plugin-answer')[0]);");

const std::regex kExpectedState(R"(eval: Buy milk\|Walk the dog\|Read a book / oxo / 2 items left / Device: \S+)");

// The steps both launches start and end with: the page is up, then the plugin is asked (by
// the user when the page has a button for it) and has answered.
std::string launchScenario(const FrameworkApp& app, const std::vector<std::string>& middle) {
  std::vector<std::string> steps = {"wait-for-page 20",
                                    "wait-until 20 " + pageScript("return hbAll('.new-todo').length === 1 && "
                                                                  "hbAll('.todo-count').length === 1;")};
  steps.insert(steps.end(), middle.begin(), middle.end());
  if (app.askButton) steps.push_back(std::string("tap-element ") + app.askButton);
  steps.push_back("wait-until 10 " +
                  pageScript("var a = hbAll('#plugin-answer')[0]; return !!a && a.textContent.indexOf('Device: ') === 0;"));
  steps.push_back("eval " + kStateLine);
  std::string text;
  for (const std::string& step : steps) text += step + "\n";
  return text;
}

// Three items typed with Enter, the second one ticked off.
std::string firstLaunch(const FrameworkApp& app) {
  return launchScenario(app, {
                                 "tap-element .new-todo",
                                 "type Buy milk\\n",
                                 "type Walk the dog\\n",
                                 "type Read a book\\n",
                                 "wait-until 10 " + itemsAre(3),
                                 "tap-element .todo-list li:nth-of-type(2) .toggle",
                                 "wait-until 10 " + pageScript("return hbAll('.todo-count')[0].textContent.replace("
                                                               "/\\s+/g, ' ').trim() === '2 items left';"),
                             });
}

// The same items come back from storage.
std::string relaunch(const FrameworkApp& app) { return launchScenario(app, {"wait-until 10 " + itemsAre(3)}); }

struct Launch {
  hbtest::ChildResult run;
  std::string scenario;
};

// The leak check at a host's exit costs as much as the rest of its launch;
// the host's own tests check it for leaks.
std::string sanitizerOptionsWithoutLeakCheck() {
  const char* set = std::getenv("ASAN_OPTIONS");
  return std::string(set && *set ? std::string(set) + ":" : "") + "detect_leaks=0";
}

Launch launchHost(const fs::path& folder, const FrameworkApp& app, const std::string& name, const std::string& scenario) {
  const fs::path file = folder / (name + ".scenario");
  std::ofstream(file) << scenario;
  return {hbtest::runChild(HBHOST_PATH,
                           {"run", HB_TEST_DATA_DIR "/" + std::string(app.name), "--scenario", file.string(),
                            "--seconds", kHostSecondsLimit},
                           {{"HB_DEVICE_DIR", (folder / "device").string()},
                            {"ASAN_OPTIONS", sanitizerOptionsWithoutLeakCheck()}}),
          scenario};
}

struct AppRuns {
  Launch first;
  Launch second;
};

// The processors this process may run on (fewer than the machine's when pinned).
unsigned processorsToRunOn() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// Each application's two launches, one after the other on its own device;
// applications side by side, a few at a time: the three groups' entries and
// others run beside each other too, and an engine starved of processors
// takes longer to start than a host waits for it.
std::vector<AppRuns> runAll(const std::vector<FrameworkApp>& apps, const fs::path& root) {
  std::vector<AppRuns> runs(apps.size());
  std::atomic<size_t> next{0};
  const unsigned workers = std::clamp(processorsToRunOn() / 4, 1u, 2u);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) {
    threads.emplace_back([&] {
      for (size_t at = next++; at < apps.size(); at = next++) {
        const FrameworkApp& app = apps[at];
        const fs::path folder = root / app.name;
        fs::create_directories(folder);
        runs[at].first = launchHost(folder, app, "first", firstLaunch(app));
        runs[at].second = launchHost(folder, app, "relaunch", relaunch(app));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return runs;
}

void expectLaunchWorked(const Launch& launch) {
  const std::string& output = launch.run.output;
  EXPECT_TRUE(launch.run.exited && launch.run.exitCode == 0) << "status " << launch.run.exitCode;
  EXPECT_NE(output.find("hbhost: scenario finished"), std::string::npos);
  // The host logs the page's uncaught exceptions and console errors so.
  for (const char* error : {"JavaScript exception:", "[console.error]"}) {
    EXPECT_EQ(output.find(error), std::string::npos) << "\"" << error << "\" in the output";
  }
  EXPECT_TRUE(std::regex_search(output, kExpectedState)) << "no line matching the expected state";
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "scenario:\n" << launch.scenario << "\noutput:\n" << output;
}

void expectAppsWork(const std::vector<FrameworkApp>& apps) {
  // One display for every host (DISPLAY, which they inherit), rather than one started by each.
  plat::Error error;
  ASSERT_TRUE(plat::web::VirtualDisplay::ensure(&error)) << error.localizedDescription();
  hbtest::TempDir temp;
  const std::vector<AppRuns> runs = runAll(apps, temp.path());
  for (size_t at = 0; at < apps.size(); ++at) {
    SCOPED_TRACE(apps[at].name);
    {
      SCOPED_TRACE("first launch");
      expectLaunchWorked(runs[at].first);
    }
    {
      SCOPED_TRACE("relaunch");
      expectLaunchWorked(runs[at].second);
    }
  }
}

TEST(WebFrameworkAppsScripts, StartTakeTapsAndTypingKeepTheirStorageAndReachAPlugin) { expectAppsWork(kScriptApps); }

TEST(WebFrameworkAppsComponents, StartTakeTapsAndTypingKeepTheirStorageAndReachAPlugin) {
  expectAppsWork(kComponentApps);
}

TEST(WebFrameworkAppsModules, StartTakeTapsAndTypingKeepTheirStorageAndReachAPlugin) { expectAppsWork(kModuleApps); }

}  // namespace
