/*
 * Builds a small application around one web-view controller and takes it down again. SetUp resets
 * the shared objects, fills the bundle, then creates the window and controller, since the
 * controller starts from the bundle's files. The helpers then drive everything through the main
 * loop, whose virtual clock moves only when a test runs it.
 */
#include "plugins/support/plugin_screen.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "bridge/HBCommandQueue.h"
#include "bridge/HBURLProtocol.h"
#include "bridge/HBUserAgentUtil.h"
#include "bridge/HBWebViewDelegate.h"
#include "platform/foundation/json/json.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/virtual_time_hold.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_rendering.h"

namespace hbtest {

namespace fs = std::filesystem;

namespace {

constexpr plat::Size kScreenSize{375, 667};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

// Names the window, as the application's delegate does for screens that lay
// themselves over the main screen.
class PluginScreenTest::Delegate : public plat::ApplicationDelegate {
 public:
  // Shares ownership of the window, so the application must drop this delegate before the window
  // can go.
  explicit Delegate(std::shared_ptr<plat::Window> window) : window_(std::move(window)) {}
  std::shared_ptr<plat::Window> window() const override { return window_; }

 private:
  std::shared_ptr<plat::Window> window_;
};

PluginScreenTest::PluginScreenTest(fs::path bundleFixture, Page page)
    : bundleFixture_(std::move(bundleFixture)), page_(page) {}

void PluginScreenTest::SetUp() {
  // The clock is installed before anything is created that could set a timer by it.
  plat::RunLoop::main().setClock(clock_);
  plat::Application::sharedApplication().resetForTesting();
  plat::Screen::mainScreen().setPortraitSize(kScreenSize);
  HBUserAgentUtil::resetForTesting();
  // Each test's controller is the first: its whitelist is the one requests meet.
  HBURLProtocolRegistry::sharedInstance().resetForTesting();

  const fs::path fixture = fs::path(HB_TEST_DATA_DIR) / bundleFixture_;
  for (const auto& entry : fs::recursive_directory_iterator(fixture)) {
    if (!entry.is_regular_file()) continue;
    // Lexically: a link (the demo's hybrid.js) keeps its place in the bundle.
    (void)device_.writeBundleFile(entry.path().lexically_relative(fixture), readFile(entry.path()));
  }
  std::error_code error;
  // Checked after the copy, so a fixture's own config.xml is kept.
  if (!fs::exists(device_.bundleFolder() / "config.xml", error)) {
    (void)device_.writeBundleFile("config.xml", "<widget><content src=\"index.html\" /></widget>");
  }

  // Observing begins before the controller exists, so even a load that finishes during SetUp is
  // counted.
  pageDidLoad_ = plat::NotificationCenter::defaultCenter().addObserver(
      HBPageDidLoadNotification, [this](const plat::Notification&) { ++pageLoads_; });
  window_ = std::make_shared<plat::Window>(plat::Rect(plat::Point{}, kScreenSize));
  controller_ = HBViewController::create();
  // The fake is handed over before the controller becomes the window's root and is shown. With a
  // real page webView_ stays null.
  if (page_ == Page::Fake) {
    webView_ = FakeWebView::make();
    controller_->setWebView(webView_);
  }
  window_->setRootViewController(controller_);
  plat::Application::sharedApplication().setDelegate(std::make_shared<Delegate>(window_));
  window_->makeKeyAndVisible();
  runUntilIdle();
}

void PluginScreenTest::TearDown() {
  // The observer's block holds a plain pointer to this fixture, so it must not outlive it.
  pageDidLoad_.remove();
  window_.reset();
  controller_.reset();
  // This comes after the fixture's own references are dropped, and the loop then runs what is
  // still waiting while the virtual clock is in place. The clock is taken away last.
  plat::Application::sharedApplication().resetForTesting();
  plat::RunLoop::main().runUntilIdle();
  HBUserAgentUtil::resetForTesting();
  plat::RunLoop::main().setClock(nullptr);
}

void PluginScreenTest::runFor(double seconds) { plat::RunLoop::main().runFor(plat::durationFromSeconds(seconds)); }

void PluginScreenTest::runUntilIdle() { plat::RunLoop::main().runUntilIdle(); }

bool PluginScreenTest::runUntilPageLoads() {
  // The count is never set back, so this returns at once when a page has already loaded; it does
  // not wait for a second load.
  return runUntil([this] { return pageLoads_ > 0; });
}

bool PluginScreenTest::runUntil(const std::function<bool()>& condition) {
  return plat::RunLoop::main().runUntil(condition, std::chrono::seconds(60));
}

bool PluginScreenTest::runUntilInRealTime(const std::function<bool()>& condition, double seconds) {
  // Held until the function returns, so the limit in seconds is not used up by virtual time.
  plat::VirtualTimeHold stillTime;
  return plat::RunLoop::main().runUntil(condition, plat::durationFromSeconds(seconds));
}

std::string PluginScreenTest::evaluate(const std::string& script) {
  return controller_->webView()->stringByEvaluatingJavaScriptFromString(script);
}

void PluginScreenTest::sendPageCommand(const std::string& service, const std::string& action,
                                       plat::Value::Array arguments, const std::string& callbackId) {
  const plat::Value batch = plat::Value::array(
      {plat::Value::array({plat::Value(callbackId), plat::Value(service), plat::Value(action),
                           plat::Value(std::move(arguments))})});
  std::optional<std::string> json = plat::json::write(batch);
  // A failed assertion leaves only this helper; the test itself goes on.
  ASSERT_TRUE(json);
  controller_->commandQueue()->enqueueCommandBatch(*json);
  controller_->commandQueue()->executePending();
  runUntilIdle();
}

std::vector<PageAnswer> PluginScreenTest::answers() {
  runUntilIdle();
  // Over a real page there are no recorded scripts, so the list is empty.
  return webView_ ? pageAnswers(*webView_) : std::vector<PageAnswer>();
}

void PluginScreenTest::tap(const plat::View& view) {
  // The window expects its own coordinates. The loop is not run here, so work that the tap leaves
  // for later waits until the test runs it.
  const plat::Point centre = view.convertPointToView(view.bounds().center(), window_.get());
  window_->sendTouch(plat::TouchPhase::Began, centre);
  window_->sendTouch(plat::TouchPhase::Ended, centre);
}

fs::path PluginScreenTest::snapshot(const std::string& folder, const std::string& name) {
  const fs::path directory = fs::path(HB_SNAPSHOT_DIR) / folder;
  // An error here is not checked, since a missing folder shows up as a failed write below. That
  // failure does not stop the test, and the path is returned either way.
  std::error_code error;
  fs::create_directories(directory, error);
  const fs::path file = directory / (name + ".png");
  plat::Error failure;
  EXPECT_TRUE(plat::renderViewToPng(*window_, file, &failure)) << failure.description();
  return file;
}

}  // namespace hbtest
