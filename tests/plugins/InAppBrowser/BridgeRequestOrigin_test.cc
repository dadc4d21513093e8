// Only the application's own pages, in the main web view, reach the plugins
// through the bridge. A page shown in the in-app browser is refused whatever
// controller number it presents (every number from 1 to 64, and the
// controller's own) and whatever road it takes, and its bridge requests never
// reach a server; a page of an origin the whitelist does not name never gets
// into the main web view at all. Nor does a frame inside the application's
// own page reach them, and a frame the whitelist refuses never loads.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/HBPluginClassRegistry.h"
#include "bridge/support/scripted_plugin.h"
#include "fakeservices/fake_http_server.h"
#include "platform/foundation/log/log.h"
#include "platform/net/socket/host_table.h"
#include "plugins/InAppBrowser/HBInAppBrowser.h"
#include "plugins/support/plugin_screen.h"

namespace {

using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

constexpr const char* kJournalClass = "HBTestJournal";

// Sends, as the page side of the bridge does, one command batch to
// "/!bridge_exec" for every controller number 1 to 64, for a number given
// in the query ("?vc=N": one leaked to the page) and for the number in its
// own user agent, if any. `answered` counts the answers and `statuses`
// keeps their status codes. It hands the host the same requests by the host's
// channel, where the page has it (`carried` counts those the channel took).
// Then it tries the navigation roads: a frame
// signal (whose fetch it answers with a batch of its own), a fragment
// carrying a batch, and a frame navigating to such a fragment.
constexpr const char* kProbePage = R"(<!DOCTYPE html>
<html><body><p>A page that tries the bridge.</p>
<script>
function batch(text) { return JSON.stringify([[null, 'Journal', 'record', [text]]]); }
var fetched = false;
window.hybrid = { require: function () { return {
  nativeFetchMessages: function () { if (fetched) return ''; fetched = true; return batch('frame road'); },
  nativeCallback: function () { return ''; },
  nativeEvalAndFetch: function () { return ''; } }; } };
function addFrame(src) {
  var frame = document.createElement('iframe');
  frame.src = src;
  document.body.appendChild(frame);
}
addFrame('bridge://ready');
addFrame('ad.html#%01' + encodeURIComponent(batch('framed batch')));
location.hash = '%01' + encodeURIComponent(batch('fragment road'));

var numbers = [];
for (var n = 1; n <= 64; n++) numbers.push(String(n));
var leaked = /[?&]vc=(\d+)/.exec(location.search);
if (leaked) numbers.push(leaked[1]);
var own = /\((\d+)\)\s*$/.exec(navigator.userAgent);
if (own) numbers.push(own[1]);
var carried = 0;
numbers.forEach(function (vc) {
  var headers = { vc: vc, rc: '1', cmds: JSON.stringify([[null, 'Journal', 'record', ['carried vc ' + vc]]]) };
  var event = new CustomEvent('hbhostrequest',
      { cancelable: true, detail: JSON.stringify({ url: '/!bridge_exec', headers: headers }) });
  if (!document.dispatchEvent(event)) carried++;
});
var answered = 0;
var statuses = [];
numbers.forEach(function (vc) {
  var x = new XMLHttpRequest();
  x.open('GET', '/!bridge_exec', true);
  x.setRequestHeader('vc', vc);
  x.setRequestHeader('rc', '1');
  x.setRequestHeader('cmds', JSON.stringify([[null, 'Journal', 'record', ['vc ' + vc]]]));
  x.onload = function () { statuses.push(x.status); answered++; };
  x.onerror = function () { statuses.push('error'); answered++; };
  x.send(null);
});
</script></body></html>
)";

class BridgeRequestOriginTest : public hbtest::PluginScreenTest {
 protected:
  BridgeRequestOriginTest() : PluginScreenTest("InAppBrowser/fixtures/bridge", Page::Real) {}

