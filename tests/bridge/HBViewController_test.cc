// The main web-view controller: start-up, the start page inside the
// user-agent lock, navigation policy, page loads, life-cycle events,
// rotation, memory warnings and termination.

#include "bridge/HBViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "bridge/HBCommandQueue.h"
#include "bridge/HBHandleOpenURL.h"
#include "bridge/HBPlugin.h"
#include "bridge/HBPluginClassRegistry.h"
#include "bridge/HBURLProtocol.h"
#include "bridge/HBUserAgentUtil.h"
#include "bridge/HBWebViewDelegate.h"
#include "bridge/support/fake_web_view.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/ui/application.h"
#include "platform/device/application_notifications.h"
#include "platform/ui/ui_device.h"
#include "support/device_fixture.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using hbtest::FakeWebView;

// Upper limit for a real page load. It only bounds the wait: runUntilPageLoads hands the outcome
// back, and the tests assert on it.
constexpr plat::Duration kWait = 30s;

// A file that cannot be opened yields an empty string rather than an error, so a wrong path shows
// up later as a page whose script defines nothing.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The body goes in unescaped and must be well-formed XML by itself. An empty body gives a widget
// with no settings, which is how tests ask for the defaults.
std::string configXml(const std::string& body) {
  return "<?xml version='1.0' encoding='utf-8'?>\n<widget id=\"com.example.hbtest\" version=\"1.0.0\">\n" + body +
         "\n</widget>\n";
}

constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head>
<script src="hybrid.js"></script>
<script>
  var opened = [];
  function handleOpenURL(url) { opened.push(url); }
</script>
</head><body><p>Hello from the start page</p></body></html>
)";

// Counts its own initialisation, and may hold memory warnings back.
class CountingPlugin : public HBPlugin {
 public:
  using HBPlugin::HBPlugin;
  // Counts calls per instance, so a value of 1 shows that the controller initialised this plugin
  // exactly once.
  void pluginInitialize() override { ++initialized; }
  int initialized = 0;
};

// Takes over navigations to one host.
class OverridingPlugin : public HBPlugin, public HBNavigationOverriding {
 public:
  using HBPlugin::HBPlugin;
  // The host is optional, so a URL without one, such as tel:123, compares unequal and is left to
  // the other rules. The navigation type plays no part.
  bool shouldOverrideLoadWithRequest(const plat::UrlRequest& request, plat::WebViewNavigationType) override {
    return request.url.host() == std::optional<std::string>("override.invalid");
  }
};

// Common ground for the tests: a device with a bundle holding the real bridge script and the page
// above, and a controller that is either on a real web view or on a fake one. Tests on the fake
// call the controller's callbacks themselves, because nothing loads there.
class HBViewControllerTest : public ::testing::Test {
 protected:
  // The application object and the user-agent lock are shared by the whole process, so both are
  // reset before and after each test. The tests rely on it: the first lock token after a reset is
  // 1 and the next one 2.
  void SetUp() override {
    plat::Application::sharedApplication().resetForTesting();
    HBUserAgentUtil::resetForTesting();
    env_.device().writeBundleFile("www/hybrid.js", readFile(HB_SOURCE_DIR "/app/bundle/www/hybrid.js"));
    env_.device().writeBundleFile("www/index.html", kPage);
    // The handler ignores the notification's contents, so a load by any controller counts.
    pageDidLoad_ = plat::NotificationCenter::defaultCenter().addObserver(
        HBPageDidLoadNotification, [this](const plat::Notification&) { ++pageLoads_; });
  }
  // The controller goes first, then the loop runs dry, and only then is the shared state reset. In
  // another order, work left queued by the controller could run against state already cleaned for
  // the next test.
  void TearDown() override {
    controller_.reset();
    env_.runUntilIdle();
    HBUserAgentUtil::resetForTesting();
    plat::Application::sharedApplication().resetForTesting();
  }

  // Replaces the whole configuration. Each test calls this before it creates a controller, and a
  // test that needs other settings writes them anew and creates another controller.
  void writeConfig(const std::string& body) { env_.device().writeBundleFile("config.xml", configXml(body)); }

  // A controller on the bundle; with `fake`, on a fake web view that loads nothing.
  void makeController(bool fake = false) {
    controller_ = HBViewController::create();
    if (fake) {
      fakeWebView_ = FakeWebView::make();
      // Must come before view(), which registers the start-up plugins and asks for the start page;
      // the resulting requests then land in the fake, where the tests can read them.
      controller_->setWebView(fakeWebView_);
    }
    controller_->view();
  }
  // The count is the total since SetUp, not the number of further loads: a test waiting for a
  // second page has to pass 2.
  bool runUntilPageLoads(int count = 1) {
    return env_.runUntil([&] { return pageLoads_ >= count; }, kWait);
  }
  // Results come back as text, so numbers are compared as strings such as "1". A controller with a
  // web view must exist.
  std::string evaluate(const std::string& script) {
    return controller_->webView()->stringByEvaluatingJavaScriptFromString(script);
  }
  // Adds one per script that holds the text, however often it occurs in that script. Works only
  // after makeController(true), since it reads the fake's record.
  size_t scriptsContaining(const std::string& text) const {
    size_t count = 0;
    for (const std::string& script : fakeWebView_->evaluatedScripts()) count += script.find(text) != std::string::npos;
    return count;
  }

