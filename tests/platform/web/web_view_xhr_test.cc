// XMLHttpRequest through the URL-loading system: file URLs, loopback HTTP and
// registered protocols, asynchronous and synchronous.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakeservices/fake_http_server.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/net/urlloading/url_protocol.h"
#include "platform/web/web_view.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {

using fakeservices::FakeHttpRequest;
using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

namespace {

using ::testing::ElementsAre;

// Logs "xhr <status> <statusText> <readyStates> <responseText>" on load and
// "xhr error <status> <readyState>" on error.
constexpr const char* kReporter = R"(
function report(xhr) {
  var states = [];
  xhr.onreadystatechange = function () { states.push(xhr.readyState); };
  xhr.onload = function () {
    console.log('xhr ' + xhr.status + ' ' + xhr.statusText + ' ' + states.join('') + ' ' + xhr.responseText);
  };
  xhr.onerror = function () { console.log('xhr error ' + xhr.status + ' ' + xhr.readyState); };
  return xhr;
}
)";

// Every test starts on a loaded file page that defines report(), so eval() scripts can call it,
// and relative names such as data.txt resolve to the files beside index.html.
class WebViewXhrTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    // The last two bytes are one accented letter in UTF-8; text decoded in another encoding would
    // not compare equal.
    writePage("www/data.txt", "file data \xc3\xa9");
    page_ = writePage("www/index.html", std::string("<script>") + kReporter + "</script>");
    ASSERT_TRUE(load(page_));
  }

  // The URL has to hold something until SetUp replaces it. It is kept so that a test can compare
  // it with a request's main document.
  plat::Url page_ = *plat::Url::parse("about:blank");
};

TEST_F(WebViewXhrTest, AsyncRequestForAFileUrl) {
  plat::LogCapture capture;
  // The value of the last expression is what eval() returns: readyState 1 shows that send() came
  // back with the request still pending. report() installs its handler before open(), so the state
  // 1 that open() raises is recorded too and the log reads 1234.
  EXPECT_EQ(eval("var x = report(new XMLHttpRequest()); x.open('GET', 'data.txt'); x.send(); x.readyState"), "1");
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] xhr"); }));
  // The host answers the page's file requests: status 200, the text as UTF-8.
  EXPECT_THAT(linesStartingWith(capture, {"[console.log]"}),
              ElementsAre("[console.log] xhr 200 OK 1234 file data \xc3\xa9"));
}

// Passing false as the third argument of open() makes send() block, so state, status and text can
// be read in the same script without any waiting.
TEST_F(WebViewXhrTest, SyncRequestAnswersBeforeSendReturns) {
  EXPECT_EQ(eval("var s = new XMLHttpRequest(); s.open('GET', 'data.txt', false); s.send();"
                 "s.readyState + ':' + s.status + ':' + s.responseText"),
            "4:200:file data \xc3\xa9");
}

TEST_F(WebViewXhrTest, MissingFileReportsAnError) {
  plat::LogCapture capture;
  eval("var m = report(new XMLHttpRequest()); m.open('GET', 'missing.txt'); m.send();");
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] xhr"); }));
  // One exact line also shows that onload did not run beside onerror.
  EXPECT_THAT(linesStartingWith(capture, {"[console.log]"}), ElementsAre("[console.log] xhr error 0 4"));
}

// Each script catches its own exception and evaluates to the exception's name. In the third case
// the first send() has completed, leaving the request no longer opened, so the second one throws.
// In the fourth the bracket never closes, which makes the URL unparsable; 'opened' would be the
// value if open() accepted it.
TEST_F(WebViewXhrTest, MisuseThrowsToThePage) {
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"try { new XMLHttpRequest().send(); } catch (e) { e.name }", "InvalidStateError"},
      {"try { new XMLHttpRequest().setRequestHeader('a', 'b'); } catch (e) { e.name }", "InvalidStateError"},
      {"var t = new XMLHttpRequest(); t.open('GET', 'data.txt', false); t.send();"
       "try { t.send(); } catch (e) { e.name }",
       "InvalidStateError"},
      {"try { new XMLHttpRequest().open('GET', 'http://[oops/'); 'opened' } catch (e) { e.name }", "SyntaxError"},
      {"try { new XMLHttpRequest().open('GET'); } catch (e) { e.name }", "TypeError"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;
}

