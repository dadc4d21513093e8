/*
 * Drives the shared Application through launch, state changes, URLs, background tasks,
 * orientation, windows and local notifications, and checks what the delegate and observers see. In
 * the fixture-based tests both write into one log, so a single comparison covers the calls and
 * their order. Tests clear that log after their set-up steps, so that it holds just the events
 * under test. Time moves only when a test runs the loop, which makes the firing of local
 * notifications exact. The application, screen and device are shared objects, so a setting made
 * early in a test still holds further down.
 */
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// Writes every delegate call and every life-cycle notification into one log,
// so that their order shows.
class RecordingDelegate : public ApplicationDelegate {
 public:
  // The vector belongs to the fixture and is only borrowed here, so it must outlive the delegate.
  explicit RecordingDelegate(std::vector<std::string>* log) : log_(log) {}
  bool didFinishLaunchingWithOptions(Application& application, const Value& options) override {
    log_->push_back("launch " + std::string(application.applicationState() == ApplicationState::Inactive
                                                ? "inactive"
                                                : "?") +
                    (options["url"].isString() ? " " + options["url"].asString() : ""));
    return true;
  }
  void applicationWillResignActive(Application&) override { log_->push_back("delegate resign"); }
  void applicationDidEnterBackground(Application&) override { log_->push_back("delegate background"); }
  void applicationWillEnterForeground(Application&) override { log_->push_back("delegate foreground"); }
  void applicationDidBecomeActive(Application&) override { log_->push_back("delegate active"); }
  void applicationWillTerminate(Application&) override { log_->push_back("delegate terminate"); }
  void applicationDidReceiveMemoryWarning(Application&) override { log_->push_back("delegate memory"); }
  bool handleOpenURL(Application&, const Url& url) override {
    log_->push_back("open " + url.absoluteString());
    return true;
  }
  void didReceiveLocalNotification(Application& application, const LocalNotification& notification) override {
    // Changes the application from inside its own callback. It also makes the badge count the
    // notifications that reached the delegate, which the tests use to tell delivery from
    // presentation.
    application.setApplicationIconBadgeNumber(application.applicationIconBadgeNumber() + 1);
    log_->push_back("local " + notification.alertBody);
  }

 private:
  std::vector<std::string>* log_;
};

// Installs the recording delegate and an observer for each of six life-cycle notifications, with
// both feeding log_. Delegate entries start with a word such as "delegate", while observer entries
// are the bare notification name, so the two sources can be told apart.
class ApplicationTest : public UiTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, and the delegate and observers are added on top of it.
    UiTest::SetUp();
    Application::sharedApplication().setDelegate(std::make_shared<RecordingDelegate>(&log_));
    for (const char* name : {UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                             UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification,
                             UIApplicationWillTerminateNotification,
                             UIApplicationDidReceiveMemoryWarningNotification}) {
      tokens_.push_back(NotificationCenter::defaultCenter().addObserver(name, [this](const Notification& n) {
        // The sender must be the shared application itself, compared by address.
        EXPECT_EQ(n.object.identity(), &Application::sharedApplication());
        log_.push_back(n.name);
      }));
    }
  }

  std::vector<std::string> log_;
  // Declared after log_, so the tokens are destroyed before the log that their observers write to.
  std::vector<ObserverToken> tokens_;
};

TEST_F(ApplicationTest, LaunchingTellsTheDelegateThenBecomesActive) {
  Application& app = Application::sharedApplication();
  EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
  EXPECT_TRUE(app.finishLaunching(Value::dictionary({{"url", "demo://x"}})));
  EXPECT_EQ(log_, (std::vector<std::string>{"launch inactive demo://x", "delegate active",
                                            UIApplicationDidBecomeActiveNotification}));
  EXPECT_EQ(app.applicationState(), ApplicationState::Active);
  EXPECT_TRUE(app.hasFinishedLaunching());
  log_.clear();
  // A second launch must leave no trace in the log, neither a delegate call nor a notification.
  app.finishLaunching();  // only once
  EXPECT_TRUE(log_.empty());
}

