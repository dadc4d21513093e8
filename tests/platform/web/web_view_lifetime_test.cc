// Pages and web views are freed when dropped, whatever they still have under
// way (timers, requests, loads): nothing in the page keeps them alive.

#include <gtest/gtest.h>

#include <memory>

#include "fakeservices/fake_http_server.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/web/web_view.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {

using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

namespace {

using WebViewLifetimeTest = WebViewTest;

// Timers, a request under way and listeners holding the document keep
// nothing of the host alive once the web view goes.
TEST_F(WebViewLifetimeTest, WebViewIsFreedWithTimersAndRequestsPending) {
  FakeHttpServer server(env_.clock());
  server.respond("/slow", FakeHttpResponse::neverAnswer());
  ASSERT_TRUE(loadHtml("<p>page</p>", plat::Url::parse(server.url("/"))));
  eval("setTimeout(function () {}, 1000); setInterval(function () {}, 5);"
       "var x = new XMLHttpRequest(); x.open('GET', '/slow'); x.send();"
       "document.addEventListener('x', function () { return document; });");

  std::weak_ptr<plat::WebView> weakView = webView_;
  webView_.reset();
  EXPECT_TRUE(weakView.expired());
  env_.fastForwardBy(std::chrono::seconds(2));
  EXPECT_TRUE(delegate_->errors.empty());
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
