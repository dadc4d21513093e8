// What the applications of today's web frameworks need of the web view's
// input: a tap has run its course in the page (its click handled, the page
// re-rendered) when it returns, however quickly taps follow each other.

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/log/log.h"
#include "platform/web/web_view_drawing_fixture.h"

namespace hbtest {
namespace {

class WebViewAppsTest : public WebViewTest {};

TEST_F(WebViewAppsTest, EachTapsClickIsHandledBeforeTheTapReturns) {
  ASSERT_TRUE(loadHtml(devicePage("", R"html(
      <input type="checkbox" class="toggle"><button id="add">Add</button><button id="clear">Clear</button>
      <p id="left">1 item left</p>
      <script>
        window.clicks = [];
        document.addEventListener('click', function (e) { clicks.push(e.target.id || e.target.className); });
        document.querySelector('.toggle').addEventListener('change', function (e) {
          document.getElementById('left').textContent = e.target.checked ? '0 items left' : '1 item left';
        });
      </script>)html")));
  plat::LogCapture log;
  // One after the other at once, as a script of steps taps: each reads its own click.
  const struct {
    const char* selector;
    const char* clicksAfter;
  } taps[] = {{".toggle", "toggle"}, {"#add", "toggle add"}, {"#clear", "toggle add clear"}, {"#add", "toggle add clear add"}};
  for (const auto& tap : taps) {
    SCOPED_TRACE(tap.selector);
    ASSERT_TRUE(webView_->tapElementMatchingSelector(tap.selector));
    EXPECT_EQ(eval("clicks.join(' ')"), tap.clicksAfter);
  }
  EXPECT_EQ(eval("document.getElementById('left').textContent"), "0 items left");

  // A page that cancels the touch may get no click: the tap does not wait for one.
  eval("document.getElementById('add').addEventListener('touchend', function (e) { e.preventDefault(); })");
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#add"));
  EXPECT_EQ(log.count("WebView: the page did not take its input in time"), 0u);
}

}  // namespace
}  // namespace hbtest