TEST_F(WebViewXhrTest, HttpRequestCarriesHeadersBodyAndUserAgent) {
  FakeHttpServer server(env_.clock());
  server.respond("/api", FakeHttpResponse(201, {{"Content-Type", "text/plain"}, {"X-Reply", "yes"}}, "created"));
  plat::LogCapture capture;
  // Assigning onload again replaces the handler that report() set, so the log line begins with
  // 'reply' instead of 'xhr'. The lower-case 'post' must reach the server as POST, and the two
  // spellings of X-Test name one header whose values are joined.
  eval("var h = report(new XMLHttpRequest()); h.open('post', '" + server.url("/api?x=1") +
       "');"
       "h.setRequestHeader('X-Test', 'one'); h.setRequestHeader('x-test', 'two');"
       "h.setRequestHeader('User-Agent', 'Impostor/1.0');"
       "h.onload = function () { console.log('reply ' + h.status + ' ' + h.statusText + ' ' +"
       "  h.getResponseHeader('x-reply') + ' ' + h.getResponseHeader('missing') + ' ' + h.responseText); };"
       "h.send('payload');");
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] reply"); }));
  // A header the response lacks is null, which the concatenation prints as 'null'.
  EXPECT_TRUE(capture.contains("[console.log] reply 201 Created yes null created"));

  // The size is asserted first because the next line indexes the list.
  ASSERT_EQ(server.requests().size(), 1u);
  const FakeHttpRequest request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api?x=1");
  EXPECT_EQ(request.body, "payload");
  EXPECT_EQ(request.headers.at("X-Test"), "one, two");
  // The engine lets a page name its own user agent for a request, as browsers now do.
  EXPECT_EQ(request.headers.at("User-Agent"), "Impostor/1.0");
  // The script sets no content type; a string body gets this one from the engine.
  EXPECT_EQ(request.headers.at("Content-Type"), "text/plain;charset=UTF-8");

  // The page's variable h is global, so a later eval() can still reach it. Names come back in
  // lower case, each line ended by CRLF.
  EXPECT_NE(eval("h.getAllResponseHeaders()").find("x-reply: yes\r\n"), std::string::npos);
}

// No answer is registered for this path, so the server replies 404. A complete HTTP answer passes
// through all four states and fires load, whatever its status.
TEST_F(WebViewXhrTest, HttpErrorStatusIsALoadNotAnError) {
  FakeHttpServer server(env_.clock());
  plat::LogCapture capture;
  eval("var n = report(new XMLHttpRequest()); n.open('GET', '" + server.url("/nothing") + "'); n.send();");
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] xhr"); }));
  EXPECT_TRUE(capture.contains("[console.log] xhr 404 Not Found 1234"));
}

// Everything up to abort() runs in one script, with a server that never answers, so the request is
// certainly in flight. abort() raises state 4 and then the abort event; afterwards readyState
// falls back to 0 without another event, which is why the result ends in 0 while no 'state0' is
// seen.
TEST_F(WebViewXhrTest, AbortStopsTheRequestAndTellsThePage) {
  FakeHttpServer server(env_.clock());
  server.respond("/slow", FakeHttpResponse::neverAnswer());
  plat::LogCapture capture;
  EXPECT_EQ(eval("var a = new XMLHttpRequest(); var seen = [];"
                 "a.onreadystatechange = function () { seen.push('state' + a.readyState); };"
                 "a.onabort = function () { seen.push('abort'); };"
                 "a.onload = function () { console.log('aborted request loaded'); };"
                 "a.open('GET', '" +
                 server.url("/slow") +
                 "'); a.send(); a.abort();"
                 "seen.join(',') + ' ' + a.readyState"),
            "state1,state4,abort 0");
  // Time is moved on so that a late load would have its chance to be logged.
  env_.fastForwardBy(std::chrono::seconds(2));
  EXPECT_FALSE(capture.contains("aborted request loaded"));
}

TEST_F(WebViewXhrTest, RequestsOfAClosedPageNeverReachIt) {
  FakeHttpServer server(env_.clock());
  server.respond("/late", FakeHttpResponse::neverAnswer());
  plat::LogCapture capture;
  eval(
      "var l = new XMLHttpRequest(); l.onload = function () { console.log('old page got it'); };"
      "l.open('GET', '" +
      server.url("/late") + "'); l.send();");
  // Loading this page replaces the one whose request is still pending. Its own timer marks the
  // moment up to which the old handler must have stayed silent.
  ASSERT_TRUE(loadHtml("<script>setTimeout(function () { console.log('next page'); }, 50);</script>"));
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] next page"); }));
  EXPECT_FALSE(capture.contains("old page got it"));
}

