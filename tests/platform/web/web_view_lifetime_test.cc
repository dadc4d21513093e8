// Pages and web views are freed when dropped, whatever they still have under
// way (timers, requests, loads): nothing in the page keeps them alive.

#include <gtest/gtest.h>

#include <memory>

#include "fakeservices/fake_http_server.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/web/page.h"
#include "platform/web/web_view.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {

using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

namespace {

class NullPageHost : public plat::web::PageHost {
 public:
  bool pageShouldChangeFragment(plat::web::Page&, const plat::Url&, plat::WebViewNavigationType) override {
    return true;
  }
  void pageRequestsNavigation(plat::web::Page&, const plat::UrlRequest&, plat::WebViewNavigationType) override {}
  void pageRequestsReload(plat::web::Page&) override {}
  void pageRequestsFrameLoad(plat::web::Page&, const plat::Url&) override {}
  void pageDocumentChanged(plat::web::Page&) override {}
  void pageEditingChanged(plat::web::Page&, bool, bool) override {}
  plat::web::PageViewport pageViewport(plat::web::Page&) override { return {}; }
  void pageRequestsScroll(plat::web::Page&, plat::Point) override {}
};

using WebViewLifetimeTest = WebViewTest;

TEST_F(WebViewLifetimeTest, PageIsFreedWithTimersAndRequestsPending) {
  FakeHttpServer server(env_.clock());
  server.respond("/slow", FakeHttpResponse::neverAnswer());
  auto host = std::make_shared<NullPageHost>();
  std::weak_ptr<plat::web::Page> weakPage;
  {
    auto page = plat::web::Page::create(*plat::Url::parse("http://example.test/"), "Agent", host);
    page->evaluateToText(
        "setTimeout(function () {}, 1000); setInterval(function () {}, 5);"
        "var x = new XMLHttpRequest(); x.open('GET', '" +
        server.url("/slow") +
        "'); x.send();"
        "document.addEventListener('x', function () { return document; });");
    weakPage = page;
  }
  EXPECT_TRUE(weakPage.expired());
  env_.fastForwardBy(std::chrono::seconds(2));
}

TEST_F(WebViewLifetimeTest, WebViewIsFreedWithALoadUnderWay) {
  FakeHttpServer server(env_.clock());
  server.respond("/slow", FakeHttpResponse::neverAnswer());
  webView_->loadRequest(plat::UrlRequest(*plat::Url::parse(server.url("/slow"))));
  ASSERT_TRUE(runUntil([&] { return delegate_->starts == 1; }));
  eval("setInterval(function () {}, 10);");

  std::weak_ptr<plat::WebView> weakView = webView_;
  webView_.reset();
  EXPECT_TRUE(weakView.expired());
  // Nothing reaches the delegate of a web view that is gone.
  env_.fastForwardBy(std::chrono::seconds(2));
  EXPECT_TRUE(delegate_->errors.empty());
  EXPECT_EQ(delegate_->finishes, 0);
}

TEST_F(WebViewLifetimeTest, DelegateIsHeldWeakly) {
  std::weak_ptr<RecordingWebViewDelegate> weakDelegate = delegate_;
  delegate_.reset();
  EXPECT_TRUE(weakDelegate.expired());
  // Loads go on without a delegate: every navigation is allowed.
  webView_->loadHTMLString("<p id='p'>no delegate</p>", std::nullopt);
  ASSERT_TRUE(runUntil([&] { return !webView_->isLoading(); }));
  EXPECT_EQ(eval("document.getElementById('p').textContent"), "no delegate");
}

}  // namespace
}  // namespace hbtest
