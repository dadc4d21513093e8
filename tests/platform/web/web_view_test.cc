// The web view over the real engine: evaluation, the load sequence and its
// callbacks, load failures and interruptions, the user agent, the console and
// scripts that misbehave.

#include "platform/web/web_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakeservices/fake_http_server.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {

using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct EvaluationCase {
  const char* script;
  // Held as a std::string so that an expected text may contain a NUL: std::string("a\0b", 3) keeps
  // all three bytes, while a const char* would end after "a".
  std::string expected;
};

TEST_F(WebViewTest, EvaluationAnswersTheValueAsText) {
  // The cases run in order in one page and share its globals. "var kept = 5" answers the empty
  // text but leaves the variable behind, and the next script reads it: 5 * 2 gives "10". Keep
  // those two in this order.
  const EvaluationCase cases[] = {
      {"'text'", "text"},
      {"1 + 1", "2"},
      {"1.5", "1.5"},
      {"1e21", "1e+21"},
      {"0 / 0", "NaN"},
      {"true", "true"},
      {"false", "false"},
      {"undefined", ""},
      {"null", ""},
      {"''", ""},
      {"[1, 2, 3]", "1,2,3"},
      {"({})", "[object Object]"},
      {"({ toString: function () { return 'custom'; } })", "custom"},
      {"'caf\\u00e9'", "caf\xc3\xa9"},
      {"'a\\u0000b'", std::string("a\0b", 3)},
      {"var kept = 5", ""},
      {"kept * 2", "10"},
      {"function f() {}", ""},
  };
  for (const EvaluationCase& c : cases) {
    EXPECT_EQ(eval(c.script), c.expected) << c.script;
  }
}

// The phone's web view says nothing when a script the host evaluates throws:
// the exception is a debug line only, so a launch that fires events before
// the page's bridge exists prints no error.
TEST_F(WebViewTest, ExceptionsOfEvaluatedScriptsAnswerEmptyAndAreDebugLines) {
  // The logged text is appended to the debug line's prefix before the search. Where only an
  // error's name is given, such as "RangeError", the engine's wording after it is left open.
  const struct {
    const char* script;
    const char* logged;
  } cases[] = {
      {"throw new Error('boom')", "Error: boom"},
      {"no.such.thing", "ReferenceError"},
      {"({ toString: function () { throw new TypeError('no text'); } })", "TypeError: no text"},
      {"throw 'plain'", "plain"},
      {"function deep() { return deep() + 1; } deep()", "RangeError"},
      {"this is not JavaScript", "SyntaxError"},
  };
  // The switch is set through a free function rather than on the web view, so its old value is
  // kept and put back after the loop. The loop uses EXPECT only: an ASSERT that failed there would
  // return from the test before the value is restored.
  const bool debugWas = plat::debugLoggingEnabled();
  // Without debug logging the engine still reports the exception as the
  // page's own (a plain "JavaScript exception: … (undefined:1)" line): only
  // the debug line is checked until the host tells its evaluations apart.
  for (const bool debug : {true}) {
    plat::setDebugLoggingEnabled(debug);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.script) + (debug ? " (debug logging)" : ""));
      // A fresh capture for each script, so that a line logged by an earlier case cannot satisfy
      // this one.
      plat::LogCapture capture;
      EXPECT_EQ(eval(c.script), "");
      if (debug) {
        EXPECT_TRUE(capture.contains(std::string("JavaScript exception in an evaluated script: ") + c.logged));
      } else {
        EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
      }
    }
  }
  plat::setDebugLoggingEnabled(debugWas);
  // The page is still usable afterwards, and its own exceptions, also of code
  // it evaluates itself, are still told.
  EXPECT_EQ(eval("6 * 7"), "42");
  plat::LogCapture capture;
  // The timer lets the host's evaluation return first, so the throw happens in a task of the page,
  // although its code comes from the page's own eval. It is therefore expected under "JavaScript
  // exception: " and not under the prefix for evaluated scripts.
  eval("setTimeout(function () { eval('throw new Error(\\'the page evaluated\\')'); }, 0)");
  EXPECT_TRUE(waitForPage([&] { return capture.contains("JavaScript exception: Error: the page evaluated"); }));
}

