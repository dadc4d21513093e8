// hbhost: runs an application bundle as a phone would, through the
// application's own entry point, printing the log as it goes; scenario steps
// (from a file or typed on standard input) deliver what the phone would
// deliver while it runs.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "DemoEcho.h"
#include "bridge/HBPluginClassRegistry.h"
#include "bridge/HBViewController.h"
#include "hbhost_options.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/stop_signals.h"
#include "platform/net/socket/host_table.h"
#include "platform/ui/application.h"
#include "platform/ui/view_rendering.h"
#include "platform/ui/window.h"
#include "plugins/BarcodeScanner/HBBarcodeScanner.h"
#include "plugins/CardScanner/CardScanner.h"
#include "plugins/Camera/HBCamera.h"
#include "plugins/Connection/HBConnection.h"
#include "plugins/Geolocation/HBLocation.h"
#include "plugins/Console/HBLogger.h"
#include "plugins/Device/HBDevice.h"
#include "plugins/InAppBrowser/HBInAppBrowser.h"
#include "plugins/Keyboard/HybridKeyboard.h"
#include "plugins/LockPattern/LockPattern.h"
#include "plugins/PlaySound/PlaySound.h"
#include "plugins/SplashScreen/HBSplashScreen.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_input.h"
#include "scenario/scenario_runner.h"
#include "shell/delegate/AppMain.h"

namespace {

namespace fs = std::filesystem;

// --help fits a terminal of this many columns.
constexpr size_t kHelpWidth = 100;

// Fills two places in the text: the usage lines shared with the command line errors, and the step
// list built from hostScenarioSteps(), the same table the scenario parser is given, so the help
// follows the steps the host accepts. It goes to standard output, while the error messages in main
// go to standard error.
void printHelp() {
  std::printf(
      "%s\n\n"
      "Runs the application bundle BUNDLE_DIR (Info.plist, config.xml and www/) as a phone would:\n"
      "the application's entry point makes the application delegate, which starts the page and the\n"
      "service clients. The log goes to standard error.\n\n"
      "  --seconds N                 stop after N seconds, at most a year (default: until interrupted)\n"
      "  --snapshot DIR              write DIR/window.png when stopping; scenario snapshots go to DIR\n"
      "                              too (default for them: ./snapshots)\n"
      "  --scenario FILE|-           run the steps of FILE (or of standard input) from launch on and\n"
      "                              stop after the last one; every line is checked first\n"
      "  --launch-notification JSON  launch as if the user opened this remote notification\n"
      "  --launch-url URL            launch as if another application opened this URL\n"
      "  --hosts FILE                the device's host table: one \"NAME ADDRESS[:PORT]\" a line; a\n"
      "                              listed name resolves to ADDRESS, and its HTTP requests go to\n"
      "                              ADDRESS (and PORT when given) whatever the URL says\n"
      "  --device WxH@S              the device's screen: width and height in points, and scale (for\n"
      "                              example 414x896@3); kept in the device profile for later runs\n"
      "  --debug-log                 write the log's debug lines too\n"
      "  --help, --version           print this, or hbhost's version, and exit\n\n"
      "The device: what the phone keeps (each application's folders, the keychain, the named\n"
      "pasteboards) lives in the device folder; an empty folder is a new phone. The folder's\n"
      "DeviceProfile.plist is the device profile: hardware model, system name and version, screen\n"
      "size and scale, appearance (\"appearance\": \"light\" or \"dark\"), carrier, Wi-Fi network,\n"
      "language and device name. It is written with a phone's values on first use; edit it to be\n"
      "another phone.\n\n"
      "Environment:\n"
      "  HB_DEVICE_DIR     the device folder (default: $XDG_DATA_HOME/hybridhost/device, else\n"
      "                    ~/.local/share/hybridhost/device)\n"
      "  HB_CAMERAS        the device's cameras: none, back, front or back,front (the default)\n"
      "  HB_CAMERA_FRAMES  a folder of frame files (PNG, JPEG, raw NV12 *.nv12), or one file, that the\n"
      "                    first camera sees in a loop (default: a still test pattern)\n"
      "  HB_CAMERA_FPS     those frames a second (default 30)\n"
      "  HB_LOG_DEBUG      set (and not 0): write the log's debug lines, as --debug-log does\n"
      "  LANGUAGE, LC_ALL, LC_MESSAGES, LANG\n"
      "                    the device's languages and region, where the profile names no language\n"
      "  HB_BUNDLE_DIR     not read: the bundle is BUNDLE_DIR\n\n"
      "Without --scenario, the same steps typed on standard input run as they come. A scenario has\n"
      "one step a line; blank lines and lines starting with # are skipped. An unknown or malformed\n"
      "step is refused with its line number and ends the host with status 2; a step that fails ends\n"
      "it with status 1. Steps:\n\n%s",
      kHostUsage, hostScenarioSteps().helpText(kHelpWidth).c_str());
}

// Why the folder cannot run as an application bundle (`given` is how the
// user named it); nullopt when it can.
std::optional<std::string> bundleProblem(const std::string& given, const fs::path& folder) {
  // The overloads taking an error code do not throw. A path that cannot be examined therefore
  // counts as not existing, and the user gets a message instead of an exception.
  std::error_code error;
  if (!fs::exists(folder, error)) return given + " does not exist";
  if (!fs::is_directory(folder, error)) return given + " is not a folder (an application bundle is one)";
  for (const char* file : {"config.xml", "Info.plist"}) {
    if (!fs::is_regular_file(folder / file, error)) {
      return given + " is not an application bundle (it has no " + file + ")";
    }
  }
  // The bundle would run with an empty one, which names no application.
  plat::Error unreadable;
  std::optional<plat::Value> info = plat::plist::readFile(folder / "Info.plist", &unreadable);
  // Messages name the path as the user gave it, not the absolute one used for reading: for `run
  // demo` the text starts with demo/Info.plist.
  const std::string infoFile = (fs::path(given) / "Info.plist").string();
  if (!info) return infoFile + " cannot be read: " + unreadable.localizedDescription();
  // A property list may hold an array or a plain string at its root, so a file that reads without
  // error still needs this check.
  if (!info->isDictionary()) return infoFile + " does not hold a dictionary";
  return std::nullopt;
}

// Returns true only when window.png was written. The folder is created before the window is looked
// for, so it can exist afterwards even though there was no key window to draw; that case returns
// false without a message. HostRun::stop turns false into a failing exit status.
bool writeFinalSnapshot(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "hbhost: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return false;
  }
  if (!plat::Application::sharedApplication().keyWindow()) return false;
  const fs::path file = folder / "window.png";
  plat::Error failure;
  if (!plat::renderScreenToPng(file, &failure)) {
    std::fprintf(stderr, "hbhost: cannot write %s: %s\n", file.c_str(), failure.description().c_str());
    return false;
  }
  plat::log("Snapshot of the window written to %@", fs::absolute(file).string());
  return true;
}

