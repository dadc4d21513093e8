// What the applications of today's web frameworks need of the web view's
// input: a tap has run its course in the page (its click handled, the page
// re-rendered) when it returns, however quickly taps follow each other; web
// components keep their fields and buttons in shadow roots, and the user
// reaches them there as anywhere else on the page.

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/log/log.h"
#include "platform/web/web_view_picture_fixture.h"

namespace hbtest {
namespace {

// A component with an open shadow root holding a field, a checkbox and a
// button; what reaches them is recorded in window.seen.
constexpr const char* kComponentPage = R"html(
    <p id="outside">Outside</p>
    <todo-entry></todo-entry>
    <script>
      window.seen = [];
      customElements.define('todo-entry', class extends HTMLElement {
        constructor() {
          super();
          this.attachShadow({mode: 'open'}).innerHTML =
              '<input class="new-todo"><input type="checkbox" class="toggle"><button id="add">Add</button>';
          var root = this.shadowRoot;
          root.querySelector('.new-todo').addEventListener('keyup', function (e) {
            if (e.key === 'Enter') seen.push('enter:' + e.target.value);
          });
          root.querySelector('.toggle').addEventListener('change', function (e) { seen.push('toggle:' + e.target.checked); });
          root.getElementById('add').addEventListener('click', function () { seen.push('add'); });
        }
      });
    </script>)html";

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

TEST_F(WebViewAppsTest, TapsAndTypingReachFieldsInsideAComponentsShadowRoot) {
  ASSERT_TRUE(loadHtml(devicePage("", kComponentPage)));
  ASSERT_TRUE(webView_->tapElementMatchingSelector(".new-todo"));
  EXPECT_EQ(eval("document.querySelector('todo-entry').shadowRoot.activeElement.className"), "new-todo");
  ASSERT_TRUE(webView_->typeText("Buy milk\n"));
  ASSERT_TRUE(webView_->tapElementMatchingSelector(".toggle"));
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#add"));
  EXPECT_EQ(eval("seen.join(' ')"), "enter:Buy milk toggle:true add");

  // The document's own elements come first; a selector nobody matches taps nothing.
  ASSERT_TRUE(webView_->tapElementMatchingSelector("p"));
  EXPECT_FALSE(webView_->tapElementMatchingSelector(".missing"));
}

TEST_F(WebViewAppsTest, EndingEditingTakesTheFocusFromAFieldInsideAShadowRoot) {
  ASSERT_TRUE(loadHtml(devicePage("", kComponentPage)));
  ASSERT_TRUE(webView_->tapElementMatchingSelector(".new-todo"));
  EXPECT_TRUE(webView_->endEditing(true));
  EXPECT_EQ(eval("String(document.querySelector('todo-entry').shadowRoot.activeElement)"), "null");
  EXPECT_FALSE(webView_->typeText("more")) << "no field has the focus any more";
}

}  // namespace
}  // namespace hbtest