  // Declared first, so it is built before the log capture, controller and web view and destroyed
  // after them.
  hbtest::TestEnvironment env_{{.device = true}};
  plat::LogCapture log_;
  std::shared_ptr<HBViewController> controller_;
  std::shared_ptr<FakeWebView> fakeWebView_;
  plat::ObserverToken pageDidLoad_;
  int pageLoads_ = 0;
};

// Runs on a real web view from configuration to finished page: the first half looks at the state
// while the lock is held, the second at what is left after the load.
TEST_F(HBViewControllerTest, LoadsTheStartPageInsideTheUserAgentLockAndAppliesThePreferences) {
  // Yes and no are spelled in several ways on purpose: true, yes, 1 and Y switch a preference on,
  // false and no switch it off. The numbers 12.5 and 250 must arrive as numbers.
  writeConfig(R"(
    <content src="index.html?from=test#top" />
    <preference name="EnableViewportScale" value="true" />
    <preference name="AllowInlineMediaPlayback" value="yes" />
    <preference name="MediaPlaybackRequiresUserAction" value="false" />
    <preference name="DisallowOverscroll" value="1" />
    <preference name="KeyboardDisplayRequiresUserAction" value="no" />
    <preference name="SuppressesIncrementalRendering" value="Y" />
    <preference name="GapBetweenPages" value="12.5" />
    <preference name="PageLength" value="250" />
    <preference name="PaginationBreakingMode" value="column" />
    <preference name="PaginationMode" value="TopToBottom" />
    <preference name="UIWebViewDecelerationSpeed" value="fast" />)");
  makeController();

  // The controller's own number in parentheses follows the default agent. It is drawn at random,
  // so the expected text has to be built from the controller instead of being written out.
  const std::string expectedAgent =
      plat::WebView::defaultUserAgent() + " (" + std::to_string(controller_->identityNumber()) + ")";
  // Checked before the run loop gets a turn: the agent is already in the user defaults and the
  // lock already taken when view() returns.
  EXPECT_EQ(controller_->userAgent(), expectedAgent);
  EXPECT_EQ(controller_->userAgentLockToken(), 1) << "the lock is held while the start page loads";
  EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->stringForKey("UserAgent"), expectedAgent);

  ASSERT_TRUE(runUntilPageLoads());
  EXPECT_EQ(evaluate("navigator.userAgent"), expectedAgent);
  const std::string location = evaluate("location.href");
  // The query and fragment of the configured source survive into the page's location, although the
  // file in the bundle is named index.html alone.
  EXPECT_EQ(location, plat::Url::fileUrl(env_.device().bundleFolder() / "www/index.html").absoluteString() + "?from=test#top");
  EXPECT_EQ(controller_->userAgentLockToken(), 0);
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), 0) << "released once the page finished";
  EXPECT_TRUE(log_.contains("Finished load of: " + location));
  EXPECT_EQ(controller_->webView()->request()->timeoutInterval, 20);

  const plat::WebViewPreferences& preferences = controller_->webView()->preferences();
  EXPECT_TRUE(preferences.scalesPageToFit);
  EXPECT_TRUE(preferences.allowsInlineMediaPlayback);
  EXPECT_FALSE(preferences.mediaPlaybackRequiresUserAction);
  // The preference works in the opposite sense: DisallowOverscroll set to 1 means that the scroll
  // view must not bounce.
  EXPECT_FALSE(controller_->webView()->scrollView()->bounces());
  EXPECT_FALSE(preferences.keyboardDisplayRequiresUserAction);
  EXPECT_TRUE(preferences.suppressesIncrementalRendering);
  EXPECT_DOUBLE_EQ(preferences.gapBetweenPages, 12.5);
  EXPECT_DOUBLE_EQ(preferences.pageLength, 250);
  EXPECT_EQ(preferences.paginationBreakingMode, plat::WebViewPaginationBreakingMode::Column);
  EXPECT_EQ(preferences.paginationMode, plat::WebViewPaginationMode::TopToBottom);
  EXPECT_EQ(controller_->webView()->scrollView()->decelerationRate(), plat::ScrollViewDecelerationRate::Fast);
  // The configuration above leaves BackupWebStorage out, so this is the value that applies by
  // default.
  EXPECT_EQ(controller_->settingForKey("BackupWebStorage"), plat::Value("cloud"));

  EXPECT_TRUE(log_.contains("Hybrid native platform version 3.8.0 is starting."));
  EXPECT_TRUE(log_.contains("Multi-tasking -> Device: YES, App: YES"));
}

