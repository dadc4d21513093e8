/*
 * Runs each client's view, image and URL helpers through the same three tests, one instantiation
 * per facade. View dumps are checked by capturing standard output, image composition by reading
 * single pixels, and URL opening by asking the shared application which URLs it was given. That
 * application outlives a single test, so the test that uses it resets it before and after.
 */
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/image.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "serviceclient/facades.h"

namespace {

template <typename Facade>
class ClientViewUtilsTest : public ::testing::Test {
 protected:
  using Utils = typename Facade::Utils;
};
TYPED_TEST_SUITE(ClientViewUtilsTest, sctest::Facades, sctest::FacadeNames);

TYPED_TEST(ClientViewUtilsTest, ViewDumpsIndentEachLevelAndEndItWithABlankLine) {
  using Utils = typename TestFixture::Utils;
  // The tree is root with a and b, a with a1, and a1 with a1a, so the dump has to go three levels
  // down and then come back up to b.
  const auto root = std::make_shared<plat::View>(plat::Rect({0, 0}, {320, 480}));
  const auto a = std::make_shared<plat::View>(plat::Rect({1, 2}, {30, 40.5}));
  const auto a1 = std::make_shared<plat::View>(plat::Rect({0, 0}, {10, 10}));
  const auto a1a = std::make_shared<plat::View>(plat::Rect({5, 5}, {1, 1}));
  const auto b = std::make_shared<plat::View>(plat::Rect({0, 100}, {320, 20}));
  a1->addSubview(a1a);
  a->addSubview(a1);
  root->addSubview(a);
  root->addSubview(b);

  // The address changes from run to run, hence a pattern. Whole coordinates print without
  // decimals, while 40.5 keeps its fraction.
  EXPECT_TRUE(std::regex_match(Utils::viewDescription(*a), std::regex(R"(<View: 0x[0-9a-f]+; frame = \(1 2; 30 40\.5\)>)")))
      << Utils::viewDescription(*a);
  const auto line = [&](const char* padding, const std::shared_ptr<plat::View>& view) {
    return padding + Utils::viewDescription(*view) + "\n";
  };
  ::testing::internal::CaptureStdout();
  // The root itself is not printed. The number is the width of the padding, which alternates "|"
  // and "-" and grows by two a level: 1, 3 and 5 here. The two blank lines after a1a close the
  // subviews of a1 and of a; a1a and b have none and add no blank line.
  Utils::printViewHierarchy(*root, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            line("|", a) + line("|-|", a1) + line("|-|-|", a1a) + "\n" + "\n" + line("|", b) + "\n");

  ::testing::internal::CaptureStdout();
  // The views given are printed themselves, here with padding 0, so a1a below a1 gets width 2,
  // "|-". One blank line closes a1's subviews and one the list.
  Utils::printViews({b, a1}, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line("", b) + line("", a1) + line("|-", a1a) + "\n" + "\n");

  ::testing::internal::CaptureStdout();
  Utils::printViewHierarchy(*a1a, 4);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n") << "a view without subviews prints the blank line only";
}

TYPED_TEST(ClientViewUtilsTest, AddImageDrawsTheImageOverTheBase) {
  using Utils = typename TestFixture::Utils;
  const auto solid = [](int width, int height, plat::Rgba8 colour) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {colour.red, colour.green, colour.blue, colour.alpha});
    return plat::Image::imageWithPixels(width, height, plat::Image::PixelFormat::Rgba8, pixels.data(),
                                        static_cast<size_t>(width) * 4);
  };
  const plat::Rgba8 red{255, 0, 0, 255};
  const plat::Rgba8 blue{0, 0, 255, 255};
  const std::shared_ptr<plat::Image> combined = Utils::addImage(solid(2, 1, blue), solid(4, 2, red));
  ASSERT_TRUE(combined);
  // Sizes are in points but pixelAt takes pixels, so positions are scaled. At scale 2 the 2 by 1
  // overlay covers columns 0 to 3 and rows 0 to 1; (4, 0) and (0, 2) are then the first red pixels
  // beside and below it.
  const double scale = plat::Screen::mainScreen().scale();
  EXPECT_EQ(combined->size(), (plat::Size{4, 2})) << "the base's size";
  EXPECT_EQ(combined->scale(), scale);
  EXPECT_EQ(combined->pixelAt(0, 0), blue);
  EXPECT_EQ(combined->pixelAt(static_cast<int>(2 * scale) - 1, static_cast<int>(scale) - 1), blue);
  EXPECT_EQ(combined->pixelAt(static_cast<int>(2 * scale), 0), red);
  EXPECT_EQ(combined->pixelAt(0, static_cast<int>(scale)), red);

  // A null overlay is allowed and leaves the base alone, but a null base gives no image.
  const std::shared_ptr<plat::Image> transparent = Utils::addImage(nullptr, solid(1, 1, plat::Rgba8{0, 0, 0, 0}));
  ASSERT_TRUE(transparent);
  EXPECT_EQ(transparent->pixelAt(0, 0).alpha, 0) << "not opaque";
  EXPECT_FALSE(Utils::addImage(solid(1, 1, red), nullptr));
}

TYPED_TEST(ClientViewUtilsTest, UrlOpenersAskTheApplication) {
  using Utils = typename TestFixture::Utils;
  plat::Application& application = plat::Application::sharedApplication();
  application.resetForTesting();
  EXPECT_TRUE(Utils::canOpenUrl("https://example.com/a"));
  EXPECT_FALSE(Utils::canOpenUrl("unknown-scheme://x"));
  EXPECT_FALSE(Utils::canOpenUrl("not a url"));
  EXPECT_FALSE(Utils::openUrl("not a url"));
  EXPECT_TRUE(Utils::openUrl("https://example.com/a"));
  EXPECT_TRUE(Utils::makingACall("10086"));
  // Asking with canOpenUrl leaves no trace and the text that is no URL is not recorded, so just
  // the two successful opens remain, in call order.
  std::vector<std::string> opened;
  for (const plat::Url& url : application.openedURLs()) opened.push_back(url.absoluteString());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a", "tel://10086"}));

  // No store framework here: nothing is shown and the block is not called.
  bool called = false;
  Utils::presentStoreProductForApp("12345", std::make_shared<plat::ViewController>(),
                                   [&](bool, const std::optional<plat::Error>&) { called = true; });
  EXPECT_FALSE(called);
  application.resetForTesting();
}

}  // namespace
