// Commands from a real page, through every road the page can take to the
// host, to a native plugin and back to the page's callbacks.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/HBBridgeSignals.h"
#include "bridge/HBPluginResult.h"
#include "bridge/HBURLProtocol.h"
#include "bridge/support/test_bridge_host.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/json/json.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/web/web_view.h"
#include "support/device_fixture.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using hbtest::TestBridgeHost;

constexpr plat::Duration kWait = 30s;

// Answers its first argument; "repeat" answers it several times on one
// callback; the input "please fail" is answered with an error.
class EchoPlugin : public HBPlugin {
 public:
  explicit EchoPlugin(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
    addAction("echo", &EchoPlugin::echo);
    addAction("repeat", &EchoPlugin::repeat);
  }

  void echo(const HBInvokedUrlCommand& command) {
    plat::Value message = command.argumentAtIndex(0);
    lastArgument = message;
    if (message.isString() && message.asString() == "please fail") {
      send(HBPluginResult(HBPluginResultStatusError, plat::Value(std::string("failed on purpose"))), command);
      return;
    }
    if (message.isData()) {
      send(*HBPluginResult::resultWithStatusMessageAsArrayBuffer(HBPluginResultStatusOK, message.asData()), command);
      return;
    }
    send(HBPluginResult(HBPluginResultStatusOK, message), command);
  }

  // [message, times]: every answer but the last keeps the callback.
  void repeat(const HBInvokedUrlCommand& command) {
    const int64_t times = command.argumentAtIndex(1).integerValue();
    for (int64_t i = 1; i <= times; ++i) {
      HBPluginResult result(HBPluginResultStatusOK, command.argumentAtIndex(0));
      result.setKeepCallback(i < times);
      send(result, command);
    }
  }

  std::optional<std::string> lastCallbackId;
  plat::Value lastArgument;
  int answers = 0;

 private:
  void send(const HBPluginResult& result, const HBInvokedUrlCommand& command) {
    lastCallbackId = command.callbackId();
    ++answers;
    commandDelegate()->sendPluginResult(result, command.callbackId());
  }
};

// The host screen's navigation policy, as far as the bridge needs it: the
// page's signals are caught and refused, everything else may load.
class NavigationPolicy : public plat::WebViewDelegate {
 public:
  explicit NavigationPolicy(std::weak_ptr<TestBridgeHost> host) : host_(std::move(host)) {}

  bool shouldStartLoadWithRequest(plat::WebView&, const plat::UrlRequest& request,
                                  plat::WebViewNavigationType) override {
    auto host = host_.lock();
    if (!host) return true;
    ++navigations;
    return !HBBridgeSignals::handleNavigation(request.url, *host->commandQueue(), *host->commandDelegateImpl());
  }
  void webViewDidStartLoad(plat::WebView&) override {
    if (auto host = host_.lock()) host->commandQueue()->resetRequestId();
  }
  void webViewDidFinishLoad(plat::WebView&) override { finished = true; }
  void didFailLoadWithError(plat::WebView&, const plat::Error& error) override { failure = error.description(); }

  int navigations = 0;
  bool finished = false;
  std::string failure;

