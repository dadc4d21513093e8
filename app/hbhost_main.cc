// hbhost: runs an application bundle in the platform's application, with a
// window whose root is the main view controller, printing the log as it goes.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "DemoEcho.h"
#include "bridge/HBConfigLoader.h"
#include "bridge/HBPluginClassRegistry.h"
#include "hbhost_options.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_rendering.h"
#include "platform/ui/window.h"
#include "plugins/LockPattern/LockPattern.h"
#include "shell/MainViewController.h"

namespace {

namespace fs = std::filesystem;

// Until the application delegate of the shell exists: the window and the main
// view controller, nothing more.
class HostApplicationDelegate : public plat::ApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(plat::Application&, const plat::Value&) override {
    window_ = std::make_shared<plat::Window>(plat::Screen::mainScreen().bounds());
    window_->setAutoresizesSubviews(true);
    viewController = HBViewController::create<MainViewController>();
    window_->setRootViewController(viewController);
    window_->makeKeyAndVisible();
    return true;
  }
  std::shared_ptr<plat::Window> window() const override { return window_; }

  std::shared_ptr<MainViewController> viewController;

 private:
  std::shared_ptr<plat::Window> window_;
};

// A signal only writes to this pipe; the main loop reads it and stops.
int stopPipe[2] = {-1, -1};

void requestStop(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = write(stopPipe[1], &byte, 1);
}

bool writeSnapshot(HostApplicationDelegate& host, const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "hbhost: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return false;
  }
  if (!host.window()) return false;
  host.window()->layoutAndDisplayIfNeeded();
  const fs::path file = folder / "window.png";
  plat::Error failure;
  if (!plat::renderViewToPng(*host.window(), file, &failure)) {
    std::fprintf(stderr, "hbhost: cannot write %s: %s\n", file.c_str(), failure.description().c_str());
    return false;
  }
  plat::log("Snapshot of the window written to %@", fs::absolute(file).string());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<HostOptions> options = parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "hbhost: %s\n%s\n", error.c_str(), kHostUsage);
    return 2;
  }
  if (options->help) {
    std::printf("%s\n", kHostUsage);
    return 0;
  }
  std::error_code fsError;
  const fs::path bundle = fs::absolute(options->bundle, fsError);
  if (fsError || !fs::is_regular_file(bundle / "config.xml", fsError)) {
    std::fprintf(stderr, "hbhost: %s is not an application bundle (it has no config.xml)\n", options->bundle.c_str());
    return 1;
  }
  plat::Bundle::setMainBundle(std::make_shared<plat::Bundle>(bundle));
  HBPluginClassRegistry::sharedInstance().registerClass<DemoEcho>("DemoEcho");
  HBPluginClassRegistry::sharedInstance().registerClass<LockPattern>("LockPattern");

  plat::RunLoop& loop = plat::RunLoop::main();
  if (pipe(stopPipe) != 0) {
    std::perror("hbhost: pipe");
    return 1;
  }
  plat::FdSourceHandle stopSource = loop.addFdSource(stopPipe[0], plat::kFdReadable, [&loop](unsigned) { loop.stop(); });
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  plat::TimerHandle stopTimer;
  if (options->seconds) {
    stopTimer = loop.addTimer(std::chrono::duration_cast<plat::Duration>(std::chrono::duration<double>(*options->seconds)),
                              [&loop] { loop.stop(); });
  }

  plat::Application& application = plat::Application::sharedApplication();
  // The screen and device this run stands for: the device folder's profile.
  application.applyDeviceProfile(plat::DeviceProfile::current());
  auto host = std::make_shared<HostApplicationDelegate>();
  application.setDelegate(host);
  try {
    application.finishLaunching();
  } catch (const HBConfigAssertionFailure& failure) {
    std::fprintf(stderr, "hbhost: %s\n", failure.what());
    return 1;
  }
  loop.run();

  bool ok = true;
  if (options->snapshotFolder) ok = writeSnapshot(*host, *options->snapshotFolder);
  application.terminate();
  stopSource.remove();
  return ok ? 0 : 1;
}
