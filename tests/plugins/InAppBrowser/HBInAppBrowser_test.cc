// The in-app browser plugin over a fake browser page: where open sends a URL,
// the events of the browser screen's loads, the scripts injected into its
// page, the answers that come back through the return URL (and those that
// are refused), the status bar, cookies, and showing and closing the screen.

#include "plugins/InAppBrowser/HBInAppBrowser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/net/urlloading/http_cookie_storage.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/ui/application.h"
#include "plugins/InAppBrowser/HBInAppBrowserNavigationController.h"
#include "plugins/InAppBrowser/in_app_browser_fixture.h"

namespace hbtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using plat::Value;

// The plugin must evaluate this text character for character, because the tests compare it whole
// and also count scripts that start with it. The inner assignment without var makes
// _hbIframeBridge a global of the page, which is how the injected scripts further down reach the
// frame to set its src.
constexpr const char* kIframeBridge =
    "(function(d){var e = _hbIframeBridge = d.createElement('iframe');e.style.display='none';"
    "d.body.appendChild(e);})(document)";

// Makes a request look like a top-level navigation by giving it its own URL as the main document.
// The URL must parse, since the result is dereferenced unchecked.
plat::UrlRequest topLevel(const std::string& url) {
  plat::UrlRequest request(*plat::Url::parse(url));
  request.mainDocumentUrl = request.url;
  return request;
}

// The counterpart of topLevel: the main document is the page around the frame, so it differs from
// the request's own URL, and that difference is what marks a frame's load.
plat::UrlRequest frame(const std::string& url, const std::string& page) {
  plat::UrlRequest request(*plat::Url::parse(url));
  request.mainDocumentUrl = plat::Url::parse(page);
  return request;
}

// Adds shorthands over the shared fixture for acting as the browser's page (navigate), acting as
// the main page (inject) and reading what came back (answersFor).
class HBInAppBrowserTest : public InAppBrowserTest {
 protected:
  // Asks the screen's navigation policy as its page would.
  bool navigate(const plat::UrlRequest& request) {
    // True lets the load go on and false swallows it. A screen must be open, because both it and
    // its web view are dereferenced here.
    return screen()->shouldStartLoadWithRequest(*browserWebView(), request, plat::WebViewNavigationType::Other);
  }
  // The source travels as the sole argument. A callback id of nullopt stands for a main page that
  // wants no answer.
  void inject(const std::string& action, const std::string& source, std::optional<std::string> callbackId) {
    run(action, Value::Array{Value(source)}, std::move(callbackId));
  }
  // Keeps the order in which the answers arrived, so tests can index the events of one callback
  // while ignoring those of others.
  std::vector<PageAnswer> answersFor(const std::string& callbackId) {
    std::vector<PageAnswer> found;
    for (const PageAnswer& answer : answers()) {
      if (answer.callbackId == callbackId) found.push_back(answer);
    }
    return found;
  }
  // Brings a test back to a state without a screen between cases. The guard avoids a second close,
  // which would only log. Pending turns run before the answers are forgotten, so the exit event
  // and anything late are dropped too and the next case begins with an empty list.
  void closeBrowser() {
    if (screen()) run("close", {}, std::nullopt);
    runUntilIdle();
    forgetAnswers();
  }
};

