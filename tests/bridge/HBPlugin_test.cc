/*
 * Exercises the plugin base class together with the parts that create and drive it. Notifications
 * posted to the default center must reach the hooks of living plugins, with resets matched by web
 * view. A test host creates plugins from service names, feeds them queued commands, and records in
 * a fake web view the scripts they cause to be evaluated. The class registry is then checked on
 * its own. Hooks run during the post itself, whereas some scripts are checked after pending work
 * has been run.
 */
#include "bridge/HBPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/HBPluginClassRegistry.h"
#include "bridge/HBPluginResult.h"
#include "bridge/support/fake_web_view.h"
#include "bridge/support/scripted_plugin.h"
#include "bridge/support/test_bridge_host.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/url/url.h"
#include "platform/device/application_notifications.h"
#include "support/test_environment.h"

namespace {

using hbtest::FakeWebView;
using hbtest::TestBridgeHost;
using plat::NotificationCenter;
using plat::Value;

// Counts every hook; the counts live outside the plugin so they can be read after it is gone.
struct HookCounts {
  int initialized = 0;
  int reset = 0;
  int memoryWarning = 0;
  int terminate = 0;
  std::vector<std::string> openedUrls;
};

// Overrides the hooks that the base class calls for its notifications. Several plugins may share
// one count object, so a total then covers them together.
class HookPlugin : public HBPlugin {
 public:
  HookPlugin(const std::shared_ptr<plat::WebView>& webView, std::shared_ptr<HookCounts> counts)
      : HBPlugin(webView), counts_(std::move(counts)) {}

  void pluginInitialize() override { ++counts_->initialized; }
  void onReset() override { ++counts_->reset; }
  void onMemoryWarning() override { ++counts_->memoryWarning; }
  void onAppTerminate() override { ++counts_->terminate; }
  void handleOpenURL(const plat::Notification& notification) override {
    // The cast gives null when the payload is not a URL, and such a notification adds nothing to
    // the list.
    if (const plat::Url* url = notification.object.valueAs<plat::Url>()) counts_->openedUrls.push_back(url->absoluteString());
  }

 private:
  std::shared_ptr<HookCounts> counts_;
};

// Declares its actions in its constructor, as real plugins do.
class EchoPlugin : public HBPlugin {
 public:
  explicit EchoPlugin(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
    // Binds the name to a member function. The host tests find this action by the text used here,
    // so the two must match.
    addAction("echo", &EchoPlugin::echo);
  }
  // Counted to show that repeated lookups do not initialize the same instance again.
  void pluginInitialize() override { ++initializeCalls; }

  // Returns the first argument as a string under the callback id of the command, which makes the
  // full path from queue to page visible in one script.
  void echo(const HBInvokedUrlCommand& command) {
    auto result = HBPluginResult::resultWithStatus(HBPluginResultStatusOK, command.argumentAtIndex(0).stringValue());
    commandDelegate()->sendPluginResult(*result, command.callbackId());
  }

  int initializeCalls = 0;
};

class PluginTest : public ::testing::Test {
 protected:
  // Runs before the fixture members are destroyed, so work still queued finds the web view and the
  // counts alive. Objects local to the test body are already gone by then.
  void TearDown() override { env_.runUntilIdle(); }