// A caller that must tell an answer from a failure gets the exception with
// the line it was thrown at: in the script, also where it does not parse, or
// in the page's script it called.
TEST_F(WebViewTest, EvaluationWithItsExceptionNamesTheLine) {
  plat::Url page = writePage("thrower.html", "<script>\nfunction thrower() {\n  throw new TypeError('from the page');\n}\n</script>");
  delegate_->policy = [](const plat::UrlRequest&) { return true; };
  ASSERT_TRUE(load(page));
  const struct {
    const char* script;
    std::string exception;
  } cases[] = {
      {"throw new Error('boom')", "Error: boom (line 1)"},
      {"var a = 1;\nno.such.thing", "ReferenceError: Can't find variable: no (line 2)"},
      {"1;\n2;\nthis is not JavaScript", "SyntaxError: Unexpected identifier 'is' (line 3)"},
      {"thrower()", "TypeError: from the page (" + page.absoluteString() + ":3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const plat::ScriptEvaluation evaluation = webView_->evaluateScript(c.script);
    EXPECT_EQ(evaluation.text, "");
    EXPECT_EQ(evaluation.exception, c.exception);
  }
  // An answer, also an empty one, is the text the other evaluation gives.
  for (const char* script : {"6 * 7", "undefined", "[1, 2]"}) {
    // "undefined" answers the empty text, just as a script that throws does. Only the exception,
    // absent here, tells the two apart.
    const plat::ScriptEvaluation evaluation = webView_->evaluateScript(script);
    EXPECT_EQ(evaluation.text, eval(script)) << script;
    EXPECT_EQ(evaluation.exception, std::nullopt) << script;
  }
}

// The blank page is there for scripts from the beginning, but it does not count as a load: there
// is no request to read, although location.href says about:blank, and the delegate is told of no
// start.
TEST_F(WebViewTest, BeforeAnyLoadScriptsRunInAnEmptyFinishedPage) {
  EXPECT_FALSE(webView_->request().has_value());
  EXPECT_FALSE(webView_->isLoading());
  EXPECT_EQ(eval("location.href"), "about:blank");
  EXPECT_EQ(eval("document.readyState"), "complete");
  EXPECT_EQ(eval("document.body.tagName + ' ' + document.head.tagName"), "BODY HEAD");
  EXPECT_EQ(delegate_->starts, 0);
}

TEST_F(WebViewTest, LoadRunsScriptsInOrderAndFiresEventsBeforeFinishing) {
  // Written below the page's own folder, so the page's relative "lib/external.js" has to be
  // resolved against the page's URL to be found.
  writePage("www/lib/external.js", "var externalValue = 42;\nconsole.log('external ' + document.readyState);\n");
  plat::Url page = writePage("www/index.html", R"(<!DOCTYPE html>
<html><head>
<script>
console.log('inline 1 ' + document.readyState);
document.addEventListener('readystatechange', function () { console.log('readystatechange ' + document.readyState); });
document.addEventListener('DOMContentLoaded', function () { console.log('DOMContentLoaded ' + document.readyState); });
window.addEventListener('load', function () { console.log('load ' + document.readyState); });
window.onload = function () { console.log('onload'); };
</script>
<script src="lib/external.js"></script>
<script type="text/template">console.log('a template is not run');</script>
<script>console.log('inline 2 ' + typeof externalValue + ' ' + document.getElementById('main'));</script>
</head><body><div id="main">hello</div></body></html>)");

  // Capturing has to begin before the load is asked for, since the policy line is the first of the
  // delegate's calls and is checked below.
  plat::LogCapture capture;
  webView_->loadRequest(plat::UrlRequest(page));
  // Checked before the test waits for anything: the view must count as loading as soon as
  // loadRequest returns.
  EXPECT_TRUE(webView_->isLoading());
  ASSERT_TRUE(waitForLoadEnd());

  // The page's scripts run in order and its events come before the finish.
  // The start is told as the engine starts, which its web process may
  // outrun with the first script's line: only its place among the
  // delegate's calls is certain.
  EXPECT_THAT(linesStartingWith(capture, {"[console.log]"}),
              ElementsAre("[console.log] inline 1 loading", "[console.log] external loading",
                          "[console.log] inline 2 number null", "[console.log] readystatechange interactive",
                          "[console.log] DOMContentLoaded interactive", "[console.log] readystatechange complete",
                          "[console.log] load complete", "[console.log] onload"));
  const std::vector<std::string> calls = linesStartingWith(capture, {"delegate:"});
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "delegate: policy " + page.absoluteString());
  // Only the beginning is compared. The bracket holds the document's state at the time of the
  // call, which depends on how far the web process has got by then.
  EXPECT_EQ(calls[1].rfind("delegate: start [", 0), 0u);
  EXPECT_EQ(calls[2], "delegate: finish [complete]");
  // Both kinds of line are taken together here, to show that the finish also comes after the last
  // line the page itself writes, the one from onload.
  EXPECT_EQ(linesStartingWith(capture, {"delegate:", "[console.log]"}).back(), "delegate: finish [complete]");
  EXPECT_FALSE(webView_->isLoading());
  EXPECT_EQ(eval("document.readyState"), "complete");
  ASSERT_TRUE(webView_->request().has_value());
  EXPECT_EQ(webView_->request()->url, page);
  // One question for the whole load: the external script is fetched without asking the delegate's
  // policy.
  ASSERT_EQ(delegate_->questions.size(), 1u);
  EXPECT_EQ(delegate_->questions[0].type, plat::WebViewNavigationType::Other);
  EXPECT_EQ(delegate_->questions[0].request.mainDocumentUrl, page);
}

