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
#include "support/web/load_end.h"

namespace {

using namespace std::chrono_literals;
using hbtest::TestBridgeHost;

// Where a page in the bundle sends "/!bridge_exec", and that page.
constexpr const char* kExecUrl = "file:///!bridge_exec";
constexpr const char* kPageUrl = "file:///app/www/index.html";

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

// As the web view marks what a page sends: the host's page unless told otherwise.
plat::UrlRequestProvenance sentBy(const plat::WebView& webView, const std::string& document = kPageUrl,
                                  bool mainFrame = true) {
  return plat::UrlRequestProvenance{
      .webViewIdentifier = webView.identifier(), .mainFrame = mainFrame, .documentUrl = *plat::Url::parse(document)};
}

class URLProtocolTest : public hbtest::BridgeTest {
 protected:
  std::string identity() const { return std::to_string(host_->identityNumber()); }
  bool canInit(const plat::UrlRequest& request) { return HBURLProtocol::canInitWithRequest(request, registry_); }

  // A bridge request of the host's own page.
  plat::UrlRequest fromPage(const std::vector<Header>& headers) {
    plat::UrlRequest request = makeRequest(kExecUrl, headers);
    request.provenance = sentBy(page());
    return request;
  }

  // Starts a protocol instance for the request and returns what it answered.
  std::unique_ptr<RecordingClient> answer(const plat::UrlRequest& request) {
    auto client = std::make_unique<RecordingClient>();
    HBURLProtocol protocol(request, *client, registry_);
    protocol.startLoading();
    return client;
  }
  // A bridge request through both steps: it is always taken, then answered.
  std::unique_ptr<RecordingClient> exec(const plat::UrlRequest& request) {
    EXPECT_TRUE(canInit(request)) << "every request at the bridge's path is answered here";
    return answer(request);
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

TEST_F(URLProtocolTest, ExecWithCommandsIsAnsweredEmptyAndItsCommandsAreQueuedAndRun) {
  registry_.registerViewController(host_);
  const std::string commands = R"([[null,"Rec","record",["a"]],[null,"Rec","record",["b"]]])";

  expectPlainAnswer(*exec(fromPage({{"vc", identity()}, {"rc", "1"}, {"cmds", commands}})), 200, "");
  EXPECT_TRUE(journal_.empty()) << "the commands are run on the main loop, not on the loader thread";

  // Only an execute after the enqueue runs them.
  ASSERT_TRUE(env_.runUntil([&] { return journal_.size() == 2; }, kWait));
  EXPECT_EQ(journal_, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page().countScriptsStartingWith(kFetchScript), 0u);
}

TEST_F(URLProtocolTest, ExecWithoutCommandsIsAnsweredEmptyAndPokesTheQueueWithItsCounter) {
  registry_.registerViewController(host_);
  auto poke = [&](const std::string& counter, const std::vector<Header>& extra = {}) {
    std::vector<Header> headers = {{"vc", identity()}, {"rc", counter}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    SCOPED_TRACE(counter);
    expectPlainAnswer(*exec(fromPage(headers)), 200, "");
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

TEST_F(URLProtocolTest, ExecWithoutCounterIsRefusedAndReachesNothing) {
  registry_.registerViewController(host_);
  page().setWaitingCommands(R"([[null,"Rec","record",["x"]]])");
  for (const std::string& commands : {std::string(), std::string(R"([[null,"Rec","record",["y"]]])")}) {
    std::vector<Header> headers = {{"vc", identity()}};
    if (!commands.empty()) headers.push_back({"cmds", commands});
    log_.clear();

    expectPlainAnswer(*exec(fromPage(headers)), 401, "");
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
  auto found = [&](const plat::UrlRequest& request) { return !registry_.controllerForRequest(request).expired(); };
  for (const Case& c : cases) {
    const plat::UrlRequest request = makeRequest(kExecUrl, c.headers);
    EXPECT_EQ(found(request), c.found) << c.name;
    // A bridge request from the host's page is served exactly when it names the host.
    plat::UrlRequest fromHostsPage = request;
    fromHostsPage.provenance = sentBy(page());
    fromHostsPage.setValue("1", "rc");
    EXPECT_EQ(answer(fromHostsPage)->response->statusCode, c.found ? 200 : 401) << c.name;
  }

  const plat::UrlRequest byUserAgent = makeRequest(kExecUrl, {{"User-Agent", "A (" + mine + ")"}});
  registry_.unregisterViewController(*host_);
  EXPECT_FALSE(found(byUserAgent)) << "unregistered";

  registry_.registerViewController(host_);
  EXPECT_TRUE(found(byUserAgent)) << "registered again";
  plugin_.reset();
  host_.reset();  // gone without unregistering
  EXPECT_FALSE(found(byUserAgent)) << "destroyed";
}

// The number a request presents only names a host: the bridge serves the
// request when the host's own web view sent it, from its main frame, for one
// of the host's local pages or a page its whitelist allows. Every other
// sender is refused, whether it guesses a small number or knows the host's.
TEST_F(URLProtocolTest, OnlyTheHostsOwnPageReachesItsQueueWhateverNumberOthersPresent) {
  useWhitelist({"http://127.0.0.1/*"});
  registry_.registerViewController(host_);
  auto otherWebView = hbtest::FakeWebView::make();
  const plat::WebView& mine = page();
  struct Case {
    const char* name;
    std::optional<plat::UrlRequestProvenance> sender;
    bool served;
  };
  const std::vector<Case> cases = {
      // The host's own pages.
      {"local page", sentBy(mine), true},
      {"listed origin", sentBy(mine, "http://127.0.0.1:8080/app/index.html"), true},
      // A page in another web view (the in-app browser's), even a listed one.
      {"other web view", sentBy(*otherWebView, kPageUrl), false},
      {"other web view, listed origin", sentBy(*otherWebView, "http://127.0.0.1/x.html"), false},
      // A frame inside the host's page, even one of a listed origin.
      {"frame of another origin", sentBy(mine, "http://localhost:8080/ad.html", false), false},
      {"frame of a listed origin", sentBy(mine, "http://127.0.0.1/frame.html", false), false},
      // A document the whitelist does not name, in the host's own web view.
      {"unlisted origin", sentBy(mine, "http://localhost:8080/evil.html"), false},
      {"listed host over https", sentBy(mine, "https://127.0.0.1/evil.html"), false},
      {"inline document", sentBy(mine, "data:text/html,evil"), false},
      {"blank document", sentBy(mine, "about:blank"), false},
      // No web view at all.
      {"no provenance", std::nullopt, false},
  };
  std::vector<std::string> numbers;
  for (int n = 1; n <= 64; ++n) numbers.push_back(std::to_string(n));
  numbers.push_back(identity());  // as if it had leaked

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.clear();
    log_.clear();
    int served = 0;
    for (const std::string& number : numbers) {
      plat::UrlRequest request = makeRequest(
          kExecUrl, {{"vc", number}, {"rc", "1"}, {"cmds", R"([[null,"Rec","record",["vc )" + number + R"("]]])"}});
      request.provenance = c.sender;
      const std::unique_ptr<RecordingClient> client = exec(request);
      served += client->response && client->response->statusCode == 200;
    }
    env_.runUntilIdle();
    if (c.served) {
      EXPECT_EQ(served, 1);
      EXPECT_EQ(journal_, std::vector<std::string>{"vc " + identity()});
    } else {
      EXPECT_EQ(served, 0);
      EXPECT_TRUE(journal_.empty());
      EXPECT_EQ(log_.count("HBURLProtocol: refused a bridge request"), numbers.size());
    }
  }
}

TEST_F(URLProtocolTest, WithoutAWhitelistAnyPageOfTheHostsOwnWebViewMainFrameReachesItsQueue) {
  registry_.registerViewController(host_);
  auto request = [&](const plat::UrlRequestProvenance& sender) {
    plat::UrlRequest exec = makeRequest(kExecUrl, {{"vc", identity()}, {"rc", "1"}});
    exec.provenance = sender;
    return exec;
  };
  EXPECT_EQ(answer(request(sentBy(page(), "http://anywhere.example.com/")))->response->statusCode, 200);
  EXPECT_EQ(answer(request(sentBy(page(), "http://anywhere.example.com/", false)))->response->statusCode, 401);
  EXPECT_EQ(answer(request(sentBy(*hbtest::FakeWebView::make())))->response->statusCode, 401);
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

  // The host's own web view sent it: refused whatever number, or none, its
  // headers give (a page may set its requests' headers itself).
  const std::vector<std::vector<Header>> headerSets = {{}, {{"User-Agent", "Mozilla/5.0 (own agent)"}}, {{"vc", "0"}}};
  for (const std::vector<Header>& headers : headerSets) {
    plat::UrlRequest fromHostsPage = makeRequest("http://evil.example.com/steal", headers);
    fromHostsPage.provenance = sentBy(page());
    EXPECT_TRUE(canInit(fromHostsPage)) << headers.size();
    plat::UrlRequest allowed = makeRequest("http://allowed.example.com/page", headers);
    allowed.provenance = sentBy(page());
    EXPECT_FALSE(canInit(allowed));
  }
  // Another web view's page (the in-app browser's) is not the host's to limit.
  auto otherView = plat::WebView::create();
  plat::UrlRequest fromElsewhere = makeRequest("http://evil.example.com/steal");
  fromElsewhere.provenance = sentBy(*otherView);
  EXPECT_FALSE(canInit(fromElsewhere));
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
  auto send = [&](const std::string& counter) {
    plat::UrlLoadResult result = plat::UrlLoadingSystem::shared().sendSynchronousRequest(
        fromPage({{"User-Agent", "Test (" + identity() + ")"}, {"rc", counter}}));
    EXPECT_TRUE(result.response) << (result.error ? result.error->description() : "");
    return result.response ? result.response->statusCode : 0;
  };

  EXPECT_EQ(send("1"), 200);
  ASSERT_TRUE(env_.runUntil([&] { return !journal_.empty(); }, kWait));
  EXPECT_EQ(journal_, (std::vector<std::string>{"through the loader"}));

  HBURLProtocol::unregisterViewController(*host_);
  page().setWaitingCommands(R"([[null,"Rec","record",["after it went"]]])");
  EXPECT_EQ(send("2"), 401);
  env_.runUntilIdle();
  EXPECT_EQ(journal_.size(), 1u);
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
    return std::make_unique<HBURLProtocol>(request, client, registry_);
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
  auto watcher = std::make_shared<hbtest::LoadEnd>();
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
  // Without the host's number in its headers, the page's request is still the host's page's.
  EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString(
                "var p = new XMLHttpRequest(); p.open('GET', 'http://127.0.0.1:" + port +
                "/x', false); p.send(); p.status + ' ' + p.responseText"),
            "401 ERROR whitelist rejection: url='http://127.0.0.1:" + port + "/x'");

  plat::UrlLoadingSystem::shared().unregisterProtocolClass(protocolClass);
  const std::vector<fakeservices::FakeHttpRequest> reached = server.requests();
  ASSERT_EQ(reached.size(), 1u);
  EXPECT_EQ(reached[0].path, "/open");
}

}  // namespace