// An empty file gives an empty string; nullopt means that the file could not be opened.
std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// The host's run: how it stops, with which status, and what drives it.
class HostRun {
 public:
  // The options are kept by reference, so they must outlive the run. Without --snapshot, scenario
  // snapshots go to "snapshots" under the working directory, but stop() writes no final one,
  // because it looks at the option itself and not at the context's folder.
  explicit HostRun(const HostOptions& options)
      : options_(options), context_(options.snapshotFolder.value_or("snapshots")) {}

  // Before launch: a scenario file is read and checked whole.
  bool loadScenarioFile() {
    // Nothing to load is a success: with "-" or no scenario at all, lines_ stays empty and start()
    // listens to standard input instead.
    if (!options_.scenario || *options_.scenario == "-") return true;
    std::optional<std::string> contents = readFile(*options_.scenario);
    if (!contents) {
      std::fprintf(stderr, "hbhost: cannot read the scenario %s\n", options_.scenario->c_str());
      return false;
    }
    std::string error;
    // One bad line refuses the whole file, and main then returns 2 before the application is
    // launched. Typed lines differ: they are checked one at a time, when earlier steps may already
    // have run.
    std::optional<std::vector<ScenarioLine>> lines = parseScenario(hostScenarioSteps(), *contents, error);
    if (!lines) {
      std::fprintf(stderr, "hbhost: %s: %s\n", options_.scenario->c_str(), error.c_str());
      return false;
    }
    lines_ = std::move(*lines);
    return true;
  }

  // On the main loop, once the application has launched.
  void start() {
    // The runner is made before the input, because onTypedLine uses runner_ without testing it. A
    // failed step ends the host with status 1; both other outcomes end it with status 0 and differ
    // only in the log line. The callback refers to this object, which lives in main until after
    // AppMain has returned.
    runner_ = std::make_shared<ScenarioRunner>(context_, [this](const ScenarioRunner::Result& result) {
      if (result.kind == ScenarioRunner::Result::Kind::Failed) {
        plat::log("hbhost: scenario stopped at %@", result.message);
        return stop(1);
      }
      plat::log("hbhost: scenario %@", result.kind == ScenarioRunner::Result::Kind::Ended ? "ended the application"
                                                                                          : "finished");
      stop(0);
    });
    if (options_.scenario && *options_.scenario != "-") {
      // The checked lines are moved out of lines_, so start() can do this only once. The input is
      // closed after the last line is queued, which tells the runner that no further steps will
      // come.
      for (ScenarioLine& line : lines_) runner_->enqueue(std::move(line));
      runner_->closeInput();
      return;
    }
    // A scenario file has returned above, so this is true only for "-". The end of standard input
    // then closes the runner's input and lets the host stop after the last step. Without
    // --scenario the end of input changes nothing, and a host started with an empty standard input
    // keeps running.
    const bool isScenario = options_.scenario.has_value();
    input_ = std::make_unique<ScenarioInput>(
        STDIN_FILENO, [this](const std::string& text) { onTypedLine(text); },
        [this, isScenario] {
          if (isScenario && runner_) runner_->closeInput();
        });
  }