// Each case checks all the destinations, not just the expected one, so a URL that arrives in two
// places or in the wrong one fails.
TEST_F(HBInAppBrowserTest, OpenSendsEachUrlWhereItsTargetAndHostSay) {
  enum class Where { MainPage, System, Browser, OpenedUrlNotice };
  struct Case {
    const char* url;
    std::optional<std::string> target;
    Where where;
    const char* resolved;  // the URL as it arrives there; the given one when null
  };
  // Read once before the loop, since a case that loads in the main page changes the web view's
  // current URL.
  const std::string mainPage = webView()->request()->url.absoluteString();
  // The case table below keeps a bare pointer into this string, so it has to outlive the table.
  const std::string sibling = plat::Url::parse("second.html", webView()->request()->url)->absoluteString();
  const Case cases[] = {
      // The page itself may load what the whitelist allows; the rest opens in the browser.
      {"http://127.0.0.1/a.html", "_self", Where::MainPage, nullptr},
      {"http://127.0.0.1/a.html", std::nullopt, Where::MainPage, nullptr},
      {"http://elsewhere.invalid/", "_self", Where::Browser, nullptr},
      {"http://127.0.0.1/a.html", "_blank", Where::Browser, nullptr},
      {"second.html", "_blank", Where::Browser, sibling.c_str()},
      // The system opens what some application handles; other schemes go to the opened-URL handling.
      {"http://elsewhere.invalid/", "_system", Where::System, nullptr},
      {"myapp://open/this", "_system", Where::OpenedUrlNotice, nullptr},
      // The store's pages always open in the system, whatever was asked.
      {"http://store.test.invalid/app/42", "_self", Where::System, nullptr},
      {"https://STORE.test.invalid/app/42", "_blank", Where::System, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.target.value_or("(null)"));
    // The application object is shared and its list of opened URLs grows from case to case, so the
    // length beforehand tells which entries belong to this one.
    const size_t openedBefore = plat::Application::sharedApplication().openedURLs().size();
    std::vector<std::string> notices;
    // The callback fills the vector by reference. The token is declared after the vector and
    // therefore goes out of scope before it.
    plat::ObserverToken observer = plat::NotificationCenter::defaultCenter().addObserver(
        HBPluginHandleOpenURLNotification, [&](const plat::Notification& note) {
          // The notification has to carry a plat::Url as its object; with another type the cast
          // throws and the test fails.
          notices.push_back(std::any_cast<plat::Url>(note.object.value()).absoluteString());
        });
    // Puts the main page back after a case that navigated it to a.html. Otherwise second.html
    // would be resolved against the wrong page and the comparison with mainPage would fail.
    webView()->loadRequest(plat::UrlRequest(*plat::Url::parse(mainPage)));

    open(c.url, c.target);

    const std::string expected = c.resolved ? c.resolved : c.url;
    std::vector<plat::Url> opened = plat::Application::sharedApplication().openedURLs();
    // If earlier cases opened two URLs and this one opened a third, dropping the first two leaves
    // just the third.
    opened.erase(opened.begin(), opened.begin() + static_cast<std::ptrdiff_t>(openedBefore));
    EXPECT_EQ(webView()->request()->url.absoluteString(), c.where == Where::MainPage ? expected : mainPage);
    std::vector<std::string> openedTexts;
    for (const plat::Url& each : opened) openedTexts.push_back(each.absoluteString());
    // Comparing whole lists also checks the count: the URL is opened exactly once for a System
    // case and not at all for the others.
    EXPECT_EQ(openedTexts, c.where == Where::System ? std::vector<std::string>{expected}
                                                    : std::vector<std::string>{});
    EXPECT_EQ(notices, c.where == Where::OpenedUrlNotice ? std::vector<std::string>{expected}
                                                         : std::vector<std::string>{});
    EXPECT_EQ(screen() != nullptr, c.where == Where::Browser);
    if (c.where == Where::Browser && screen()) {
      ASSERT_TRUE(browserWebView()->request());
      EXPECT_EQ(browserWebView()->request()->url.absoluteString(), expected);
    }
    // Whatever happened, the page hears OK at once and the callback stays open for events.
    const std::vector<PageAnswer> heard = answers();
    // An assertion, because front() on an empty list is undefined. The number of answers is left
    // open, as load events may follow on the same callback.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().callbackId, kOpenId);
    EXPECT_EQ(heard.front().status, HBPluginResultStatusOK);
    EXPECT_TRUE(heard.front().message.isNull());
    EXPECT_TRUE(heard.front().keepCallback);
    closeBrowser();
  }
}

// Covers an empty argument list, a null URL, a URL that is not a string and a string that does not
// parse because of the space in its host. The first three share one message; only the last counts
// as an invalid URL.
TEST_F(HBInAppBrowserTest, OpenWithoutAUsableUrlIsAnError) {
  struct Case {
    Value::Array arguments;
    const char* message;
  };
  const Case cases[] = {
      {{}, "incorrect number of arguments"},
      {{Value::null(), Value("_blank")}, "incorrect number of arguments"},
      {{Value(42)}, "incorrect number of arguments"},
      {{Value("http://a b/")}, "invalid URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Without this the answers of the previous case would still be listed and the size check of
    // one would fail.
    forgetAnswers();
    // Runs the action directly rather than through open, so that the list can be empty, start with
    // null or hold a number.
    run("open", c.arguments, std::string(kOpenId));
    const std::vector<PageAnswer> heard = answers();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].status, HBPluginResultStatusError);
    EXPECT_EQ(heard[0].message, Value(c.message));
    // Even a failed open leaves the callback open, just as a successful one does.
    EXPECT_TRUE(heard[0].keepCallback);
    EXPECT_EQ(screen(), nullptr);
  }
}

