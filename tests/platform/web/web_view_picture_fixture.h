#pragma once
// Web view tests that look at the page on screen: the web view's view sized
// for the test and rendered at the device's scale, places and areas given in
// points (a device-width page's CSS pixels).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"
#include "platform/ui/screen.h"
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

// The web view keeps the frame it starts with, the main screen's: the engine
// lays the page out for the screen.
class WebViewPictureTest : public WebViewTest {
 protected:
  // The web view as a person would see it now, at the device's scale; also
  // written to $HB_TEST_IMAGE_DIR when set, for a person to look at.
  std::shared_ptr<plat::Image> render(const std::string& name) {
    std::shared_ptr<plat::Image> image = plat::renderView(*webView_->view());
    if (!image) return nullptr;
    const std::string file = name + ".png";
    EXPECT_TRUE(image->writePng(folder_ / file));
    if (const char* keep = std::getenv("HB_TEST_IMAGE_DIR")) {
      std::filesystem::create_directories(keep);
      EXPECT_TRUE(image->writePng(std::filesystem::path(keep) / file));
    }
    return image;
  }

  static plat::Size screenSize() { return plat::Screen::mainScreen().bounds().size; }
  // Pixels per point of a picture of the view.
  static double scaleOf(const plat::Image& image) { return image.pixelWidth() / screenSize().width; }
  // The pixel at the centre of the point.
  static plat::Rgba8 colorAt(const plat::Image& image, double x, double y) {
    const double scale = scaleOf(image);
    return image.pixelAt(static_cast<int>((x + 0.5) * scale), static_cast<int>((y + 0.5) * scale));
  }

  // A solid PNG of the colour, for pages to show.
  static std::vector<uint8_t> solidPng(plat::Size size, const plat::Color& color) {
    std::unique_ptr<plat::BitmapContext> bitmap = plat::BitmapContext::create(size, 1);
    bitmap->context().setFillColor(color);
    bitmap->context().fillRect(plat::Rect(plat::Point{}, size));
    return bitmap->makeImage()->pngData();
  }

  // The share of the area's pixels (the area in points) within `tolerance`
  // of the colour, from 0 to 1.
  static double shareNear(const plat::Image& image, const plat::Rect& area, plat::Rgba8 color, int tolerance = 8) {
    return share(image, area, [&](plat::Rgba8 pixel) { return pixel.near(color, tolerance); });
  }
  // The share of pixels clearly darker than the white page: text.
  static double shareInk(const plat::Image& image, const plat::Rect& area) {
    return share(image, area, [](plat::Rgba8 pixel) { return pixel.red + pixel.green + pixel.blue < 3 * 160; });
  }

 private:
  template <typename Test>
  static double share(const plat::Image& image, const plat::Rect& area, Test test) {
    const double scale = scaleOf(image);
    int count = 0;
    int total = 0;
    for (int y = static_cast<int>(area.minY() * scale); y < static_cast<int>(area.maxY() * scale); ++y) {
      for (int x = static_cast<int>(area.minX() * scale); x < static_cast<int>(area.maxX() * scale); ++x) {
        ++total;
        if (test(image.pixelAt(x, y))) ++count;
      }
    }
    return total ? static_cast<double>(count) / total : 0;
  }
};

}  // namespace hbtest
