// The web view draws its page as its style sheets lay it out: pixels are
// checked where a layout rule decides them.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fakeservices/fake_http_server.h"
#include "platform/foundation/text/text.h"
#include "platform/web/web_view_drawing_fixture.h"

namespace hbtest {

using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

namespace {

using plat::Rect;

TEST_F(WebViewDrawingTest, BoxesLieWhereTheirStylesPutThem) {
  writePage("sheet.css", ".linked { width: 40px; height: 20px; background: #0000ff; margin-left: 30px; }");
  const plat::Url page = writePage(
      "boxes.html",
      devicePage(R"(<link rel="stylesheet" href="sheet.css">
        <style>
          #margins { margin: 10px 0 0 20px; width: 50px; height: 30px; background: red; }
          #boxed { margin-top: 5px; border: 5px solid #0000ff; padding: 10px; width: 20px; height: 10px;
                   background: green; }
          #half { width: 50%; height: 10px; background: green; }
          #right { float: right; width: 30px; height: 15px; background: red; }
        </style>)",
                 R"(<div id="margins"></div><div id="boxed"></div><div id="half"></div>
                    <div class="linked"></div><div id="right"></div>)"));
  ASSERT_TRUE(load(page));
  std::shared_ptr<plat::Image> image = render("boxes");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->pixelWidth(), 200);

  struct Probe {
    const char* rule;
    int x, y;
    plat::Rgba8 color;
  };
  const Probe probes[] = {
      // margins and size: a 50x30 block at (20, 10)
      {"inside the margin box", 20, 10, kRedPixel},
      {"last pixel of the block", 69, 39, kRedPixel},
      {"left margin", 19, 20, kWhitePixel},
      {"right of the width", 70, 20, kWhitePixel},
      {"above the top margin", 30, 9, kWhitePixel},
      // border then padding then content: the box starts at y = 45
      {"border", 2, 47, kBluePixel},
      {"padding shows the background", 7, 52, kGreenPixel},
      {"right border", 47, 60, kBluePixel},
      {"beside the bordered box", 51, 60, kWhitePixel},
      // a percentage of the containing block's 200 pixels: y = 85
      {"half width, inside", 99, 88, kGreenPixel},
      {"half width, outside", 100, 88, kWhitePixel},
      // a class from a linked sheet: y = 95
      {"linked sheet's block", 30, 100, kBluePixel},
      {"linked sheet's margin", 29, 100, kWhitePixel},
      // floated to the right edge: y = 115
      {"float right", 199, 116, kRedPixel},
      {"left of the float", 169, 116, kWhitePixel},
  };
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.rule);
    EXPECT_TRUE(image->pixelAt(probe.x, probe.y).near(probe.color, 8))
        << "at " << probe.x << "," << probe.y << ": " << image->pixelAt(probe.x, probe.y).description();
  }
}

TEST_F(WebViewDrawingTest, TextIsDrawnInsideItsElementInItsColour) {
  ASSERT_TRUE(loadHtml(devicePage(
      "<style>p { margin: 0; font-size: 20px; } #first { padding: 10px 20px; } "
      "#second { color: #ff0000; text-align: center; height: 40px; }</style>",
      R"(<p id="first">Hello</p><p id="second">Mid</p>)")));
  std::shared_ptr<plat::Image> image = render("text");
  ASSERT_TRUE(image);
  const int firstHeight = 44;  // 10 + a 24px line of 20px text + 10
  // The first paragraph's text starts after its 20px padding and stays in its line.
  EXPECT_GT(countInk(*image, Rect(20, 10, 80, 24)), 40);
  EXPECT_EQ(countInk(*image, Rect(0, 0, 20, firstHeight)), 0) << "left padding";
  EXPECT_EQ(countInk(*image, Rect(0, 0, 200, 10)), 0) << "top padding";
  // The second paragraph's text is red and centred: nothing near its left and right edges.
  const Rect second(0, firstHeight + 2, 200, 36);
  EXPECT_GT(countNear(*image, second, kRedPixel, 40), 20);
  EXPECT_EQ(countInk(*image, Rect(0, second.minY(), 70, 36)), 0);
  EXPECT_EQ(countInk(*image, Rect(130, second.minY(), 70, 36)), 0);
}

TEST_F(WebViewDrawingTest, ImagesShowAtTheirSizeFromFilesAndDataUrls) {
  const std::vector<uint8_t> green = solidPng({30, 20}, plat::Color::rgba255(0, 128, 0));
  std::ofstream(folder_ / "green.png", std::ios::binary).write(reinterpret_cast<const char*>(green.data()),
                                                                 static_cast<std::streamsize>(green.size()));
  const std::vector<uint8_t> blue = solidPng({4, 4}, plat::Color::blueColor());
  const std::string dataUrl = "data:image/png;base64," + plat::text::base64Encode(blue);
  // Unquoted data URLs hold semicolons, in the page's own sheet and in a linked one.
  writePage("tiles.css", "#linked { width: 40px; height: 4px; background: url( " + dataUrl + " ) repeat-x; }");
  const plat::Url page = writePage(
      "images.html",
      devicePage("<style>img { display: block; } #tiles { width: 40px; height: 8px; background-image: url(" + dataUrl +
                     "); }</style><link rel=\"stylesheet\" href=\"tiles.css\">",
                 R"(<img src="green.png"><img src="green.png" style="width: 60px; height: 40px">)"
                 R"(<img src=")" + dataUrl + R"("><div id="tiles"></div><div id="linked"></div>)"
                 R"(<img src="missing.png" alt="">)"));
  ASSERT_TRUE(load(page));
  std::shared_ptr<plat::Image> image = render("images");
  ASSERT_TRUE(image);
  // Its own size: 30x20 at the top.
  EXPECT_EQ(countNear(*image, Rect(0, 0, 30, 20), kGreenPixel), 30 * 20);
  EXPECT_TRUE(image->pixelAt(30, 10).near(kWhitePixel, 8));
  // Scaled to 60x40 by its style: from y = 20 to 60.
  EXPECT_EQ(countNear(*image, Rect(0, 20, 60, 40), kGreenPixel), 60 * 40);
  EXPECT_TRUE(image->pixelAt(60, 40).near(kWhitePixel, 8));
  // From a data URL: 4x4 blue at y = 60; then its tiles fill the 40x8 block.
  EXPECT_EQ(countNear(*image, Rect(0, 60, 4, 4), kBluePixel), 16);
  EXPECT_EQ(countNear(*image, Rect(0, 64, 40, 8), kBluePixel), 40 * 8);
  EXPECT_TRUE(image->pixelAt(40, 66).near(kWhitePixel, 8));
  EXPECT_EQ(countNear(*image, Rect(0, 72, 40, 4), kBluePixel), 40 * 4);
}

