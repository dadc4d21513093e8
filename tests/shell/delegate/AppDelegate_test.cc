// The application delegate on a small bundle: launch order, the service
// clients' calls, notifications fanned out with their in-process posts, opened
// URLs, the badge, memory warnings and termination.

#include "shell/delegate/AppDelegate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/core/VivIdedeApp.h"
#include "bridge/HBPlugin.h"
#include "bridge/HBUserAgentUtil.h"
#include "bridge/HBWebViewDelegate.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/net/urlloading/http_cookie_storage.h"
#include "platform/net/urlloading/url_cache.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "plugins/LockPattern/LockPattern.h"
#include "pushclient/DADedoduz.h"
#include "pushregistration/VArevazo.h"
#include "pushregistration/VRPInstallation.h"
#include "shell/MainViewController.h"
#include "support/device_fixture.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using plat::ApplicationState;

// A ceiling, not a delay: a wait given this limit ends as soon as its condition holds.
constexpr plat::Duration kWait = 30s;

// Reads the file as raw bytes; a path that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page's half of the conversation with the delegate. handleOpenURL keeps the URLs in order of
// arrival, so a repeated delivery shows as an extra entry. nickname and passcode answer from two
// globals that start empty, so the lock stays away until a test assigns both.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head>
<script src="hybrid.js"></script>
<script>
  var opened = [];
  function handleOpenURL(url) { opened.push(url); }
  var account = '', pattern = '';
  function nickname() { return account; }
  function passcode() { return pattern; }
</script>
</head><body><p>Delegate test page</p></body></html>
)";

// Every call the delegate makes, in one list, with what was on screen then.
struct CallLog {
  // Services, lock checks and some observers append to this one list, so comparing it whole checks
  // the order between them as well as the calls themselves.
  std::vector<std::string> calls;
  void add(const std::string& call) { calls.push_back(call); }
};

// Evaluated while the call is being logged, so the suffix tells whether the delegate had already
// made its window key when it called the service.
std::string screenState() {
  plat::Window* key = plat::Application::sharedApplication().keyWindow();
  return key ? " [key window]" : " [no key window]";
}

// Stands in for the real service clients: no override calls its base, so nothing is started or
// sent. The three start-up calls carry the screen state; tokens are logged by length and
// notifications by their "d" entry, which is enough to tell deliveries apart.
class RecordingServices : public AppServices {
 public:
  explicit RecordingServices(CallLog& log) : log_(log) {}
  void startAnalytics(const std::string& appkey, int32_t policy, const std::string& channel) override {
    log_.add("analytics " + appkey + " " + std::to_string(policy) + " " + channel + screenState());
  }
  void startPushRegistration(const std::string& appkey, const plat::Value& launchOptions) override {
    log_.add("push-registration start " + appkey + " " + launchOptions.description() + screenState());
  }
  void setupPush(const plat::Value& launchOptions) override {
    log_.add("push setup " + launchOptions.description() + screenState());
  }
  void pushRegisterDeviceToken(const std::vector<uint8_t>& token) override {
    log_.add("push token " + std::to_string(token.size()));
  }
  void pushRegistrationRegisterDeviceToken(const std::vector<uint8_t>& token) override {
    log_.add("push-registration token " + std::to_string(token.size()));
  }
  void pushHandleRemoteNotification(const plat::Value& payload) override { log_.add("push notification " + payload["d"].stringValue()); }
  void pushRegistrationDidReceiveRemoteNotification(const plat::Value& payload) override {
    log_.add("push-registration notification " + payload["d"].stringValue());
  }

 private:
  // Held by reference, so the log must outlive the services and the delegate that shares them; the
  // fixture declares it before its delegate for that reason.
  CallLog& log_;
};

// Records each lock check with the state it ran in.
class RecordingAppDelegate : public AppDelegate {
 public:
  RecordingAppDelegate(CallLog& log, std::shared_ptr<AppServices> services)
      : AppDelegate(std::move(services)), log_(log) {}
  // The state is logged before the base method runs, so the entry shows what the check started
  // from, whatever the check then changes. The base call keeps the real behaviour: the badge and
  // lock tests depend on it.
  void showSecurityGrid() override {
    log_.add("lock check " + std::string(plat::applicationStateName(plat::currentApplicationState())));
    AppDelegate::showSecurityGrid();
  }

