// Pages are sized for the screen as a phone's browser sizes them, from their
// viewport meta tag: laid out that wide and zoomed to fill the screen. A tap
// lands on the element the zoomed page shows under the finger.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/web/engine/viewport_rule.h"
#include "web_view_fixture.h"

namespace hbtest {
namespace {

TEST(ViewportRule, ZoomForEachTag) {
  const struct {
    std::optional<const char*> content;
    double zoom;
  } cases[] = {
      {std::nullopt, 375.0 / 980},
      {"width=device-width, initial-scale=1", 1},
      {"width=device-width", 1},
      {"WIDTH = 750", 0.5},
      {"width=750; initial-scale=1", 0.5},
      {"initial-scale=2", 2},
      {"width=device-width, initial-scale=3, maximum-scale=2", 2},
      {"width=2000, minimum-scale=0.5", 0.5},
      {"width=0, initial-scale=nonsense", 1},
      {"width=100000", 0.1},
      {"", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.value_or("(no tag)"));
    std::optional<std::string_view> content;
    if (c.content) content = *c.content;
    EXPECT_NEAR(plat::web::viewportZoom(content, 375), c.zoom, 1e-9);
  }
}

class WebViewViewportTest : public WebViewTest {};

TEST_F(WebViewViewportTest, ThePageIsLaidOutAsItsTagAsks) {
  const double screenWidth = webView_->view()->bounds().width();
  const struct {
    const char* head;
    double innerWidth;  // CSS pixels; the engine rounds down
  } cases[] = {
      {"", 980},
      {"<meta name='viewport' content='width=device-width, initial-scale=1'>", screenWidth},
      {"<meta name='viewport' content='width=600'>", 600},
      {"<meta name='viewport' content='initial-scale=2'>", screenWidth / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    ASSERT_TRUE(load(writePage(std::string("page") + std::to_string(&c - cases) + ".html",
                               std::string("<!DOCTYPE html><html><head>") + c.head + "</head><body>page</body></html>")));
    const auto laidOut = [&] { return std::abs(std::stod("0" + eval("String(innerWidth)")) - c.innerWidth) <= 1; };
    EXPECT_TRUE(runUntil(laidOut)) << eval("String(innerWidth)");
  }
}

TEST_F(WebViewViewportTest, ATapOnAZoomedPageLandsOnItsElement) {
  // Without a tag the page is 980 pixels wide, shown at 375 points.
  ASSERT_TRUE(load(writePage("wide.html",
                             "<!DOCTYPE html><html><body style='margin:0'>"
                             "<button id='left' style='position:absolute;left:40px;top:200px;width:200px;height:120px'>"
                             "left</button>"
                             "<button id='right' style='position:absolute;left:700px;top:200px;width:200px;height:120px'>"
                             "right</button>"
                             "<script>var tapped=[];document.addEventListener('click',function(e){tapped.push(e.target.id)})"
                             "</script></body></html>")));
  ASSERT_TRUE(runUntil([&] { return eval("String(innerWidth)") == "980"; }));
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#right"));
  ASSERT_TRUE(webView_->tapElementMatchingSelector("#left"));
  EXPECT_TRUE(runUntil([&] { return eval("tapped.join(',')") == "right,left"; })) << eval("tapped.join(',')");
}

}  // namespace
}  // namespace hbtest