TEST_F(WebViewDrawingTest, ImagesFromTheNetworkAreDrawnWhenTheyArrive) {
  FakeHttpServer server(env_.clock());
  const std::vector<uint8_t> green = solidPng({30, 20}, plat::Color::rgba255(0, 128, 0));
  server.respond("/green.png", FakeHttpResponse(200, {{"Content-Type", "image/png"}},
                                                std::string(green.begin(), green.end())));
  server.respond("/missing.png", FakeHttpResponse(404, {}, "not here"));
  server.respond("/page.html", FakeHttpResponse::withBody(devicePage(
                                   "", R"(<img src="/green.png" style="display: block"><img src="/missing.png">)")));
  ASSERT_TRUE(load(*plat::Url::parse(server.url("/page.html"))));
  plat::LogCapture log;
  // Once it has come, the page is laid out and drawn again with it; the one
  // that cannot be had is told once and left out.
  const std::string missing = "Web view: cannot load " + server.url("/missing.png") + ": HTTP status 404";
  ASSERT_TRUE(runUntil([&] {
    std::shared_ptr<plat::Image> image = plat::renderView(*webView_->view(), 1);
    return image && image->pixelAt(5, 5).near(kGreenPixel, 8) && log.contains(missing);
  }));
  std::shared_ptr<plat::Image> image = render("network-image");
  ASSERT_TRUE(image);
  EXPECT_EQ(countNear(*image, Rect(0, 0, 30, 20), kGreenPixel), 30 * 20);
  EXPECT_EQ(log.count(missing), 1u);
}

TEST_F(WebViewDrawingTest, ScrolledPageShowsItsLowerPart) {
  ASSERT_TRUE(loadHtml(devicePage(
      "<style>#top { height: 1000px; background: green; } #band { height: 50px; background: red; } "
      "#rest { height: 950px; }</style>",
      R"(<div id="top"></div><div id="band"></div><div id="rest"></div>)")));
  std::shared_ptr<plat::Image> top = render("scroll-top");
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->pixelAt(100, 75).near(kGreenPixel, 8));
  EXPECT_EQ(webView_->scrollView()->contentSize(), (plat::Size{200, 2000}));

  eval("window.scrollTo(0, 1000)");
  EXPECT_EQ(webView_->scrollView()->contentOffset(), (plat::Point{0, 1000}));
  EXPECT_EQ(eval("window.scrollY + ' ' + window.innerHeight"), "1000 150");
  std::shared_ptr<plat::Image> scrolled = render("scroll-band");
  ASSERT_TRUE(scrolled);
  EXPECT_EQ(countNear(*scrolled, Rect(0, 0, 200, 50), kRedPixel), 200 * 50);
  EXPECT_TRUE(scrolled->pixelAt(100, 50).near(kWhitePixel, 8));

  // Past the end: the last screenful.
  eval("window.scrollTo(0, 5000)");
  EXPECT_EQ(webView_->scrollView()->contentOffset(), (plat::Point{0, 1850}));
}

TEST_F(WebViewDrawingTest, PageWithoutViewportIsLaidOutWideAndZoomedToFit) {
  ASSERT_TRUE(loadHtml("<html><body style=\"margin: 0\"><div style=\"width: 490px; height: 100px; "
                       "background: red\"></div></body></html>"));
  std::shared_ptr<plat::Image> image = render("zoomed");
  ASSERT_TRUE(image);
  EXPECT_EQ(eval("window.innerWidth"), "980");
  // 490 of 980 pixels: half of the 200-point view.
  EXPECT_TRUE(image->pixelAt(98, 10).near(kRedPixel, 8));
  EXPECT_TRUE(image->pixelAt(102, 10).near(kWhitePixel, 8));
}

TEST_F(WebViewDrawingTest, ChangesMadeByScriptsAreDrawn) {
  ASSERT_TRUE(loadHtml(devicePage("", R"(<div id="box" style="height: 40px; background: red"></div>)")));
  std::shared_ptr<plat::Image> before = render("change-before");
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->pixelAt(10, 10).near(kRedPixel, 8));

  eval("var box = document.getElementById('box'); box.style.backgroundColor = 'blue'; box.style.height = '80px';"
       "var extra = document.createElement('div'); extra.setAttribute('style', 'height: 20px; background: green');"
       "document.body.appendChild(extra);");
  std::shared_ptr<plat::Image> after = render("change-after");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->pixelAt(10, 10).near(kBluePixel, 8));
  EXPECT_TRUE(after->pixelAt(10, 79).near(kBluePixel, 8));
  EXPECT_TRUE(after->pixelAt(10, 85).near(kGreenPixel, 8));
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