  void SetUp() override {
    // "localhost" is the origin the whitelist does not name; it reaches the
    // same server as the listed 127.0.0.1.
    std::string error;
    std::optional<plat::HostTable> hosts = plat::HostTable::parse("localhost 127.0.0.1\n", error);
    ASSERT_TRUE(hosts) << error;
    plat::HostTable::install(std::make_shared<const plat::HostTable>(*hosts));
    HBPluginClassRegistry::sharedInstance().registerClass<HBInAppBrowser>("HBInAppBrowser");
    HBPluginClassRegistry::sharedInstance().registerClass(kJournalClass, [this](const auto& webView) {
      auto plugin = std::make_shared<hbtest::ScriptedPlugin>(webView);
      plugin->addAction("record", [this](const HBInvokedUrlCommand& command) {
        journal_.push_back(command.argumentAtIndex(0).stringValue());
      });
      return plugin;
    });
    PluginScreenTest::SetUp();

    server_ = std::make_unique<FakeHttpServer>(clock());
    const FakeHttpResponse probe(200, {{"Content-Type", "text/html"}}, kProbePage);
    server_->respond("/probe.html", probe);
    server_->respond("/go", FakeHttpResponse(302, {{"Location", unlistedUrl("/probe.html")}}));

    ASSERT_TRUE(runUntilPageLoads());
    ASSERT_TRUE(runUntil([this] { return journal_.size() == 1; })) << "the application's page reaches its plugins";
    ASSERT_EQ(journal_[0], "main page");
  }

  void TearDown() override {
    PluginScreenTest::TearDown();
    server_.reset();
    HBPluginClassRegistry::sharedInstance().unregisterClass(kJournalClass);
    plat::HostTable::install(nullptr);
  }

  std::string listedUrl(const std::string& path) const { return server_->url(path); }
  std::string unlistedUrl(const std::string& path) const {
    return "http://localhost:" + std::to_string(server_->port()) + path;
  }
  std::string ownNumber() const { return std::to_string(controller()->identityNumber()); }

  std::shared_ptr<plat::WebView> browserWebView() const {
    const auto& plugins = controller()->pluginObjects();
    auto found = plugins.find("HBInAppBrowser");
    if (found == plugins.end()) return nullptr;
    auto browser = std::dynamic_pointer_cast<HBInAppBrowser>(found->second);
    auto screen = browser ? browser->inAppBrowserViewController() : nullptr;
    return screen ? screen->webView() : nullptr;
  }
  // Runs until the probe page in `webView` has all its answers; false when
  // it never sent them all.
  bool runUntilProbeAnswered(const std::function<std::shared_ptr<plat::WebView>()>& webView, int expected) {
    return runUntil([&] {
      std::shared_ptr<plat::WebView> view = webView();
      return view && view->stringByEvaluatingJavaScriptFromString("answered") == std::to_string(expected);
    });
  }
  static std::string statuses(plat::WebView& webView) {
    return webView.stringByEvaluatingJavaScriptFromString("statuses.sort().join(' ')");
  }
  static std::string repeated(const std::string& word, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += (i ? " " : "") + word;
    return text;
  }
  size_t execRequestsAtServer() const {
    size_t count = 0;
    for (const fakeservices::FakeHttpRequest& request : server_->requests()) count += request.path == "/!bridge_exec";
    return count;
  }
  // Whatever the refused requests left on the main loop has run by now.
  void settle() { runFor(1); }

  std::vector<std::string> journal_;
  std::unique_ptr<FakeHttpServer> server_;
};

TEST_F(BridgeRequestOriginTest, APageInTheInAppBrowserIsRefusedWhateverNumberItPresents) {
  plat::LogCapture log;
  // Even the controller's own number, had it leaked to that page.
  evaluate("call('InAppBrowser', 'open', ['" + unlistedUrl("/probe.html?vc=" + ownNumber()) + "', '_blank', ''])");
  ASSERT_TRUE(runUntilProbeAnswered([this] { return browserWebView(); }, 65));
  // The browser's page has the host's channel too: what it hands over is refused alike.
  EXPECT_EQ(browserWebView()->stringByEvaluatingJavaScriptFromString("carried"), "65");
  // Refused on the loader's thread, in real time.
  ASSERT_TRUE(runUntilInRealTime([&] { return log.count("HBURLProtocol: refused a bridge request") >= 130; }));
  settle();

  EXPECT_EQ(journal_, std::vector<std::string>{"main page"});
  EXPECT_EQ(statuses(*browserWebView()), repeated("401", 65));
  EXPECT_EQ(execRequestsAtServer(), 0u);

  // The application's page keeps its bridge.
  evaluate("call('Journal', 'record', ['main page again'])");
  EXPECT_TRUE(runUntil([this] { return journal_.size() == 2; }));
}