 private:
  CallLog& log_;
};

// Holds what every test here shares: a device with a small bundle, the call log, and the delegate
// once launch() has run. A test launches, drives the shared application through its states and
// deliveries, then reads the log or the page. The application, cookie storage and URL cache are
// process-wide, hence the resets on both sides of each test.
class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Application::sharedApplication().resetForTesting();
    HBUserAgentUtil::resetForTesting();
    // The start page is named relative to www: src "index.html" is the file written below as
    // www/index.html. All three files must be in place before launch() loads the page.
    device_.writeBundleFile("config.xml", "<widget><content src=\"index.html\" /></widget>");
    // The application's own script is copied from the source tree, so the page talks to the native
    // side through the real bridge.
    device_.writeBundleFile("www/hybrid.js", readFile(HB_SOURCE_DIR "/app/bundle/www/hybrid.js"));
    device_.writeBundleFile("www/index.html", kPage);
    // Counts loads from before the launch, so one that ends early is not missed.
    observers_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        HBPageDidLoadNotification, [this](const plat::Notification&) { ++pageLoads_; }));
  }
  // The fixture gives up its delegate first, then the application is reset, and only then is the
  // loop drained, so that queued work left by both is finished before the next test.
  void TearDown() override {
    delegate_.reset();
    plat::Application::sharedApplication().resetForTesting();
    env_.runUntilIdle();
    // Constructing an AppDelegate replaces the shared URL cache and the cookie policy for the
    // whole process; these two calls undo that so later tests don't inherit it.
    plat::UrlCache::setSharedURLCache(nullptr);
    plat::HttpCookieStorage::sharedHTTPCookieStorage().setCookieAcceptPolicy(
        plat::HttpCookieAcceptPolicy::OnlyFromMainDocumentDomain);
    HBUserAgentUtil::resetForTesting();
  }

  // Launches with a recording delegate and services; real facades with `realServices`.
  bool launch(const plat::Value& options = plat::Value(), bool realServices = false) {
    std::shared_ptr<AppServices> services =
        realServices ? std::make_shared<AppServices>() : std::make_shared<RecordingServices>(log_);
    // The fixture keeps its own reference, through which tests reach the window, the web view and
    // the lock. Services and delegate write to the same log, which is what lets a lock check be
    // placed among the service calls.
    delegate_ = std::make_shared<RecordingAppDelegate>(log_, services);
    plat::Application::sharedApplication().setDelegate(delegate_);
    return plat::Application::sharedApplication().finishLaunching(options);
  }
  // The count is never set back, so once a page has loaded this returns true at once; it does not
  // wait for a further load.
  bool runUntilPageLoads() {
    return env_.runUntil([&] { return pageLoads_ >= 1; }, kWait);
  }
  // Needs a launched delegate, as it goes through the delegate's view controller. Results come
  // back as text, so a length of two is compared with "2".
  std::string evaluate(const std::string& script) {
    return delegate_->viewController()->webView()->stringByEvaluatingJavaScriptFromString(script);
  }
  // The token is stored in the fixture, so the observer is kept for the rest of the test without
  // the caller holding anything.
  void observe(const char* name, std::function<void(const plat::Notification&)> callback) {
    observers_.push_back(plat::NotificationCenter::defaultCenter().addObserver(name, std::move(callback)));
  }

  // Declaration order matters: device_ is a reference into env_, so env_ has to be constructed
  // first.
  hbtest::TestEnvironment env_{{.device = true}};
  hbtest::TempDevice& device_ = env_.device();
  plat::LogCapture capture_;
  CallLog log_;
  std::shared_ptr<AppDelegate> delegate_;
  std::vector<plat::ObserverToken> observers_;
  int pageLoads_ = 0;
};