// A page that passes on a URL it was given (scanned, pushed, typed) must not
// run a script that URL carries: not in the main page, where the bridge is,
// nor in whatever page the browser shows.
TEST_F(HBInAppBrowserTest, AJavascriptUrlIsRefusedWhateverItsTarget) {
  const std::string mainPage = webView()->request()->url.absoluteString();
  // A single baseline is enough for the whole loop: the count is compared once at the end, and a
  // URL opened by any case would have raised it.
  const size_t openedBefore = plat::Application::sharedApplication().openedURLs().size();
  // Counted across all the cases. A custom scheme with _system normally ends in this notification,
  // as myapp: does in the test above, so a javascript: URL has to be stopped before that routing.
  int notices = 0;
  plat::ObserverToken observer = plat::NotificationCenter::defaultCenter().addObserver(
      HBPluginHandleOpenURLNotification, [&](const plat::Notification&) { ++notices; });
  struct Case {
    const char* url;
    std::optional<std::string> target;
  };
  // The scheme is spelled in three ways because it has to be recognised in any mix of cases, and
  // the targets include a missing one, which otherwise means the main page.
  const Case cases[] = {
      {"javascript:alert(document.cookie)", "_self"},
      {"javascript:alert(1)", std::nullopt},
      {"JavaScript:alert(1)", "_self"},
      {"JAVASCRIPT:alert(1)", "_blank"},
      {"javascript:alert(1)", "_system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.target.value_or("(null)"));
    forgetAnswers();
    open(c.url, c.target);
    const std::vector<PageAnswer> heard = answers();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].status, HBPluginResultStatusError);
    EXPECT_EQ(heard[0].message, Value("javascript: URLs are not opened"));
    EXPECT_TRUE(heard[0].keepCallback);
    EXPECT_EQ(webView()->request()->url.absoluteString(), mainPage);
    EXPECT_EQ(screen(), nullptr);
  }
  EXPECT_EQ(plat::Application::sharedApplication().openedURLs().size(), openedBefore);
  EXPECT_EQ(notices, 0);
}

TEST_F(HBInAppBrowserTest, TheScreensLoadsReachThePageAsEvents) {
  open("http://elsewhere.invalid/start", "_blank", "hidden=yes");
  // Drops the OK that open itself sent, so that the list read below holds only the events of the
  // calls made by hand.
  forgetAnswers();
  const std::string page = "http://elsewhere.invalid/next";

  // Only a top-level navigation starts a load; a frame of the page does not.
  EXPECT_TRUE(navigate(topLevel(page)));
  EXPECT_TRUE(navigate(frame("http://ads.invalid/frame", page)));
  screen()->webViewDidStartLoad(*browserWebView());
  screen()->webViewDidFinishLoad(*browserWebView());
  // The description stored under this key becomes the message of the loaderror event and also ends
  // up in the log line.
  plat::Value userInfo = Value::dictionary({{plat::kLocalizedDescriptionKey, Value("The host went away.")}});
  screen()->didFailLoadWithError(*browserWebView(), plat::Error{plat::kUrlErrorDomain, -1004, userInfo});

  const std::vector<PageAnswer> heard = answersFor(kOpenId);
  // One event each for start, stop and error. A loadstart for the frame would make it four.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].status, HBPluginResultStatusOK);
  EXPECT_EQ(heard[0].message, Value::dictionary({{"type", Value("loadstart")}, {"url", Value(page)}}));
  EXPECT_EQ(heard[1].status, HBPluginResultStatusOK);
  EXPECT_EQ(heard[1].message, Value::dictionary({{"type", Value("loadstop")}, {"url", Value(page)}}));
  EXPECT_EQ(heard[2].status, HBPluginResultStatusError);
  EXPECT_EQ(heard[2].message, Value::dictionary({{"type", Value("loaderror")},
                                                 {"url", Value(page)},
                                                 {"code", Value(-1004)},
                                                 {"message", Value("The host went away.")}}));
  // The loaderror goes out with an error status, yet it must not end the callback, or the page
  // would miss the events of later loads and the exit.
  for (const PageAnswer& answer : heard) EXPECT_TRUE(answer.keepCallback);
  EXPECT_EQ(screen()->addressLabel()->text(), "Load Error");
  EXPECT_TRUE(log_.contains("webView:didFailLoadWithError - -1004: The host went away."));
}