TEST_F(ApplicationTest, TransitionsPostEachStepInOrder) {
  Application& app = Application::sharedApplication();
  app.finishLaunching();
  struct Case {
    ApplicationState to;
    std::vector<std::string> steps;
  };
  // The rows form one walk, each starting in the state the row before it ended in, so their order
  // matters. Going from Active to Background passes through the resign steps, while from Inactive
  // those steps are left out because they have already happened. Asking for the current state, as
  // in the first row, does nothing.
  const Case cases[] = {
      {ApplicationState::Active, {}},
      {ApplicationState::Background,
       {"delegate resign", UIApplicationWillResignActiveNotification, "delegate background",
        UIApplicationDidEnterBackgroundNotification}},
      {ApplicationState::Active,
       {"delegate foreground", UIApplicationWillEnterForegroundNotification, "delegate active",
        UIApplicationDidBecomeActiveNotification}},
      {ApplicationState::Inactive, {"delegate resign", UIApplicationWillResignActiveNotification}},
      {ApplicationState::Active, {"delegate active", UIApplicationDidBecomeActiveNotification}},
      {ApplicationState::Inactive, {"delegate resign", UIApplicationWillResignActiveNotification}},
      {ApplicationState::Background, {"delegate background", UIApplicationDidEnterBackgroundNotification}},
      {ApplicationState::Inactive, {"delegate foreground", UIApplicationWillEnterForegroundNotification}},
  };
  for (const Case& c : cases) {
    // Without this, steps from earlier rows or from launching would be counted in this one.
    log_.clear();
    app.transitionTo(c.to);
    EXPECT_EQ(log_, c.steps) << int(c.to);
    EXPECT_EQ(app.applicationState(), c.to);
  }
}

TEST_F(ApplicationTest, StateReadsOldInWillStepsAndNewInDidSteps) {
  Application& app = Application::sharedApplication();
  app.finishLaunching();
  // A single move from Active to Background is sampled twice. The "will resign" observer still
  // reads Active, and the "did enter" observer already reads Background, so an observer can rely
  // on the old state before a change and the new one after it.
  std::vector<ApplicationState> seen;
  ObserverToken resign = NotificationCenter::defaultCenter().addObserver(
      UIApplicationWillResignActiveNotification, [&](const Notification&) { seen.push_back(app.applicationState()); });
  ObserverToken background = NotificationCenter::defaultCenter().addObserver(
      UIApplicationDidEnterBackgroundNotification, [&](const Notification&) { seen.push_back(app.applicationState()); });
  app.transitionTo(ApplicationState::Background);
  EXPECT_EQ(seen, (std::vector<ApplicationState>{ApplicationState::Active, ApplicationState::Background}));
}

TEST_F(ApplicationTest, TerminationMemoryWarningsAndOpenedUrlsReachTheDelegate) {
  Application& app = Application::sharedApplication();
  // The application is never launched in this test, and the log accordingly has no launch entry.
  // These events reach the delegate without it.
  app.simulateMemoryWarning();
  app.terminate();
  EXPECT_TRUE(app.deliverOpenURL(*Url::parse("hbdemo://open?x=1")));
  LocalNotification notification;
  notification.alertBody = "hello";
  app.deliverLocalNotification(notification);
  EXPECT_EQ(log_, (std::vector<std::string>{"delegate memory", UIApplicationDidReceiveMemoryWarningNotification,
                                            "delegate terminate", UIApplicationWillTerminateNotification,
                                            "open hbdemo://open?x=1", "local hello"}));
  // The delegate added one to a badge that started at 0.
  EXPECT_EQ(app.applicationIconBadgeNumber(), 1);
  // Without a delegate an opened URL is not handled, and a fetch still completes.
  app.setDelegate(nullptr);
  EXPECT_FALSE(app.deliverOpenURL(*Url::parse("hbdemo://open")));
  std::optional<BackgroundFetchResult> result;
  // With nobody to answer, the application calls the handler itself with NoData, so a sender
  // waiting for the result is not left hanging.
  app.deliverRemoteNotification(Value::dictionary(), [&](BackgroundFetchResult r) { result = r; });
  EXPECT_EQ(result, BackgroundFetchResult::NoData);
}

