#include "bridge/HBURLProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HBWhitelist.h"
#include "bridge/support/bridge_test.h"
#include "fakeservices/fake_http_server.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/media/asset_library.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/web/web_view.h"
#include "support/device_fixture.h"

namespace {

using namespace std::chrono_literals;
using hbtest::TestBridgeHost;

// Where a page in the bundle sends "/!bridge_exec".
constexpr const char* kExecUrl = "file:///!bridge_exec";

struct Header {
  std::string name;
  std::string value;
};

plat::UrlRequest makeRequest(const std::string& url, const std::vector<Header>& headers = {}) {
  std::optional<plat::Url> parsed = plat::Url::parse(url);
  EXPECT_TRUE(parsed) << url;
  plat::UrlRequest request(parsed ? *parsed : plat::Url());
  for (const Header& header : headers) request.setValue(header.value, header.name);
  return request;
}

// Everything one protocol instance told its client, in order.
struct RecordingClient : plat::UrlProtocolClient {
  void didReceiveResponse(plat::UrlProtocol&, const plat::UrlResponse& r, plat::UrlCacheStoragePolicy p) override {
    events.push_back("response");
    response = r;
    policy = p;
  }
  void didLoadData(plat::UrlProtocol&, const plat::Data& d) override {
    events.push_back("data");
    data.insert(data.end(), d.begin(), d.end());
  }
  void didFinishLoading(plat::UrlProtocol&) override { events.push_back("finish"); }
  void didFailWithError(plat::UrlProtocol&, const plat::Error&) override { events.push_back("fail"); }

  std::vector<std::string> events;
  std::optional<plat::UrlResponse> response;
  plat::UrlCacheStoragePolicy policy = plat::UrlCacheStoragePolicy::Allowed;
  plat::Data data;

  std::string body() const { return std::string(data.begin(), data.end()); }
};

class URLProtocolTest : public hbtest::BridgeTest {
 protected:
  std::string identity() const { return std::to_string(host_->identityNumber()); }
  bool canInit(const plat::UrlRequest& request) { return HBURLProtocol::canInitWithRequest(request, registry_); }

  // Starts a protocol instance for the request and returns what it answered.
  std::unique_ptr<RecordingClient> answer(const plat::UrlRequest& request) {
    auto client = std::make_unique<RecordingClient>();
    HBURLProtocol protocol(request, *client, registry_.whitelist());
    protocol.startLoading();
    return client;
  }

  void useWhitelist(const std::vector<std::string>& entries) {
    host_->setWhitelist(std::make_shared<HBWhitelist>(entries));
  }