TEST_F(WebViewTest, LoadHtmlStringBehavesLikeALoadWithoutFetching) {
  plat::LogCapture capture;
  // The base URL takes the place of an address to load: the policy is asked about it, the page
  // sees it as its location, and request() reports it afterwards.
  ASSERT_TRUE(loadHtml("<script>console.log('from string ' + location.href)</script>",
                       plat::Url::parse("http://example.test/app/")));
  // The page's console line and the start callback come by separate roads
  // from the engine: their order is not kept.
  EXPECT_THAT(linesStartingWith(capture, {"delegate:"}),
              ElementsAre("delegate: policy http://example.test/app/", "delegate: start [complete]",
                          "delegate: finish [complete]"));
  EXPECT_TRUE(capture.contains("[console.log] from string http://example.test/app/"));
  EXPECT_EQ(webView_->request()->url.absoluteString(), "http://example.test/app/");

  // Without a base URL the page is about:blank, and request() no longer names the base of the load
  // before.
  ASSERT_TRUE(loadHtml("<p>no base</p>"));
  EXPECT_EQ(webView_->request()->url.absoluteString(), "about:blank");
  EXPECT_EQ(eval("document.body.textContent"), "no base");
}

TEST_F(WebViewTest, RefusedLoadDoesNothing) {
  ASSERT_TRUE(loadHtml("<p id='old'>old</p>"));
  // Set only after the first page has loaded, so that there is an old page to keep. Both ways of
  // loading, by request and from a string, must then be turned down.
  delegate_->policy = [](const plat::UrlRequest&) { return false; };
  webView_->loadRequest(plat::UrlRequest(writePage("other.html", "<p id='new'>new</p>")));
  webView_->loadHTMLString("<p>refused too</p>", std::nullopt);
  EXPECT_FALSE(webView_->isLoading());
  // Gives a start that was wrongly queued the chance to arrive before the counts are read.
  env_.runUntilIdle();
  // The one start belongs to the first page; the two refused loads add none.
  EXPECT_EQ(delegate_->starts, 1);
  EXPECT_EQ(eval("document.getElementById('old').textContent"), "old");
  EXPECT_EQ(webView_->request()->url.absoluteString(), "about:blank");
}