TEST_F(UiTest, OnlyOpenableSchemesAreHandedOver) {
  Application& app = Application::sharedApplication();
  struct Case {
    const char* url;
    bool opens;
  };
  // "HTTPS" in capitals must open as well, so the case of a scheme does not count. canOpenURL and
  // openURL have to agree for each URL.
  for (const Case& c : {Case{"tel:10086", true}, Case{"mailto:a@example.com", true}, Case{"HTTPS://example.com", true},
                        Case{"sms:1", true}, Case{"itms-apps://x", false}, Case{"about:blank", false}}) {
    const Url url = *Url::parse(c.url);
    EXPECT_EQ(app.canOpenURL(url), c.opens) << c.url;
    EXPECT_EQ(app.openURL(url), c.opens) << c.url;
  }
  // Of the six URLs only the four that opened are recorded; the two refused ones leave no entry.
  EXPECT_EQ(app.openedURLs().size(), 4u);
  // The new list replaces the old one instead of adding to it, so "tel" stops being openable. The
  // capitals here still match a lower-case URL.
  app.setOpenableSchemes({"ITMS-APPS"});
  EXPECT_TRUE(app.canOpenURL(*Url::parse("itms-apps://x")));
  EXPECT_FALSE(app.canOpenURL(*Url::parse("tel:1")));
}