  // Declared first, so it is built before the other members and destroyed after them.
  hbtest::TestEnvironment env_;
  std::shared_ptr<HookCounts> counts_ = std::make_shared<HookCounts>();
  std::shared_ptr<FakeWebView> webView_ = FakeWebView::make();
  plat::LogCapture log_;
};

TEST_F(PluginTest, ResetReachesOnlyThePluginsOfThatWebView) {
  auto otherWebView = FakeWebView::make();
  auto plugin = std::make_shared<HookPlugin>(webView_, counts_);
  // A plugin with a null web view must not treat a notification without an object as its own.
  // Comparing null with null would call its hook on the second post below.
  auto noWebView = std::make_shared<HookPlugin>(nullptr, counts_);

  NotificationCenter::defaultCenter().post(HBPluginResetNotification, plat::NotificationObject(otherWebView));
  NotificationCenter::defaultCenter().post(HBPluginResetNotification);
  EXPECT_EQ(counts_->reset, 0);

  NotificationCenter::defaultCenter().post(HBPluginResetNotification, plat::NotificationObject(webView_));
  // Both plugins add to the same count, so 1 means that exactly one hook ran.
  EXPECT_EQ(counts_->reset, 1);  // the plugin without a web view heard nothing
}

TEST_F(PluginTest, ResetIsIgnoredOnceThePluginForgotItsWebView) {
  auto plugin = std::make_shared<HookPlugin>(webView_, counts_);
  // The plugin stays alive, so the silence comes from the forgotten web view and not from
  // destruction.
  plugin->dispose();
  NotificationCenter::defaultCenter().post(HBPluginResetNotification, plat::NotificationObject(webView_));
  EXPECT_EQ(counts_->reset, 0);
}

TEST_F(PluginTest, ApplicationNotificationsReachTheirHooks) {
  auto plugin = std::make_shared<HookPlugin>(webView_, counts_);
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.post(plat::UIApplicationWillTerminateNotification);
  center.post(plat::UIApplicationDidReceiveMemoryWarningNotification);
  // Posted twice to show that each post calls the hook and that observing does not end after the
  // first one.
  center.post(plat::UIApplicationDidReceiveMemoryWarningNotification);
  center.post(HBPluginHandleOpenURLNotification, plat::NotificationObject::payload(*plat::Url::parse("app://open?x=1")));
  center.post(plat::UIApplicationDidBecomeActiveNotification);  // not one the base class observes

  EXPECT_EQ(counts_->terminate, 1);
  EXPECT_EQ(counts_->memoryWarning, 2);
  EXPECT_EQ(counts_->openedUrls, (std::vector<std::string>{"app://open?x=1"}));
  EXPECT_EQ(counts_->reset, 0);
}

TEST_F(PluginTest, NoObserverOutlivesItsPlugin) {
  auto plugin = std::make_shared<HookPlugin>(webView_, counts_);
  // This releases the last owner of the plugin and has nothing to do with the reset hook.
  plugin.reset();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.post(plat::UIApplicationWillTerminateNotification);
  center.post(plat::UIApplicationDidReceiveMemoryWarningNotification);
  center.post(HBPluginHandleOpenURLNotification, plat::NotificationObject::payload(*plat::Url::parse("app://x")));
  center.post(HBPluginResetNotification, plat::NotificationObject(webView_));
  // The counts cannot be negative, so a sum of zero means that each one is zero.
  EXPECT_EQ(counts_->terminate + counts_->memoryWarning + counts_->reset, 0);
  EXPECT_TRUE(counts_->openedUrls.empty());
}

TEST_F(PluginTest, PluginReleasedByItsOwnHookIsNotUsedAfterwards) {
  // The hook drops the owner that keeps its own object alive. Code that calls a hook therefore has
  // to hold a reference of its own or leave the plugin alone afterwards.
  struct SelfReleasing : HBPlugin {
    using HBPlugin::HBPlugin;
    void onAppTerminate() override { owner->reset(); }
    std::shared_ptr<HBPlugin>* owner = nullptr;
  };
  auto concrete = std::make_shared<SelfReleasing>(webView_);
  std::shared_ptr<HBPlugin> owner = concrete;
  // Must come before the next line, which gives up the typed pointer. From then on the test holds
  // the plugin through the base pointer alone, so resetting that one inside the hook lets go of
  // it.
  concrete->owner = &owner;
  concrete.reset();
  NotificationCenter::defaultCenter().post(plat::UIApplicationWillTerminateNotification);
  EXPECT_EQ(owner, nullptr);
}

TEST_F(PluginTest, DisposeForgetsWebViewHostAndDelegate) {
  auto host = TestBridgeHost::create();
  auto plugin = host->addPluginInstance<hbtest::ScriptedPlugin>("Scripted");
  // Assertions before the disposal make the null checks below meaningful: the values were really
  // set and then dropped.
  ASSERT_NE(plugin->webView(), nullptr);
  ASSERT_EQ(plugin->viewController(), host);
  ASSERT_EQ(plugin->commandDelegate(), host->commandDelegate());
  plugin->dispose();
  EXPECT_EQ(plugin->webView(), nullptr);
  EXPECT_EQ(plugin->viewController(), nullptr);
  EXPECT_EQ(plugin->commandDelegate(), nullptr);
}

TEST_F(PluginTest, WriteJavascriptEvaluatesDirectlyAndRunsNoCommands) {
  auto host = TestBridgeHost::create();
  auto plugin = host->addPluginInstance<hbtest::ScriptedPlugin>("Scripted");
  int calls = 0;
  plugin->addAction("count", [&](const HBInvokedUrlCommand&) { ++calls; });
  // The reply has the form of a valid command batch, with a null callback id, a service, an action
  // and no arguments. If it were passed on to the command queue, the counter would rise to 1.
  host->fakeWebView()->setResponder([](const std::string&) { return "[[null,\"Scripted\",\"count\",[]]]"; });

  EXPECT_EQ(plugin->writeJavascript("document.title"), "[[null,\"Scripted\",\"count\",[]]]");
  env_.runUntilIdle();
  EXPECT_EQ(host->fakeWebView()->evaluatedScripts(), (std::vector<std::string>{"document.title"}));
  EXPECT_EQ(calls, 0);

  plugin->dispose();
  // With the web view forgotten there is nothing to evaluate in, and the call returns an empty
  // string instead of failing.
  EXPECT_EQ(plugin->writeJavascript("document.title"), "");
}

TEST_F(PluginTest, SuccessAndErrorHandTheirCallbackScriptsToEvalJs) {
  auto host = TestBridgeHost::create();
  auto plugin = host->addPluginInstance<hbtest::ScriptedPlugin>("Scripted");
  HBPluginResult result(HBPluginResultStatusOK, Value("v"));
  // The callback script becomes the body of a function passed to the page, closed by the "})"
  // added below, so its result can be fetched by the bridge.
  const std::string prefix = "hybrid.require('hybrid/exec').nativeEvalAndFetch(function(){";

  EXPECT_EQ(plugin->success(result, std::string("c1")), "");
  // The method called picks the callback, not the status: this result is OK and still goes out
  // through the error callback.
  EXPECT_EQ(plugin->error(result, std::string("c2")), "");
  env_.runUntilIdle();
  EXPECT_EQ(host->fakeWebView()->evaluatedScripts(),
            (std::vector<std::string>{prefix + result.toSuccessCallbackString(std::string("c1")) + "})",
                                      prefix + result.toErrorCallbackString(std::string("c2")) + "})"}));
}

TEST_F(PluginTest, ActionsAreDeclaredAndInvokedByName) {
  auto plugin = std::make_shared<hbtest::ScriptedPlugin>(webView_);
  std::vector<std::string> calls;
  plugin->addAction("first", [&](const HBInvokedUrlCommand& command) { calls.push_back("first " + command.methodName()); });
  // Declaring a name again replaces the earlier handler, so the list ends up with "replaced" and
  // no entry starting with "first".
  plugin->addAction("first", [&](const HBInvokedUrlCommand&) { calls.push_back("replaced"); });
  const HBInvokedUrlCommand command({}, std::string("c1"), "Scripted", "first");

  EXPECT_TRUE(plugin->respondsToAction("first"));
  EXPECT_FALSE(plugin->respondsToAction("First"));  // action names are exact
  EXPECT_FALSE(plugin->respondsToAction("first:"));
  EXPECT_TRUE(plugin->invokeAction("first", command));
  // The name passed in decides, not the one stored in the command: the command says "first", yet
  // the call finds no "second" and returns false.
  EXPECT_FALSE(plugin->invokeAction("second", command));
  EXPECT_EQ(calls, (std::vector<std::string>{"replaced"}));
}

TEST_F(PluginTest, PendingOperationIsFalseUntilSet) {
  auto plugin = std::make_shared<hbtest::ScriptedPlugin>(webView_);
  EXPECT_FALSE(plugin->hasPendingOperation());
  plugin->setHasPendingOperation(true);
  EXPECT_TRUE(plugin->hasPendingOperation());
}

TEST_F(PluginTest, HostCreatesOneInstancePerClassFromTheClassTable) {
  auto host = TestBridgeHost::create();
  host->addPluginClass<EchoPlugin>("Echo");

  auto first = host->getCommandInstance("Echo");
  // The host ignores case in service names and keeps the instance, so this lookup returns the
  // object made by the first one.
  auto second = host->getCommandInstance("ECHO");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  auto echo = std::dynamic_pointer_cast<EchoPlugin>(first);
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->initializeCalls, 1);
  EXPECT_EQ(echo->webView(), host->webView());
  EXPECT_EQ(echo->commandDelegate(), host->commandDelegate());