TEST_F(AppDelegateTest, ItsInitialiserAcceptsEveryCookieAndInstallsTheSharedURLCache) {
  // Starts from the opposite policy, so that finding Always afterwards can only be the
  // constructor's doing.
  plat::HttpCookieStorage::sharedHTTPCookieStorage().setCookieAcceptPolicy(plat::HttpCookieAcceptPolicy::Never);
  AppDelegate delegate(std::make_shared<RecordingServices>(log_));
  EXPECT_EQ(plat::HttpCookieStorage::sharedHTTPCookieStorage().cookieAcceptPolicy(),
            plat::HttpCookieAcceptPolicy::Always);
  std::shared_ptr<plat::UrlCache> cache = plat::UrlCache::sharedURLCache();
  // Capacities are in bytes: 8 * 1024 * 1024 is 8388608 for memory, and the disk gets four times
  // that, 33554432.
  EXPECT_EQ(cache->memoryCapacity(), 8u * 1024 * 1024);
  EXPECT_EQ(cache->diskCapacity(), 32u * 1024 * 1024);
  EXPECT_EQ(cache->diskFolder(), device_.sandbox().cachesDirectory() / "nsurlcache");
  EXPECT_TRUE(log_.calls.empty()) << "nothing starts before launch";
}

// The bracketed suffixes carry the point of this test: analytics and push registration start while
// there is no key window, and push setup follows once there is one. The launch options must reach
// both push clients unchanged, so their description is built from the same value and compared as
// text.
TEST_F(AppDelegateTest, LaunchMakesTheWindowThenStartsTheClientsAndChecksTheLockInOrder) {
  const plat::Value options = plat::Value::dictionary({{"k", "v"}});
  EXPECT_TRUE(launch(options));
  const std::string shown = options.description();
  EXPECT_EQ(log_.calls, (std::vector<std::string>{
                            "analytics 4c1e07a9d3b25f68e0a7c913 1 企业分发版 [no key window]",
                            "push-registration start efhh buocku " + shown + " [no key window]",
                            "push setup " + shown + " [key window]",
                            "lock check inactive",
                            // The launch ends with the application becoming active.
                            "lock check active",
                        }));
  std::shared_ptr<plat::Window> window = delegate_->window();
  ASSERT_TRUE(window);
  EXPECT_EQ(plat::Application::sharedApplication().keyWindow(), window.get());
  EXPECT_EQ(window->frame(), plat::Screen::mainScreen().bounds());
  EXPECT_TRUE(window->autoresizesSubviews());
  // The cast gives null for a root controller of another type, and the next line checks that the
  // delegate hands out that same object.
  EXPECT_TRUE(std::dynamic_pointer_cast<MainViewController>(window->rootViewController()));
  EXPECT_EQ(window->rootViewController(), delegate_->viewController());
  EXPECT_EQ(plat::Application::sharedApplication().supportedInterfaceOrientationsForWindow(window.get()), 30u);
}

// Sends one notification while active without a completion handler and one in the background with
// it. Both must take the same path: push client, in-process post, push registration client.
TEST_F(AppDelegateTest, DeviceTokensAndRemoteNotificationsReachBothPushClientsWithTheirPost) {
  launch();
  // Drops the entries made by the launch, so the expected list starts at the first delivery.
  log_.calls.clear();
  // The observer writes to the same log as the services, which places the post between the two
  // client calls. valueAs gives a null pointer when the object is not a Value, and that would
  // appear as "posted nothing".
  observe(AppDelegate::VAredPluginReceiveNofication, [this](const plat::Notification& posted) {
    const plat::Value* payload = posted.object.valueAs<plat::Value>();
    log_.add("posted " + (payload ? (*payload)["d"].stringValue() : std::string("nothing")));
  });
  plat::Application& application = plat::Application::sharedApplication();
  application.deliverDeviceToken(std::vector<uint8_t>(32, 0xab));
  application.deliverRemoteNotification(plat::Value::dictionary({{"d", "plain"}}));
  application.transitionTo(ApplicationState::Background);
  std::vector<plat::BackgroundFetchResult> results;
  // The handler logs as well, so "completed" at the end of the list shows the system is answered
  // after both clients were called. The results vector checks that it is answered exactly once.
  application.deliverRemoteNotification(plat::Value::dictionary({{"d", "fetch"}}),
                                        [&](plat::BackgroundFetchResult result) {
                                          log_.add("completed");
                                          results.push_back(result);
                                        });
  EXPECT_EQ(log_.calls,
            (std::vector<std::string>{"push token 32", "push-registration token 32",
                                      "push notification plain", "posted plain", "push-registration notification plain",
                                      "push notification fetch", "posted fetch", "push-registration notification fetch",
                                      "completed"}));
  EXPECT_EQ(results, std::vector<plat::BackgroundFetchResult>{plat::BackgroundFetchResult::NewData});
}