TEST_F(HBInAppBrowserTest, ExitIsTheLastEventAndComesOnce) {
  open("http://elsewhere.invalid/start", "_blank", "hidden=yes");
  // Holds a reference of its own, because the plugin lets go of the screen on close and the late
  // call below still needs the object alive.
  std::shared_ptr<HBInAppBrowserViewController> closed = screen();
  forgetAnswers();

  run("close", {}, std::nullopt);
  EXPECT_EQ(screen(), nullptr);
  // With the id gone, nothing later can be sent to the callback of the open that has ended.
  EXPECT_EQ(browser_->callbackId(), std::nullopt);
  EXPECT_EQ(closed->navigationDelegate(), nullptr);
  // The second close finds no screen, so it logs a line instead of sending another exit.
  run("close", {}, std::nullopt);
  EXPECT_TRUE(log_.contains("IAB.close() called but it was already closed."));
  // A late callback of the closed screen's page reaches nobody.
  closed->webViewDidFinishLoad(*browserWebView());

  const std::vector<PageAnswer> heard = answersFor(kOpenId);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].message, Value::dictionary({{"type", Value("exit")}}));
  EXPECT_EQ(heard[0].status, HBPluginResultStatusOK);
  // The one event that does not keep the callback: nothing follows an exit, so the page may
  // release it.
  EXPECT_FALSE(heard[0].keepCallback);
}

// Compares the complete script texts, with @@ standing in the table for the source as a script
// string. A callback id adds the part that reports back through the return frame. Without one, or
// with the id INVALID, that part is left out.
TEST_F(HBInAppBrowserTest, InjectionsRunTheseExactScripts) {
  struct Case {
    const char* action;
    std::optional<std::string> callbackId;
    const char* expected;
  };
  // Quotes, a line break and a "%@" of the source's own travel inside a script string.
  const std::string source = "say(\"hi\")\n// 100%@";
  // A raw string, so the backslashes are really in the script: each quote of the source becomes \"
  // and its line break becomes the two characters \n, while 100%@ stays as it is.
  const std::string literal = R"("say(\"hi\")\n// 100%@")";
  const std::optional<std::string> none;
  // Script code without a usable id is the one form that runs the source bare instead of as a
  // string literal, so those two rows have no @@ and repeat the source itself.
  const Case cases[] = {
      {"injectScriptCode", "InAppBrowser5",
       "_hbIframeBridge.src='bridge-iab://InAppBrowser5/'+encodeURIComponent(JSON.stringify([eval(@@)]));"},
      {"injectScriptCode", none, "say(\"hi\")\n// 100%@"},
      {"injectScriptCode", "INVALID", "say(\"hi\")\n// 100%@"},
      {"injectScriptFile", "InAppBrowser5",
       "(function(d) { var c = d.createElement('script'); c.src = @@; c.onload = function() { "
       "_hbIframeBridge.src='bridge-iab://InAppBrowser5'; }; d.body.appendChild(c); })(document)"},
      {"injectScriptFile", none,
       "(function(d) { var c = d.createElement('script'); c.src = @@; d.body.appendChild(c); })(document)"},
      {"injectStyleCode", "InAppBrowser5",
       "(function(d) { var c = d.createElement('style'); c.innerHTML = @@; c.onload = function() { "
       "_hbIframeBridge.src='bridge-iab://InAppBrowser5'; }; d.body.appendChild(c); })(document)"},
      {"injectStyleCode", "INVALID",
       "(function(d) { var c = d.createElement('style'); c.innerHTML = @@; d.body.appendChild(c); })(document)"},
      {"injectStyleFile", "InAppBrowser5",
       "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; c.href = @@; "
       "c.onload = function() { _hbIframeBridge.src='bridge-iab://InAppBrowser5'; }; d.body.appendChild(c); "
       "})(document)"},
      {"injectStyleFile", none,
       "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; c.href = @@; "
       "d.body.appendChild(c); })(document)"},
      // A "%" in the callback id is its own, not a place for the source.
      {"injectStyleCode", "In%@App",
       "(function(d) { var c = d.createElement('style'); c.innerHTML = @@; c.onload = function() { "
       "_hbIframeBridge.src='bridge-iab://In%@App'; }; d.body.appendChild(c); })(document)"},
  };
  open("http://elsewhere.invalid/start", "_blank", "hidden=yes");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.callbackId.value_or("(none)"));
    // Each case on a new page, which gets its own return frame first.
    screen()->webViewDidStartLoad(*browserWebView());
    // Forgets the scripts of the previous case, so that the list compared below holds this case's
    // two and no more.
    browserWebView()->clearScripts();
    inject(c.action, source, c.callbackId);
    std::string expected = c.expected;
    // Replaces the placeholder after the fact rather than formatting the text, so a percent sign
    // in the source or in the callback id cannot be taken for a place to fill.
    if (const size_t at = expected.find("@@"); at != std::string::npos) expected.replace(at, 2, literal);
    // Order matters: the frame has to exist before a script sets its src. It is added even for an
    // injection that expects no answer.
    EXPECT_THAT(browserWebView()->evaluatedScripts(), ElementsAre(kIframeBridge, expected));
  }
}