TEST_F(HBViewControllerTest, StartupLinesTellMultitaskingAndAnOutdatedSystem) {
  writeConfig("");
  // Has to be set before create(), because the start-up lines are logged there; this test never
  // loads a view. UIApplicationExitsOnSuspend is what turns the application's half of the line to
  // NO.
  env_.device().setInfoDictionary({{"CFBundleIdentifier", plat::Value("com.example.hbtest")},
                             {"UIApplicationExitsOnSuspend", plat::Value(true)}});
  plat::UIDevice::currentDevice().setSystemVersion("5.1.1");
  controller_ = HBViewController::create();
  EXPECT_TRUE(log_.contains("Multi-tasking -> Device: YES, App: NO"));
  EXPECT_TRUE(log_.contains("CRITICAL: For Hybrid 3.5.0 and above, you will need to upgrade to at least iOS 6.0 or "
                            "greater. Your current version of iOS is 5.1.1."));
  // An outdated system is only reported; the controller is still set up.
  EXPECT_TRUE(controller_->initialized());
}

TEST_F(HBViewControllerTest, PreferenceDefaultsAndOddValues) {
  struct Case {
    const char* preferences;
    bool bounces;
    plat::WebViewPaginationMode mode;
    plat::ScrollViewDecelerationRate rate;
  };
  // The first row gives the defaults. In the second, DisallowOverscroll is present and false, so
  // it decides and UIWebViewBounce is not heeded: the view still bounces. In the third it is
  // absent, so UIWebViewBounce switches bouncing off, and the unknown mode "sideways" falls back
  // to Unpaginated. In the last, "Fast" with a capital leaves the rate Normal, while "fast" in the
  // first test gave Fast: that value is compared with its letter case.
  const Case cases[] = {
      {"", true, plat::WebViewPaginationMode::Unpaginated, plat::ScrollViewDecelerationRate::Normal},
      {R"(<preference name="DisallowOverscroll" value="false" /><preference name="UIWebViewBounce" value="false" />)",
       true, plat::WebViewPaginationMode::Unpaginated, plat::ScrollViewDecelerationRate::Normal},
      {R"(<preference name="UIWebViewBounce" value="false" /><preference name="PaginationMode" value="sideways" />)",
       false, plat::WebViewPaginationMode::Unpaginated, plat::ScrollViewDecelerationRate::Normal},
      {R"(<preference name="PaginationMode" value="RightToLeft" /><preference name="UIWebViewDecelerationSpeed" value="Fast" />)",
       true, plat::WebViewPaginationMode::RightToLeft, plat::ScrollViewDecelerationRate::Normal},
  };
  for (const Case& c : cases) {
    writeConfig(c.preferences);
    makeController(true);
    const plat::WebViewPreferences& preferences = fakeWebView_->preferences();
    EXPECT_EQ(fakeWebView_->scrollView()->bounces(), c.bounces) << c.preferences;
    EXPECT_EQ(preferences.paginationMode, c.mode) << c.preferences;
    EXPECT_EQ(fakeWebView_->scrollView()->decelerationRate(), c.rate) << c.preferences;
    // No row sets the two user-action preferences, so both must keep their default of true.
    EXPECT_TRUE(preferences.mediaPlaybackRequiresUserAction) << c.preferences;
    EXPECT_TRUE(preferences.keyboardDisplayRequiresUserAction) << c.preferences;
    // Dropped here because makeController creates the next controller before it assigns it, and
    // the two would otherwise exist side by side.
    controller_.reset();
  }
}