TEST_F(AppDelegateTest, ALocalNotificationRaisesTheBadgeAndTheNextLockCheckClearsIt) {
  launch();
  plat::Application& application = plat::Application::sharedApplication();
  std::vector<std::string> posted;
  observe(AppDelegate::HBLocalNotification, [&](const plat::Notification& notification) {
    const plat::LocalNotification* local = notification.object.valueAs<plat::LocalNotification>();
    posted.push_back(local ? local->alertBody : "?");
  });
  // Starting from 3 tells adding one (4) from simply setting the badge to 1.
  application.setApplicationIconBadgeNumber(3);
  plat::LocalNotification notification;
  notification.alertBody = "Meeting at noon";
  application.deliverLocalNotification(notification);
  EXPECT_EQ(application.applicationIconBadgeNumber(), 4);
  EXPECT_EQ(posted, std::vector<std::string>{"Meeting at noon"});

  // Going to the background must leave the count at 4; it drops to 0 on the way back, so the two
  // steps are checked apart.
  application.transitionTo(ApplicationState::Background);
  EXPECT_EQ(application.applicationIconBadgeNumber(), 4);
  application.transitionTo(ApplicationState::Inactive);  // entering the foreground checks the lock
  EXPECT_EQ(application.applicationIconBadgeNumber(), 0);
}

// Covers both sides of the page load with one URL each. The page's list and the posted list are
// kept separately, because the post must happen for the early URL too, although the page hears of
// it later.
TEST_F(AppDelegateTest, AnOpenedURLReachesThePageOnceBeforeOrAfterItHasLoadedAndIsPosted) {
  launch();
  std::vector<std::string> posted;
  observe(HBPluginHandleOpenURLNotification, [&](const plat::Notification& notification) {
    const plat::Url* url = notification.object.valueAs<plat::Url>();
    posted.push_back(url ? url->absoluteString() : "?");
  });
  plat::Application& application = plat::Application::sharedApplication();
  // Before the page has loaded: it waits for the page.
  EXPECT_TRUE(application.deliverOpenURL(*plat::Url::parse("hbdemo://early?a=1")));
  ASSERT_TRUE(runUntilPageLoads());
  // The load notification may come before the waiting URL is handed over, so the remaining work is
  // finished before the page is asked.
  env_.runUntilIdle();
  // Joining the list checks content and count together: a second delivery would give the same URL
  // twice with a bar between.
  EXPECT_EQ(evaluate("opened.join('|')"), "hbdemo://early?a=1");
  // Once it has loaded: the page's late "deviceready" listener hears it on
  // the next turn, and only once.
  const std::optional<plat::Url> late = plat::Url::parse("hbdemo://late?q=%22quoted%22");
  ASSERT_TRUE(late);
  EXPECT_TRUE(application.deliverOpenURL(*late));
  // One early URL plus this one makes two. The page is asked repeatedly, as the delivery comes on
  // a later turn rather than inside deliverOpenURL.
  EXPECT_TRUE(env_.runUntilInRealTime([&] { return evaluate("opened.length") == "2"; }));
  EXPECT_EQ(evaluate("opened.join('|')"), "hbdemo://early?a=1|" + late->absoluteString());
  // Leaves a second of the test clock for a repeated delivery to arrive; without it the count of
  // two could be read too soon to show one.
  env_.fastForwardBy(1s);
  EXPECT_EQ(evaluate("opened.length"), "2");
  EXPECT_EQ(posted, (std::vector<std::string>{"hbdemo://early?a=1", late->absoluteString()}));
}

