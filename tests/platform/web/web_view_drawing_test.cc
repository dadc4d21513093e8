// The web view shows the engine's picture of its page, at the device's scale:
// pixels are checked where a layout rule decides them, after scrolling and
// after scripts change the page.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fakeservices/fake_http_server.h"
#include "platform/foundation/text/text.h"
#include "platform/ui/screen.h"
#include "platform/web/web_view_picture_fixture.h"

namespace hbtest {

using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

namespace {

using plat::Rect;

using WebViewDrawingTest = WebViewPictureTest;

TEST_F(WebViewDrawingTest, BoxesLieWhereTheirStylesPutThemAtTheDeviceScale) {
  writePage("sheet.css", ".linked { width: 40px; height: 20px; background: #0000ff; margin-left: 30px; }");
  const plat::Url page = writePage(
      "boxes.html",
      devicePage(R"(<link rel="stylesheet" href="sheet.css">
        <style>
          #margins { margin: 10px 0 0 20px; width: 50px; height: 30px; background: red; }
          #boxed { margin-top: 5px; border: 5px solid #0000ff; padding: 10px; width: 20px; height: 10px;
                   background: green; }
          #right { float: right; width: 30px; height: 15px; background: red; }
        </style>)",
                 R"(<div id="margins"></div><div id="boxed"></div><div class="linked"></div><div id="right"></div>)"));
  ASSERT_TRUE(load(page));
  std::shared_ptr<plat::Image> image = render("boxes");
  ASSERT_TRUE(image);
  const double scale = plat::Screen::mainScreen().scale();
  EXPECT_EQ(image->pixelWidth(), static_cast<int>(screenSize().width * scale));
  EXPECT_EQ(image->pixelHeight(), static_cast<int>(screenSize().height * scale));

  const struct {
    const char* rule;
    double x, y;
    plat::Rgba8 color;
  } probes[] = {
      // margins and size: a 50x30 block at (20, 10)
      {"inside the margin box", 20, 10, kRedPixel},
      {"last point of the block", 69, 39, kRedPixel},
      {"left margin", 19, 20, kWhitePixel},
      {"right of the width", 70, 20, kWhitePixel},
      {"above the top margin", 30, 9, kWhitePixel},
      // border then padding then content: the box starts at y = 45
      {"border", 2, 47, kBluePixel},
      {"padding shows the background", 7, 52, kGreenPixel},
      {"right border", 47, 60, kBluePixel},
      {"beside the bordered box", 51, 60, kWhitePixel},
      // a class from a linked sheet: y = 85
      {"linked sheet's block", 30, 90, kBluePixel},
      {"linked sheet's margin", 29, 90, kWhitePixel},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.rule);
    const plat::Rgba8 seen = colorAt(*image, probe.x, probe.y);
    EXPECT_TRUE(seen.near(probe.color, 8)) << "at " << probe.x << "," << probe.y << ": " << seen.description();
  }
  // Floated to the right edge of the screen, 105 points down.
  const double right = screenSize().width;
  EXPECT_TRUE(colorAt(*image, right - 1, 106).near(kRedPixel, 8));
  EXPECT_TRUE(colorAt(*image, right - 31, 106).near(kWhitePixel, 8));
}

TEST_F(WebViewDrawingTest, TextIsDrawnInsideItsElementInItsColour) {
  ASSERT_TRUE(loadHtml(devicePage("<style>p { margin: 0; font-size: 20px; } #first { padding: 10px 20px; } "
                                  "#second { color: #ff0000; text-align: center; height: 40px; }</style>",
                                  R"(<p id="first">Hello</p><p id="second">Mid</p>)")));
  std::shared_ptr<plat::Image> image = render("text");
  ASSERT_TRUE(image);
  const double firstHeight = std::stod(eval("document.getElementById('first').offsetHeight"));
  // The first paragraph's text starts after its padding and stays in its line.
  EXPECT_GT(shareInk(*image, Rect(20, 10, 80, firstHeight - 20)), 0.05);
  EXPECT_EQ(shareInk(*image, Rect(0, 0, 19, firstHeight)), 0) << "left padding";
  EXPECT_EQ(shareInk(*image, Rect(0, 0, 200, 9)), 0) << "top padding";
  // The second paragraph's text is red and centred: nothing near its edges.
  const Rect second(0, firstHeight, screenSize().width, 40);
  EXPECT_GT(shareNear(*image, second, kRedPixel, 60), 0.005);
  const double width = screenSize().width;
  EXPECT_EQ(shareInk(*image, Rect(0, second.minY(), width / 2 - 40, 40)), 0);
  EXPECT_EQ(shareInk(*image, Rect(width / 2 + 40, second.minY(), width / 2 - 40, 40)), 0);
}