TEST_F(HBViewControllerTest, StartupPluginsAndTheBuiltInOnesAreRegisteredWhenTheViewLoads) {
  // The name given here is the one the configuration uses as its ios-package value; that is how a
  // feature finds its class.
  HBPluginClassRegistry::sharedInstance().registerClass<CountingPlugin>("HBTestStartupPlugin");
  struct Case {
    const char* backup;
    bool localStorage;
  };
  // Only "local" brings in HBLocalStorage; "cloud" and "none" must both leave it out.
  // HBHandleOpenURL is there with every setting.
  for (const Case& c : {Case{"local", true}, Case{"cloud", false}, Case{"none", false}}) {
    // The onload parameter makes this a start-up plugin: it must exist after view() although no
    // command has asked for it.
    writeConfig(std::string(R"(<preference name="BackupWebStorage" value=")") + c.backup + R"(" />
      <feature name="Early"><param name="ios-package" value="HBTestStartupPlugin" /><param name="onload" value="true" /></feature>)");
    controller_ = HBViewController::create();
    controller_->setWebView(FakeWebView::make());
    EXPECT_TRUE(controller_->pluginObjects().empty()) << "nothing before the view loads";
    controller_->view();
    const auto& plugins = controller_->pluginObjects();
    EXPECT_EQ(plugins.count("HBLocalStorage"), c.localStorage ? 1u : 0u) << c.backup;
    EXPECT_EQ(plugins.count("HBHandleOpenURL"), 1u) << c.backup;
    // Asserted rather than expected, since at() on the next line would throw if the plugin were
    // missing.
    ASSERT_EQ(plugins.count("HBTestStartupPlugin"), 1u) << c.backup;
    EXPECT_EQ(std::static_pointer_cast<CountingPlugin>(plugins.at("HBTestStartupPlugin"))->initialized, 1);
    controller_.reset();
  }
  // The registry is shared by the process and neither SetUp nor TearDown resets it, so the test
  // takes its class out again.
  HBPluginClassRegistry::sharedInstance().unregisterClass("HBTestStartupPlugin");
  EXPECT_TRUE(log_.contains("[HBTimer][TotalPluginStartup]"));
  // The feature is called "Early" in the configuration, but its timer carries the name in lower
  // case.
  EXPECT_TRUE(log_.contains("[HBTimer][early]"));
}

TEST_F(HBViewControllerTest, WaitsForTheLockWhileAnotherWebViewHoldsIt) {
  writeConfig("");
  int64_t other = 0;
  // Nobody holds the lock after the reset in SetUp, so it is granted at once as token 1 and the
  // controller has to queue behind it.
  HBUserAgentUtil::acquireLock([&](int64_t token) { other = token; });
  makeController();
  // The loop is drained first, so that a missing request means the load is held back by the lock
  // and not merely waiting for its turn.
  env_.runUntilIdle();
  EXPECT_FALSE(controller_->webView()->request()) << "nothing loads before the lock is granted";

  HBUserAgentUtil::releaseLock(&other);
  // The lock passes to the controller inside releaseLock: no turn of the loop lies between the
  // release and these checks. Its token is 2 because the first holder had 1.
  EXPECT_TRUE(log_.contains("Gave lock 2"));
  EXPECT_EQ(controller_->userAgentLockToken(), 2);
  ASSERT_TRUE(runUntilPageLoads());
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), 0);
}

// A controller that goes while waiting must not be handed the lock: nobody
// would ever release it.
TEST_F(HBViewControllerTest, AControllerThatGoesWhileWaitingNeverHoldsTheLock) {
  writeConfig("");
  int64_t other = 0;
  HBUserAgentUtil::acquireLock([&](int64_t token) { other = token; });
  makeController(true);
  controller_.reset();
  // The controller's place in the queue must count for nothing now. If the lock were still granted
  // to it, the current token would be 2 instead of 0.
  HBUserAgentUtil::releaseLock(&other);
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), 0);
}

TEST_F(HBViewControllerTest, AMissingStartPageShowsTheErrorPageOrTheMessage) {
  env_.device().writeBundleFile("www/error.html", "<html><body>error</body></html>");
  const std::string message = "ERROR: Start Page at 'www/absent.html' was not found.";

  // With an ErrorUrl the message travels in the query of the error page. The page named by the
  // content element is deliberately absent from the bundle, while error.html was written above.
  writeConfig(R"(<content src="absent.html" /><preference name="ErrorUrl" value="error.html" />)");
  makeController(true);
  ASSERT_TRUE(fakeWebView_->request());
  // The message is percent-encoded as a query value: a space becomes %20, the colon %3A, the
  // quotes %27 and the slash %2F, while the dot stays as it is.
  EXPECT_EQ(fakeWebView_->request()->url.absoluteString(),
            plat::Url::fileUrl(env_.device().bundleFolder() / "www/error.html").absoluteString() +
                "?error=ERROR%3A%20Start%20Page%20at%20%27www%2Fabsent.html%27%20was%20not%20found.");
  EXPECT_TRUE(log_.contains(message));

  controller_.reset();
  // Without an ErrorUrl there is no page to send the message to, so it is loaded as a small HTML
  // string, and loadFromString() records that.
  writeConfig(R"(<content src="absent.html" />)");
  makeController(true);
  EXPECT_EQ(fakeWebView_->loadedHtml(), (std::vector<std::string>{"<html><body> " + message + " </body></html>"}));
  EXPECT_TRUE(controller_->loadFromString());
  // The message page itself may load, once.
  const plat::UrlRequest blank(*plat::Url::parse("about:blank"));
  EXPECT_TRUE(controller_->shouldStartLoadWithRequest(*fakeWebView_, blank, plat::WebViewNavigationType::Other));
  // The first answer used up the permission that came with the message page. From now on
  // about:blank is refused, just as it is in NavigationPolicy.
  EXPECT_FALSE(controller_->shouldStartLoadWithRequest(*fakeWebView_, blank, plat::WebViewNavigationType::Other));
}