// The lock check asks the page for both answers; the lock shows in verify
// mode only when both are non-empty, and a return (a check on entering the
// foreground, another on becoming active) or any later check while it shows
// leaves the one screen as it is.
TEST_F(AppDelegateTest, TheLockShowsOnReturnWhenThePageAnswersBothAndNeverTwice) {
  launch();
  ASSERT_TRUE(runUntilPageLoads());
  plat::Application& application = plat::Application::sharedApplication();
  struct Case {
    const char* account;
    const char* pattern;
    bool shown;
  };
  // The case that shows the lock has to come last: a lock on screen stays there through later
  // checks, so a hidden case after it would fail, and the checks below need it still showing.
  const Case cases[] = {{"", "0,1,2,5", false}, {"ada", "", false}, {"ada", "0,1,2,5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " / " + c.pattern);
    // Only sets the page's globals; nothing happens until the next check calls the functions that
    // return them. The values go between single quotes in the script, so they must not contain
    // one.
    evaluate("account = '" + std::string(c.account) + "'; pattern = '" + c.pattern + "';");
    application.transitionTo(ApplicationState::Background);
    application.transitionTo(ApplicationState::Active);
    // The plugin exists even in the cases where the lock stays hidden, so visibility is read from
    // it and not from its presence.
    ASSERT_TRUE(delegate_->jsonIOSPlugIn());
    EXPECT_EQ(delegate_->jsonIOSPlugIn()->isvisable(), c.shown);
  }
  LockPattern& lock = *delegate_->jsonIOSPlugIn();
  EXPECT_EQ(lock.type(), "1");
  // Both answers of the last case arrive in the lock: "ada" from the page as the label, "0,1,2,5"
  // as the passcode to match.
  EXPECT_EQ(lock.userNameLabel()->text(), "ada");
  EXPECT_EQ(lock.inputPasscode(), "0,1,2,5");
  EXPECT_FALSE(lock.callbackID()) << "the application's own lock answers no page callback";
  // Holding the view keeps its address in use, so a replacement could not pass the comparison
  // below by being allocated in the same place.
  const std::shared_ptr<GPGestureLockView> grid = lock.lockView();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->window(), delegate_->window().get());

  application.transitionTo(ApplicationState::Background);
  application.transitionTo(ApplicationState::Active);
  EXPECT_EQ(lock.lockView(), grid) << "the screen showing was not replaced by a second one";
  EXPECT_EQ(delegate_->jsonIOSPlugIn().get(), &lock) << "the plugin is made once";
}