TEST_F(HBInAppBrowserTest, TheReturnFrameIsAddedOncePerPage) {
  open("http://elsewhere.invalid/start", "_blank", "hidden=yes");
  browserWebView()->clearScripts();
  inject("injectScriptCode", "1", "InAppBrowser5");
  inject("injectStyleCode", "p{}", "InAppBrowser6");
  EXPECT_EQ(browserWebView()->countScriptsStartingWith(kIframeBridge), 1u);
  // The start of a load means a new document without the frame, so the next injection has to add
  // it again.
  screen()->webViewDidStartLoad(*browserWebView());
  inject("injectScriptCode", "2", "InAppBrowser7");
  EXPECT_EQ(browserWebView()->countScriptsStartingWith(kIframeBridge), 2u);
  // The first page got the frame and two injections, the new page the frame and one injection: 3 +
  // 2 = 5.
  EXPECT_EQ(browserWebView()->evaluatedScripts().size(), 5u);
}

TEST_F(HBInAppBrowserTest, AReturnUrlAnswersTheInjectionItCarriesTheIdOf) {
  struct Case {
    const char* path;  // after "bridge-iab://InAppBrowser5"
    int status;
    Value message;
  };
  // The path is percent-encoded JSON: /%5B3%5D decodes to [3]. In the second row the slash inside
  // "x/y" arrives as %2F and must come out as part of the value, not as a separator of the path.
  const Case cases[] = {
      {"/%5B3%5D", HBPluginResultStatusOK, Value::array({Value(3)})},
      {"/%5B%7B%22a%22%3A%22x%2Fy%22%7D%2Cnull%5D", HBPluginResultStatusOK,
       Value::array({Value::dictionary({{"a", Value("x/y")}}), Value::null()})},
      {"/%5B%5D", HBPluginResultStatusOK, Value::array()},
      // No value (the file and style forms): an empty array.
      {"", HBPluginResultStatusOK, Value::array()},
      {"/", HBPluginResultStatusOK, Value::array()},
      // What is not a JSON array is a JSON error without a message.
      {"/%7B%22a%22%3A1%7D", HBPluginResultStatusJSONError, Value::null()},
      {"/3", HBPluginResultStatusJSONError, Value::null()},
      {"/not%20json", HBPluginResultStatusJSONError, Value::null()},
  };
  open("http://elsewhere.invalid/start", "_blank", "hidden=yes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    forgetAnswers();
    // Injected afresh for each case, because an id stops being awaited once its answer has come.
    // The source is irrelevant here, as the answer is made up by hand on the next line.
    inject("injectScriptCode", "x", "InAppBrowser5");
    // False, since the return URL is only a message and must not be loaded. It comes as a frame's
    // request, the way the hidden iframe would send it.
    EXPECT_FALSE(navigate(frame(std::string("bridge-iab://InAppBrowser5") + c.path, "http://elsewhere.invalid/start")));
    const std::vector<PageAnswer> heard = answersFor("InAppBrowser5");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].status, c.status);
    EXPECT_EQ(heard[0].message, c.message);
    // An injection is answered once, so its callback is released even when the answer is a JSON
    // error.
    EXPECT_FALSE(heard[0].keepCallback);
  }
  // No load event for any of them.
  EXPECT_THAT(eventTypes(), IsEmpty());
}