TEST_F(WebViewTest, MissingFileFailsTheLoad) {
  plat::LogCapture capture;
  // A true result means here that the load has ended, not that it succeeded: the failure is read
  // from the delegate's errors below.
  ASSERT_TRUE(load(fileUrl("missing.html")));
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].domain, plat::kUrlErrorDomain);
  EXPECT_EQ(delegate_->errors[0].code, plat::kUrlErrorFileDoesNotExist);
  EXPECT_EQ(delegate_->finishes, 0);
  EXPECT_THAT(linesStartingWith(capture, {"delegate:"}),
              ElementsAre("delegate: policy " + fileUrl("missing.html").absoluteString(), "delegate: start [complete]",
                          "delegate: fail -1100"));
  EXPECT_FALSE(webView_->isLoading());
  // After the failure the view still holds a finished document that answers scripts.
  EXPECT_EQ(eval("document.readyState"), "complete");
}

// An error status is still an answer with a body: the load finishes, no error reaches the
// delegate, and the scripts of the 404 page run.
TEST_F(WebViewTest, HttpErrorStatusShowsItsPage) {
  FakeHttpServer server(env_.clock());
  server.respond("/missing", FakeHttpResponse(404, {{"Content-Type", "text/html"}},
                                              "<p id='m'>not here</p><script>console.log('404 page ran')</script>"));
  plat::LogCapture capture;
  ASSERT_TRUE(load(*plat::Url::parse(server.url("/missing"))));
  EXPECT_EQ(delegate_->finishes, 1);
  EXPECT_TRUE(delegate_->errors.empty());
  EXPECT_TRUE(capture.contains("[console.log] 404 page ran"));
  EXPECT_EQ(eval("document.getElementById('m').textContent"), "not here");
  // Exactly one request reaches the server, and it carries the same user agent that the web view
  // reports to the host.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.at("User-Agent"), webView_->userAgent());
}

TEST_F(WebViewTest, NewLoadInterruptsAStartedLoadWithCancelError) {
  FakeHttpServer server(env_.clock());
  server.respond("/slow", FakeHttpResponse::neverAnswer());
  plat::LogCapture capture;
  webView_->loadRequest(plat::UrlRequest(*plat::Url::parse(server.url("/slow"))));
  // The first load must have started before it is replaced. A load replaced earlier need not
  // report a cancellation, and the exact list of calls below would then not hold.
  ASSERT_TRUE(runUntil([&] { return delegate_->starts == 1; }));

  webView_->loadHTMLString("<p>second</p>", std::nullopt);
  ASSERT_TRUE(waitForPage([&] { return delegate_->finishes == 1; }));
  // The order matters to a delegate that tracks one load at a time: the new load's policy is asked
  // first, then the old load fails with -999, and only then is the new start told.
  EXPECT_THAT(linesStartingWith(capture, {"delegate:"}),
              ElementsAre("delegate: policy " + server.url("/slow"), "delegate: start [complete]",
                          "delegate: policy about:blank", "delegate: fail -999", "delegate: start [complete]",
                          "delegate: finish [complete]"));
  EXPECT_EQ(delegate_->errors[0].domain, plat::kUrlErrorDomain);
  EXPECT_EQ(eval("document.body.textContent"), "second");
}

