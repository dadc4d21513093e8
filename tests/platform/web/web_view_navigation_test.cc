// Navigations a page asks for: location changes (full and fragment-only),
// reloads and frame sources, each decided by the delegate's policy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/net/urlloading/url_loading_system.h"
#include "platform/web/web_view.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Starts navigations from the page's script, its frames and the web view's history, and checks
// what the delegate's policy is asked and what is shown afterwards. Each test begins with the page
// marked "first" loaded, a second page beside it in the same folder, and no recorded questions. A
// test then runs a script or a history step, waits for a question, a load end or a change in the
// page, and compares addresses, navigation types and start counts. The marker's text tells which
// of the two documents is really there.
class WebViewNavigationTest : public WebViewTest {
 protected:
  // Only the questions are cleared. The first load stays counted in starts and finishes, so tests
  // compare with 1 or with a count they took themselves.
  void SetUp() override {
    WebViewTest::SetUp();
    page_ = writePage("www/index.html", "<p id='marker'>first</p>");
    second_ = writePage("www/second.html", "<p id='marker'>second</p>");
    ASSERT_TRUE(load(page_));
    delegate_->questions.clear();
  }

  plat::Url page_ = *plat::Url::parse("about:blank");
  plat::Url second_ = *plat::Url::parse("about:blank");
};

// Four ways of writing the same navigation must look alike to the policy and end on the same page.
TEST_F(WebViewNavigationTest, AllowedLocationChangeLoadsTheNewPage) {
  const char* scripts[] = {
      "location.href = 'second.html'",
      "window.location = 'second.html'",
      "location.assign('second.html')",
      "location.replace('second.html')",
  };
  for (const char* script : scripts) {
    // The previous script left the second page showing, so the first is loaded again and the
    // question that this load asks is cleared.
    ASSERT_TRUE(load(page_)) << script;
    delegate_->questions.clear();
    int starts = delegate_->starts;

    eval(script);
    ASSERT_TRUE(waitForLoadEnd()) << script;

    ASSERT_EQ(delegate_->questions.size(), 1u) << script;
    const PolicyQuestion& question = delegate_->questions[0];
    EXPECT_EQ(question.request.url, second_) << script;
    // The main frame itself is moving, so the main document is already the new address. For a
    // navigation inside a frame it would be the page around it.
    EXPECT_EQ(question.request.mainDocumentUrl, second_) << script;
    EXPECT_EQ(question.type, plat::WebViewNavigationType::Other) << script;
    // The delegate reads location.href while it is being asked, so this shows that the page hasn't
    // moved before the policy answers.
    EXPECT_EQ(question.locationSeen, page_.absoluteString()) << script;
    EXPECT_EQ(delegate_->starts, starts + 1) << script;
    EXPECT_EQ(eval("document.getElementById('marker').textContent"), "second") << script;
    EXPECT_EQ(webView_->request()->url, second_) << script;
  }
}

TEST_F(WebViewNavigationTest, RefusedLocationChangeKeepsThePage) {
  delegate_->policy = [](const plat::UrlRequest&) { return false; };
  plat::LogCapture capture;
  eval("location.href = 'second.html'");
  ASSERT_TRUE(waitForPage([&] { return !delegate_->questions.empty(); }));
  // The refusal is the delegate's return value, given just after the question is recorded. A
  // refused navigation has nothing to load, so the web view is idle.
  EXPECT_FALSE(webView_->isLoading());

  EXPECT_THAT(delegate_->questionUrls(), ElementsAre(second_.absoluteString()));
  // The one start is the load in SetUp; the refused navigation added none.
  EXPECT_EQ(delegate_->starts, 1);
  EXPECT_EQ(eval("document.getElementById('marker').textContent"), "first");
  EXPECT_EQ(eval("location.href"), page_.absoluteString());
  EXPECT_EQ(webView_->request()->url, page_);
}