TEST_F(HBInAppBrowserTest, AReturnNoInjectionWaitsForIsRefusedAndSwallowed) {
  open("http://elsewhere.invalid/start", "_blank", "hidden=yes");
  const std::string page = "http://elsewhere.invalid/start";
  // Two injections are outstanding: one whose id has the accepted form, and one whose id does not.
  inject("injectScriptCode", "x", "InAppBrowser5");
  inject("injectScriptCode", "y", "Other6");
  forgetAnswers();

  // The browser's page forges an answer for a callback of the main page.
  EXPECT_FALSE(navigate(frame("bridge-iab://InAppBrowser9/%5B%22forged%22%5D", page)));
  // Coming from the top-level page instead of a frame makes no difference: the id decides, and no
  // injection waits for this one.
  EXPECT_FALSE(navigate(topLevel("bridge-iab://InAppBrowser1/%5B%22forged%22%5D")));
  // An injection's id that the pattern refuses never answers.
  EXPECT_FALSE(navigate(frame("bridge-iab://Other6/%5B1%5D", page)));
  // Checks all callbacks, including the one of open, so a refused return URL must not show up as a
  // load event either. All three navigations above were swallowed nevertheless.
  EXPECT_THAT(answers(), IsEmpty());

  // The awaited answer comes once; a second one with the same id is refused.
  EXPECT_FALSE(navigate(frame("bridge-iab://InAppBrowser5/%5B1%5D", page)));
  EXPECT_FALSE(navigate(frame("bridge-iab://InAppBrowser5/%5B%22again%22%5D", page)));
  const std::vector<PageAnswer> heard = answers();
  // The first answer, [1], takes the id off the waiting list, so the [again] that follows finds
  // nothing to answer.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].callbackId, "InAppBrowser5");
  EXPECT_EQ(heard[0].message, Value::array({Value(1)}));

  // A new page cannot answer for the injections of the one before it.
  inject("injectScriptFile", "a.js", "InAppBrowser7");
  screen()->webViewDidStartLoad(*browserWebView());
  EXPECT_FALSE(navigate(frame("bridge-iab://InAppBrowser7", page)));
  // The id was awaited a moment ago, but the start of the load dropped it, so even a return URL of
  // the right form is refused.
  EXPECT_EQ(answersFor("InAppBrowser7").size(), 0u);
  EXPECT_TRUE(log_.contains("IAB: refused an answer for InAppBrowser9 that no injection waits for"));
}

// No open precedes the injection, so there is no web view to run the script in. The page gets no
// answer, not even an error; only the log tells.
TEST_F(HBInAppBrowserTest, InjectingWithoutAScreenDoesNothing) {
  inject("injectScriptCode", "1", "InAppBrowser5");
  EXPECT_THAT(answers(), IsEmpty());
  EXPECT_TRUE(log_.contains("IAB.injectScriptCode() called but the browser is closed."));
}

TEST_F(HBInAppBrowserTest, ShowingSavesTheStatusBarStyleAndExitRestoresOnlyASavedOne) {
  plat::Application& application = plat::Application::sharedApplication();
  // Never shown: nothing was saved, so nothing is put back.
  application.setStatusBarStyle(plat::StatusBarStyle::LightContent);
  open("http://elsewhere.invalid/", "_blank", "hidden=yes");
  // -1 means that no style is saved. A hidden browser was never shown, so closing it must leave
  // the status bar alone.
  EXPECT_EQ(browser_->previousStatusBarStyle(), -1);
  closeBrowser();
  EXPECT_EQ(application.statusBarStyle(), plat::StatusBarStyle::LightContent);

  // Shown: the screen asks for the default style, and the saved one comes back.
  open("http://elsewhere.invalid/");
  EXPECT_EQ(browser_->previousStatusBarStyle(), static_cast<int64_t>(plat::StatusBarStyle::LightContent));
  // The screen is presented on a later turn of the run loop, so the new status bar style can only
  // be seen after this.
  runFor(1);
  EXPECT_EQ(application.statusBarStyle(), plat::StatusBarStyle::Default);
  closeBrowser();
  EXPECT_EQ(application.statusBarStyle(), plat::StatusBarStyle::LightContent);
  // Cleared after use, so that a later close of a browser that was never shown does not put back
  // an outdated style.
  EXPECT_EQ(browser_->previousStatusBarStyle(), -1);
}