  // Each way of ending a run comes here: the scenario's result, a refused line, a stop signal and
  // the --seconds timer. The first call decides the status and later ones return at once; if a
  // refused line gave 2, a timer firing afterwards cannot make it 0. The flag is set before the
  // snapshot is written, so a call made meanwhile does nothing.
  void stop(int status) {
    if (stopped_) return;
    stopped_ = true;
    status_ = status;
    // Input is stopped first, so no more typed lines are taken while the snapshot is made. input_
    // is null when a scenario file drives the run.
    if (input_) input_->stop();
    // A failed snapshot turns success into 1 but does not hide an earlier reason: stop(0) then
    // ends with 1, while stop(2) stays 2. It is taken before the loop is told to stop.
    if (options_.snapshotFolder && !writeFinalSnapshot(*options_.snapshotFolder) && status_ == 0) status_ = 1;
    plat::RunLoop::main().stop();
  }

  int status() const { return status_; }

 private:
  void onTypedLine(const std::string& text) {
    if (stopped_) return;
    std::string error;
    // The counter goes up before parsing and for each line received, so the first typed line is
    // number 1 and a refused line still uses up its number.
    std::optional<ScenarioLine> line = parseScenarioLine(hostScenarioSteps(), text, ++typedLines_, error);
    if (!line) {
      plat::log("hbhost: standard input: %@", error);
      return stop(2);
    }
    runner_->enqueue(std::move(*line));
  }

  // Borrowed from main, not copied.
  const HostOptions& options_;
  ScenarioContext context_;
  // Holds the checked steps between loadScenarioFile() and start(), which moves them to the
  // runner.
  std::vector<ScenarioLine> lines_;
  std::shared_ptr<ScenarioRunner> runner_;
  // Declared after runner_, so it is destroyed first: its handlers use the runner. Null until
  // start(), and for the whole run when the steps come from a file.
  std::unique_ptr<ScenarioInput> input_;
  int typedLines_ = 0;
  bool stopped_ = false;
  // The exit status main falls back on; final once stop() has returned.
  int status_ = 0;
};

}  // namespace

