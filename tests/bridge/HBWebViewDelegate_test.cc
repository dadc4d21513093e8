// Page-load tracking: one start and one finish (or failure) per top-level
// page load, whatever frames, redirects and cancellations the web view reports.

#include "bridge/HBWebViewDelegate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bridge/support/fake_web_view.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/ui/ui_device.h"
#include "support/test_environment.h"

namespace {

using hbtest::FakeWebView;

// Records what reaches the screen behind the tracker.
class Recorder : public plat::WebViewDelegate {
 public:
  // Stands in for the screen's own policy, which a test can turn to refusal through `allow`.
  bool shouldStartLoadWithRequest(plat::WebView&, const plat::UrlRequest&, plat::WebViewNavigationType) override {
    return allow;
  }
  void webViewDidStartLoad(plat::WebView&) override { calls.push_back("start"); }
  void webViewDidFinishLoad(plat::WebView&) override { calls.push_back("finish"); }
  void didFailLoadWithError(plat::WebView&, const plat::Error& error) override {
    // The code is part of the entry, so "fail(-1003)" and "fail(1)" can be told apart in the
    // expected lists; lastError keeps the rest.
    calls.push_back("fail(" + std::to_string(error.code) + ")");
    lastError = error;
  }

  bool allow = true;
  std::vector<std::string> calls;
  plat::Error lastError;
};

// Main document and URL are the same, which is what marks a request as the page itself.
plat::UrlRequest topLevel(const std::string& text) {
  plat::UrlRequest request(*plat::Url::parse(text));
  request.mainDocumentUrl = request.url;
  return request;
}

// The main document is another page than the URL, so the tracker sees a frame's load.
plat::UrlRequest frame(const std::string& text, const std::string& page = "file:///www/index.html") {
  plat::UrlRequest request(*plat::Url::parse(text));
  request.mainDocumentUrl = *plat::Url::parse(page);
  return request;
}

plat::Error failure(int64_t code) { return plat::Error{plat::kUrlErrorDomain, code, {}}; }

// Plays the web view's part towards the tracker: the helpers below make its callbacks by hand, in
// whatever order a test needs, and the recorder behind it notes what is passed on.
class HBWebViewDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousVersion_ = plat::UIDevice::currentDevice().systemVersion();
    // From this version on the tracker is driven by the policy question; the test for older
    // systems sets its own. The device object is shared, hence the restoring in TearDown.
    plat::UIDevice::currentDevice().setSystemVersion("8.0");
    // The replies are read from the fixture when the script runs, so a test can move the page or
    // finish its document simply by changing a string.
    webView_->setResponder([this](const std::string& script) {
      if (script == "location.href") return locationHref_;
      if (script == "document.readyState") return readyState_;
      return std::string();
    });
    webView_->setDelegate(tracker_);
  }
  void TearDown() override { plat::UIDevice::currentDevice().setSystemVersion(previousVersion_); }

  // Only asks the question. The web view's current request stays as it was, unlike with
  // navigateAndLoad.
  bool navigate(const plat::UrlRequest& request) {
    return tracker_->shouldStartLoadWithRequest(*webView_, request, plat::WebViewNavigationType::Other);
  }
  // A top-level navigation the web view then takes up as its request.
  bool navigateAndLoad(const std::string& url) {
    const plat::UrlRequest request = topLevel(url);
    const bool allowed = navigate(request);
    if (allowed) webView_->loadRequest(request);
    return allowed;
  }
  void start() { tracker_->webViewDidStartLoad(*webView_); }
  void finish() { tracker_->webViewDidFinishLoad(*webView_); }
  void fail(int64_t code) { tracker_->didFailLoadWithError(*webView_, failure(code)); }

  plat::LogCapture log_;
  std::string previousVersion_;
  std::shared_ptr<FakeWebView> webView_ = FakeWebView::make();
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  // Needs the recorder, which is therefore declared before it: members are initialised in the
  // order of their declaration.
  std::shared_ptr<HBWebViewDelegate> tracker_ = std::make_shared<HBWebViewDelegate>(recorder_);
  std::string locationHref_;
  std::string readyState_ = "loading";
};