// The cases run one after another on one page, without a reload, so each fragment has to differ
// from the one before it. A leading # is not doubled, existing escapes such as %5B stay as
// written, and the space in "section 2" becomes %20. The last case cuts off the fragment left by
// the case before it.
TEST_F(WebViewNavigationTest, FragmentChangeAsksThePolicyAndOnlyMovesTheLocation) {
  const struct {
    const char* script;
    const char* fragment;  // as the policy and location.hash see it
  } cases[] = {
      {"location.hash = '%01'", "%01"},
      {"location.hash = '#%01%5B%22cmd%22%5D'", "%01%5B%22cmd%22%5D"},
      {"location.href = '#section 2'", "section%202"},
      {"location.href = location.href.split('#')[0] + '#same-page'", "same-page"},
  };
  for (const auto& c : cases) {
    delegate_->questions.clear();
    int starts = delegate_->starts;
    std::string expectedUrl = page_.absoluteString() + "#" + c.fragment;

    eval(c.script);
    // Waits for the question and for the location together, since the page's own move and the
    // host's question are separate steps.
    ASSERT_TRUE(waitForPage([&] { return !delegate_->questions.empty() && eval("location.href") == expectedUrl; }))
        << c.script;

    ASSERT_EQ(delegate_->questions.size(), 1u) << c.script;
    const PolicyQuestion& question = delegate_->questions[0];
    EXPECT_EQ(question.request.url.absoluteString(), expectedUrl) << c.script;
    EXPECT_EQ(question.request.mainDocumentUrl->absoluteString(), expectedUrl) << c.script;
    EXPECT_EQ(question.type, plat::WebViewNavigationType::Other) << c.script;
    EXPECT_EQ(eval("location.hash"), std::string("#") + c.fragment) << c.script;
    EXPECT_EQ(eval("location.href"), expectedUrl) << c.script;
    // An allowed fragment change updates the web view's request as well, although no load starts
    // and the document stays the same.
    EXPECT_EQ(webView_->request()->url.absoluteString(), expectedUrl) << c.script;
    EXPECT_FALSE(webView_->isLoading()) << c.script;
    EXPECT_EQ(delegate_->starts, starts) << c.script;
    EXPECT_EQ(eval("document.getElementById('marker').textContent"), "first") << c.script;
  }
}

// Shows the difference between setting the hash, which is ignored when the fragment is unchanged,
// and assigning the whole address, which is not.
TEST_F(WebViewNavigationTest, SettingTheSameHashIsNoNavigation) {
  eval("location.hash = '%01'");
  ASSERT_TRUE(waitForPage([&] { return delegate_->questions.size() == 1; }));
  delegate_->questions.clear();
  // Both forms name the fragment the page already has. The change to %02 that follows is then the
  // first question recorded, which shows that these two asked nothing.
  eval("location.hash = '%01'; location.hash = '#%01'");
  // So a page that sends the same signal twice alternates between two fragments.
  eval("location.hash = '%02'");
  ASSERT_TRUE(waitForPage([&] { return !delegate_->questions.empty(); }));
  EXPECT_THAT(delegate_->questionUrls(), ElementsAre(page_.absoluteString() + "#%02"));
  // Assigning the whole URL is a navigation to its fragment even when unchanged.
  eval("location.href = location.href");
  ASSERT_TRUE(waitForPage([&] { return delegate_->questions.size() == 2; }));
  // The list was not cleared in between, so it holds the %02 change and the assignment of the same
  // address after it.
  EXPECT_THAT(delegate_->questionUrls(), ElementsAre(page_.absoluteString() + "#%02", page_.absoluteString() + "#%02"));
  EXPECT_EQ(delegate_->starts, 1);
}

// The page moves its own location within the document before the host is
// asked; a refusal keeps the web view's request, and loads nothing.
TEST_F(WebViewNavigationTest, RefusedFragmentChangeKeepsTheRequestAndLoadsNothing) {
  // Refuses addresses that carry a fragment. It is set after SetUp has loaded the page, whose own
  // address has none.
  delegate_->policy = [](const plat::UrlRequest& request) { return !request.url.fragment(); };
  const int starts = delegate_->starts;
  eval("location.hash = '%01abc'");
  ASSERT_TRUE(waitForPage([&] { return !delegate_->questions.empty(); }));
  EXPECT_THAT(delegate_->questionUrls(), ElementsAre(page_.absoluteString() + "#%01abc"));
  // The request keeps the address without the fragment, unlike after an allowed change.
  EXPECT_EQ(webView_->request()->url, page_);
  EXPECT_EQ(delegate_->starts, starts);
  EXPECT_EQ(eval("document.getElementById('marker').textContent"), "first");
}

// Assigning the location only schedules the navigation: the rest of the script runs, and its last
// expression is what eval answers.
TEST_F(WebViewNavigationTest, ScriptContinuesAfterANavigationItStarted) {
  EXPECT_EQ(eval("location.href = 'second.html'; 'still running'"), "still running");
  ASSERT_TRUE(waitForLoadEnd());
  EXPECT_EQ(eval("document.getElementById('marker').textContent"), "second");
}

// The first page sends itself on to the second while it is still loading.
TEST_F(WebViewNavigationTest, NavigationDuringALoadInterruptsIt) {
  plat::Url redirecting = writePage("www/redirect.html", "<script>location.href = 'second.html';</script>");
  plat::LogCapture capture;
  webView_->loadRequest(plat::UrlRequest(redirecting));
  // Waits for the text and not for a load end, because the interrupted load may report a failure
  // of its own and end such a wait too early. The redirecting page has no marker, so the element
  // is tested before its text is read.
  ASSERT_TRUE(waitForScript("!!document.getElementById('marker') && document.getElementById('marker').textContent === 'second'"));
  ASSERT_TRUE(waitForPage([&] { return !webView_->isLoading(); }));
  EXPECT_THAT(linesStartingWith(capture, {"delegate: policy"}),
              ElementsAre("delegate: policy " + redirecting.absoluteString(), "delegate: policy " + second_.absoluteString()));
  EXPECT_EQ(webView_->request()->url, second_);
  // The interrupted load, if it had started, failed as cancelled.
  for (const plat::Error& error : delegate_->errors) EXPECT_EQ(error.code, plat::kUrlErrorCancelled);
}