  HBURLProtocolRegistry registry_;
};

void expectPlainAnswer(const RecordingClient& client, int status, const std::string& body,
                       const std::string& type = "text/plain") {
  ASSERT_TRUE(client.response);
  EXPECT_EQ(client.response->statusCode, status);
  EXPECT_EQ(client.response->httpVersion, "HTTP/1.1");
  EXPECT_EQ(client.response->mimeType, type);
  ASSERT_EQ(client.response->headerFields.size(), 1u);
  EXPECT_EQ(client.response->headerFields.at("Content-Type"), type);
  EXPECT_EQ(client.policy, plat::UrlCacheStoragePolicy::NotAllowed);
  EXPECT_EQ(client.body(), body);
  std::vector<std::string> expected = {"response"};
  if (!body.empty()) expected.push_back("data");
  expected.push_back("finish");
  EXPECT_EQ(client.events, expected);
}

TEST_F(URLProtocolTest, ExecWithCommandsIsNotTakenButItsCommandsAreQueuedAndRun) {
  registry_.registerViewController(host_);
  const std::string commands = R"([[null,"Rec","record",["a"]],[null,"Rec","record",["b"]]])";
  plat::UrlRequest request = makeRequest(kExecUrl, {{"vc", identity()}, {"rc", "1"}, {"cmds", commands}});

  EXPECT_FALSE(canInit(request));
  EXPECT_TRUE(journal_.empty()) << "the commands are run on the main loop, not on the loader thread";

  // Only an execute after the enqueue runs them.
  ASSERT_TRUE(env_.runUntil([&] { return journal_.size() == 2; }, kWait));
  EXPECT_EQ(journal_, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page().countScriptsStartingWith(kFetchScript), 0u);
}

TEST_F(URLProtocolTest, ExecWithoutCommandsIsTakenAnsweredEmptyAndPokesTheQueueWithItsCounter) {
  registry_.registerViewController(host_);
  auto poke = [&](const std::string& counter, const std::vector<Header>& extra = {}) {
    std::vector<Header> headers = {{"vc", identity()}, {"rc", counter}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    plat::UrlRequest request = makeRequest(kExecUrl, headers);
    EXPECT_TRUE(canInit(request)) << counter;
    expectPlainAnswer(*answer(request), 200, "");
    env_.runUntilIdle();
    return page().countScriptsStartingWith(kFetchScript);
  };

  page().setWaitingCommands(R"([[null,"Rec","record",["first"]]])");
  EXPECT_EQ(poke("1", {{"cmds", ""}}), 1u);
  EXPECT_EQ(journal_, (std::vector<std::string>{"first"}));

  page().setWaitingCommands(R"([[null,"Rec","record",["fifth"]]])");
  EXPECT_EQ(poke("5", {{"cmds", ""}}), 2u) << "request 5 is served after 1";
  EXPECT_EQ(journal_, (std::vector<std::string>{"first", "fifth"}));

  // The queue sees the very number: 5 again and 4 are below what it served.
  EXPECT_EQ(poke("5"), 2u);
  EXPECT_EQ(poke("4"), 2u);
  EXPECT_EQ(poke("6"), 3u);
  // A counter that is no number is taken but never served.
  EXPECT_EQ(poke("seven"), 3u);
}

TEST_F(URLProtocolTest, ExecWithoutCounterIsNotTakenAndReachesNothing) {
  registry_.registerViewController(host_);
  page().setWaitingCommands(R"([[null,"Rec","record",["x"]]])");
  for (const std::string& commands : {std::string(), std::string(R"([[null,"Rec","record",["y"]]])")}) {
    std::vector<Header> headers = {{"vc", identity()}};
    if (!commands.empty()) headers.push_back({"cmds", commands});
    log_.clear();

    EXPECT_FALSE(canInit(makeRequest(kExecUrl, headers))) << commands;
    EXPECT_EQ(log_.count("!hybrid request missing rc header"), 1u) << commands;
  }
  env_.runUntilIdle();
  EXPECT_TRUE(journal_.empty());
  EXPECT_EQ(page().countScriptsStartingWith(kFetchScript), 0u);
}

TEST_F(URLProtocolTest, FindsTheHostByItsVcHeaderOrElseByItsUserAgent) {
  auto other = TestBridgeHost::create();  // alive but never registered
  registry_.registerViewController(host_);
  const std::string mine = identity();
  const std::string unregistered = std::to_string(other->identityNumber());
  struct Case {
    const char* name;
    std::vector<Header> headers;
    bool found;
  };
  const std::vector<Case> cases = {
      {"vc", {{"vc", mine}}, true},
      {"vc with trailing text", {{"vc", mine + "abc"}}, true},
      {"user agent", {{"User-Agent", "Mozilla/5.0 (X11; Linux) Mobile (" + mine + ")"}}, true},
      {"user agent of another host", {{"User-Agent", "Mozilla/5.0 (" + unregistered + ")"}}, false},
      {"user agent without parenthesis", {{"User-Agent", "Mozilla/5.0 " + mine}}, false},
      {"user agent with text after the last parenthesis", {{"User-Agent", "A (" + mine + ") (x)"}}, false},
      {"vc wins over the user agent", {{"vc", unregistered}, {"User-Agent", "A (" + mine + ")"}}, false},
      {"vc not a number", {{"vc", "abc"}, {"User-Agent", "A (" + mine + ")"}}, false},
      {"vc too large", {{"vc", "99999999999999999999999"}}, false},
      {"no headers", {}, false},
  };
  for (const Case& c : cases) {
    std::vector<Header> headers = c.headers;
    headers.push_back({"rc", "0"});  // taken exactly when the host is found
    EXPECT_EQ(canInit(makeRequest(kExecUrl, headers)), c.found) << c.name;
  }

  const plat::UrlRequest byUserAgent = makeRequest(kExecUrl, {{"User-Agent", "A (" + mine + ")"}, {"rc", "0"}});
  registry_.unregisterViewController(*host_);
  EXPECT_FALSE(canInit(byUserAgent)) << "unregistered";

  registry_.registerViewController(host_);
  EXPECT_TRUE(canInit(byUserAgent)) << "registered again";
  plugin_.reset();
  host_.reset();  // gone without unregistering
  EXPECT_FALSE(canInit(byUserAgent)) << "destroyed";
}

TEST_F(URLProtocolTest, RefusedUrlsAreTakenAndAnswered401WithTheRejectionLine) {
  useWhitelist({"http://allowed.example.com/*"});
  registry_.registerViewController(host_);
  struct Case {
    const char* url;
    bool taken;
  };
  const Case cases[] = {
      {"http://evil.example.com/steal?x=1", true},
      {"https://allowed.example.com/page", true},  // the entry names http only
      {"http://allowed.example.com/page", false},
      {"myapp://anything", false},                 // a scheme no entry permits: left to the system
      {"data:text/plain,hello", false},
  };
  for (const Case& c : cases) {
    log_.clear();
    plat::UrlRequest request = makeRequest(c.url, {{"vc", identity()}});
    EXPECT_EQ(canInit(request), c.taken) << c.url;
    if (!c.taken) continue;
    const std::string rejection = std::string("ERROR whitelist rejection: url='") + c.url + "'";
    EXPECT_TRUE(log_.contains(rejection)) << c.url;
    expectPlainAnswer(*answer(request), 401, rejection);
  }

  // Without a host, even a refused URL is left alone.
  EXPECT_FALSE(canInit(makeRequest("http://evil.example.com/steal")));
}

TEST_F(URLProtocolTest, WithoutAWhitelistNothingIsRefusedAndTheFirstHostsChoiceStays) {
  EXPECT_TRUE(registry_.registerViewController(host_));
  EXPECT_EQ(log_.count("WARNING: NO whitelist has been set in HBURLProtocol."), 1u);
  const plat::UrlRequest request = makeRequest("http://evil.example.com/", {{"vc", identity()}});
  EXPECT_FALSE(canInit(request));

  // A later host's whitelist does not replace the first host's choice.
  auto second = TestBridgeHost::create();
  second->setWhitelist(std::make_shared<HBWhitelist>(std::vector<std::string>{"http://allowed.example.com/*"}));
  EXPECT_FALSE(registry_.registerViewController(second));
  EXPECT_EQ(log_.count("WARNING: NO whitelist"), 1u);
  EXPECT_FALSE(canInit(request));
  EXPECT_FALSE(canInit(makeRequest("http://evil.example.com/", {{"vc", std::to_string(second->identityNumber())}})));
}

TEST_F(URLProtocolTest, AWhitelistedFirstHostLogsNoWarning) {
  useWhitelist({"*"});
  registry_.registerViewController(host_);
  EXPECT_FALSE(log_.contains("WARNING: NO whitelist"));
}

TEST_F(URLProtocolTest, PhotoLibraryUrlsAreServedWithOrWithoutAHost) {
  hbtest::TempDevice device;
  std::filesystem::create_directories(plat::AssetLibrary::folder());
  std::ofstream(plat::AssetLibrary::folder() / "PHOTO-1.JPG", std::ios::binary) << "\xff\xd8jpeg";

  const plat::UrlRequest found = makeRequest("assets-library://asset/asset.JPG?id=PHOTO-1&ext=JPG");
  const plat::UrlRequest missing = makeRequest("assets-library://asset/asset.JPG?id=PHOTO-2&ext=JPG");
  EXPECT_TRUE(canInit(found)) << "no host registered";
  EXPECT_TRUE(canInit(missing));

  expectPlainAnswer(*answer(found), 200, "\xff\xd8jpeg", "image/jpeg");
  expectPlainAnswer(*answer(missing), 404, "");

  // The library cannot be read: something else stands where its folder should be.
  std::filesystem::remove_all(plat::AssetLibrary::folder());
  std::ofstream(plat::AssetLibrary::folder()) << "not a folder";
  expectPlainAnswer(*answer(found), 401, "");
}

// The class operations work on the process-wide registry and the real
// URL-loading system, which the first registration joins for good.
TEST_F(URLProtocolTest, RegisteredHostsAreServedThroughTheUrlLoadingSystem) {
  HBURLProtocol::registerViewController(host_);
  page().setWaitingCommands(R"([[null,"Rec","record",["through the loader"]]])");

  plat::UrlLoadResult result = plat::UrlLoadingSystem::shared().sendSynchronousRequest(
      makeRequest(kExecUrl, {{"User-Agent", "Test (" + identity() + ")"}, {"rc", "1"}}));

  ASSERT_TRUE(result.response) << (result.error ? result.error->description() : "");
  EXPECT_EQ(result.response->statusCode, 200);
  ASSERT_TRUE(env_.runUntil([&] { return !journal_.empty(); }, kWait));
  EXPECT_EQ(journal_, (std::vector<std::string>{"through the loader"}));

  HBURLProtocol::unregisterViewController(*host_);
  EXPECT_FALSE(HBURLProtocol::canInitWithRequest(makeRequest(kExecUrl, {{"vc", identity()}, {"rc", "2"}})));
}

// Asks a registry of the test's own, so that the whitelist is the test's and
// not the first one the process registered.
class RegistryProtocolClass : public plat::UrlProtocolClass {
 public:
  explicit RegistryProtocolClass(const HBURLProtocolRegistry& registry) : registry_(registry) {}
  bool canInitWithRequest(const plat::UrlRequest& request) override {
    return HBURLProtocol::canInitWithRequest(request, registry_);
  }
  std::unique_ptr<plat::UrlProtocol> create(const plat::UrlRequest& request, plat::UrlProtocolClient& client) override {
    return std::make_unique<HBURLProtocol>(request, client, registry_.whitelist());
  }

 private:
  const HBURLProtocolRegistry& registry_;
};

// A page's requests, through the URL-loading system: one whose text names a
// listed host without having a host at all is refused, not sent to the host
// that curl would read from it.
TEST(URLProtocolPageTest, PageRequestsReachOnlyTheHostsTheWhitelistNames) {
  hbtest::TempDevice device;
  // A server on the loopback address: the browser engine's network is the machine's.
  fakeservices::FakeHttpServer server;
  server.respond("/x", fakeservices::FakeHttpResponse::withBody("private"));
  server.respond("/open", fakeservices::FakeHttpResponse::withBody("public"));
  const std::string port = std::to_string(server.port());

  std::shared_ptr<plat::WebView> webView = plat::WebView::create();
  auto host = TestBridgeHost::create(webView);
  host->setWhitelist(std::make_shared<HBWhitelist>(std::vector<std::string>{"*://127.0.0.2", "*://127.0.0.1/open"}));
  HBURLProtocolRegistry registry;
  plat::LogCapture log;
  registry.registerViewController(host);
  auto protocolClass = std::make_shared<RegistryProtocolClass>(registry);
  plat::UrlLoadingSystem::shared().registerProtocolClass(protocolClass);

  // A page of the device's own, which may read other origins as the bundle's pages do.
  const std::filesystem::path page = device.writeBundleFile("www/blank.html", "<p>blank</p>");
  struct FinishWatcher : plat::WebViewDelegate {
    bool finished = false;
    void webViewDidFinishLoad(plat::WebView&) override { finished = true; }
  };
  auto watcher = std::make_shared<FinishWatcher>();
  webView->setDelegate(watcher);
  webView->loadRequest(plat::UrlRequest(plat::Url::fileUrl(page)));
  ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return watcher->finished; }, std::chrono::seconds(30)));
  webView->stringByEvaluatingJavaScriptFromString(
      "function fetch(url) { var r = new XMLHttpRequest(); r.open('GET', url, false);"
      "r.setRequestHeader('vc', '" + std::to_string(host->identityNumber()) + "');"
      "try { r.send(); return r.status + ' ' + r.responseText; } catch (e) { return e.name; } }");
  auto fetch = [&](const std::string& url) {
    return webView->stringByEvaluatingJavaScriptFromString("fetch('" + url + "')");
  };
  // The page's engine writes the first URL in its usual form before the
  // protocol sees it; it still names no listed host.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"http:127.0.0.2%2F@127.0.0.1:" + port + "/x", "http://127.0.0.2%2F@127.0.0.1:" + port + "/x"},
      {"http://127.0.0.1:" + port + "/x", "http://127.0.0.1:" + port + "/x"}};
  for (const auto& [url, seen] : refused) {
    EXPECT_EQ(fetch(url), "401 ERROR whitelist rejection: url='" + seen + "'");
  }
  EXPECT_EQ(fetch("http://127.0.0.1:" + port + "/open"), "200 public");

  plat::UrlLoadingSystem::shared().unregisterProtocolClass(protocolClass);
  const std::vector<fakeservices::FakeHttpRequest> reached = server.requests();
  ASSERT_EQ(reached.size(), 1u);
  EXPECT_EQ(reached[0].path, "/open");
}

}  // namespace
