// The opened URL travels to the page as a script string, whatever it holds.

#include "bridge/HBHandleOpenURL.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/support/fake_web_view.h"
#include "platform/foundation/log/log.h"
#include "platform/web/web_view.h"

namespace {

constexpr const char* kDelivery = "document.addEventListener('deviceready',";

TEST(HBHandleOpenURLTest, TextsSurviveAsScriptStringLiterals) {
  std::shared_ptr<plat::WebView> webView = plat::WebView::create();
  webView->stringByEvaluatingJavaScriptFromString("var hit = 0;");
  const std::string texts[] = {
      "plain",
      "quote \" and backslash \\ and apostrophe '",
      "\");hit=1;(\"",
      "line\nbreak\rand\ttab",
      "</script><script>hit=1</script>",
      "separators \u2028 and \u2029",
      std::string("control \x01 and del \x7f"),
      "unicode \u00e9\u4e2d\U0001F600",
  };
  for (const std::string& text : texts) {
    const std::string literal = HBHandleOpenURL::javascriptStringLiteral(text);
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("(" + literal + ")"), text) << literal;
  }
  EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("hit"), "0");
}

// Before the first page load a URL waits (a later one replaces it); the page
// is asked whether it has loaded only when the caller does not know.
TEST(HBHandleOpenURLTest, WaitsForThePageUnlessItHasLoaded) {
  auto webView = hbtest::FakeWebView::make();
  std::string readyState = "loading";
  webView->setResponder([&](const std::string& script) { return script == "document.readyState" ? readyState : ""; });
  auto plugin = std::make_shared<HBHandleOpenURL>(webView);
  plugin->pluginInitialize();

  plugin->applicationLaunchedWithUrl(*plat::Url::parse("hbdemo://one"));
  plugin->applicationLaunchedWithUrl(*plat::Url::parse("hbdemo://two"));
  EXPECT_EQ(webView->countScriptsStartingWith(kDelivery), 0u);
  plugin->applicationPageDidLoad();
  ASSERT_EQ(webView->countScriptsStartingWith(kDelivery), 1u);
  EXPECT_NE(webView->evaluatedScripts().back().find("\"hbdemo://two\""), std::string::npos);
  EXPECT_FALSE(plugin->url());

  webView->clearScripts();
  plugin->processOpenUrl(*plat::Url::parse("hbdemo://three"), false);
  EXPECT_EQ(webView->countScriptsStartingWith(kDelivery), 0u) << "still loading: kept";
  EXPECT_TRUE(plugin->url());
  readyState = "complete";
  plugin->processOpenUrl(*plat::Url::parse("hbdemo://four"), false);
  EXPECT_EQ(webView->countScriptsStartingWith(kDelivery), 1u);
}

// The page hears of the URL through its "deviceready" listener, in exactly
// this script.
TEST(HBHandleOpenURLTest, TheDeliveryScriptListensForDeviceReady) {
  EXPECT_EQ(HBHandleOpenURL::scriptForOpenedUrl(*plat::Url::parse("hbdemo://open?name=O'Brien&q=%22x%22#top")),
            "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
            "handleOpenURL(\"hbdemo://open?name=O'Brien&q=%22x%22#top\");}});");
}

}  // namespace