TEST_F(UiTest, BackgroundTasksAreCountedAcrossThreadsAndExpire) {
  Application& app = Application::sharedApplication();
  std::vector<std::thread> threads;
  // Atomic because four threads raise it at once. With 50 rounds each it must end at 200.
  std::atomic<int> begun{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 50; ++j) {
        const auto id = app.beginBackgroundTask();
        ++begun;
        app.endBackgroundTask(id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(begun, 200);
  EXPECT_EQ(app.backgroundTaskCount(), 0u);

  std::vector<Application::BackgroundTaskIdentifier> expired;
  // Declared before the tasks begin, because the handlers capture these variables by reference.
  // Each handler reads its identifier only when it runs, after the assignment has been made.
  Application::BackgroundTaskIdentifier first = 0, second = 0;
  first = app.beginBackgroundTask([&] {
    expired.push_back(first);
    // The handler ends its own task while the application is in the middle of expiring tasks, so
    // expiry has to put up with its set of tasks changing.
    app.endBackgroundTask(first);
  });
  second = app.beginBackgroundTask([&] { expired.push_back(second); });
  EXPECT_NE(first, Application::kBackgroundTaskInvalid);
  EXPECT_NE(first, second);
  // Ended before expiry, so the second handler must not run and only the first identifier shows up
  // in the list.
  app.endBackgroundTask(second);
  app.endBackgroundTask(second);  // twice: ignored
  app.endBackgroundTask(12345);   // unknown: ignored
  app.expireBackgroundTasks();
  EXPECT_EQ(expired, (std::vector<Application::BackgroundTaskIdentifier>{first}));
  EXPECT_EQ(app.backgroundTaskCount(), 0u);
  // Outside the background there is practically no limit, shown by a huge number; after the move
  // to Background the fixed allowance is reported instead.
  EXPECT_GT(app.backgroundTimeRemaining(), 1e300);
  app.transitionTo(ApplicationState::Background);
  EXPECT_EQ(app.backgroundTimeRemaining(), Application::kBackgroundTimeAllowance);
}

TEST_F(UiTest, ScreenBoundsFollowTheInterfaceOrientation) {
  Application& app = Application::sharedApplication();
  Screen& screen = Screen::mainScreen();
  EXPECT_EQ(screen.bounds(), Rect(0, 0, 320, 568));
  EXPECT_EQ(screen.scale(), 2);
  app.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
  // Landscape swaps the sides: 320 by 568 becomes 568 by 320. The status bar follows the new width
  // and keeps a height of 20.
  EXPECT_EQ(screen.bounds(), Rect(0, 0, 568, 320));
  EXPECT_EQ(app.statusBarFrame(), Rect(0, 0, 568, 20));
  app.setStatusBarHidden(true);
  // A hidden status bar takes up no room, so its frame is empty.
  EXPECT_TRUE(app.statusBarFrame().isEmpty());

  DeviceProfile profile;
  profile.screenWidth = 375;
  profile.screenHeight = 667;
  profile.screenScale = 0;  // none reported: the scale stays
  profile.systemVersion = "9.3.5";
  // The profile gives its size in portrait terms, 375 by 667. As the interface is still in
  // landscape, the bounds come out as 667 by 375.
  app.applyDeviceProfile(profile);
  EXPECT_EQ(screen.bounds(), Rect(0, 0, 667, 375));
  EXPECT_EQ(screen.scale(), 2);
  EXPECT_EQ(UIDevice::currentDevice().systemVersion(), "9.3.5");
  // The reset undoes both the profile and the orientation, so the bounds are back to the portrait
  // 320 by 568.
  app.resetForTesting();
  EXPECT_EQ(screen.bounds(), Rect(0, 0, 320, 568));
  EXPECT_EQ(UIDevice::currentDevice().systemVersion(), "8.0");
}

TEST_F(UiTest, SupportedOrientationsComeFromDelegateInfoPlistOrIdiom) {
  Application& app = Application::sharedApplication();
  // With no delegate answer and no list in the info dictionary, the idiom decides: the default one
  // leaves out upside down, and Pad allows every orientation.
  EXPECT_EQ(app.supportedInterfaceOrientationsForWindow(nullptr), kInterfaceOrientationMaskAllButUpsideDown);
  UIDevice::currentDevice().setUserInterfaceIdiom(InterfaceIdiom::Pad);
  EXPECT_EQ(app.supportedInterfaceOrientationsForWindow(nullptr), kInterfaceOrientationMaskAll);
  // The list outranks the idiom, which is still Pad here. Entries that name no orientation,
  // whether the unknown string or the number 7, are skipped without spoiling the two valid ones.
  env_.device().setInfoDictionary({{"UISupportedInterfaceOrientations",
                              Value::array({"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft",
                                            "Nonsense", 7})}});
  EXPECT_EQ(app.supportedInterfaceOrientationsForWindow(nullptr),
            kInterfaceOrientationMaskPortrait | kInterfaceOrientationMaskLandscapeLeft);
  // The delegate's answer comes before the list, which is still set and would otherwise allow just
  // two orientations.
  struct FixedDelegate : ApplicationDelegate {
    std::optional<InterfaceOrientationMask> supportedInterfaceOrientationsForWindow(Application&, Window*) override {
      return kInterfaceOrientationMaskAll;
    }
  };
  app.setDelegate(std::make_shared<FixedDelegate>());
  EXPECT_EQ(app.supportedInterfaceOrientationsForWindow(nullptr), kInterfaceOrientationMaskAll);
}

TEST_F(UiTest, DeviceOrientationChangesArePostedOnce) {
  int posted = 0;
  // The observer listens only to notifications sent by the current device.
  ObserverToken token = NotificationCenter::defaultCenter().addObserver(
      UIDeviceOrientationDidChangeNotification, &UIDevice::currentDevice(), [&](const Notification&) { ++posted; });
  UIDevice::currentDevice().setOrientation(DeviceOrientation::FaceUp);
  // Setting the orientation it already has is no change, so nothing is posted a second time.
  UIDevice::currentDevice().setOrientation(DeviceOrientation::FaceUp);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(UIDevice::currentDevice().orientation(), DeviceOrientation::FaceUp);
}

TEST_F(UiTest, KeyWindowIsTheLastMadeKeyAndVisible) {
  Application& app = Application::sharedApplication();
  auto first = std::make_shared<Window>();
  auto second = std::make_shared<Window>();
  EXPECT_EQ(app.keyWindow(), nullptr);
  // A new window starts hidden and has to be made visible before it counts.
  EXPECT_TRUE(first->isHidden());
  first->makeKeyAndVisible();
  second->makeKeyAndVisible();
  EXPECT_EQ(app.keyWindow(), second.get());
  EXPECT_FALSE(first->isKeyWindow());
  EXPECT_EQ(app.windows().size(), 2u);
  second.reset();  // a window that goes away is neither key nor listed
  // The key role does not fall back to the first window when the key window is destroyed, even
  // though that one is still visible and listed.
  EXPECT_EQ(app.keyWindow(), nullptr);
  EXPECT_EQ(app.windows().size(), 1u);
  first->setHidden(true);
  // The window still exists, but hiding it is enough to take it off the list.
  EXPECT_TRUE(app.windows().empty());
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

// Builds on the recording fixture, so a notification handed to the delegate appears in log_ as
// "local" and its body, while one that the system presents leaves no entry there.
class LocalNotificationTest : public ApplicationTest {
 protected:
  static LocalNotification at(double secondsFromNow, std::string body, int64_t badge = 0) {
    LocalNotification notification;
    // The date is taken from the loop's own clock, the one that runFor moves. A date from the real
    // clock would have no fixed relation to the time the test runs through.
    notification.fireDate = Date{RunLoop::main().clock()->secondsSince1970() + secondsFromNow};
    notification.alertBody = std::move(body);
    notification.applicationIconBadgeNumber = badge;
    return notification;
  }
  std::vector<std::string> scheduledBodies() const {
    // Keeps the order in which the application lists them, so that tests can check the sorting as
    // well as the contents.
    std::vector<std::string> bodies;
    for (const LocalNotification& n : Application::sharedApplication().scheduledLocalNotifications()) {
      bodies.push_back(n.alertBody);
    }
    return bodies;
  }
};

TEST_F(LocalNotificationTest, TheyFireAtTheirDatesOnTheLoopsClockSoonestFirst) {
  Application& app = Application::sharedApplication();
  app.finishLaunching();
  log_.clear();
  ASSERT_TRUE(app.scheduleLocalNotification(at(20, "twenty")));
  ASSERT_TRUE(app.scheduleLocalNotification(at(10, "ten")));
  // Same date as the one before. Both the list and the delivery keep such ties in the order they
  // were scheduled.
  ASSERT_TRUE(app.scheduleLocalNotification(at(10, "ten again")));
  EXPECT_EQ(scheduledBodies(), (std::vector<std::string>{"ten", "ten again", "twenty"}));

  runFor(9.9);
  EXPECT_TRUE(log_.empty()) << "nothing before its date";
  // 9.9 and 0.2 bring the clock to 10.1, just past the two notifications due at 10.
  runFor(0.2);
  EXPECT_EQ(log_, (std::vector<std::string>{"local ten", "local ten again"})) << "active: the delegate gets them";
  EXPECT_EQ(scheduledBodies(), (std::vector<std::string>{"twenty"}));

  // In the background the system shows it and sets the badge it names.
  app.transitionTo(ApplicationState::Background);
  // Cleared after the transition, since moving to the background writes entries of its own.
  log_.clear();
  // The delegate raised the badge for each of the two delivered notifications, so it is set back
  // to 0 before the system's own handling is tested.
  app.setApplicationIconBadgeNumber(0);
  ASSERT_TRUE(app.scheduleLocalNotification(at(1, "quiet")));
  ASSERT_TRUE(app.scheduleLocalNotification(at(5, "badged", 7)));
  // The clock stands at 10.1, so "quiet" is due at 11.1, "badged" at 15.1 and "twenty" at 20,
  // which is the order they are presented in. Running 15 seconds reaches 25.1 and covers all
  // three.
  runFor(15);
  EXPECT_TRUE(log_.empty());
  ASSERT_EQ(app.presentedLocalNotifications().size(), 3u);
  EXPECT_EQ(app.presentedLocalNotifications()[0].alertBody, "quiet");
  EXPECT_EQ(app.presentedLocalNotifications()[2].alertBody, "twenty");
  EXPECT_EQ(app.applicationIconBadgeNumber(), 7) << "a badge of 0 leaves the icon alone";
  EXPECT_TRUE(app.scheduledLocalNotifications().empty());
}

TEST_F(LocalNotificationTest, NoDateOrAPastOneFiresOnTheNextTurn) {
  Application& app = Application::sharedApplication();
  app.finishLaunching();
  log_.clear();
  // No fire date is set, which means as soon as possible.
  LocalNotification now;
  now.alertBody = "now";
  ASSERT_TRUE(app.scheduleLocalNotification(now));
  ASSERT_TRUE(app.scheduleLocalNotification(at(-60, "past")));
  EXPECT_TRUE(log_.empty()) << "not inside the call";
  runUntilIdle();
  // Both are due at once and arrive in the order they were scheduled, although the second one's
  // date lies a minute back.
  EXPECT_EQ(log_, (std::vector<std::string>{"local now", "local past"}));
}

TEST_F(LocalNotificationTest, AtMost64AreScheduledAndCancelledOnesNeverFire) {
  Application& app = Application::sharedApplication();
  app.finishLaunching();
  log_.clear();
  // The dates run from 100 to 163 seconds ahead, so none of these can fire during the short run
  // further down.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(app.scheduleLocalNotification(at(100 + i, "n" + std::to_string(i))));
  // Scheduling reports the refusal through its result and leaves the list at 64, even though this
  // one would have been the soonest.
  EXPECT_FALSE(app.scheduleLocalNotification(at(1, "one too many")));
  EXPECT_EQ(app.scheduledLocalNotifications().size(), 64u);

  // A copy from the list finds its original; an unknown one changes nothing.
  const LocalNotification copy = app.scheduledLocalNotifications().at(3);
  app.cancelLocalNotification(copy);
  app.cancelLocalNotification(at(5000, "never scheduled"));
  EXPECT_EQ(app.scheduledLocalNotifications().size(), 63u);
  // Cancelling one brought the count down to 63, so the limit has room for exactly one more.
  EXPECT_TRUE(app.scheduleLocalNotification(at(1, "room again")));
  runFor(2);
  EXPECT_EQ(log_, (std::vector<std::string>{"local room again"}));

  app.cancelAllLocalNotifications();
  // 500 seconds go past the latest date, 163, so a timer left behind by a cancelled notification
  // would show up in the log.
  runFor(500);
  EXPECT_EQ(log_, (std::vector<std::string>{"local room again"}));
  EXPECT_TRUE(app.scheduledLocalNotifications().empty());
}

TEST_F(LocalNotificationTest, AReceiverMayScheduleAndCancelWhileOneFires) {
  Application& app = Application::sharedApplication();
  app.finishLaunching();
  const LocalNotification later = at(30, "later");
  ASSERT_TRUE(app.scheduleLocalNotification(later));
  // Changes the schedule from inside the delivery callback: it cancels a waiting notification and
  // adds a new one while the application is still busy firing.
  class Rescheduler : public ApplicationDelegate {
   public:
    explicit Rescheduler(LocalNotification later) : later_(std::move(later)) {}
    void didReceiveLocalNotification(Application& application, const LocalNotification& notification) override {
      bodies.push_back(notification.alertBody);
      // Only "first" triggers the changes. Without this check "chained" would schedule another of
      // itself each time it arrived.
      if (notification.alertBody != "first") return;
      application.cancelLocalNotification(later_);
      LocalNotification next;
      next.fireDate = Date{RunLoop::main().clock()->secondsSince1970() + 1};
      next.alertBody = "chained";
      application.scheduleLocalNotification(next);
    }
    std::vector<std::string> bodies;

   private:
    LocalNotification later_;
  };
  auto delegate = std::make_shared<Rescheduler>(later);
  app.setDelegate(delegate);
  ASSERT_TRUE(app.scheduleLocalNotification(at(5, "first")));
  // "first" fires at 5 and "chained" a second later. "later" was due at 30, well within the 60
  // seconds run, so its absence shows that the cancel took effect.
  runFor(60);
  EXPECT_EQ(delegate->bodies, (std::vector<std::string>{"first", "chained"}));
}

}  // namespace
}  // namespace plat