// A protocol of the kind the bridge registers: it takes the requests `takes`
// accepts and answers each itself, with the status and text `answer` gives.
class AnsweringProtocolClass : public plat::UrlProtocolClass {
 public:
  using Takes = std::function<bool(const plat::UrlRequest&)>;
  using Answer = std::function<std::pair<int, std::string>(const plat::UrlRequest&)>;
  AnsweringProtocolClass(Takes takes, Answer answer) : takes_(std::move(takes)), answer_(std::move(answer)) {}

  // The predicate runs without the lock, so it must not touch state shared between threads; the
  // ones passed below capture nothing.
  bool canInitWithRequest(const plat::UrlRequest& request) override { return takes_(request); }
  // The request is recorded before its protocol exists, so seen() lists requests in the order they
  // were taken. The inner braces release the lock before the protocol is constructed.
  std::unique_ptr<plat::UrlProtocol> create(const plat::UrlRequest& request, plat::UrlProtocolClient& client) override {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(request);
    }
    return std::make_unique<AnsweringProtocol>(request, client, answer_);
  }
  // Returns a copy made under the lock, so a test can read it while the loader thread may still
  // append.
  std::vector<plat::UrlRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Holds its own copy of the answer function and so does not depend on the class object that
  // created it.
  class AnsweringProtocol : public plat::UrlProtocol {
   public:
    AnsweringProtocol(const plat::UrlRequest& request, plat::UrlProtocolClient& client, Answer answer)
        : UrlProtocol(request, client), answer_(std::move(answer)) {}
    // Answers entirely within this call, in the order the client is told of a load: response, then
    // data, then the finish.
    void startLoading() override {
      const auto [status, body] = answer_(request());
      plat::UrlResponse response{
          request().url, "text/plain", -1, std::nullopt, status, "HTTP/1.1", {{"Content-Type", "text/plain"}}};
      client().didReceiveResponse(*this, response, plat::UrlCacheStoragePolicy::NotAllowed);
      // An empty text, such as that of the 401 answer, sends no data at all.
      if (!body.empty()) client().didLoadData(*this, plat::Data(body.begin(), body.end()));
      client().didFinishLoading(*this);
    }
    // startLoading() has delivered everything by the time it returns, so no work is left to
    // cancel.
    void stopLoading() override {}

   private:
    Answer answer_;
  };

  Takes takes_;
  Answer answer_;
  mutable std::mutex mutex_;  // create() runs on the loader thread
  std::vector<plat::UrlRequest> seen_;
};

// The bridge's own: the page's "/!bridge_exec" requests, answered 200 "exec <rc>".
std::shared_ptr<AnsweringProtocolClass> execProtocol() {
  // The path is compared without the query, so '/!bridge_exec?1234' is taken as well. Echoing the
  // rc header in the text shows that the page's header arrived; a request without one gets 'exec
  // ?'.
  return std::make_shared<AnsweringProtocolClass>(
      [](const plat::UrlRequest& request) { return request.url.isFileUrl() && request.url.path() == "/!bridge_exec"; },
      [](const plat::UrlRequest& request) {
        return std::make_pair(200, "exec " + request.valueForHTTPHeaderField("rc").value_or("?"));
      });
}

// Every request for "/refused", of any scheme, answered 401, as the bridge's
// protocol answers what the whitelist refuses.
std::shared_ptr<AnsweringProtocolClass> refusingProtocol() {
  // Only the path decides, so the file page's '/refused' and the HTTP server's are both taken.
  return std::make_shared<AnsweringProtocolClass>(
      [](const plat::UrlRequest& request) { return request.url.path() == "/refused"; },
      [](const plat::UrlRequest&) { return std::make_pair(401, std::string()); });
}

