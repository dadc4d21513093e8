// The browser screen: where its web view, address line and toolbar go for
// each combination of options, the user-agent lock it holds while it is open,
// what its address line shows, and how it looks.

#include "plugins/InAppBrowser/HBInAppBrowserViewController.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bridge/HBUserAgentUtil.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/ui/application.h"
#include "plugins/InAppBrowser/in_app_browser_fixture.h"

namespace plat {
inline void PrintTo(const Rect& rect, std::ostream* out) { *out << rect.description(); }
}  // namespace plat

namespace hbtest {
namespace {

using plat::Rect;

class HBInAppBrowserViewControllerTest : public InAppBrowserTest {};

TEST_F(HBInAppBrowserViewControllerTest, TheOptionsLayTheScreenOut) {
  struct Case {
    const char* options;
    Rect webView;  // once the options are applied
    bool label;
    double labelY;
    bool toolbar;
    double toolbarY;
    Rect webViewShown;  // once the screen has appeared
    double toolbarYShown;
  };
  // A 375 x 667 screen: the toolbar is 44 high, the address line 21 above it.
  const Case cases[] = {
      {"", Rect(0, 0, 375, 602), true, 602, true, 623, Rect(0, 0, 375, 602), 623},
      {"location=no", Rect(0, 0, 375, 623), false, 602, true, 623, Rect(0, 0, 375, 623), 623},
      {"toolbar=no", Rect(0, 0, 375, 646), true, 646, false, 623, Rect(0, 0, 375, 646), 623},
      {"location=no,toolbar=no", Rect(0, 0, 375, 667), false, 602, false, 623, Rect(0, 0, 375, 667), 623},
      // At the top, the toolbar moves below the status bar and the page below the toolbar when it
      // appears, its bottom edge kept.
      {"toolbarposition=top", Rect(0, 0, 375, 602), true, 646, true, 0, Rect(0, 64, 375, 582), 20},
      {"toolbarposition=top,location=no", Rect(0, 0, 375, 623), false, 646, true, 0, Rect(0, 64, 375, 603), 20},
      // A hidden toolbar at the top leaves the page where it is.
      {"toolbarposition=top,toolbar=no", Rect(0, 0, 375, 646), true, 646, false, 0, Rect(0, 0, 375, 646), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    open("http://elsewhere.invalid/", "_blank", c.options);
    const std::shared_ptr<HBInAppBrowserViewController> shown = screen();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->webView()->view()->frame(), c.webView);
    EXPECT_EQ(!shown->addressLabel()->isHidden(), c.label);
    EXPECT_EQ(shown->addressLabel()->frame(), Rect(5, c.labelY, 370, 21));
    EXPECT_EQ(!shown->toolbar()->isHidden(), c.toolbar);
    EXPECT_EQ(shown->toolbar()->frame(), Rect(0, c.toolbarY, 375, 44));

    runFor(1);
    ASSERT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->webView()->view()->frame(), c.webViewShown);
    EXPECT_EQ(shown->toolbar()->frame(), Rect(0, c.toolbarYShown, 375, 44));
    run("close", {}, std::nullopt);
    runFor(1);
  }
}

TEST_F(HBInAppBrowserViewControllerTest, WithoutAStatusBarATopToolbarStartsTheScreen) {
  plat::Application::sharedApplication().setStatusBarHidden(true);
  open("http://elsewhere.invalid/", "_blank", "toolbarposition=top");
  runFor(1);
  EXPECT_EQ(screen()->getStatusBarOffset(), 0);
  EXPECT_EQ(screen()->toolbar()->frame(), Rect(0, 0, 375, 44));
  EXPECT_EQ(screen()->webView()->view()->frame(), Rect(0, 44, 375, 602));
}

TEST_F(HBInAppBrowserViewControllerTest, ShowingTheBarsAgainGivesThemTheirPlaceBack) {
  open("http://elsewhere.invalid/", "_blank", "hidden=yes,location=no,toolbar=no");
  std::shared_ptr<HBInAppBrowserViewController> shown = screen();
  shown->showToolBar(true, "top");
  EXPECT_EQ(shown->webView()->view()->frame(), Rect(0, 44, 375, 623));
  shown->showToolBar(false, "top");
  shown->showLocationBar(true);
  EXPECT_EQ(shown->webView()->view()->frame(), Rect(0, 0, 375, 646));
  EXPECT_EQ(shown->addressLabel()->frame().origin.y, 646);
  shown->showToolBar(true, "bottom");
  EXPECT_EQ(shown->webView()->view()->frame(), Rect(0, 0, 375, 602));
  EXPECT_EQ(shown->addressLabel()->frame().origin.y, 602);
  EXPECT_TRUE(log_.contains("Setting the WebView's frame to {{0, 0}, {375, 602}}"));
}

TEST_F(HBInAppBrowserViewControllerTest, TheScreenHoldsTheUserAgentLockUntilItCloses) {
  // Someone else holds the lock: the screen's page waits for it.
  int64_t other = 0;
  HBUserAgentUtil::acquireLock([&](int64_t token) { other = token; });
  ASSERT_NE(other, 0);
  open("http://elsewhere.invalid/", "_blank", "hidden=yes");
  EXPECT_FALSE(browserWebView()->request());
  EXPECT_EQ(screen()->userAgentLockToken(), 0);

  HBUserAgentUtil::releaseLock(&other);
  const int64_t held = screen()->userAgentLockToken();
  EXPECT_NE(held, 0);
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), held);
  ASSERT_TRUE(browserWebView()->request());
  EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->stringForKey(HBUserAgentUtil::kUserAgentKey),
            HBUserAgentUtil::originalUserAgent());

  // Another page of the same screen loads at once, under the lock it holds.
  open("http://elsewhere.invalid/two", "_blank", "hidden=yes");
  EXPECT_EQ(browserWebView()->request()->url.absoluteString(), "http://elsewhere.invalid/two");
  EXPECT_EQ(screen()->userAgentLockToken(), held);

  // Closed, it hands the main web view its own agent back: the main page's
  // next page is known to its controller by the number at the agent's end.
  std::shared_ptr<HBInAppBrowserViewController> closed = screen();
  run("close", {}, std::nullopt);
  EXPECT_EQ(closed->userAgentLockToken(), 0);
  EXPECT_EQ(HBUserAgentUtil::currentLockToken(), 0);
  EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->stringForKey(HBUserAgentUtil::kUserAgentKey),
            controller()->userAgent());
}