TEST_F(WebViewNavigationTest, ReloadLoadsTheSamePageAgain) {
  const plat::Url page = writePage("www/ran.html", "<script>console.log('page ran')</script>");
  ASSERT_TRUE(load(page));
  // Begun after the first load, so the console line found below can only come from the reload.
  plat::LogCapture capture;
  delegate_->questions.clear();
  eval("location.reload()");
  ASSERT_TRUE(waitForLoadEnd());
  ASSERT_EQ(delegate_->questions.size(), 1u);
  EXPECT_EQ(delegate_->questions[0].request.url, page);
  EXPECT_EQ(delegate_->questions[0].type, plat::WebViewNavigationType::Reload);
  EXPECT_TRUE(capture.contains("[console.log] page ran"));
}

// Each case runs a script that makes an element with a source and lists the addresses the policy
// should be asked about, in order. A frame that is not in the document asks nothing, and neither
// does a div with a src. When the source is set twice in one script, only the last is asked about:
// one.html is missing from the fifth case.
TEST_F(WebViewNavigationTest, FramesAskThePolicyWithThePageAsMainDocument) {
  const struct {
    const char* script;
    std::vector<std::string> asked;
  } cases[] = {
      // A frame put in the document without a source shows about:blank first.
      {"var f = document.createElement('iframe'); document.body.appendChild(f); f.src = 'frame.html';",
       {"about:blank", "frame.html"}},
      {"var f = document.createElement('iframe'); f.setAttribute('src', 'bridge://ready'); "
       "document.body.appendChild(f);",
       {"bridge://ready"}},
      {"var f = document.createElement('IFRAME'); f.src = 'detached.html';", {}},
      {"var d = document.createElement('div'); var f = document.createElement('iframe'); f.src = 'nested.html';"
       "d.appendChild(f); document.body.appendChild(d);",
       {"nested.html"}},
      {"var f = document.createElement('iframe'); document.body.appendChild(f); f.src = 'one.html'; f.src = "
       "'two.html';",
       {"about:blank", "two.html"}},
      {"var f = document.createElement('div'); document.body.appendChild(f); f.setAttribute('src', "
       "'not-a-frame.html');",
       {}},
  };
  for (const auto& c : cases) {
    delegate_->questions.clear();
    int starts = delegate_->starts;
    eval(c.script);
    // A frame added after the case's own is asked about too: once it and the
    // case's questions have come, nothing of the case is still on its way.
    eval("var s = document.createElement('iframe'); s.setAttribute('src', 'sentinel.html'); document.body.appendChild(s);");
    auto isSentinel = [](const PolicyQuestion& q) { return q.request.url.absoluteString().ends_with("sentinel.html"); };
    std::vector<std::string> expected;
    for (const std::string& relative : c.asked) {
      expected.push_back(relative == "about:blank" ? relative : plat::Url::parse(relative, page_)->absoluteString());
    }
    ASSERT_TRUE(waitForPage([&] {
      const auto sentinels = std::count_if(delegate_->questions.begin(), delegate_->questions.end(), isSentinel);
      // Both conditions are needed because the frames' questions may come in any order. Testing
      // for the sentinel first also means there is at least one question, so the unsigned size() -
      // 1 can't wrap. With two expected addresses the wait ends at three questions.
      return sentinels == 1 && delegate_->questions.size() - 1 >= expected.size();
    })) << c.script;
    // Removes the sentinel's question and keeps the order of the others. The comparison is exact,
    // so a surplus question fails here.
    std::erase_if(delegate_->questions, isSentinel);
    EXPECT_EQ(delegate_->questionUrls(), expected) << c.script;
    for (const PolicyQuestion& question : delegate_->questions) {
      // A frame's question names the page around it as the main document, which lets a policy tell
      // it from a navigation of the page itself.
      EXPECT_EQ(question.request.mainDocumentUrl, page_) << c.script;
      EXPECT_EQ(question.type, plat::WebViewNavigationType::Other) << c.script;
    }
    // Frames load nothing.
    EXPECT_EQ(delegate_->starts, starts) << c.script;
    EXPECT_FALSE(webView_->isLoading()) << c.script;
  }
}