// Two separate clean-ups in one launch: the memory warning is checked first, while the application
// is still running, and termination last.
TEST_F(AppDelegateTest, TerminationEmptiesTheTemporaryFolderAndAMemoryWarningTheURLCache) {
  launch();
  const std::filesystem::path tmp = plat::Sandbox::current().temporaryDirectory();
  // The unnamed stream is closed at the end of the statement, so the file is complete on disk. A
  // file and a folder are both left, as termination must remove either kind.
  std::ofstream(tmp / "photo.jpg") << "x";
  std::filesystem::create_directories(tmp / "sub");

  plat::UrlRequest request(*plat::Url::parse("http://example.com/kept"));
  plat::CachedUrlResponse cached;
  cached.response.url = request.url;
  cached.response.statusCode = 200;
  cached.data = {1, 2, 3};
  plat::UrlCache::sharedURLCache()->storeCachedResponse(cached, request);
  // Proves the response really was cached; otherwise its absence after the warning would show
  // nothing.
  ASSERT_TRUE(plat::UrlCache::sharedURLCache()->cachedResponseForRequest(request));
  plat::Application::sharedApplication().simulateMemoryWarning();
  EXPECT_FALSE(plat::UrlCache::sharedURLCache()->cachedResponseForRequest(request));
  // A lookup that fails could still leave data on disk, so the usage is checked too.
  EXPECT_EQ(plat::UrlCache::sharedURLCache()->currentDiskUsage(), 0u);

  plat::Application::sharedApplication().terminate();
  // The folder itself must survive: only its contents go.
  EXPECT_TRUE(std::filesystem::exists(tmp));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// The facades behind the delegate: what each keeps from launch, tokens and
// notifications, and how a notification's state tells an opened one from one
// that only woke the application.
TEST_F(AppDelegateTest, TheServiceClientsKeepWhatTheDelegateHandsThem) {
  // These clients are process-wide objects, so they are cleared before the launch, and again at
  // the end for the tests that follow.
  DADedoduz::sharedService().resetForTesting();
  VArevazo::sharedInstance().resetForTesting();
  // Its reports go nowhere: nothing listens at that address.
  VRPInstallation::currentInstallation().setServiceURL("http://127.0.0.1:1");
  VivIdedeApp::sharedInstance().resetForTesting();
  const plat::Value opened = plat::Value::dictionary({{"d", "m1"}, {"aps", plat::Value::dictionary({{"alert", "Hi"}})}});
  // A notification in the launch options means the user started the application from it, so "m1"
  // must already count as opened. The second argument selects the real services.
  ASSERT_TRUE(launch(plat::Value::dictionary({{plat::UIApplicationLaunchOptionsRemoteNotificationKey, opened}}), true));
  EXPECT_EQ(VivIdedeApp::sharedInstance().appid(), "4c1e07a9d3b25f68e0a7c913");
  EXPECT_EQ(VivIdedeApp::sharedInstance().channel(), "企业分发版");
  EXPECT_EQ(VivIdedeApp::sharedInstance().reportPolicy(), 1);
  EXPECT_EQ(VArevazo::sharedInstance().appKey(), "efhh buocku");
  ASSERT_TRUE(VArevazo::sharedInstance().curMessage());
  EXPECT_TRUE(VArevazo::sharedInstance().curMessageOpened());
  EXPECT_TRUE(DADedoduz::sharedService().isStarted());
  EXPECT_TRUE(capture_.contains("VAredLog: \n---------------------Vared(IOS8Version) log----------------------"));

  plat::Application& application = plat::Application::sharedApplication();
  application.deliverDeviceToken({1, 2, 3});
  EXPECT_EQ(VArevazo::sharedInstance().curToken(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(VArevazo::sharedInstance().tokenRegistering());

  // Woken in the background: not opened. Delivered on the way to the
  // foreground (the user tapped it): opened. While active: not a tap either.
  application.transitionTo(ApplicationState::Background);
  // The empty handler selects the background delivery form. The opened flag goes true for m1,
  // false for m2, true for m3 and false for m4: every step flips it, so a value left over from the
  // previous message fails the check.
  application.deliverRemoteNotification(plat::Value::dictionary({{"d", "m2"}}), [](plat::BackgroundFetchResult) {});
  EXPECT_FALSE(VArevazo::sharedInstance().curMessageOpened());
  application.transitionTo(ApplicationState::Inactive);
  application.deliverRemoteNotification(plat::Value::dictionary({{"d", "m3"}}));
  EXPECT_TRUE(VArevazo::sharedInstance().curMessageOpened());
  EXPECT_EQ(VArevazo::sharedInstance().curMessage()->msgId(), "m3");
  application.transitionTo(ApplicationState::Active);
  application.deliverRemoteNotification(plat::Value::dictionary({{"d", "m4"}}));
  EXPECT_FALSE(VArevazo::sharedInstance().curMessageOpened());

  // The push client took the token on its own thread (its reports are the push client's tests' to check).
  bool tokenTaken = false;
  // The client is queried on its own thread, and the answer is posted back so that `tokenTaken` is
  // written and read only on the main thread. If the client has no token the flag stays false and
  // the wait ends in a failure after ten seconds.
  DADedoduz::sharedService().performOnClientThread([&](PSHClient& client) {
    const bool taken = client.deviceTokenUpdated();
    plat::RunLoop::main().post([&, taken] { tokenTaken = taken; });
  });
  EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return tokenTaken; }, std::chrono::seconds(10)));
  DADedoduz::sharedService().resetForTesting();
  VArevazo::sharedInstance().resetForTesting();
  VivIdedeApp::sharedInstance().resetForTesting();
}

}  // namespace