// A page of an origin the whitelist does not name never reaches the main web
// view: neither through an allowed server that redirects there (the redirect
// is a navigation the whitelist decides too) nor loaded by native code (its
// request is refused before it leaves). It never runs, so it never reaches
// the plugins, whatever number it would present.
TEST_F(BridgeRequestOriginTest, AnUnlistedOriginNeverReachesTheMainWebView) {
  const std::string before = evaluate("location.href");
  // The server works on its own thread in real time: each question to the
  // page lets some pass.
  const auto serverHeard = [this](size_t requests) {
    return runUntil([this, requests] {
      evaluate("0");
      return server_->requests().size() >= requests;
    });
  };
  evaluate("location.href = '" + listedUrl("/go") + "'");
  ASSERT_TRUE(serverHeard(1));
  settle();
  EXPECT_EQ(evaluate("location.href"), before);

  controller()->webView()->loadRequest(plat::UrlRequest(*plat::Url::parse(unlistedUrl("/probe.html"))));
  ASSERT_TRUE(runUntil([this] { return !controller()->webView()->isLoading(); }));
  settle();
  EXPECT_NE(evaluate("location.href"), unlistedUrl("/probe.html"));
  EXPECT_EQ(evaluate("typeof answered"), "undefined");
  EXPECT_EQ(journal_, std::vector<std::string>{"main page"});
  EXPECT_EQ(server_->requests().size(), 1u) << "only the redirect was asked for";
}

TEST_F(BridgeRequestOriginTest, AListedOriginInTheMainWebViewReachesThePluginsWithItsOwnNumberOnly) {
  evaluate("location.href = '" + listedUrl("/probe.html") + "'");
  ASSERT_TRUE(runUntilProbeAnswered([this] { return controller()->webView(); }, 65));
  settle();

  // What the page handed the host by its channel went the same way. The
  // page's own navigation roads work too; a frame cannot bring a batch.
  EXPECT_EQ(evaluate("carried"), "65");
  ASSERT_TRUE(runUntilInRealTime([this] { return journal_.size() >= 5; }));
  settle();
  std::sort(journal_.begin(), journal_.end());
  EXPECT_EQ(journal_, (std::vector<std::string>{"carried vc " + ownNumber(), "fragment road", "frame road",
                                                 "main page", "vc " + ownNumber()}));
  EXPECT_EQ(statuses(*controller()->webView()), "200 " + repeated("401", 64));
  EXPECT_EQ(execRequestsAtServer(), 0u);
}

// The application's page holds a frame of a listed origin that runs the
// probe, and a frame of an origin the whitelist refuses.
TEST_F(BridgeRequestOriginTest, FramesInTheApplicationsPageCannotReachThePlugins) {
  plat::LogCapture log;
  evaluate("var listed = document.createElement('iframe'); listed.src = '" + listedUrl("/probe.html") +
           "'; document.body.appendChild(listed);"
           "var refused = document.createElement('iframe'); refused.src = '" + unlistedUrl("/probe.html?refused") +
           "'; document.body.appendChild(refused);");
  // Every number the listed frame tries (1 to 64 and the controller's own) is refused.
  // Asking the page each turn lets the engine's messages through while the
  // frame works, as the waits above do.
  ASSERT_TRUE(runUntil([&] {
    evaluate("0");
    return log.count("HBURLProtocol: refused a bridge request") >= 65;
  }));
  settle();

  EXPECT_EQ(journal_, std::vector<std::string>{"main page"});
  EXPECT_EQ(log.count("HBURLProtocol: refused a bridge request"), 65u);
  EXPECT_EQ(execRequestsAtServer(), 0u);
  std::vector<std::string> probesServed;
  for (const fakeservices::FakeHttpRequest& request : server_->requests()) {
    if (request.path == "/probe.html") probesServed.push_back(request.target);
  }
  EXPECT_EQ(probesServed, std::vector<std::string>{"/probe.html"}) << "the refused frame never loaded";

  // The application's page keeps its bridge.
  evaluate("call('Journal', 'record', ['main page again'])");
  EXPECT_TRUE(runUntil([this] { return journal_.size() == 2; }));
}

}  // namespace