TEST_F(HBInAppBrowserViewControllerTest, TheAddressLineShowsTheTopLevelPage) {
  open("http://elsewhere.invalid/", "_blank", "hidden=yes");
  std::shared_ptr<HBInAppBrowserViewController> shown = screen();
  plat::WebView& page = *browserWebView();
  EXPECT_EQ(shown->addressLabel()->text(), "Loading...");

  plat::UrlRequest top(*plat::Url::parse("http://elsewhere.invalid/page"));
  top.mainDocumentUrl = top.url;
  plat::UrlRequest inner(*plat::Url::parse("http://ads.invalid/frame"));
  inner.mainDocumentUrl = top.url;
  EXPECT_TRUE(shown->shouldStartLoadWithRequest(page, top, plat::WebViewNavigationType::Other));
  shown->webViewDidStartLoad(page);
  EXPECT_TRUE(shown->spinner()->isAnimating());
  EXPECT_TRUE(shown->shouldStartLoadWithRequest(page, inner, plat::WebViewNavigationType::Other));
  shown->webViewDidFinishLoad(page);
  EXPECT_EQ(shown->addressLabel()->text(), "http://elsewhere.invalid/page");
  EXPECT_FALSE(shown->spinner()->isAnimating());
  EXPECT_EQ(shown->currentURL(), top.url);
}

// The browser screen over a real page of the bundle.
class InAppBrowserPageTest : public InAppBrowserTest {
 protected:
  InAppBrowserPageTest() : InAppBrowserTest(BrowserPage::Real) {}

  bool waitForEvent(const std::string& type, size_t count = 1) {
    return runUntil([&] {
      size_t seen = 0;
      for (const std::string& each : eventTypes()) seen += each == type ? 1 : 0;
      return seen >= count;
    });
  }
  std::string pageTitle() {
    return screen()->webView()->stringByEvaluatingJavaScriptFromString(
        "document.getElementById('title').textContent");
  }
};

TEST_F(InAppBrowserPageTest, APageLoadsBetweenItsStartAndStopEvents) {
  const plat::Url first = bundleUrl("browse/first.html");
  open(first.absoluteString());
  ASSERT_TRUE(waitForEvent("loadstop"));
  EXPECT_EQ(pageTitle(), "First page");
  std::vector<PageAnswer> events;
  for (const PageAnswer& answer : answers()) {
    if (answer.message.isDictionary()) events.push_back(answer);
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message["type"], plat::Value("loadstart"));
  EXPECT_EQ(events[0].message["url"], plat::Value(first.absoluteString()));
  EXPECT_EQ(events[1].message["type"], plat::Value("loadstop"));
  EXPECT_EQ(events[1].message["url"], plat::Value(first.absoluteString()));
  EXPECT_EQ(screen()->addressLabel()->text(), first.absoluteString());
}

