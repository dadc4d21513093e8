// The application main: the delegate made by its class name, the launch with
// its options, the main loop, and termination once it stops.

#include "platform/ui/application_main.h"

#include <gtest/gtest.h>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// Writes each callback into a vector owned by the test. ApplicationMain gets its delegate from a
// registered factory, so the test has no instance to ask and reads the order of events from the
// log instead.
class LoggingDelegate : public ApplicationDelegate {
 public:
  // The log is borrowed, not owned, and must outlive the delegate, which still writes to it on
  // termination.
  explicit LoggingDelegate(std::vector<std::string>* log) : log_(log) {}
  bool didFinishLaunchingWithOptions(Application&, const Value& options) override {
    log_->push_back("launch " + options[UIApplicationLaunchOptionsRemoteNotificationKey]["d"].stringValue());
    return true;
  }
  bool handleOpenURL(Application& application, const Url& url) override {
    // The state's name goes into the entry to show that a launch URL arrives before the
    // application is active.
    log_->push_back("open " + url.absoluteString() + " " + std::string(applicationStateName(application.applicationState())));
    return true;
  }
  void applicationDidBecomeActive(Application&) override {
    log_->push_back("active");
    // Ends the main loop so that ApplicationMain can return. The stop is posted, so it runs in a
    // turn of the loop and not inside this callback.
    RunLoop::main().post([] { RunLoop::main().stop(); });
  }
  void didReceiveRemoteNotification(Application&, const Value& payload) override {
    log_->push_back("plain " + payload["d"].stringValue());
  }
  void didReceiveRemoteNotificationWithFetchCompletion(Application&, const Value& payload,
                                                       std::function<void(BackgroundFetchResult)> done) override {
    log_->push_back("fetch " + payload["d"].stringValue());
    // Failed differs from the NoData that is reported when there is no delegate, so seeing it in
    // the test proves that the delegate's own answer was passed on.
    done(BackgroundFetchResult::Failed);
  }
  void applicationWillTerminate(Application&) override { log_->push_back("terminate"); }

 private:
  std::vector<std::string>* log_;
};

TEST_F(UiTest, ApplicationMainLaunchesTheNamedDelegateRunsTheLoopAndTerminatesOnce) {
  std::vector<std::string> log;
  registerApplicationDelegateClass("LoggingDelegate", [&log] { return std::make_shared<LoggingDelegate>(&log); });
  EXPECT_TRUE(isApplicationDelegateClassRegistered("LoggingDelegate"));
  // The options hold both a notification and a URL. The first is read by the delegate at launch
  // and gives "launch n1"; the second comes back as a separate handleOpenURL call, after launch
  // and before activation.
  const Value options = Value::dictionary({{UIApplicationLaunchOptionsRemoteNotificationKey, Value::dictionary({{"d", "n1"}})},
                                           {UIApplicationLaunchOptionsURLKey, "hbdemo://launch"}});
  // No application class is named here, only the delegate's. The call returns 0 once the posted
  // stop has ended the loop and the delegate has been told of termination.
  EXPECT_EQ(ApplicationMain(0, nullptr, std::nullopt, "LoggingDelegate", options), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"launch n1", "open hbdemo://launch inactive", "active", "terminate"}));
  EXPECT_TRUE(Application::sharedApplication().hasTerminated());
  Application::sharedApplication().terminate();
  EXPECT_EQ(log.size(), 4u) << "terminates once";

  // The plain form without a completion handler, the fetch form with one.
  log.clear();
  std::optional<BackgroundFetchResult> result;
  // Which delegate method is called depends on whether the sender passes a completion handler, as
  // the "plain" and "fetch" entries show.
  Application::sharedApplication().deliverRemoteNotification(Value::dictionary({{"d", "a"}}));
  Application::sharedApplication().deliverRemoteNotification(Value::dictionary({{"d", "b"}}),
                                                             [&](BackgroundFetchResult r) { result = r; });
  EXPECT_EQ(log, (std::vector<std::string>{"plain a", "fetch b"}));
  EXPECT_EQ(result, BackgroundFetchResult::Failed);
}

TEST_F(UiTest, ApplicationMainRefusesClassesItDoesNotKnow) {
  LogCapture capture;
  // An unknown delegate class gives exit code 1 and a log line, and the call returns without
  // launching anything.
  EXPECT_EQ(ApplicationMain(0, nullptr, std::nullopt, "NoSuchDelegate"), 1);
  EXPECT_TRUE(capture.contains("no class named \"NoSuchDelegate\" is loaded"));
  // Both names are unknown this time. The message looked for names the application class, which
  // the first call cannot have logged because it passed none.
  EXPECT_EQ(ApplicationMain(0, nullptr, std::string("MyApplication"), "NoSuchDelegate"), 1);
  EXPECT_TRUE(capture.contains("no application class named \"MyApplication\""));
  EXPECT_FALSE(Application::sharedApplication().hasFinishedLaunching());
}

}  // namespace
}  // namespace plat