TEST_F(WebViewXhrTest, RegisteredProtocolSeesThePageRequests) {
  auto protocol = execProtocol();
  plat::UrlLoadingSystem::shared().registerProtocolClass(protocol);
  plat::LogCapture capture;
  eval(
      "var b = report(new XMLHttpRequest()); b.open('HEAD', '/!bridge_exec?1234', true);"
      "b.setRequestHeader('vc', '7'); b.setRequestHeader('rc', '1'); b.send();");
  ASSERT_TRUE(waitForPage([&] { return capture.contains("[console.log] xhr"); }));
  std::string syncAnswer = eval(
      "var c = new XMLHttpRequest(); c.open('GET', '/!bridge_exec', false);"
      "c.setRequestHeader('rc', '2'); c.send(); c.status + ' ' + c.responseText");
  // The shared system outlives this test, so the class is removed before the checks below, one of
  // which can return early.
  plat::UrlLoadingSystem::shared().unregisterProtocolClass(protocol);

  EXPECT_TRUE(capture.contains("[console.log] xhr 200 OK 1234 exec 1"));
  EXPECT_EQ(syncAnswer, "200 exec 2");
  std::vector<plat::UrlRequest> seen = protocol->seen();
  // The asynchronous request was awaited before the synchronous one was sent, so the HEAD request
  // is always the first entry.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].url.absoluteString(), "file:///!bridge_exec?1234");
  EXPECT_EQ(seen[0].httpMethod, "HEAD");
  EXPECT_EQ(seen[0].valueForHTTPHeaderField("vc"), "7");
  EXPECT_EQ(seen[0].valueForHTTPHeaderField("User-Agent"), webView_->userAgent());
  EXPECT_EQ(seen[0].mainDocumentUrl, page_);
  EXPECT_EQ(seen[1].httpMethod, "GET");
}

TEST_F(WebViewXhrTest, FetchAndXhrOfARefusedUrlSettleWithTheProtocolsAnswer) {
  FakeHttpServer server;
  auto protocol = refusingProtocol();
  plat::UrlLoadingSystem::shared().registerProtocolClass(protocol);
  plat::LogCapture capture;
  const std::string remote = server.url("/refused");
  // A local file's request goes to the host whole; an HTTP request is asked
  // about before it leaves: both roads end in the protocol's answer.
  eval("function said(what) { return function (r) { console.log(what + ' ' + r.status); }; }"
       "function failed(what) { return function () { console.log(what + ' failed'); }; }"
       "fetch('/refused').then(said('fetch file'), failed('fetch file'));"
       "fetch('" + remote + "').then(said('fetch http'), failed('fetch http'));"
       "var x = new XMLHttpRequest(); x.open('GET', '" + remote + "', true);"
       "x.onload = function () { console.log('xhr http ' + x.status); }; x.onerror = failed('xhr http'); x.send();");
  // The failure handlers log the same prefixes, so a request that wrongly fails also ends the wait
  // and shows up in the checks below. A 401 is still an answer: fetch resolves and XMLHttpRequest
  // fires load.
  ASSERT_TRUE(waitForPage([&] {
    return capture.contains("fetch file") && capture.contains("fetch http") && capture.contains("xhr http");
  }));
  plat::UrlLoadingSystem::shared().unregisterProtocolClass(protocol);
  EXPECT_TRUE(capture.contains("[console.log] fetch file 401"));
  EXPECT_TRUE(capture.contains("[console.log] fetch http 401"));
  EXPECT_TRUE(capture.contains("[console.log] xhr http 401"));
  // The protocol answered in the server's place, so neither HTTP request may have reached it.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebViewXhrTest, AStringsPageShowsItsTextWhateverItsBaseUrlWouldBeAnswered) {
  FakeHttpServer server;
  auto protocol = refusingProtocol();
  plat::UrlLoadingSystem::shared().registerProtocolClass(protocol);
  // A base URL a protocol would answer, and one a server would: the page is
  // the text either way, and nothing is asked of either.
  for (const std::string& base : {server.url("/refused"), server.url("/page")}) {
    SCOPED_TRACE(base);
    // The protocol would take the first base URL by its path; the second it leaves alone, so a
    // request for that one would show up at the server.
    ASSERT_TRUE(loadHtml("<p id='text'>from the string</p>", plat::Url::parse(base)));
    EXPECT_EQ(eval("document.getElementById('text') ? document.getElementById('text').textContent : ''"),
              "from the string");
    EXPECT_EQ(eval("location.href"), base);
  }
  // The next page of that address is loaded as any other: the protocol
  // answers it, and the load starts and finishes once.
  const int starts = delegate_->starts;
  // The string pages above have already counted, so only the differences from here on are
  // compared.
  const int finishes = delegate_->finishes;
  ASSERT_TRUE(load(*plat::Url::parse(server.url("/refused"))));
  // The 401 answer carries no text: the document has a body, and it is empty. 'none' would mean
  // there was no body.
  EXPECT_EQ(eval("document.body ? document.body.textContent : 'none'"), "");
  EXPECT_EQ(delegate_->starts - starts, 1);
  EXPECT_EQ(delegate_->finishes - finishes, 1);
  EXPECT_TRUE(delegate_->errors.empty());
  plat::UrlLoadingSystem::shared().unregisterProtocolClass(protocol);
  // This covers the whole test, both string pages and the load the protocol answered.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace hbtest