// Each case drives the tracker through the callbacks a web view makes and
// lists what the screen behind it hears.
TEST_F(HBWebViewDelegateTest, ForwardsOneStartAndOneEndPerPageLoad) {
  struct Step {
    char kind;  // 'n' top-level navigation, 's' start, 'f' finish, 'x' failure with `code`
    int64_t code;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> heard;
    int64_t finalState;
  };
  const int64_t cancelled = plat::kUrlErrorCancelled;
  // With three starts the count rises to 3 and only the first is passed on; three ends bring it
  // back to 0 and only the last is heard. A failed frame counts as such an end, so -1004 stays
  // unheard, while the failure of the only load is reported. A cancellation before the start is
  // reported, yet the tracker keeps waiting and follows the load that comes. A second navigation
  // in that state fails the first with code 1. State 0 is idle, 1 waits for a start.
  const std::vector<Case> cases = {
      {"one page", {{'n', 0}, {'s', 0}, {'f', 0}}, {"start", "finish"}, 0},
      {"three frames", {{'n', 0}, {'s', 0}, {'s', 0}, {'s', 0}, {'f', 0}, {'f', 0}, {'f', 0}}, {"start", "finish"}, 0},
      {"redirect", {{'n', 0}, {'s', 0}, {'n', 0}, {'f', 0}}, {"start", "finish"}, 0},
      {"failed frame still finishes the page",
       {{'n', 0}, {'s', 0}, {'s', 0}, {'s', 0}, {'x', -1004}, {'f', 0}, {'f', 0}},
       {"start", "finish"},
       0},
      {"page fails", {{'n', 0}, {'s', 0}, {'x', -1003}}, {"start", "fail(-1003)"}, 0},
      {"cancelled before its start, then loads", {{'n', 0}, {'x', cancelled}, {'s', 0}, {'f', 0}},
       {"fail(-999)", "start", "finish"}, 0},
      {"cancelled while loading", {{'n', 0}, {'s', 0}, {'x', cancelled}}, {"start", "fail(-999)"}, 5},
      {"navigation while waiting for the start", {{'n', 0}, {'n', 0}, {'s', 0}, {'f', 0}},
       {"fail(1)", "start", "finish"}, 0},
      {"finish before any start", {{'n', 0}, {'f', 0}}, {}, 1},
      {"callbacks of an idle tracker", {{'s', 0}, {'f', 0}, {'x', -1}}, {}, 0},
  };
  for (const Case& c : cases) {
    recorder_->calls.clear();
    // A fresh tracker for each case, since some end in a state other than idle and would carry it
    // into the next.
    tracker_ = std::make_shared<HBWebViewDelegate>(recorder_);
    int pageNumber = 0;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case 'n':
          // Each navigation gets a new page number, so that a second one is a different page and
          // not a reload or a change of fragment.
          EXPECT_TRUE(navigate(topLevel("http://127.0.0.1/page" + std::to_string(++pageNumber)))) << c.name;
          break;
        case 's':
          start();
          break;
        case 'f':
          finish();
          break;
        // Takes the 'x' steps, the only kind that uses the step's code.
        default:
          fail(step.code);
      }
    }
    EXPECT_EQ(recorder_->calls, c.heard) << c.name;
    EXPECT_EQ(tracker_->state(), c.finalState) << c.name;
  }
}

TEST_F(HBWebViewDelegateTest, LogsTheUnexpectedAndReportsTheInterruptedNavigation) {
  navigate(topLevel("http://127.0.0.1/a"));
  // The first navigation has not started loading yet, so this one replaces it, and the screen is
  // told through an error with the same text as the log line.
  navigate(topLevel("http://127.0.0.1/b"));
  EXPECT_TRUE(log_.contains("HBWebViewDelegate: Navigation started when state=1"));
  EXPECT_EQ(recorder_->lastError.domain, "HBWebViewDelegate");
  EXPECT_EQ(recorder_->lastError.code, 1);
  EXPECT_EQ(recorder_->lastError.localizedDescription(), "HBWebViewDelegate: Navigation started when state=1");

  // No start has come, so there is nothing to finish: the call is logged and the tracker goes on
  // waiting.
  finish();
  EXPECT_TRUE(log_.contains("HBWebViewDelegate: Unexpected didFinish while waiting for load start."));

  // A redirect while frames are loading is logged; one with only the page is not.
  start();
  // One load is under way here and the line stays out; the next start makes two, and the
  // navigation after it is logged with loadCount=2.
  navigate(topLevel("http://127.0.0.1/c"));
  EXPECT_FALSE(log_.contains("Detected redirect"));
  start();
  navigate(topLevel("http://127.0.0.1/d"));
  EXPECT_TRUE(log_.contains("HBWebViewDelegate: Detected redirect when loadCount=2"));
}