// Frames written in the markup ask while the page loads. Refusing one of them neither fails the
// page's load nor keeps it from finishing.
TEST_F(WebViewNavigationTest, FramesInTheDocumentAskWhenThePageLoads) {
  plat::Url framed = writePage("www/framed.html", "<body><iframe src='inner.html'></iframe><iframe></iframe></body>");
  delegate_->policy = [](const plat::UrlRequest& request) { return request.url.lastPathComponent() != "inner.html"; };
  ASSERT_TRUE(load(framed));
  // The frame without a source is asked about as about:blank.
  EXPECT_THAT(delegate_->questionUrls(), ElementsAre(framed.absoluteString(), "about:blank",
                                                     plat::Url::parse("inner.html", framed)->absoluteString()));
  EXPECT_EQ(delegate_->questions[2].request.mainDocumentUrl, framed);
  // One finish is from SetUp and one from this page; the frames add none.
  EXPECT_EQ(delegate_->finishes, 2);
  EXPECT_THAT(delegate_->errors, IsEmpty());
}

TEST_F(WebViewNavigationTest, LocationShowsThePartsOfThePageUrl) {
  // The address is given as the base of the HTML text, so location can be checked with a port, a
  // query and a fragment together.
  ASSERT_TRUE(loadHtml("<p>parts</p>", plat::Url::parse("http://example.test:8080/app/page.html?q=2#top")));
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"location.href", "http://example.test:8080/app/page.html?q=2#top"},
      {"document.URL", "http://example.test:8080/app/page.html?q=2#top"},
      {"location.protocol", "http:"},
      {"location.host", "example.test:8080"},
      {"location.hostname", "example.test"},
      {"location.port", "8080"},
      {"location.pathname", "/app/page.html"},
      {"location.search", "?q=2"},
      {"location.hash", "#top"},
      {"String(location)", "http://example.test:8080/app/page.html?q=2#top"},
      {"document.location === window.location", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.script), c.expected) << c.script;

  EXPECT_EQ(eval("location.pathname + '|' + location.host + '|' + location.search"),
            "/app/page.html|example.test:8080|?q=2");
  ASSERT_TRUE(load(page_));
  // A file address has an empty host, so the three parts join to "file:" followed directly by the
  // path.
  EXPECT_EQ(eval("location.protocol + location.host + location.pathname"), "file:" + page_.rawPath());
}

// Walks a history of two pages back and forth, first allowed, then refused, and then cut by a new
// load.
TEST_F(WebViewNavigationTest, BackAndForwardRevisitTheLoadedPages) {
  auto marker = [&] { return eval("document.getElementById('marker').textContent"); };
  EXPECT_FALSE(webView_->canGoBack());
  ASSERT_TRUE(load(second_));
  // A reload is no page of its own.
  eval("location.reload()");
  ASSERT_TRUE(waitForLoadEnd());
  EXPECT_TRUE(webView_->canGoBack());
  EXPECT_FALSE(webView_->canGoForward());

  delegate_->questions.clear();
  webView_->goBack();
  // A page kept in the engine's back-forward cache comes back without a load.
  ASSERT_TRUE(waitForPage([&] { return marker() == "first"; }));
  ASSERT_EQ(delegate_->questions.size(), 1u);
  EXPECT_EQ(delegate_->questions[0].type, plat::WebViewNavigationType::BackForward);
  // One step back reaches the start of the history. If the reload had been entered as a page of
  // its own, that step would have ended on the second page again.
  EXPECT_FALSE(webView_->canGoBack());
  EXPECT_TRUE(webView_->canGoForward());

  webView_->goForward();
  ASSERT_TRUE(waitForPage([&] { return marker() == "second"; }));
  EXPECT_EQ(webView_->request()->url, second_);

  // A refused step stays where it is; a new page after going back drops what was ahead.
  delegate_->policy = [](const plat::UrlRequest&) { return false; };
  delegate_->questions.clear();
  webView_->goBack();
  ASSERT_TRUE(waitForPage([&] { return !delegate_->questions.empty(); }));
  EXPECT_EQ(marker(), "second");
  // The refused step left the position unchanged, so the same step can be tried again once the
  // policy allows it.
  EXPECT_TRUE(webView_->canGoBack());
  delegate_->policy = nullptr;
  webView_->goBack();
  ASSERT_TRUE(waitForPage([&] { return marker() == "first"; }));
  ASSERT_TRUE(load(second_));
  // The history was first and second, with the first showing. Loading the second page from there
  // replaces the old entry ahead, so nothing lies forward and a single step back reaches the start
  // again.
  EXPECT_TRUE(waitForPage([&] { return !webView_->canGoForward(); }));
  webView_->goBack();
  ASSERT_TRUE(waitForPage([&] { return marker() == "first"; }));
  EXPECT_FALSE(webView_->canGoBack());
}

}  // namespace
}  // namespace hbtest