 private:
  std::weak_ptr<TestBridgeHost> host_;
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head>
<script src="hybrid.js"></script>
<script>
  var results = [];
  var readyEvents = 0;
  document.addEventListener('deviceready', function () { readyEvents++; }, false);
  function call(road, service, action, args) {
    var exec = hybrid.require('hybrid/exec');
    exec.setSignalRoad(road);
    exec.exec(function (m) { results.push('ok:' + JSON.stringify(m)); },
              function (m) { results.push('fail:' + JSON.stringify(m)); }, service, action, args);
  }
</script>
</head><body><p>round trip</p></body></html>
)";

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.device().writeBundleFile("www/hybrid.js", readFile(HB_SOURCE_DIR "/app/bundle/www/hybrid.js"));
    const std::filesystem::path page = env_.device().writeBundleFile("www/index.html", kPage);

    webView_ = plat::WebView::create();
    host_ = TestBridgeHost::create(webView_);
    host_->addPluginClass<EchoPlugin>("Echo");
    policy_ = std::make_shared<NavigationPolicy>(host_);
    webView_->setDelegate(policy_);
    // The page learns the host's identity number from its user agent.
    plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(host_->userAgent()), "UserAgent");
    HBURLProtocol::registerViewController(host_);

    webView_->loadRequest(plat::UrlRequest(plat::Url::fileUrl(page)));
    ASSERT_TRUE(env_.runUntil([&] { return policy_->finished || !policy_->failure.empty(); }, kWait));
    ASSERT_EQ(policy_->failure, "");
    ASSERT_TRUE(env_.runUntil([&] { return evaluate("readyEvents") == "1"; }, kWait))
        << "deviceready fired once the page loaded its bridge";
  }

  void TearDown() override {
    if (host_) HBURLProtocol::unregisterViewController(*host_);
    webView_.reset();
    host_.reset();
    policy_.reset();
    env_.runUntilIdle();
  }

  std::string evaluate(const std::string& script) { return webView_->stringByEvaluatingJavaScriptFromString(script); }
  std::vector<std::string> results() {
    std::optional<plat::Value> list = plat::json::read(evaluate("JSON.stringify(results)"));
    std::vector<std::string> texts;
    if (list && list->isArray())
      for (const plat::Value& item : list->asArray()) texts.push_back(item.stringValue());
    return texts;
  }
  bool runUntilResults(size_t count) {
    return env_.runUntil([&] { return results().size() >= count; }, kWait);
  }
  std::shared_ptr<EchoPlugin> echo() const { return host_->pluginAs<EchoPlugin>("Echo"); }

  hbtest::TestEnvironment env_{{.device = true}};
  plat::LogCapture log_;
  std::shared_ptr<plat::WebView> webView_;
  std::shared_ptr<TestBridgeHost> host_;
  std::shared_ptr<NavigationPolicy> policy_;
};

// Every road the page can signal by: evaluated straight in the page, so only
// the road itself can bring the command to the host.
TEST_F(RoundTripTest, EveryRoadReachesTheSuccessCallback) {
  struct Road {
    const char* name;
    bool navigates;  // signals through the navigation policy rather than a request
  };
  const Road roads[] = {{"frame", true}, {"xhrPoke", false}, {"xhrPayload", false}, {"fragment", true}};
  size_t expected = 0;
  for (const Road& road : roads) {
    const std::string message = std::string("hello by ") + road.name;
    const int navigationsBefore = policy_->navigations;
    evaluate(std::string("call('") + road.name + "', 'Echo', 'echo', ['" + message + "'])");
    ++expected;
    ASSERT_TRUE(runUntilResults(expected)) << road.name;
    EXPECT_EQ(results().back(), "ok:\"" + message + "\"") << road.name;
    EXPECT_EQ(policy_->navigations > navigationsBefore, road.navigates) << road.name;
  }
  env_.runUntilIdle();
  EXPECT_EQ(results().size(), expected) << "each command answered once";
}

// Where the host's channel is missing, the exec request goes as the page's
// own XMLHttpRequest, on both of its roads.
TEST_F(RoundTripTest, TheExecRequestIsAnXMLHttpRequestWhereTheHostsChannelIsMissing) {
  evaluate(R"(var xhrSends = 0;
    var realSend = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function (body) { xhrSends++; return realSend.call(this, body); };
    window.CustomEvent = undefined;)");
  evaluate("call('xhrPoke', 'Echo', 'echo', ['poked'])");
  ASSERT_TRUE(runUntilResults(1));
  evaluate("call('xhrPayload', 'Echo', 'echo', ['carried'])");
  ASSERT_TRUE(runUntilResults(2));
  EXPECT_EQ(results(), (std::vector<std::string>{R"(ok:"poked")", R"(ok:"carried")"}));
  EXPECT_EQ(evaluate("xhrSends"), "2");
  // Nor does a page whose event cannot be made lose its call.
  evaluate("window.CustomEvent = function () { throw new Error('replaced by the page'); }");
  evaluate("call('xhrPayload', 'Echo', 'echo', ['still carried'])");
  ASSERT_TRUE(runUntilResults(3));
  EXPECT_EQ(results().back(), R"(ok:"still carried")");
  EXPECT_EQ(evaluate("xhrSends"), "3");
}