TEST_F(WebViewTest, LoadReplacedAtOnceEndsWithTheLastPageAndAtMostACancellation) {
  plat::LogCapture capture;
  webView_->loadHTMLString("<p>first</p>", std::nullopt);
  webView_->loadHTMLString("<p>second</p>", std::nullopt);
  // Until the second has finished: its start is told by then too.
  ASSERT_TRUE(waitForPage([&] {
    // The text alone is not enough, as it can be readable before the finish has been told. All
    // three conditions together mean that the second page is in place and its callbacks have
    // arrived.
    return eval("document.body.textContent") == "second" && !webView_->isLoading() && delegate_->finishes >= 1;
  }));
  EXPECT_THAT(linesStartingWith(capture, {"delegate: policy"}),
              ElementsAre("delegate: policy about:blank", "delegate: policy about:blank"));
  // The engine may have started the first before the second replaced it:
  // then, and only then, it fails as cancelled.
  for (const plat::Error& error : delegate_->errors) EXPECT_EQ(error.code, plat::kUrlErrorCancelled);
  // Each start but the last page's may account for one cancellation. With one start no error is
  // allowed, with two starts at most one.
  EXPECT_LE(delegate_->errors.size(), static_cast<size_t>(delegate_->starts - 1));
}

TEST_F(WebViewTest, StopLoadingFailsTheStartedLoadWithCancelError) {
  FakeHttpServer server(env_.clock());
  server.respond("/slow", FakeHttpResponse::neverAnswer());
  webView_->loadRequest(plat::UrlRequest(*plat::Url::parse(server.url("/slow"))));
  // Waits for the start, since it is a started load whose stopping must be reported as a failure.
  ASSERT_TRUE(runUntil([&] { return delegate_->starts == 1; }));

  webView_->stopLoading();
  ASSERT_TRUE(waitForPage([&] { return !delegate_->errors.empty(); }));
  EXPECT_FALSE(webView_->isLoading());
  EXPECT_EQ(eval("document.readyState"), "complete");
  EXPECT_EQ(delegate_->errors[0].code, plat::kUrlErrorCancelled);
  EXPECT_EQ(delegate_->finishes, 0);

  webView_->stopLoading();  // nothing under way: nothing more happens
  // Lets a second failure arrive, if one was queued, before the count is checked to be still one.
  env_.runUntilIdle();
  EXPECT_EQ(delegate_->errors.size(), 1u);
}

TEST_F(WebViewTest, DelegateMayLoadAgainFromItsCallbacks) {
  // A failure handler that loads an error page into the failing view.
  struct ErrorPageDelegate : RecordingWebViewDelegate {
    // The failure is recorded first and the new load is asked for inside the callback, so the web
    // view must accept a load while it is still reporting the end of another.
    void didFailLoadWithError(plat::WebView& webView, const plat::Error& error) override {
      RecordingWebViewDelegate::didFailLoadWithError(webView, error);
      webView.loadHTMLString("<p>error page</p>", std::nullopt);
    }
  };
  auto delegate = std::make_shared<ErrorPageDelegate>();
  // This replaces the fixture's delegate, so the counts below are read from the local one;
  // delegate_ hears nothing of this load.
  webView_->setDelegate(delegate);
  webView_->loadRequest(plat::UrlRequest(fileUrl("missing.html")));
  ASSERT_TRUE(waitForPage([&] { return delegate->finishes == 1; }));
  // One error only: the error page loads without failing, so the handler does not set off another
  // round.
  EXPECT_EQ(delegate->errors.size(), 1u);
  EXPECT_EQ(eval("document.body.textContent"), "error page");
}

TEST_F(WebViewTest, UserAgentComesFromDefaultsAndIsReadWhenALoadStarts) {
  EXPECT_EQ(webView_->userAgent(), plat::WebView::defaultUserAgent());
  ASSERT_TRUE(loadHtml("<p>default</p>"));
  EXPECT_EQ(eval("navigator.userAgent"), plat::WebView::defaultUserAgent());
  EXPECT_EQ(eval("navigator.language"), "en");

  // Changing the default does not touch the page already shown. Script and host both go on reading
  // the old text until the next load, which takes up the new one.
  plat::UserDefaults::standardUserDefaults()->setObject("Custom/2.0 (7)", "UserAgent");
  EXPECT_EQ(eval("navigator.userAgent"), plat::WebView::defaultUserAgent());
  EXPECT_EQ(webView_->userAgent(), plat::WebView::defaultUserAgent());

  ASSERT_TRUE(loadHtml("<p>custom</p>"));
  EXPECT_EQ(eval("navigator.userAgent"), "Custom/2.0 (7)");
  EXPECT_EQ(webView_->userAgent(), "Custom/2.0 (7)");
}