TEST_F(HBInAppBrowserTest, ShowPresentsTheScreenOnTheNextTurnInABarlessContainer) {
  open("http://elsewhere.invalid/", "_blank", "hidden=yes,presentationstyle=FormSheet,transitionstyle=fliphorizontal");
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
  run("show", {}, std::nullopt);
  // Still nothing right after show, because the presentation is put off to the next turn. The
  // runFor below lets it happen.
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
  runFor(1);
  auto container = std::dynamic_pointer_cast<HBInAppBrowserNavigationController>(
      controller()->presentedViewController());
  // The cast gives null both when nothing is presented and when it is another kind of controller.
  // The assertion stops the test before the pointer is used.
  ASSERT_TRUE(container);
  EXPECT_TRUE(container->isNavigationBarHidden());
  EXPECT_EQ(container->topViewController(), screen().get());
  EXPECT_EQ(container->orientationDelegate(), screen());
  EXPECT_EQ(screen()->modalPresentationStyle(), plat::ModalPresentationStyle::FormSheet);
  EXPECT_EQ(screen()->modalTransitionStyle(), plat::ModalTransitionStyle::FlipHorizontal);
  EXPECT_TRUE(screen()->isVisible());

  // Showing twice leaves the presented screen in place and only logs.
  run("show", {}, std::nullopt);
  EXPECT_TRUE(log_.contains("Tried to show IAB while already shown"));

  // The close button takes it away again, on the next turn.
  window().layoutIfNeeded();
  // The plugin drops the screen at once, while the container is taken down a turn later. That is
  // why screen() is already null here but the presented controller is checked after runFor.
  tap(*screen()->closeButton());
  EXPECT_EQ(screen(), nullptr);
  runFor(1);
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
  // Logs another message than the second show above: that one found a screen already visible, this
  // one finds none.
  run("show", {}, std::nullopt);
  EXPECT_TRUE(log_.contains("Tried to show IAB after it was closed."));
}

// Without hidden=yes, open shows the screen by itself, but on the next turn. The close comes
// first, so the delayed presentation has to notice that its screen is gone, and the page still
// hears the exit.
TEST_F(HBInAppBrowserTest, ACloseInTheTurnOfTheShowPresentsNothing) {
  open("http://elsewhere.invalid/");
  run("close", {}, std::nullopt);
  runFor(1);
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
  EXPECT_THAT(eventTypes(), ElementsAre("exit"));
}

TEST_F(HBInAppBrowserTest, ASecondOpenReusesTheScreen) {
  open("http://elsewhere.invalid/one", "_blank", "hidden=yes,toolbarposition=top");
  std::shared_ptr<HBInAppBrowserViewController> first = screen();
  open("http://elsewhere.invalid/two", "_blank", "hidden=yes,location=no,closebuttoncaption=Fertig");
  EXPECT_EQ(screen(), first);
  // The second open loads into the existing web view instead of making another one.
  EXPECT_EQ(browserWebViews_.size(), 1u);
  EXPECT_EQ(browserWebView()->request()->url.absoluteString(), "http://elsewhere.invalid/two");
  // Unlike the toolbar position, location and the button caption of the second open do take effect
  // on the existing screen.
  EXPECT_TRUE(screen()->addressLabel()->isHidden());
  EXPECT_EQ(screen()->closeButton()->currentTitle(), "Fertig");
  EXPECT_EQ(screen()->toolbar()->items().front().buttonView(), screen()->closeButton());
  // The screen keeps the options it was made with for its own layout.
  EXPECT_TRUE(screen()->browserOptions().toolbarAtTop());
}

TEST_F(HBInAppBrowserTest, APageResetClosesTheBrowser) {
  open("http://elsewhere.invalid/", "_blank", "hidden=yes");
  // The notification carries the main page's web view as its object, so it is the reset of that
  // page, not of the browser's own, that closes the screen.
  plat::NotificationCenter::defaultCenter().post(HBPluginResetNotification,
                                                 plat::NotificationObject(controller()->webView()));
  EXPECT_EQ(screen(), nullptr);
  EXPECT_THAT(eventTypes(), ElementsAre("exit"));
}