TEST_F(WebViewDrawingTest, ImagesShowAtTheirSizeFromFilesDataUrlsAndTheNetwork) {
  const std::vector<uint8_t> green = solidPng({30, 20}, plat::Color::rgba255(0, 128, 0));
  std::ofstream(folder_ / "green.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(green.data()), static_cast<std::streamsize>(green.size()));
  const std::vector<uint8_t> blue = solidPng({4, 4}, plat::Color::blueColor());
  const std::string dataUrl = "data:image/png;base64," + plat::text::base64Encode(blue);
  FakeHttpServer server(env_.clock());
  server.respond("/green.png",
                 FakeHttpResponse(200, {{"Content-Type", "image/png"}}, std::string(green.begin(), green.end())));
  const plat::Url page = writePage(
      "images.html",
      devicePage("<style>img { display: block; } #tiles { width: 40px; height: 8px; background-image: url(" + dataUrl +
                     "); }</style>",
                 R"(<img src="green.png"><img src="green.png" style="width: 60px; height: 40px">)"
                 R"(<img src=")" + dataUrl + R"("><div id="tiles"></div><img src=")" + server.url("/green.png") +
                     R"(">)"));
  ASSERT_TRUE(load(page));
  ASSERT_TRUE(waitForScript("Array.prototype.every.call(document.images, function (i) { return i.complete; })"));
  std::shared_ptr<plat::Image> image = render("images");
  ASSERT_TRUE(image);
  // Its own size: 30x20 at the top; scaled to 60x40 by its style below it.
  EXPECT_GT(shareNear(*image, Rect(1, 1, 28, 18), kGreenPixel), 0.99);
  EXPECT_TRUE(colorAt(*image, 31, 10).near(kWhitePixel, 8));
  EXPECT_GT(shareNear(*image, Rect(1, 21, 58, 38), kGreenPixel), 0.99);
  EXPECT_TRUE(colorAt(*image, 61, 40).near(kWhitePixel, 8));
  // From a data URL: 4x4 blue at y = 60, then its tiles fill the 40x8 block.
  EXPECT_GT(shareNear(*image, Rect(0, 60, 4, 4), kBluePixel), 0.9);
  EXPECT_GT(shareNear(*image, Rect(0, 64, 40, 8), kBluePixel), 0.9);
  EXPECT_TRUE(colorAt(*image, 41, 66).near(kWhitePixel, 8));
  // From the network, through the host's URL loading: at y = 72.
  EXPECT_GT(shareNear(*image, Rect(1, 73, 28, 18), kGreenPixel), 0.99);
}

TEST_F(WebViewDrawingTest, ScrolledPageShowsItsLowerPart) {
  ASSERT_TRUE(loadHtml(devicePage("<style>#top { height: 1000px; background: green; } "
                                  "#band { height: 50px; background: red; } #rest { height: 950px; }</style>",
                                  R"(<div id="top"></div><div id="band"></div><div id="rest"></div>)")));
  std::shared_ptr<plat::Image> top = render("scroll-top");
  ASSERT_TRUE(top);
  EXPECT_TRUE(colorAt(*top, 100, 75).near(kGreenPixel, 8));
  ASSERT_TRUE(waitForPage([&] { return webView_->scrollView()->contentSize() == plat::Size{screenSize().width, 2000}; }));

  eval("window.scrollTo(0, 1000)");
  ASSERT_TRUE(waitForScript("window.scrollY === 1000"));
  ASSERT_TRUE(waitForPage([&] { return webView_->scrollView()->contentOffset() == plat::Point{0, 1000}; }))
      << webView_->scrollView()->contentOffset().y;
  std::shared_ptr<plat::Image> scrolled = render("scroll-band");
  ASSERT_TRUE(scrolled);
  EXPECT_GT(shareNear(*scrolled, Rect(0, 0, screenSize().width, 50), kRedPixel), 0.99);
  EXPECT_TRUE(colorAt(*scrolled, 100, 51).near(kWhitePixel, 8));

  // Past the end: the last screenful.
  eval("window.scrollTo(0, 5000)");
  ASSERT_TRUE(waitForPage(
      [&] { return webView_->scrollView()->contentOffset() == plat::Point{0, 2000 - screenSize().height}; }));
}

TEST_F(WebViewDrawingTest, APageThatScrollsItselfStepByStepStaysWhereItScrolled) {
  // Each step scrolls on from where the page is, on the page's next turn after
  // its scroll event: a stale position sent back to the page by the host,
  // which follows its reports, would undo steps for good.
  ASSERT_TRUE(loadHtml(devicePage("<style>#tall { height: 5000px; }</style>", R"(<div id="tall"></div>
    <script>
      var steps = 0;
      window.addEventListener('scroll', function () {
        if (steps >= 20) return;
        setTimeout(function () { steps++; if (steps < 20) window.scrollBy(0, 50); }, 0);
      });
    </script>)")));
  eval("window.scrollBy(0, 50)");
  ASSERT_TRUE(waitForScript("steps === 20"));
  ASSERT_TRUE(waitForPage([&] { return webView_->scrollView()->contentOffset().y == 1000; }))
      << webView_->scrollView()->contentOffset().y;
  EXPECT_EQ(eval("String(window.scrollY)"), "1000");
}

TEST_F(WebViewDrawingTest, ADrawingAfterAHostScriptShowsItsChangeNotAnEarlierFrame) {
  ASSERT_TRUE(loadHtml(devicePage(
      "<style>#band { height: 1000px; } #low { height: 60px; background: red; }</style>",
      R"(<div id="box" style="height: 40px; background: red"></div><div id="band"></div><div id="low"></div>)"
      R"(<div style="height: 2000px"></div><div id="mark" style="position: fixed; right: 0; bottom: 0; width: 4px; height: 4px"></div>
      <script>
        // The page paints something of its own, and says so once the engine has sent that frame.
        function paintMark(colour) {
          window.painted = false;
          document.getElementById('mark').style.background = colour;
          requestAnimationFrame(function () { setTimeout(function () { window.painted = true; }, 0); });
        }
      </script>)")));
  ASSERT_TRUE(render("fresh-start"));
  // Each change decides the colour at the top left of the screen.
  const std::pair<const char*, plat::Rgba8> kChanges[] = {
      {"document.getElementById('box').style.backgroundColor = 'blue'", kBluePixel},
      {"document.getElementById('box').style.backgroundColor = 'green'", kGreenPixel},
      {"document.getElementById('box').style.height = '0px'", kWhitePixel},
      {"window.scrollTo(0, 1040)", kRedPixel},
      {"window.scrollTo(0, 0); document.getElementById('box').style.height = '40px'", kGreenPixel},
  };
  int round = 0;
  for (const auto& [script, colour] : kChanges) {
    SCOPED_TRACE(script);
    // A frame of the page's own arrives, and the web view is to be drawn
    // anew; then the host's script changes the page before it is drawn. The
    // drawing must show the script's change, not that earlier frame.
    eval(std::string("paintMark('") + (round++ % 2 ? "black" : "gray") + "')");
    ASSERT_TRUE(waitForScript("window.painted === true"));
    eval(script);
    std::shared_ptr<plat::Image> image = plat::renderView(*webView_->view(), 2);
    ASSERT_TRUE(image);
    EXPECT_TRUE(colorAt(*image, 10, 10).near(colour, 8));
  }
}

TEST_F(WebViewDrawingTest, ChangesMadeByScriptsAreDrawn) {
  ASSERT_TRUE(loadHtml(devicePage("", R"(<div id="box" style="height: 40px; background: red"></div>)")));
  std::shared_ptr<plat::Image> before = render("change-before");
  ASSERT_TRUE(before);
  EXPECT_TRUE(colorAt(*before, 10, 10).near(kRedPixel, 8));

  eval("var box = document.getElementById('box'); box.style.backgroundColor = 'blue'; box.style.height = '80px';"
       "var extra = document.createElement('div'); extra.setAttribute('style', 'height: 20px; background: green');"
       "document.body.appendChild(extra);");
  // The engine draws the change on its next frame.
  std::shared_ptr<plat::Image> after;
  ASSERT_TRUE(waitForPage([&] {
    after = render("change-after");
    return after && colorAt(*after, 10, 85).near(kGreenPixel, 8);
  }));
  EXPECT_TRUE(colorAt(*after, 10, 10).near(kBluePixel, 8));
  EXPECT_TRUE(colorAt(*after, 10, 79).near(kBluePixel, 8));
  EXPECT_TRUE(colorAt(*after, 10, 85).near(kGreenPixel, 8));
}

TEST_F(WebViewDrawingTest, ChangesThatKeepThePageSizeAreDrawnToo) {
  ASSERT_TRUE(loadHtml(devicePage("", R"(<div id="box" style="height: 40px; background: red"></div>)")));
  // Nothing moves or grows: only the engine's next frame tells of each change,
  // made by the page's own timer or by the host's script.
  const std::pair<const char*, plat::Rgba8> kChanges[] = {
      {"setTimeout(function () { document.getElementById('box').style.backgroundColor = 'blue'; }, 0)", kBluePixel},
      {"document.getElementById('box').style.backgroundColor = 'green'", kGreenPixel},
      {"document.getElementById('box').style.backgroundColor = 'red'", kRedPixel},
  };
  for (const auto& [script, colour] : kChanges) {
    SCOPED_TRACE(script);
    ASSERT_TRUE(plat::renderView(*webView_->view(), 2));
    eval(script);
    EXPECT_TRUE(runUntil([&, colour = colour] {
      std::shared_ptr<plat::Image> image = plat::renderView(*webView_->view(), 2);
      return image && image->pixelAt(20, 20).near(colour, 8);
    }, 5));
  }
}

}  // namespace
}  // namespace hbtest