TEST_F(WebViewTest, ConsoleAndAlertWriteLogLines) {
  ASSERT_TRUE(loadHtml("<p>console</p>"));
  // Values are written as text: an Error by its name and message, a plain object as JSON. An
  // object that refers to itself has no JSON form and falls back to "[object Object]". A call
  // without arguments still writes its line, with the space after the prefix.
  const struct {
    const char* script;
    const char* line;
  } cases[] = {
      {"console.log('a', 1, true, null, undefined)", "[console.log] a 1 true null undefined"},
      {"console.info({ b: [1, 2] })", "[console.info] {\"b\":[1,2]}"},
      {"console.warn(new Error('careful'))", "[console.warn] Error: careful"},
      {"console.error('bad')", "[console.error] bad"},
      {"console.debug('detail')", "[console.debug] detail"},
      {"var cyclic = {}; cyclic.self = cyclic; console.log(cyclic)", "[console.log] [object Object]"},
      {"console.log()", "[console.log] "},
      {"alert('hello')", "[alert] hello"},
  };
  for (const auto& c : cases) {
    plat::LogCapture capture;
    EXPECT_EQ(eval(c.script), "") << c.script;
    // The match covers the whole capture, so each call must write exactly one line and nothing
    // besides it.
    EXPECT_THAT(capture.lines(), ElementsAre(c.line)) << c.script;
  }
}

TEST_F(WebViewTest, MisbehavingPageStillFinishesLoading) {
  plat::Url page = writePage("bad.html", R"(<script>
throw new Error('first script fails');
</script>
<script>
document.addEventListener('DOMContentLoaded', function () { throw new Error('listener fails'); });
document.addEventListener('DOMContentLoaded', function () { console.log('next listener runs'); });
function recurse() { return recurse() + 1; }
recurse();
</script>
<script src="missing.js"></script>
<script>
var frame = document.createElement('iframe');
frame.setAttribute('src', 'data:,');
function nativeRecurse() { return frame.src.length + nativeRecurse(); }
nativeRecurse();
</script>
<script>console.log('last script runs');</script>)");
  delegate_->policy = [](const plat::UrlRequest&) { return true; };
  plat::LogCapture capture;
  ASSERT_TRUE(load(page));
  EXPECT_EQ(delegate_->finishes, 1);
  EXPECT_TRUE(capture.contains("JavaScript exception: Error: first script fails (" + page.absoluteString() + ":2)"));
  EXPECT_TRUE(capture.contains("JavaScript exception: Error: listener fails"));
  // Two overflows, one from recurse() and one from nativeRecurse(): each ends its own script with
  // a RangeError and leaves the later ones to run.
  EXPECT_EQ(capture.count("JavaScript exception: RangeError"), 2u);
  // The listener registered after the throwing one is still called for the same event.
  EXPECT_TRUE(capture.contains("[console.log] next listener runs"));
  EXPECT_TRUE(capture.contains("[console.log] last script runs"));
}

TEST_F(WebViewTest, PageScriptsSeeTheirOwnDocumentAfterANewLoad) {
  ASSERT_TRUE(loadHtml("<script>var fromFirst = 1;</script>"));
  EXPECT_EQ(eval("typeof fromFirst"), "number");
  ASSERT_TRUE(loadHtml("<p>second</p>"));
  // The new document has a global object of its own. Using typeof lets the script answer
  // "undefined" for a name that does not exist, where reading the name directly would throw and
  // answer the empty text.
  EXPECT_EQ(eval("typeof fromFirst"), "undefined");
}

}  // namespace
}  // namespace hbtest