  // Each entry holds callback id, service, action and arguments. Here "hello" travels through the
  // echo action and comes back for id e1 with status 1, the number for OK.
  host->commandQueue()->enqueueCommandBatch("[[\"e1\",\"echo\",\"echo\",[\"hello\"]]]");
  host->commandQueue()->executePending();
  EXPECT_EQ(host->fakeWebView()->evaluatedScripts(),
            (std::vector<std::string>{"hybrid.require('hybrid/exec').nativeCallback('e1',1,\"hello\",0)"}));
}

TEST_F(PluginTest, ServiceMappedToAMissingClassIsLogged) {
  auto host = TestBridgeHost::create();
  // The mapping alone is accepted without a matching class. The gap shows up at the first lookup,
  // which returns null and logs one line.
  host->mapService("Camera", "CameraPlugin");
  EXPECT_EQ(host->getCommandInstance("camera"), nullptr);
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"HBPlugin class CameraPlugin (pluginName: camera) does not exist."}));
  EXPECT_EQ(host->getCommandInstance("unmapped"), nullptr);
  EXPECT_EQ(log_.lines().size(), 1u);  // an unmapped service is silent
}

// Unlike the lookup through the host, names here are case-sensitive, and instances are not kept
// between calls.
TEST(PluginClassRegistry, CreatesRegisteredClassesByExactName) {
  HBPluginClassRegistry registry;
  auto webView = FakeWebView::make();
  registry.registerClass<EchoPlugin>("EchoPlugin");

  EXPECT_TRUE(registry.hasClass("EchoPlugin"));
  EXPECT_FALSE(registry.hasClass("echoplugin"));
  auto plugin = registry.createInstance("EchoPlugin", webView);
  ASSERT_NE(std::dynamic_pointer_cast<EchoPlugin>(plugin), nullptr);
  EXPECT_EQ(plugin->webView(), webView);
  EXPECT_NE(registry.createInstance("EchoPlugin", webView), plugin);  // a new instance each time
  EXPECT_EQ(registry.createInstance("Unknown", webView), nullptr);

  // Registering a taken name replaces its factory. A factory that returns null is allowed, and the
  // null is handed on to the caller.
  registry.registerClass("EchoPlugin", [](const std::shared_ptr<plat::WebView>&) { return nullptr; });
  EXPECT_EQ(registry.createInstance("EchoPlugin", webView), nullptr);  // replaced
  registry.unregisterClass("EchoPlugin");
  EXPECT_FALSE(registry.hasClass("EchoPlugin"));
  // An empty factory could not be called, so the name does not count as registered.
  registry.registerClass("Empty", HBPluginClassRegistry::Factory());
  EXPECT_FALSE(registry.hasClass("Empty"));
}

TEST(PluginClassRegistry, SharedTableIsOneInstance) {
  // Compares addresses, so both calls must return a reference to the same object and not a copy.
  // The test above uses its own registry and leaves the shared one untouched.
  EXPECT_EQ(&HBPluginClassRegistry::sharedInstance(), &HBPluginClassRegistry::sharedInstance());
}

}  // namespace
