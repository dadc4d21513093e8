// Every request a page sends names the web view and the document that sent
// it, whatever the page does with its headers: the bridge's URL protocol
// tells the main page's requests from every other page's by it.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakeservices/fake_http_server.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/net/urlloading/url_protocol.h"
#include "platform/web/web_view.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {
namespace {

using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

// Sees every request on its way and takes none: the built-in schemes answer.
class RequestWitness : public plat::UrlProtocolClass {
 public:
  bool canInitWithRequest(const plat::UrlRequest& request) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(request);
    return false;
  }
  std::unique_ptr<plat::UrlProtocol> create(const plat::UrlRequest&, plat::UrlProtocolClient&) override {
    return nullptr;
  }
  // The requests seen whose URL ends with `suffix`.
  std::vector<plat::UrlRequest> endingWith(const std::string& suffix) const {
    std::lock_guard lock(mutex_);
    std::vector<plat::UrlRequest> found;
    for (const plat::UrlRequest& request : seen_) {
      if (request.url.absoluteString().ends_with(suffix)) found.push_back(request);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;  // asked on the loader thread
  std::vector<plat::UrlRequest> seen_;
};

class WebViewProvenanceTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    plat::UrlLoadingSystem::shared().registerProtocolClass(witness_);
  }
  void TearDown() override {
    plat::UrlLoadingSystem::shared().unregisterProtocolClass(witness_);
    WebViewTest::TearDown();
  }

  void expectSentBy(const std::vector<plat::UrlRequest>& requests, const plat::WebView& webView,
                    const plat::Url& document, size_t count) {
    ASSERT_EQ(requests.size(), count);
    for (const plat::UrlRequest& request : requests) {
      SCOPED_TRACE(request.url.absoluteString());
      ASSERT_TRUE(request.provenance);
      EXPECT_EQ(request.provenance->webViewIdentifier, webView.identifier());
      EXPECT_TRUE(request.provenance->mainFrame);
      EXPECT_EQ(request.provenance->documentUrl, document);
    }
  }

  std::shared_ptr<RequestWitness> witness_ = std::make_shared<RequestWitness>();
};

TEST_F(WebViewProvenanceTest, DocumentScriptsAndRequestsNameTheirWebViewAndDocument) {
  writePage("www/data.txt", "data");
  writePage("www/lib.js", "var a = new XMLHttpRequest(); a.open('GET', 'data.txt'); a.send();");
  const plat::Url page = writePage("www/index.html",
                                   "<script src='lib.js'></script><script>"
                                   "var s = new XMLHttpRequest(); s.open('GET', 'data.txt', false);"
                                   "s.setRequestHeader('vc', '1'); s.send();</script>");
  ASSERT_TRUE(load(page));
  eval("var late = new XMLHttpRequest(); late.open('GET', 'data.txt', false); late.send();");
  // The document itself is the engine's own file load; what it asks for goes
  // through the host.
  expectSentBy(witness_->endingWith("lib.js"), *webView_, page, 1);
  ASSERT_TRUE(waitForPage([&] { return witness_->endingWith("data.txt").size() == 3; }));
  expectSentBy(witness_->endingWith("data.txt"), *webView_, page, 3);

  // Another web view showing the same page is told apart.
  std::shared_ptr<plat::WebView> other = plat::WebView::create();
  EXPECT_NE(other->identifier(), webView_->identifier());
  other->loadRequest(plat::UrlRequest(page));
  ASSERT_TRUE(waitForPage([&] { return witness_->endingWith("lib.js").size() == 2; }));
  const plat::UrlRequest fromOther = witness_->endingWith("lib.js")[1];
  ASSERT_TRUE(fromOther.provenance);
  EXPECT_EQ(fromOther.provenance->webViewIdentifier, other->identifier());
  EXPECT_EQ(fromOther.provenance->documentUrl, page);
}

// A provenance given with a request to load is the web view's own once it loads.
TEST_F(WebViewProvenanceTest, ALoadRequestCannotBringAProvenanceOfItsOwn) {
  FakeHttpServer server(env_.clock());
  server.respond("/index.html", FakeHttpResponse(200, {{"Content-Type", "text/html"}}, "<p>page</p>"));
  const plat::Url page = *plat::Url::parse(server.url("/index.html"));
  plat::UrlRequest request(page);
  request.provenance = plat::UrlRequestProvenance{.webViewIdentifier = webView_->identifier() + 1000,
                                                  .mainFrame = false,
                                                  .documentUrl = *plat::Url::parse("http://elsewhere.test/")};
  webView_->loadRequest(request);
  ASSERT_TRUE(waitForLoadEnd());
  expectSentBy(witness_->endingWith("index.html"), *webView_, page, 1);
}