TEST_F(InAppBrowserPageTest, AnInjectedScriptsValueComesBack) {
  open(bundleUrl("browse/first.html").absoluteString());
  ASSERT_TRUE(waitForEvent("loadstop"));
  forgetAnswers();
  run("injectScriptCode", {plat::Value("[document.getElementById('title').textContent, 6 * 7]")},
      std::string("InAppBrowser8"));
  // The answer comes back through a frame the script adds to the page, which
  // the page loads in real time.
  ASSERT_TRUE(runUntilInRealTime([this] { return !answers().empty(); }));
  const std::vector<PageAnswer> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].callbackId, "InAppBrowser8");
  EXPECT_EQ(heard[0].status, HBPluginResultStatusOK);
  EXPECT_EQ(heard[0].message, plat::Value::array({plat::Value::array({plat::Value("First page"), plat::Value(42)})}));
  // The return frame is hidden in the page, and nothing else loaded.
  EXPECT_EQ(screen()->webView()->stringByEvaluatingJavaScriptFromString("document.getElementsByTagName('iframe').length"),
            "1");
  EXPECT_TRUE(eventTypes().empty());
}

// A script or style sheet file injected into the page loads there, and the
// page answers once it has (the page loads the file in real time).
TEST_F(InAppBrowserPageTest, InjectedFilesLoadInThePageAndAnswer) {
  open(bundleUrl("browse/first.html").absoluteString());
  ASSERT_TRUE(waitForEvent("loadstop"));
  forgetAnswers();
  run("injectScriptFile", {plat::Value(bundleUrl("browse/injected.js").absoluteString())},
      std::string("InAppBrowser9"));
  ASSERT_TRUE(runUntilInRealTime([this] { return !answers().empty(); }));
  EXPECT_EQ(answers()[0].callbackId, "InAppBrowser9");
  EXPECT_EQ(pageTitle(), "Injected from a file");

  forgetAnswers();
  run("injectStyleFile", {plat::Value(bundleUrl("browse/injected.css").absoluteString())},
      std::string("InAppBrowser10"));
  ASSERT_TRUE(runUntilInRealTime([this] { return !answers().empty(); }));
  EXPECT_EQ(answers()[0].callbackId, "InAppBrowser10");
  EXPECT_EQ(screen()->webView()->stringByEvaluatingJavaScriptFromString(
                "getComputedStyle(document.getElementById('title')).color"),
            "rgb(200, 10, 20)");
}

TEST_F(InAppBrowserPageTest, APageCannotAnswerForTheMainPage) {
  open(bundleUrl("browse/forge.html").absoluteString());
  ASSERT_TRUE(waitForEvent("loadstop"));
  for (const PageAnswer& answer : answers()) EXPECT_NE(answer.callbackId, "InAppBrowser99");
  EXPECT_TRUE(log_.contains("IAB: refused an answer for InAppBrowser99 that no injection waits for"));
}

TEST_F(InAppBrowserPageTest, BackAndForwardMoveThroughTheVisitedPages) {
  open(bundleUrl("browse/first.html").absoluteString());
  ASSERT_TRUE(waitForEvent("loadstop"));
  runFor(1);
  EXPECT_FALSE(screen()->backButton()->isEnabled());
  ASSERT_TRUE(screen()->webView()->tapElementMatchingSelector("#next"));
  ASSERT_TRUE(waitForEvent("loadstop", 2));
  EXPECT_EQ(pageTitle(), "Second page");
  EXPECT_TRUE(screen()->backButton()->isEnabled());
  EXPECT_FALSE(screen()->forwardButton()->isEnabled());
  EXPECT_EQ(screen()->addressLabel()->text(), bundleUrl("browse/second.html").absoluteString());

  window().layoutIfNeeded();
  tap(*screen()->backButton());
  ASSERT_TRUE(waitForEvent("loadstop", 3));
  EXPECT_EQ(pageTitle(), "First page");
  EXPECT_TRUE(screen()->forwardButton()->isEnabled());
  tap(*screen()->forwardButton());
  ASSERT_TRUE(waitForEvent("loadstop", 4));
  EXPECT_EQ(pageTitle(), "Second page");
}

TEST_F(InAppBrowserPageTest, SnapshotsOfEachLayout) {
  struct Case {
    const char* options;
    const char* name;
  };
  const Case cases[] = {
      {"", "browser-toolbar-bottom"},
      {"location=no", "browser-toolbar-bottom-no-location"},
      {"toolbarposition=top", "browser-toolbar-top"},
      {"toolbarposition=top,location=no,closebuttoncaption=Close", "browser-toolbar-top-no-location"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetAnswers();
    open(bundleUrl("browse/first.html").absoluteString(), "_blank", c.options);
    ASSERT_TRUE(waitForEvent("loadstop"));
    runFor(1);
    snapshot("InAppBrowser", c.name);
    run("close", {}, std::nullopt);
    runFor(1);
  }
}

}  // namespace
}  // namespace hbtest