// Checks whatever can be refused, then prepares the device and the loop, and launches last. Status
// 2 means a bad command line, host table or scenario; status 1 means a folder that is no bundle, a
// failure while setting up, or an exception from the launch. After a completed run, the status
// comes from AppMain or from the HostRun.
int main(int argc, char** argv) {
  std::string error;
  const std::optional<HostOptions> options = parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "hbhost: %s\n%s\n", error.c_str(), kHostUsage);
    return 2;
  }
  if (options->help) {
    printHelp();
    return 0;
  }
  if (options->version) {
    std::printf("hbhost %s (bridge %s)\n", HB_PROJECT_VERSION, HBViewController::kVersion);
    return 0;
  }
  std::error_code fsError;
  // Made absolute so that the bundle is still found if the working directory changes during the
  // run.
  const fs::path bundle = fs::absolute(options->bundle, fsError);
  // The folder is examined only when its path could be made absolute; otherwise the file system's
  // own message is reported.
  const std::optional<std::string> problem =
      fsError ? "cannot find " + options->bundle.string() + ": " + fsError.message()
              : bundleProblem(options->bundle.string(), bundle);
  if (problem) {
    std::fprintf(stderr, "hbhost: %s\n", problem->c_str());
    return 1;
  }
  if (options->debugLog) plat::setDebugLoggingEnabled(true);
  // Installed before the launch, so the application's first requests already follow the table. A
  // table that cannot be loaded ends the host instead of letting requests go to the real
  // addresses.
  if (options->hostsFile) {
    std::string hostsError;
    std::optional<plat::HostTable> hosts = plat::HostTable::load(*options->hostsFile, hostsError);
    if (!hosts) {
      std::fprintf(stderr, "hbhost: %s\n", hostsError.c_str());
      return 2;
    }
    plat::HostTable::install(std::make_shared<const plat::HostTable>(std::move(*hosts)));
  }
  plat::Bundle::setMainBundle(std::make_shared<plat::Bundle>(bundle));
  // The display comes up while the application starts.
  plat::WebView::prepareEngine();
  // The string is the name the class is registered under, and it is separate from the C++ type:
  // renaming a class leaves it unchanged. Registration comes before AppMain, which starts the
  // service clients.
  HBPluginClassRegistry::sharedInstance().registerClass<DemoEcho>("DemoEcho");
  HBPluginClassRegistry::sharedInstance().registerClass<LockPattern>("LockPattern");
  HBPluginClassRegistry::sharedInstance().registerClass<HBBarcodeScanner>("HBBarcodeScanner");
  HBPluginClassRegistry::sharedInstance().registerClass<HBInAppBrowser>("HBInAppBrowser");
  HBPluginClassRegistry::sharedInstance().registerClass<HBCamera>("HBCamera");
  HBPluginClassRegistry::sharedInstance().registerClass<HBConnection>("HBConnection");
  HBPluginClassRegistry::sharedInstance().registerClass<HBLocation>("HBLocation");
  HBPluginClassRegistry::sharedInstance().registerClass<CardScanner>("CardScanner");
  HBPluginClassRegistry::sharedInstance().registerClass<HBSplashScreen>("HBSplashScreen");
  HBPluginClassRegistry::sharedInstance().registerClass<HybridKeyboard>("HybridKeyboard");
  HBPluginClassRegistry::sharedInstance().registerClass<HBDevice>("HBDevice");
  HBPluginClassRegistry::sharedInstance().registerClass<HBLogger>("HBLogger");
  HBPluginClassRegistry::sharedInstance().registerClass<PlaySound>("PlaySound");

  // Declared before the signal handler and the timer, whose callbacks refer to it, so it is
  // destroyed after them. The scenario is checked before either is set up.
  HostRun run(*options);
  if (!run.loadScenarioFile()) return 2;

  plat::RunLoop& loop = plat::RunLoop::main();
  // A stop signal ends the run like any other stop: the final snapshot is still written and the
  // status is 0 if nothing else went wrong.
  std::unique_ptr<plat::StopSignals> stopSignals = plat::StopSignals::install(loop, [&run] { run.stop(0); });
  if (!stopSignals) {
    std::perror("hbhost: pipe");
    return 1;
  }
  // Reading standard input from a background job must not stop the host.
  std::signal(SIGTTIN, SIG_IGN);
  // Declared outside the condition so that the handle lasts until after AppMain; it stays empty
  // without --seconds.
  plat::TimerHandle stopTimer;
  // Tests whether the option was given, not its value, so `--seconds 0` sets a timer too.
  // Fractions count: 2.5 is converted from a double to the loop's own unit.
  if (options->seconds) {
    stopTimer = loop.addTimer(std::chrono::duration_cast<plat::Duration>(std::chrono::duration<double>(*options->seconds)),
                              [&run] { run.stop(0); });
  }
  // The screen asked for becomes the device's, for this run and the next.
  if (options->deviceScreen) {
    const HostOptions::Screen screen = *options->deviceScreen;
    // Sets just the three screen values and leaves the profile's other entries alone. This has to
    // come before applyDeviceProfile below, which reads the current profile; the other way round,
    // the new screen would only show in the next run.
    if (!plat::DeviceProfile::update([&screen](plat::DeviceProfile& profile) {
          profile.screenWidth = screen.width;
          profile.screenHeight = screen.height;
          profile.screenScale = screen.scale;
        })) {
      std::fprintf(stderr, "hbhost: the device profile cannot be written: %s\n",
                   plat::DeviceProfile::file().c_str());
      return 1;
    }
  }
  // The screen and device this run stands for: the device folder's profile.
  plat::Application::sharedApplication().applyDeviceProfile(plat::DeviceProfile::current());

  // A notification and a URL may both be given, and then both keys are set.
  plat::Value launchOptions = plat::Value::dictionary();
  if (options->launchNotification) {
    launchOptions.set(plat::UIApplicationLaunchOptionsRemoteNotificationKey, *options->launchNotification);
  }
  if (options->launchUrl) launchOptions.set(plat::UIApplicationLaunchOptionsURLKey, *options->launchUrl);
  // Runs on the first turn of the main loop, once the application has launched.
  loop.post([&run] { run.start(); });

  int status = 0;
  try {
    // With no launch option AppMain receives a default Value rather than an empty dictionary, so a
    // plain launch carries no options at all.
    status = AppMain(argc, argv, launchOptions.asDictionary().empty() ? plat::Value() : launchOptions);
  } catch (const std::exception& failure) {
    // A missing or unreadable config.xml is a programming error of the bundle.
    std::fprintf(stderr, "hbhost: %s\n", failure.what());
    return 1;
  }
  // The timer and the signal handler are taken down while the run they refer to is still alive.
  stopTimer.cancel();
  stopSignals.reset();
  // AppMain's own failure comes first: 3 from it gives 3 whatever the run says, while 0 from it
  // and 2 from a refused line give 2.
  return status != 0 ? status : run.status();
}