TEST_F(HBViewControllerTest, AStartPageThatIsAURLIsLoadedAsItIs) {
  // A source with a scheme of its own is not looked up in the bundle, so no "not found" message
  // arises. The fake loads nothing, so no server has to listen at the address.
  writeConfig(R"(<content src="http://127.0.0.1:9/start.html" />)");
  makeController(true);
  ASSERT_TRUE(fakeWebView_->request());
  EXPECT_EQ(fakeWebView_->request()->url.absoluteString(), "http://127.0.0.1:9/start.html");
  EXPECT_FALSE(controller_->loadFromString());
}

TEST_F(HBViewControllerTest, NavigationPolicy) {
  writeConfig(R"(<access origin="http://allowed.invalid" />)");
  makeController(true);
  // Registered directly instead of through the configuration, so the controller has a plugin to
  // consult before its own rules.
  controller_->registerPlugin(std::make_shared<OverridingPlugin>(fakeWebView_), "OverridingPlugin");
  std::vector<std::string> postedURLs;
  plat::ObserverToken observer = plat::NotificationCenter::defaultCenter().addObserver(
      HBPluginHandleOpenURLNotification, [&](const plat::Notification& note) {
        // valueAs gives null when the object holds no URL; such a notification is passed over.
        if (const plat::Url* url = note.object.valueAs<plat::Url>()) postedURLs.push_back(url->absoluteString());
      });

  struct Case {
    const char* url;
    bool allowed;
  };
  // The first two rows are signals from the page's bridge script and never real navigations. Other
  // file URLs, tel: and data: go through. about:blank is refused here because no message page is
  // being shown. Of the two http pages only the one matching the access element may load. mailto:
  // and the unknown scheme are refused to the web view, but are passed on elsewhere, as the checks
  // after the loop show.
  const Case cases[] = {
      {"bridge:ready", false},
      {"file:///www/index.html#%01", false},
      {"http://override.invalid/", false},
      {"file:///www/other.html", true},
      {"tel:123", true},
      {"about:blank", false},
      {"data:text/html,hello", true},
      {"http://allowed.invalid/page", true},
      {"http://elsewhere.invalid/page", false},
      {"mailto:someone@example.invalid", false},
      {"custom-scheme:thing", false},
  };
  for (const Case& c : cases) {
    const plat::UrlRequest request(*plat::Url::parse(c.url));
    EXPECT_EQ(controller_->shouldStartLoadWithRequest(*fakeWebView_, request, plat::WebViewNavigationType::LinkClicked),
              c.allowed)
        << c.url;
  }
  EXPECT_EQ(scriptsContaining("nativeFetchMessages()"), 2u) << "both bridge signals fetched the page's commands";
  std::vector<std::string> opened;
  for (const plat::Url& url : plat::Application::sharedApplication().openedURLs()) opened.push_back(url.absoluteString());
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:someone@example.invalid"})) << "handed to the system";
  EXPECT_EQ(postedURLs, (std::vector<std::string>{"custom-scheme:thing"})) << "nobody opens it: the plugins hear it";
}

TEST_F(HBViewControllerTest, PageLoadsResetPluginsAndReportTheirEnd) {
  // Without an onload parameter the plugin is not created with the view; the first
  // getCommandInstance below creates it.
  writeConfig(R"(<feature name="Counter"><param name="ios-package" value="HBTestCountingPlugin" /></feature>)");
  HBPluginClassRegistry::sharedInstance().registerClass<CountingPlugin>("HBTestCountingPlugin");
  makeController(true);
  EXPECT_EQ(controller_->userAgentLockToken(), 1);
  std::shared_ptr<HBPlugin> plugin = controller_->getCommandInstance("Counter");
  ASSERT_TRUE(plugin);
  EXPECT_EQ(controller_->getCommandInstance("counter"), plugin) << "one instance per class, any letter case";
  EXPECT_EQ(std::static_pointer_cast<CountingPlugin>(plugin)->initialized, 1);
  // The instance already exists and is kept by the controller, so the shared registry can be
  // cleaned up this early.
  HBPluginClassRegistry::sharedInstance().unregisterClass("HBTestCountingPlugin");

  // The start page with a frame whose load fails: the page still finishes.
  HBWebViewDelegate& tracker = *controller_->webViewDelegate();
  plat::UrlRequest page = *fakeWebView_->request();
  // A request counts as the page itself, not a frame, when its main document is its own URL.
  page.mainDocumentUrl = page.url;
  fakeWebView_->setResponder([&](const std::string& script) {
    return script == "location.href" ? page.url.absoluteString() : std::string();
  });
  // The callbacks go to the tracker and not straight to the controller, because it is the tracker
  // that sorts out page and frame. The loads under way go 1 with the page's start, 2 with the
  // frame's, back to 1 when the frame fails and 0 at the finish, so the controller hears one start
  // and one finish.
  EXPECT_TRUE(tracker.shouldStartLoadWithRequest(*fakeWebView_, page, plat::WebViewNavigationType::Other));
  tracker.webViewDidStartLoad(*fakeWebView_);
  EXPECT_TRUE(log_.contains("Resetting plugins due to page load."));
  tracker.webViewDidStartLoad(*fakeWebView_);
  tracker.didFailLoadWithError(*fakeWebView_, plat::Error{plat::kUrlErrorDomain, -1004, {}});
  EXPECT_EQ(pageLoads_, 0);
  tracker.webViewDidFinishLoad(*fakeWebView_);
  EXPECT_EQ(pageLoads_, 1) << "HBPageDidLoadNotification after the failed frame";
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), 0);
  EXPECT_FALSE(plat::Application::sharedApplication().isNetworkActivityIndicatorVisible());

  EXPECT_EQ(controller_->getCommandInstance("nothing"), nullptr);
  // Registering no plugin at all must simply return; the test passes if nothing crashes.
  controller_->registerPluginWithPluginName(nullptr, "Gone", "gone");
}

