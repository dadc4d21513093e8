#pragma once
// Web view tests that look at the page on screen: the web view's view sized
// for the test, rendered to an image (one pixel per point, so CSS pixels of a
// device-width page are image pixels), written as PNG beside the test's
// files, and also into $HB_TEST_IMAGE_DIR when set, for a person to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"
#include "platform/ui/view_rendering.h"
#include "platform/web/web_view_fixture.h"

namespace hbtest {

inline constexpr plat::Rgba8 kWhitePixel{255, 255, 255, 255};
inline constexpr plat::Rgba8 kRedPixel{255, 0, 0, 255};
inline constexpr plat::Rgba8 kGreenPixel{0, 128, 0, 255};
inline constexpr plat::Rgba8 kBluePixel{0, 0, 255, 255};

// A page laid out at the web view's width, without margins.
inline std::string devicePage(const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta name=\"viewport\" content=\"width=device-width\">"
         "<style>body { margin: 0; }</style>" +
         head + "</head><body>" + body + "</body></html>";
}

class WebViewDrawingTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    webView_->view()->setFrame(plat::Rect(0, 0, 200, 150));
  }

  // The web view as a person would see it now.
  std::shared_ptr<plat::Image> render(const std::string& name) {
    std::shared_ptr<plat::Image> image = plat::renderView(*webView_->view(), 1);
    if (!image) return nullptr;
    const std::string file = name + ".png";
    EXPECT_TRUE(image->writePng(folder_ / file));
    if (const char* keep = std::getenv("HB_TEST_IMAGE_DIR")) {
      std::filesystem::create_directories(keep);
      EXPECT_TRUE(image->writePng(std::filesystem::path(keep) / file));
    }
    return image;
  }

  // A solid PNG of the colour, for pages to show.
  static std::vector<uint8_t> solidPng(plat::Size size, const plat::Color& color) {
    std::unique_ptr<plat::BitmapContext> bitmap = plat::BitmapContext::create(size, 1);
    bitmap->context().setFillColor(color);
    bitmap->context().fillRect(plat::Rect(plat::Point{}, size));
    return bitmap->makeImage()->pngData();
  }

  // How many pixels of the rectangle are within `tolerance` of the colour.
  static int countNear(const plat::Image& image, const plat::Rect& area, plat::Rgba8 color, int tolerance = 8) {
    int count = 0;
    for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y) {
      for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
        if (image.pixelAt(x, y).near(color, tolerance)) ++count;
      }
    }
    return count;
  }
  // Pixels clearly darker than the white page: text.
  static int countInk(const plat::Image& image, const plat::Rect& area) {
    int count = 0;
    for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y) {
      for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
        const plat::Rgba8 pixel = image.pixelAt(x, y);
        if (pixel.red + pixel.green + pixel.blue < 3 * 160) ++count;
      }
    }
    return count;
  }
};

}  // namespace hbtest