TEST_F(HBWebViewDelegateTest, FragmentChangesPassQuietlyAndReloadsStartAgain) {
  ASSERT_TRUE(navigateAndLoad("file:///www/index.html"));
  start();
  finish();
  recorder_->calls.clear();

  // The page is asked before its location moves: another fragment of the URL
  // it shows is a change of fragment only, and nothing is tracked.
  locationHref_ = "file:///www/index.html";
  EXPECT_TRUE(navigate(topLevel("file:///www/index.html#section")));
  EXPECT_EQ(tracker_->state(), HBWebViewDelegate::kStateIdle);

  // Exactly the URL the page shows: a reload, tracked as a new load.
  EXPECT_TRUE(navigate(topLevel("file:///www/index.html")));
  EXPECT_EQ(tracker_->state(), HBWebViewDelegate::kStateWaitingForLoadStart);
  start();
  finish();
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"start", "finish"}));
}

// The recorder allows everything here, so each refusal is the tracker's own. The last row differs
// from the third in its letter case and is refused: the scheme is compared as written.
TEST_F(HBWebViewDelegateTest, FramesMayLoadOnlyWhatCanBeServedButNeverChangeTheState) {
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const Case& c : {Case{"http://127.0.0.1/frame", true}, Case{"data:text/html,hi", true},
                        Case{"mailto:someone@example.invalid", true}, Case{"tel:123", true},
                        Case{"gopher://example.invalid/", false}, Case{"MAILTO:a@b.invalid", false}}) {
    EXPECT_EQ(navigate(frame(c.url)), c.allowed) << c.url;
    EXPECT_EQ(tracker_->state(), HBWebViewDelegate::kStateIdle) << c.url;
  }
  EXPECT_TRUE(recorder_->calls.empty());
}

TEST_F(HBWebViewDelegateTest, TheScreensRefusalWinsAndChangesNothing) {
  recorder_->allow = false;
  EXPECT_FALSE(navigate(topLevel("http://127.0.0.1/")));
  // Had the tracker begun to wait, it would wait for a start that a refused navigation never
  // brings.
  EXPECT_EQ(tracker_->state(), HBWebViewDelegate::kStateIdle);
}

TEST(HBWebViewDelegateRequests, CompareWithoutFragments) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // A fragment is ignored whether it differs or is missing on one side. The query is not: ?q alone
  // makes two requests unequal.
  for (const Case& c : {Case{"http://h/p#x", "http://h/p#y", true}, Case{"http://h/p", "http://h/p#y", true},
                        Case{"http://h/p?q#x", "http://h/p#x", false}, Case{"http://h/p", "http://h/q", false}}) {
    EXPECT_EQ(HBWebViewDelegate::requestIsEqualToRequestAfterStrippingFragments(topLevel(c.a), topLevel(c.b)), c.equal)
        << c.a << " / " << c.b;
  }
}

// Older systems report no policy question for a top-level load: the tracker
// marks the page with a token and polls until a new document replaces it.
TEST_F(HBWebViewDelegateTest, OnOlderSystemsPollsForTheNewDocumentAndItsFinish) {
  // Brings the clock that fastForwardBy moves, so the polling runs without real waiting.
  hbtest::TestEnvironment env;
  plat::UIDevice::currentDevice().setSystemVersion("5.1");
  std::string pageToken;
  webView_->setResponder([&](const std::string& script) -> std::string {
    // Acts as the page's window: the script that sets the token is cut after its equals sign, and
    // the rest is stored and given back when the tracker asks.
    if (script.rfind("window.__hybridLoadToken=", 0) == 0) {
      pageToken = script.substr(std::string("window.__hybridLoadToken=").size());
      return pageToken;
    }
    if (script == "window.__hybridLoadToken") return pageToken;
    if (script == "document.readyState") return readyState_;
    return std::string();
  });

  // There was no navigation before this start. On version 8.0 an idle tracker ignores such a
  // start; here it begins to poll.
  start();
  EXPECT_EQ(tracker_->state(), HBWebViewDelegate::kStateIOSPollingForLoadStart);
  env.fastForwardBy(std::chrono::milliseconds(200));
  EXPECT_TRUE(recorder_->calls.empty()) << "the old document still carries the token";

  // A new document has a new window without the token, so an empty reply tells the tracker that
  // the old page is gone.
  pageToken.clear();  // a new document
  env.fastForwardBy(std::chrono::milliseconds(60));
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"start"}));
  // The start is passed on, but readyState_ is still "loading", so the tracker polls on until the
  // document says "complete".
  EXPECT_EQ(tracker_->state(), HBWebViewDelegate::kStateIOSPollingForLoadFinish);

  readyState_ = "complete";
  env.fastForwardBy(std::chrono::milliseconds(60));
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(tracker_->state(), HBWebViewDelegate::kStateIdle);
}

}  // namespace