TEST_F(HBViewControllerTest, TheErrorPageOnlyForRealFailuresAndNeverForItself) {
  env_.device().writeBundleFile("www/error.html", "<html><body>error</body></html>");
  writeConfig(R"(<preference name="ErrorUrl" value="error.html" />)");
  makeController(true);
  const std::string errorPage = plat::Url::fileUrl(env_.device().bundleFolder() / "www/error.html").absoluteString();
  plat::Value::Dictionary notice;
  // Stands for the error the tracker makes up when one navigation interrupts another. It reports a
  // change of mind, not a page that failed, so it must not bring up the error page.
  notice[plat::kLocalizedDescriptionKey] = plat::Value("HBWebViewDelegate: Navigation started when state=1");

  struct Case {
    const char* name;
    plat::Error error;
    bool errorPageShown;
  };
  const Case cases[] = {
      {"a failed load", plat::Error{plat::kUrlErrorDomain, -1004, {}}, true},
      {"a cancelled load", plat::Error{plat::kUrlErrorDomain, plat::kUrlErrorCancelled, {}}, false},
      {"the tracker's notice", plat::Error{"HBWebViewDelegate", 1, plat::Value(notice)}, false},
  };
  for (const Case& c : cases) {
    // Each round starts from an ordinary page. Otherwise the error page shown in the first round
    // would still be the current request in the second.
    fakeWebView_->loadRequest(plat::UrlRequest(*plat::Url::parse("http://127.0.0.1:9/page")));
    controller_->didFailLoadWithError(*fakeWebView_, c.error);
    // rfind with position 0 compared to 0 asks whether the URL starts with this text; the rest of
    // the query depends on the error's description.
    EXPECT_EQ(fakeWebView_->request()->url.absoluteString().rfind(errorPage + "?error=Failed%20to%20load", 0) == 0,
              c.errorPageShown)
        << c.name << ": " << fakeWebView_->request()->url.absoluteString();
    // All three errors are logged, also those that show no error page.
    EXPECT_TRUE(log_.contains("Failed to load webpage with error: " + c.error.localizedDescription())) << c.name;
  }
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), 0) << "a failure releases the lock";

  // The error page failing in turn stays as it is.
  fakeWebView_->loadRequest(plat::UrlRequest(*plat::Url::parse(errorPage + "?error=first")));
  // The page is recognised as the error page in spite of its query. If it were not, a broken error
  // page would be answered by loading itself again, without end.
  controller_->didFailLoadWithError(*fakeWebView_, plat::Error{plat::kUrlErrorDomain, -1100, {}});
  EXPECT_EQ(fakeWebView_->request()->url.absoluteString(), errorPage + "?error=first");
}

