// Navigations a page asks for: location changes (full and fragment-only),
// reloads and frame sources, each decided by the delegate's policy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/web/web_view.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WebViewNavigationTest : public WebViewTest {
 protected:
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

TEST_F(WebViewNavigationTest, AllowedLocationChangeLoadsTheNewPage) {
  const char* scripts[] = {
      "location.href = 'second.html'",
      "window.location = 'second.html'",
      "location.assign('second.html')",
      "location.replace('second.html')",
  };
  for (const char* script : scripts) {
    ASSERT_TRUE(load(page_)) << script;
    delegate_->questions.clear();
    int starts = delegate_->starts;

    eval(script);
    EXPECT_TRUE(webView_->isLoading()) << script;
    ASSERT_TRUE(waitForLoadEnd()) << script;

    ASSERT_EQ(delegate_->questions.size(), 1u) << script;
    const PolicyQuestion& question = delegate_->questions[0];
    EXPECT_EQ(question.request.url, second_) << script;
    EXPECT_EQ(question.request.mainDocumentUrl, second_) << script;
    EXPECT_EQ(question.type, plat::WebViewNavigationType::Other) << script;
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
  EXPECT_FALSE(webView_->isLoading());
  env_.runUntilIdle();

  EXPECT_THAT(delegate_->questionUrls(), ElementsAre(second_.absoluteString()));
  EXPECT_EQ(delegate_->starts, 1);
  EXPECT_EQ(eval("document.getElementById('marker').textContent"), "first");
  EXPECT_EQ(eval("location.href"), page_.absoluteString());
  EXPECT_EQ(webView_->request()->url, page_);
}

TEST_F(WebViewNavigationTest, FragmentChangeAsksThePolicyAndOnlyMovesTheLocation) {
  const struct {
    const char* script;
    const char* fragment;  // as the policy and location.hash see it
  } cases[] = {
      {"location.hash = '%01'", "%01"},
      {"location.hash = '#%01%5B%22cmd%22%5D'", "%01%5B%22cmd%22%5D"},
      {"location.hash = '%01' + JSON.stringify([['Device', 'getInfo']])", "%01%5B%5B%22Device%22,%22getInfo%22%5D%5D"},
      {"location.href = '#section 2'", "section%202"},
      {"location.href = location.href.split('#')[0] + '#same-page'", "same-page"},
  };
  for (const auto& c : cases) {
    delegate_->questions.clear();
    int starts = delegate_->starts;
    std::string before = eval("location.href");
    std::string expectedUrl = page_.absoluteString() + "#" + c.fragment;

    eval(c.script);
    env_.runUntilIdle();

    ASSERT_EQ(delegate_->questions.size(), 1u) << c.script;
    const PolicyQuestion& question = delegate_->questions[0];
    EXPECT_EQ(question.request.url.absoluteString(), expectedUrl) << c.script;
    EXPECT_EQ(question.request.mainDocumentUrl->absoluteString(), expectedUrl) << c.script;
    EXPECT_EQ(question.type, plat::WebViewNavigationType::Other) << c.script;
    // Asked before the location moves, as a web view asks.
    EXPECT_EQ(question.locationSeen, before) << c.script;
    EXPECT_EQ(eval("location.hash"), std::string("#") + c.fragment) << c.script;
    EXPECT_EQ(eval("location.href"), expectedUrl) << c.script;
    EXPECT_EQ(webView_->request()->url.absoluteString(), expectedUrl) << c.script;
    EXPECT_FALSE(webView_->isLoading()) << c.script;
    EXPECT_EQ(delegate_->starts, starts) << c.script;
    EXPECT_EQ(eval("document.getElementById('marker').textContent"), "first") << c.script;
  }
}

TEST_F(WebViewNavigationTest, SettingTheSameHashIsNoNavigation) {
  eval("location.hash = '%01'");
  delegate_->questions.clear();
  eval("location.hash = '%01'; location.hash = '#%01'");
  EXPECT_THAT(delegate_->questions, IsEmpty());
  // So a page that sends the same signal twice alternates between two fragments.
  eval("location.hash = '%02'");
  EXPECT_THAT(delegate_->questionUrls(), ElementsAre(page_.absoluteString() + "#%02"));
  // Assigning the whole URL is a navigation to its fragment even when unchanged.
  eval("location.href = location.href");
  EXPECT_THAT(delegate_->questionUrls(), ElementsAre(page_.absoluteString() + "#%02", page_.absoluteString() + "#%02"));
  EXPECT_EQ(delegate_->starts, 1);
}

TEST_F(WebViewNavigationTest, RefusedFragmentChangeLeavesTheLocation) {
  delegate_->policy = [](const plat::UrlRequest& request) { return !request.url.fragment(); };
  EXPECT_EQ(eval("location.hash = '%01abc'; location.hash"), "");
  EXPECT_THAT(delegate_->questionUrls(), ElementsAre(page_.absoluteString() + "#%01abc"));
  EXPECT_EQ(eval("location.href"), page_.absoluteString());
  EXPECT_EQ(webView_->request()->url, page_);
}

TEST_F(WebViewNavigationTest, ScriptContinuesAfterANavigationItStarted) {
  EXPECT_EQ(eval("location.href = 'second.html'; 'still running'"), "still running");
  ASSERT_TRUE(waitForLoadEnd());
  EXPECT_EQ(eval("document.getElementById('marker').textContent"), "second");
}

TEST_F(WebViewNavigationTest, NavigationDuringALoadInterruptsIt) {
  plat::Url redirecting = writePage("www/redirect.html", "<script>location.href = 'second.html';</script>");
  plat::LogCapture capture;
  webView_->loadRequest(plat::UrlRequest(redirecting));
  ASSERT_TRUE(runUntil([&] { return delegate_->finishes == 2; }));
  EXPECT_THAT(linesStartingWith(capture, {"delegate:"}),
              ElementsAre("delegate: policy " + redirecting.absoluteString(), "delegate: start [loading]",
                          "delegate: policy " + second_.absoluteString(), "delegate: fail -999",
                          "delegate: start [loading]", "delegate: finish [complete]"));
  EXPECT_EQ(eval("document.getElementById('marker').textContent"), "second");
}

TEST_F(WebViewNavigationTest, ReloadLoadsTheSamePageAgain) {
  ASSERT_TRUE(loadHtml("<script>console.log('page ran')</script>", plat::Url::parse("http://example.test/")));
  plat::LogCapture capture;
  delegate_->questions.clear();
  eval("location.reload()");
  ASSERT_TRUE(waitForLoadEnd());
  EXPECT_THAT(delegate_->questionUrls(), ElementsAre("http://example.test/"));
  EXPECT_TRUE(capture.contains("[console.log] page ran"));
}

TEST_F(WebViewNavigationTest, FramesAskThePolicyWithThePageAsMainDocument) {
  const struct {
    const char* script;
    std::vector<std::string> asked;
  } cases[] = {
      {"var f = document.createElement('iframe'); document.body.appendChild(f); f.src = 'frame.html';", {"frame.html"}},
      {"var f = document.createElement('iframe'); f.setAttribute('src', 'bridge://ready'); "
       "document.body.appendChild(f);",
       {"bridge://ready"}},
      {"var f = document.createElement('IFRAME'); f.src = 'detached.html';", {}},
      {"var d = document.createElement('div'); var f = document.createElement('iframe'); f.src = 'nested.html';"
       "d.appendChild(f); document.body.appendChild(d);",
       {"nested.html"}},
      {"var f = document.createElement('iframe'); document.body.appendChild(f); f.src = 'one.html'; f.src = "
       "'two.html';",
       {"one.html", "two.html"}},
      {"var f = document.createElement('div'); document.body.appendChild(f); f.setAttribute('src', "
       "'not-a-frame.html');",
       {}},
  };
  for (const auto& c : cases) {
    delegate_->questions.clear();
    int starts = delegate_->starts;
    eval(c.script);
    env_.runUntilIdle();

    std::vector<std::string> expected;
    for (const std::string& relative : c.asked) {
      expected.push_back(plat::Url::parse(relative, page_)->absoluteString());
    }
    EXPECT_EQ(delegate_->questionUrls(), expected) << c.script;
    for (const PolicyQuestion& question : delegate_->questions) {
      EXPECT_EQ(question.request.mainDocumentUrl, page_) << c.script;
      EXPECT_EQ(question.type, plat::WebViewNavigationType::Other) << c.script;
    }
    // Frames load nothing.
    EXPECT_EQ(delegate_->starts, starts) << c.script;
    EXPECT_FALSE(webView_->isLoading()) << c.script;
  }
}

TEST_F(WebViewNavigationTest, FramesInTheDocumentAskWhenThePageLoads) {
  plat::Url framed = writePage("www/framed.html", "<body><iframe src='inner.html'></iframe><iframe></iframe></body>");
  delegate_->policy = [](const plat::UrlRequest& request) { return request.url.lastPathComponent() != "inner.html"; };
  ASSERT_TRUE(load(framed));
  EXPECT_THAT(delegate_->questionUrls(),
              ElementsAre(framed.absoluteString(), plat::Url::parse("inner.html", framed)->absoluteString()));
  EXPECT_EQ(delegate_->questions[1].request.mainDocumentUrl, framed);
  EXPECT_EQ(delegate_->finishes, 2);
  EXPECT_THAT(delegate_->errors, IsEmpty());
}

TEST_F(WebViewNavigationTest, LocationShowsThePartsOfThePageUrl) {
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
  EXPECT_EQ(eval("location.protocol + location.host + location.pathname"), "file:" + page_.rawPath());
}

TEST_F(WebViewNavigationTest, BackAndForwardRevisitTheLoadedPages) {
  auto marker = [&] { return eval("document.getElementById('marker').textContent"); };
  EXPECT_FALSE(webView_->canGoBack());
  ASSERT_TRUE(load(second_));
  // Neither a fragment change nor a reload is a page of its own.
  eval("location.hash = 'part'");
  eval("location.reload()");
  ASSERT_TRUE(waitForLoadEnd());
  EXPECT_TRUE(webView_->canGoBack());
  EXPECT_FALSE(webView_->canGoForward());

  delegate_->questions.clear();
  webView_->goBack();
  ASSERT_TRUE(waitForLoadEnd());
  EXPECT_EQ(marker(), "first");
  ASSERT_EQ(delegate_->questions.size(), 1u);
  EXPECT_EQ(delegate_->questions[0].type, plat::WebViewNavigationType::BackForward);
  EXPECT_FALSE(webView_->canGoBack());
  EXPECT_TRUE(webView_->canGoForward());

  // The page gone forward to is the one left, fragment and all.
  webView_->goForward();
  ASSERT_TRUE(waitForLoadEnd());
  EXPECT_EQ(marker(), "second");
  EXPECT_EQ(webView_->request()->url.fragment(), "part");

  // A refused step stays where it is; a new page after going back drops what was ahead.
  delegate_->policy = [](const plat::UrlRequest&) { return false; };
  webView_->goBack();
  env_.runUntilIdle();
  EXPECT_EQ(marker(), "second");
  EXPECT_TRUE(webView_->canGoBack());
  delegate_->policy = nullptr;
  webView_->goBack();
  ASSERT_TRUE(waitForLoadEnd());
  ASSERT_TRUE(load(second_));
  EXPECT_FALSE(webView_->canGoForward());
  webView_->goBack();
  ASSERT_TRUE(waitForLoadEnd());
  EXPECT_EQ(marker(), "first");
  EXPECT_FALSE(webView_->canGoBack());
}

}  // namespace
}  // namespace hbtest