// The default road carries the batch in the exec request; a batch too large
// for a request header waits for the host to fetch it, and arrives whole.
TEST_F(RoundTripTest, ABatchTooLargeForARequestHeaderIsFetchedInstead) {
  evaluate(R"(var handed = [];
    document.addEventListener('hbhostrequest', function (event) {
      handed.push(JSON.parse(event.detail).headers.cmds ? 'batch' : 'poke');
    });
    function callDefault(argument) {
      hybrid.require('hybrid/exec').exec(function (m) { results.push('ok:' + m.length); }, null, 'Echo', 'echo',
                                         [argument]);
    })");
  evaluate("callDefault('small')");
  ASSERT_TRUE(runUntilResults(1));
  evaluate("callDefault(new Array(40001).join('x'))");
  ASSERT_TRUE(runUntilResults(2));
  EXPECT_EQ(results(), (std::vector<std::string>{"ok:5", "ok:40000"}));
  EXPECT_EQ(evaluate("handed.join(' ')"), "batch poke");
}

// Commands queued before the host has collected the first all travel, in order.
TEST_F(RoundTripTest, SeveralCommandsInOneScriptAllComeBackInOrder) {
  size_t expected = 0;
  for (const char* road : {"frame", "xhrPoke", "xhrPayload", "fragment"}) {
    const std::string call = std::string("call('") + road + "', 'Echo', 'echo', ['";
    evaluate(call + road + " 1']); " + call + road + " 2']); " + call + road + " 3'])");
    expected += 3;
    ASSERT_TRUE(runUntilResults(expected)) << road;
    const std::vector<std::string> all = results();
    EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
              (std::vector<std::string>{std::string("ok:\"") + road + " 1\"", std::string("ok:\"") + road + " 2\"",
                                        std::string("ok:\"") + road + " 3\""}))
        << road;
  }
}

// A page may change roads at any time, starting with any of them: no road
// leaves the next one's signal unheard.
TEST_F(RoundTripTest, RoadsWorkInAnyOrderAfterAPageLoad) {
  // A request carrying its batch comes first, so the first poke after it must
  // still be the one the host serves after a page load.
  evaluate("call('xhrPayload', 'Echo', 'echo', ['carried'])");
  ASSERT_TRUE(runUntilResults(1));
  evaluate("call('xhrPoke', 'Echo', 'echo', ['poked'])");
  ASSERT_TRUE(runUntilResults(2));

  // Commands left waiting by the road that never signals go with the next
  // command's signal.
  evaluate("call('none', 'Echo', 'echo', ['left waiting'])");
  evaluate("call('frame', 'Echo', 'echo', ['framed'])");
  ASSERT_TRUE(runUntilResults(4));
  EXPECT_EQ(results(),
            (std::vector<std::string>{R"(ok:"carried")", R"(ok:"poked")", R"(ok:"left waiting")", R"(ok:"framed")"}));
}

// A listener that arrives after "deviceready" (a script loaded late, or one
// the host evaluates) still hears it, once, and the early listener is not
// called again.
TEST_F(RoundTripTest, ListenerAddedAfterDeviceReadyIsStillCalled) {
  evaluate("document.addEventListener('deviceready', function (e) { results.push('late:' + e.type); }, false)");
  evaluate("document.addEventListener('deviceready', { handleEvent: function (e) { results.push('object:' + e.type); } })");
  ASSERT_TRUE(runUntilResults(2));
  env_.runUntilIdle();
  EXPECT_EQ(results(), (std::vector<std::string>{"late:deviceready", "object:deviceready"}));
  EXPECT_EQ(evaluate("readyEvents"), "1");
}