// After a redirect the document is where it came from, and so are its
// requests; the web view's request names it too, as its navigation policy
// reads the page shown from there.
TEST_F(WebViewProvenanceTest, ARedirectedDocumentAndItsRequestsNameWhereItLanded) {
  FakeHttpServer server(env_.clock());
  server.respond("/go", FakeHttpResponse(302, {{"Location", "/landing"}}));
  server.respond("/landing", FakeHttpResponse(200, {{"Content-Type", "text/html"}},
                                              "<script>var r = new XMLHttpRequest();"
                                              "r.open('GET', '/api', false); r.send();</script>"));
  ASSERT_TRUE(load(*plat::Url::parse(server.url("/go"))));
  expectSentBy(witness_->endingWith("/go"), *webView_, *plat::Url::parse(server.url("/go")), 1);
  expectSentBy(witness_->endingWith("/api"), *webView_, *plat::Url::parse(server.url("/landing")), 1);
  ASSERT_TRUE(webView_->request());
  EXPECT_EQ(webView_->request()->url.absoluteString(), server.url("/landing"));
}


// A request the main frame hands to the host instead of sending it arrives
// as the GET the page would have sent: its headers but those a page may not
// set (or could not send), the page's user agent, the provenance of the main
// frame. A frame's document has no such channel, and a malformed hand-over is
// not taken.
TEST_F(WebViewProvenanceTest, ARequestTheMainFrameHandsTheHostArrivesAsItsOwnRequest) {
  writePage("www/frame.html", "<p>frame</p>");
  const plat::Url page = writePage("www/index.html", "<iframe src='frame.html'></iframe>");
  ASSERT_TRUE(load(page));
  ASSERT_TRUE(waitForPage([&] { return eval("frames[0].document.readyState") == "complete"; }));
  eval(R"(function hand(target, detail, cancelable) {
    var event = new CustomEvent('hbhostrequest', { cancelable: cancelable !== false, detail: detail });
    return !target.dispatchEvent(event);
  }
  function request(url) { return JSON.stringify({ url: url, headers: { vc: '7', 'X-Mine': 'yes' } }); })");

  struct NotTaken {
    const char* what;
    const char* script;
  };
  const NotTaken notTaken[] = {
      {"a frame's document", "hand(frames[0].document, request('ignored'))"},
      {"an event the page cannot cancel", "hand(document, request('ignored'), false)"},
      {"a detail that is no text", "hand(document, { url: 'ignored' })"},
      {"a detail that is no JSON", "hand(document, '{url: ignored')"},
      {"a URL that does not parse", "hand(document, JSON.stringify({ url: 'http://[' }))"},
  };
  for (const NotTaken& attempt : notTaken) EXPECT_EQ(eval(attempt.script), "false") << attempt.what;

  EXPECT_EQ(eval("hand(document, JSON.stringify({ url: 'carried', headers: { vc: '7', 'X-Mine': 'yes', "
                 "Origin: 'http://elsewhere.test', Cookie: 'a=b', 'Sec-Fetch-Site': 'none', 'User-Agent': 'mine', "
                 "'Proxy-Authorization': 'x', 'X-Number': 7, 'Bad Name': 'x', 'X-Split': 'a\\r\\nb' } }))"),
            "true");
  ASSERT_TRUE(waitForPage([&] { return witness_->endingWith("/carried").size() == 1; }));
  const plat::UrlRequest carried = witness_->endingWith("/carried")[0];
  expectSentBy({carried}, *webView_, page, 1);
  EXPECT_EQ(carried.url, *plat::Url::parse(page.absoluteString().substr(0, page.absoluteString().rfind('/')) +
                                           "/carried"));
  EXPECT_EQ(carried.httpMethod, "GET");
  EXPECT_EQ(carried.valueForHTTPHeaderField("vc"), "7");
  EXPECT_EQ(carried.valueForHTTPHeaderField("X-Mine"), "yes");
  EXPECT_EQ(carried.valueForHTTPHeaderField("User-Agent"), eval("navigator.userAgent"));
  for (const char* unsettable :
       {"Origin", "Cookie", "Sec-Fetch-Site", "Proxy-Authorization", "X-Number", "Bad Name", "X-Split"}) {
    EXPECT_FALSE(carried.valueForHTTPHeaderField(unsettable)) << unsettable;
  }
  EXPECT_TRUE(witness_->endingWith("ignored").empty());
}

}  // namespace
}  // namespace hbtest