TEST_F(HBViewControllerTest, ResignAndPauseReachThePageAtOnceResumeAndActiveOnTheNextTurn) {
  writeConfig("");
  makeController(true);
  plat::Application& application = plat::Application::sharedApplication();
  application.finishLaunching();
  env_.runUntilIdle();
  // Launching may already have sent events to the page; clearing them lets the counts below start
  // from zero.
  fakeWebView_->clearScripts();

  // Going to the background passes through both events. The loop is not run before the checks,
  // which is the point: an application about to be suspended may get no further turn.
  application.transitionTo(plat::ApplicationState::Background);
  EXPECT_EQ(scriptsContaining("hybrid.fireDocumentEvent('resign');"), 1u);
  EXPECT_EQ(scriptsContaining("hybrid.fireDocumentEvent('pause', null, true);"), 1u);

  application.transitionTo(plat::ApplicationState::Active);
  // Still zero directly after the change: these two events are queued and reach the page only when
  // the loop runs.
  EXPECT_EQ(scriptsContaining("hybrid.fireDocumentEvent('resume');"), 0u);
  EXPECT_EQ(scriptsContaining("hybrid.fireDocumentEvent('active');"), 0u);
  env_.runUntilIdle();
  EXPECT_EQ(scriptsContaining("hybrid.fireDocumentEvent('resume');"), 1u);
  EXPECT_EQ(scriptsContaining("hybrid.fireDocumentEvent('active');"), 1u);
  const std::vector<std::string> scripts = fakeWebView_->evaluatedScripts();
  EXPECT_NE(scripts.front().find("nativeEvalAndFetch"), std::string::npos)
      << "wrapped, so that what the handlers queue comes back";
}

TEST_F(HBViewControllerTest, RotationFollowsThePageOrElseTheSupportedOrientations) {
  // "Sideways" is no known orientation and must be skipped without spoiling the entries around it,
  // which leaves Portrait as 1 and LandscapeLeft as 4.
  env_.device().setInfoDictionary({{"CFBundleIdentifier", plat::Value("com.example.hbtest")},
                             {"UISupportedInterfaceOrientations",
                              plat::Value::array({plat::Value("UIInterfaceOrientationPortrait"), plat::Value("Sideways"),
                                                  plat::Value("UIInterfaceOrientationLandscapeLeft")})}});
  writeConfig("");
  makeController(true);
  EXPECT_EQ(controller_->supportedOrientations(), (std::vector<int>{1, 4}));
  // The mask has one bit per orientation number: 1 << 1 is 2 and 1 << 4 is 16.
  EXPECT_EQ(controller_->supportedInterfaceOrientations(), 2u + 16u) << "a page that does not answer";
  EXPECT_TRUE(controller_->shouldAutorotate());

  // The page allows landscape right (90 degrees) only.
  fakeWebView_->setResponder([](const std::string& script) -> std::string {
    // Answers only the question about rotation. The controller asks once per orientation with its
    // angle, and just the call ending in (90); gets "true".
    if (script.rfind("window.shouldRotateToOrientation && window.shouldRotateToOrientation(", 0) != 0) return "";
    return script.find("(90);") != std::string::npos ? "true" : "false";
  });
  // Orientation 3 is the one at 90 degrees, and 1 << 3 is 8. The page's answer wins over the
  // configured list, which holds only 1 and 4.
  EXPECT_EQ(controller_->supportedInterfaceOrientations(), 8u);

  // An empty list and a missing one both come down to portrait alone, so there is always some
  // orientation to show.
  EXPECT_EQ(HBViewController::parseInterfaceOrientations(plat::Value::array()), (std::vector<int>{1}));
  EXPECT_EQ(HBViewController::parseInterfaceOrientations(plat::Value()), (std::vector<int>{1}));
  // Pairs of orientation number and page angle. The last two, 0 and 7, lie outside the range 1 to
  // 4 and fall back to 0 degrees.
  const int angles[][2] = {{1, 0}, {2, 180}, {3, 90}, {4, -90}, {0, 0}, {7, 0}};
  for (const auto& pair : angles) EXPECT_EQ(HBViewController::mapIosOrientationToJsOrientation(pair[0]), pair[1]);
}

TEST_F(HBViewControllerTest, AMemoryWarningWaitsForPendingPluginOperations) {
  writeConfig("");
  makeController(true);
  auto plugin = std::make_shared<CountingPlugin>(fakeWebView_);
  controller_->registerPlugin(plugin, "BusyPlugin");
  plat::Application::sharedApplication().simulateMemoryWarning();
  // An idle plugin holds nothing up, so no line about a delay may appear yet.
  EXPECT_FALSE(log_.contains("pending operation"));

  plugin->setHasPendingOperation(true);
  plat::Application::sharedApplication().simulateMemoryWarning();
  EXPECT_TRUE(log_.contains(
      "Plugin 'BusyPlugin' has a pending operation, memory purge is delayed for didReceiveMemoryWarning."));
}