// The host collects the command from the answer of the script it evaluated.
TEST_F(RoundTripTest, TheReturnedStringRoadCarriesCommandsBackWithTheScriptsAnswer) {
  host_->commandDelegate()->evalJs("call('none', 'Echo', 'echo', [{\"nested\": [1, 2.5, true, null]}])", false);
  ASSERT_TRUE(runUntilResults(1));
  EXPECT_EQ(results(), (std::vector<std::string>{R"(ok:{"nested":[1,2.5,true,null]})"}));

  // Nothing collects a command queued outside such a script until the next one.
  evaluate("call('none', 'Echo', 'echo', ['waiting'])");
  env_.runUntilIdle();
  EXPECT_EQ(results().size(), 1u);
  host_->commandDelegate()->evalJs("void 0", false);
  ASSERT_TRUE(runUntilResults(2));
  EXPECT_EQ(results().back(), "ok:\"waiting\"");
}

TEST_F(RoundTripTest, KeptCallbacksAreCalledForEveryAnswerThenForgotten) {
  evaluate("call('xhrPoke', 'Echo', 'repeat', ['tick', 3])");
  ASSERT_TRUE(runUntilResults(3));
  EXPECT_EQ(results(), (std::vector<std::string>{"ok:\"tick\"", "ok:\"tick\"", "ok:\"tick\""}));

  // A late answer on the same id finds no callback any more.
  ASSERT_TRUE(echo()->lastCallbackId);
  host_->commandDelegate()->sendPluginResult(HBPluginResult(HBPluginResultStatusOK, plat::Value("late")),
                                            echo()->lastCallbackId);
  env_.runUntilIdle();
  EXPECT_EQ(results().size(), 3u);
}

TEST_F(RoundTripTest, ErrorsAndUnknownServicesReachTheErrorCallback) {
  evaluate("call('xhrPoke', 'Echo', 'echo', ['please fail'])");
  ASSERT_TRUE(runUntilResults(1));
  EXPECT_EQ(results().back(), "fail:\"failed on purpose\"");

  evaluate("call('xhrPoke', 'NoSuchService', 'anything', [])");
  ASSERT_TRUE(runUntilResults(2));
  EXPECT_EQ(results().back(), "fail:\"Class not found\"");
}

TEST_F(RoundTripTest, ByteArgumentsArriveAsBytesAndCallbackIdsNameTheService) {
  evaluate("call('xhrPayload', 'Echo', 'echo', [new Uint8Array([0, 1, 254, 255])])");
  ASSERT_TRUE(runUntilResults(1));
  ASSERT_TRUE(echo()->lastCallbackId);
  EXPECT_EQ(echo()->lastCallbackId->rfind("Echo", 0), 0u) << *echo()->lastCallbackId;
  ASSERT_TRUE(echo()->lastArgument.isData());
  EXPECT_EQ(echo()->lastArgument.asData(), (plat::Data{0, 1, 254, 255}));
  // The echo answers bytes, which travel back as a base-64 buffer message.
  EXPECT_EQ(results().back(), R"(ok:{"HBType":"ArrayBuffer","data":"AAH+/w=="})");
}

// The scripts a plugin or the host screen evaluates in the page, beside nativeCallback.
TEST_F(RoundTripTest, CallbackScriptsOfPluginResultsReachTheCallbackUntilItIsForgotten) {
  // A command the host never collects, so that its callback id stays open.
  evaluate("call('none', 'Echo', 'echo', ['held'])");
  std::optional<plat::Value> batch = plat::json::read(evaluate("hybrid.require('hybrid/exec').nativeFetchMessages()"));
  ASSERT_TRUE(batch && batch->isArray() && batch->asArray().size() == 1);
  const std::string callbackId = batch->asArray()[0].asArray()[0].stringValue();

  std::shared_ptr<HBPlugin> plugin = host_->getCommandInstance("Echo");
  ASSERT_TRUE(plugin);
  auto answer = [&](HBPluginResultStatus status, const char* message, bool keep, bool asError) {
    HBPluginResult result(status, plat::Value(std::string(message)));
    result.setKeepCallback(keep);
    plugin->writeJavascript(asError ? result.toErrorCallbackString(callbackId)
                                    : result.toSuccessCallbackString(callbackId));
  };
  answer(HBPluginResultStatusOK, "first", true, false);
  answer(HBPluginResultStatusNoResult, "nothing yet", true, false);  // keeps the callback, calls nothing
  answer(HBPluginResultStatusError, "broken", true, true);
  answer(HBPluginResultStatusOK, "an error answer never succeeds", false, true);
  answer(HBPluginResultStatusOK, "too late", false, false);
  EXPECT_EQ(results(), (std::vector<std::string>{R"(ok:"first")", R"(fail:"broken")",
                                                 R"(fail:"an error answer never succeeds")"}));
}