TEST_F(HBInAppBrowserTest, TheCacheOptionsDeleteCookiesButThoseOfFiles) {
  plat::HttpCookieStorage& storage = plat::HttpCookieStorage::sharedHTTPCookieStorage();
  storage.deleteAllCookies();
  // A cookie without an expiry date is a session cookie, which is the property that
  // clearsessioncache goes by.
  auto cookie = [](const char* name, const char* domain, bool hostOnly, std::optional<double> expires) {
    plat::HttpCookie made;
    made.name = name;
    made.value = "1";
    made.domain = domain;
    made.hostOnly = hostOnly;
    made.expiresDate = expires;
    return made;
  };
  const double later = 4102444800;  // 2100
  // Starts from an empty store each time, so both options face the same five cookies: two of the
  // files' domain, one session, one persistent and one lookalike.
  auto fill = [&] {
    storage.deleteAllCookies();
    storage.setCookie(cookie("file", "^filecookies^", false, std::nullopt));
    storage.setCookie(cookie("fileKept", "^filecookies^", false, later));
    storage.setCookie(cookie("session", "example.com", true, std::nullopt));
    storage.setCookie(cookie("persistent", "example.com", false, later));
    // Host-only, so not the files' domain.
    storage.setCookie(cookie("lookalike", "^filecookies^", true, std::nullopt));
  };
  auto names = [&] {
    std::vector<std::string> kept;
    for (const plat::HttpCookie& each : storage.cookies()) kept.push_back(each.name);
    return kept;
  };
  fill();
  open("http://elsewhere.invalid/", "_blank", "hidden=yes,clearsessioncache=yes");
  // Of the three cookies without an expiry date, session and lookalike go. The one called file
  // stays because its domain protects it, and persistent stays because it has a date.
  EXPECT_THAT(names(), ElementsAre("file", "fileKept", "persistent"));
  // Closes first, so that the second option is tried on a newly made browser rather than on a
  // reused screen.
  closeBrowser();
  fill();
  open("http://elsewhere.invalid/", "_blank", "hidden=yes,clearcache=yes");
  // clearcache takes persistent cookies as well, which leaves just the two of the files' domain.
  EXPECT_THAT(names(), ElementsAre("file", "fileKept"));
  // The storage is shared by the whole process, so it is left empty for the tests that follow.
  storage.deleteAllCookies();
}

TEST_F(HBInAppBrowserTest, TheOptionsSetUpTheBrowsersWebView) {
  open("http://elsewhere.invalid/", "_blank",
       "hidden=yes,disallowoverscroll=yes,enableviewportscale=yes,mediaplaybackrequiresuseraction=yes,"
       "allowinlinemediaplayback=yes,keyboarddisplayrequiresuseraction=no,suppressesincrementalrendering=yes");
  const plat::WebViewPreferences& preferences = browserWebView()->preferences();
  // The option is worded the other way round from the property: disallowing overscroll turns
  // bouncing off.
  EXPECT_FALSE(browserWebView()->scrollView()->bounces());
  EXPECT_TRUE(preferences.scalesPageToFit);
  EXPECT_TRUE(preferences.mediaPlaybackRequiresUserAction);
  EXPECT_TRUE(preferences.allowsInlineMediaPlayback);
  EXPECT_FALSE(preferences.keyboardDisplayRequiresUserAction);
  EXPECT_TRUE(preferences.suppressesIncrementalRendering);
}

TEST_F(HBInAppBrowserTest, TheScreensAskTheMainScreenWhetherToTurn) {
  open("http://elsewhere.invalid/", "_blank", "hidden=yes");
  // Both sides have to be pointers to the delegate interface for the comparison to compile and to
  // mean the same object, hence the cast of the controller.
  EXPECT_EQ(screen()->orientationDelegate().get(),
            static_cast<HBScreenOrientationDelegate*>(controller().get()));
  controller()->setSupportedOrientations({1, 3});
  // Compared with the controller's own answer rather than a fixed mask, which shows that the
  // screen passes the question on.
  EXPECT_EQ(screen()->supportedInterfaceOrientations(), controller()->supportedInterfaceOrientations());

  // Without a delegate: any turn is asked about, but portrait only is supported.
  auto lone = HBInAppBrowserViewController::create("agent", "previous agent", HBInAppBrowserOptions(),
                                                   FakeWebView::make());
  auto container = std::make_shared<HBInAppBrowserNavigationController>(lone);
  // The container asks the lone screen, which has no delegate itself, so the answers for both come
  // from the screen's own defaults.
  container->setOrientationDelegate(lone);
  // Both are asked through the base class. The defaults differ by question: the mask names
  // portrait alone, yet the call about a single orientation agrees to landscape.
  for (plat::ViewController* asked : {static_cast<plat::ViewController*>(lone.get()),
                                      static_cast<plat::ViewController*>(container.get())}) {
    EXPECT_TRUE(asked->shouldAutorotate());
    EXPECT_EQ(asked->supportedInterfaceOrientations(), plat::kInterfaceOrientationMaskPortrait);
    EXPECT_TRUE(asked->shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation::LandscapeLeft));
  }
}

}  // namespace
}  // namespace hbtest