TEST_F(HBViewControllerTest, TerminationEmptiesTheTemporaryFolder) {
  writeConfig("");
  makeController(true);
  const std::filesystem::path tmp = env_.device().sandbox().temporaryDirectory();
  env_.device().writeBundleFile("unused", "");
  // A folder inside a folder makes sure that the clean-up goes all the way down and is not stopped
  // by a directory that is not empty.
  std::filesystem::create_directories(tmp / "photos/nested");
  // The stream is a temporary and closes at the end of the statement, so the file is complete on
  // disk before terminate() runs.
  std::ofstream(tmp / "photo.jpg") << "jpeg";
  std::ofstream(tmp / "photos/nested/a.txt") << "a";
  plat::Application::sharedApplication().terminate();
  EXPECT_TRUE(std::filesystem::exists(tmp));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// An opened URL reaches the page's handleOpenURL once: the one that arrives
// while the page loads waits for the load, later ones go at once.
TEST_F(HBViewControllerTest, AnOpenedURLReachesThePageOnceAfterItHasLoaded) {
  writeConfig("");
  makeController();
  // Posts the notification that the plugin listens for, instead of going through the controller's
  // own processOpenUrl, which has a test of its own below.
  auto open = [](const std::string& text) {
    plat::NotificationCenter::defaultCenter().post(HBPluginHandleOpenURLNotification,
                                                   plat::NotificationObject::payload(*plat::Url::parse(text)));
  };
  open("hbdemo://first");
  // The apostrophe would end a single-quoted string if the URL were pasted into a script without
  // escaping.
  open("hbdemo://second?name=O'Brien");
  ASSERT_TRUE(runUntilPageLoads());
  env_.runUntilIdle();
  // Only one URL can wait for the page: the second took the place of the first, which is never
  // delivered.
  EXPECT_EQ(evaluate("JSON.stringify(opened)"), R"(["hbdemo://second?name=O'Brien"])");

  // After the load the page's "deviceready" listener is called on its next turn.
  open("hbdemo://third");
  ASSERT_TRUE(env_.runUntilInRealTime([&] { return evaluate("opened.length") == "2"; }));
  // Gives a wrong second delivery the chance to happen before the whole array is compared.
  plat::RunLoop::main().runUntilIdle();
  EXPECT_EQ(evaluate("JSON.stringify(opened)"), R"(["hbdemo://second?name=O'Brien","hbdemo://third"])");

  // A page without the function hears nothing and reports nothing.
  evaluate("handleOpenURL = undefined");
  open("hbdemo://fourth");
  plat::RunLoop::main().runUntilIdle();
  EXPECT_FALSE(log_.contains("Exception"));
  // The missing first letter lets the search match both "Error" and "error".
  EXPECT_FALSE(log_.contains("rror"));
}

TEST_F(HBViewControllerTest, TheControllersOwnOpenURLWaitsForThePage) {
  writeConfig("");
  makeController();
  // Holds an encoded double quote as well as a plain apostrophe, so either way of quoting the
  // script would be put to the test.
  const std::optional<plat::Url> url = plat::Url::parse("hbdemo://direct?q=%22quoted%22&n=O'Brien");
  ASSERT_TRUE(url);
  controller_->processOpenUrl(*url);
  // The page is not loaded yet, so the URL is kept by the controller; once delivered it must be
  // cleared, or the next page load would deliver it again.
  EXPECT_TRUE(controller_->openURL());
  ASSERT_TRUE(runUntilPageLoads());
  EXPECT_FALSE(controller_->openURL());
  EXPECT_EQ(evaluate("opened.length"), "1");
  EXPECT_EQ(evaluate("opened[0]"), url->absoluteString());
}

// The number names the controller to the bridge: one another page could count
// to would reach this page's plugins.
TEST_F(HBViewControllerTest, ControllerNumbersAreDrawnAtRandomNotCounted) {
  writeConfig("");
  std::set<int64_t> numbers;
  for (int i = 0; i < 20; ++i) {
    // Each controller is gone at the end of this statement, so the numbers must differ even when
    // no other controller is alive to compare with.
    const int64_t number = HBViewController::create()->identityNumber();
    // 2 to the power of 32 lies far above what a counter starting near zero would reach here.
    EXPECT_GT(number, int64_t{1} << 32);
    numbers.insert(number);
  }
  EXPECT_EQ(numbers.size(), 20u);
}

TEST_F(HBViewControllerTest, RegistersWithTheURLProtocolUntilItGoes) {
  writeConfig("");
  makeController(true);
  plat::UrlRequest request(*plat::Url::parse("file:///!bridge_exec"));
  // The bridge request names its controller by number, as decimal text in the vc header; the
  // registry uses it to find the right one.
  request.setValue(std::to_string(controller_->identityNumber()), "vc");
  // The registry hands out a weak pointer, so it has to be locked first, and the controller is
  // cast to the interface type to compare like with like.
  EXPECT_EQ(HBURLProtocolRegistry::sharedInstance().controllerForRequest(request).lock().get(),
            static_cast<HBBridgeHost*>(controller_.get()));
  controller_.reset();
  // The registry does not keep the controller alive: the same request finds nobody once the test
  // has let go of it.
  EXPECT_TRUE(HBURLProtocolRegistry::sharedInstance().controllerForRequest(request).expired());
}


}  // namespace