TEST_F(RoundTripTest, DocumentAndWindowEventsCarryTheirDataToTheListeners) {
  evaluate(R"(
    var events = [];
    ['pause', 'resume'].forEach(function (type) {
      document.addEventListener(type, function (e) { events.push(e.type + ':' + e.reason); }, false);
    });
    window.addEventListener('keyboardshow', function (e) { events.push(e.type + ':' + e.keyboardHeight); }, false);
  )");

  // One script, so that the page's own timers cannot run in between.
  EXPECT_EQ(evaluate("hybrid.fireDocumentEvent('pause', {reason: 'home button'}, true);"
                     "hybrid.fireWindowEvent('keyboardshow', {keyboardHeight: 216});"
                     "hybrid.fireDocumentEvent('resume', {reason: 'tapped'});"
                     "events.join('|')"),
            "pause:home button|keyboardshow:216")
      << "undetached events are handled before the script returns; the others later";

  ASSERT_TRUE(env_.runUntil([&] { return evaluate("events.length") == "3"; }, kWait));
  EXPECT_EQ(evaluate("events[2]"), "resume:tapped");
  EXPECT_EQ(evaluate("readyEvents"), "1") << "deviceready fires once";
}

// Commands a listener queues while the host's script runs come back with that
// script's answer, even on the road that never signals.
TEST_F(RoundTripTest, CommandsQueuedByAnEventHandlerComeBackWithTheHostsScript) {
  evaluate(R"(document.addEventListener('pause', function () {
    call('none', 'Echo', 'echo', ['saved before pausing']);
  }, false))");
  host_->commandDelegate()->evalJs("hybrid.fireDocumentEvent('pause', null, true);", false);
  EXPECT_EQ(results(), (std::vector<std::string>{R"(ok:"saved before pausing")"}));
}

// A command a callback makes goes back in the answer of the host's script
// that ran the callback: only the first call of a chain signals the host (by
// the exec request, which the host's channel takes from the page: the page
// sends no XMLHttpRequest of its own).
TEST_F(RoundTripTest, CallsMadeByACallbackTravelInItsAnswerWithoutASignal) {
  evaluate(R"(var execSends = 0;
    var xhrSends = 0;
    document.addEventListener('hbhostrequest', function () { execSends++; });
    var realSend = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function (body) { xhrSends++; return realSend.call(this, body); };
    function chain(n) {
      var exec = hybrid.require('hybrid/exec');
      exec.setSignalRoad('xhrPoke');
      exec.exec(function (m) { results.push('ok:' + m); if (m < 5) chain(m + 1); }, null, 'Echo', 'echo', [n]);
    }
    chain(1);)");
  ASSERT_TRUE(env_.runUntilInRealTime([&] { return results().size() >= 5; }));
  EXPECT_EQ(results(), (std::vector<std::string>{"ok:1", "ok:2", "ok:3", "ok:4", "ok:5"}));
  EXPECT_EQ(evaluate("execSends"), "1");
  // Outside the host's scripts the page signals again.
  evaluate("chain(5)");
  ASSERT_TRUE(env_.runUntilInRealTime([&] { return results().size() >= 6; }));
  EXPECT_EQ(evaluate("execSends"), "2");
  EXPECT_EQ(evaluate("xhrSends"), "0");
}

}  // namespace
