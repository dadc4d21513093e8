/*
 * Renders view trees, windows and the whole screen into images and tests chosen pixels, so it
 * checks what would be seen and not how it was drawn. One scene gathers backgrounds, clipping,
 * borders, alpha, a rotation, custom drawing, text and an image at fixed places. It is rendered
 * directly, at the screen's scale, and through a PNG file written and read back. Colours are
 * compared with a tolerance, and text by counting pixels, since glyph edges are blended.
 */
#include "platform/ui/view_rendering.h"

#include <gtest/gtest.h>

#include <numbers>

#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "support/temp_dir.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

const Rgba8 kWhite{255, 255, 255, 255};
const Rgba8 kRed{255, 0, 0, 255};
const Rgba8 kBlue{0, 0, 255, 255};
const Rgba8 kGreen{0, 255, 0, 255};
const Rgba8 kYellow{255, 255, 0, 255};

class EllipseView : public View {
 public:
  using View::View;
  void drawRect(GraphicsContext& context, const Rect&) override {
    ++draws;
    context.setFillColor(Color::yellowColor());
    context.fillEllipseInRect(bounds());
  }
  // Counts calls to drawRect, which tells a fresh drawing from a kept one.
  int draws = 0;
};

std::shared_ptr<View> coloured(const Rect& frame, const Color& color) {
  auto view = std::make_shared<View>(frame);
  view->setBackgroundColor(color);
  return view;
}

// A small screen with one of each thing the renderer draws.
struct Scene {
  std::shared_ptr<View> root = coloured(Rect(0, 0, 160, 120), Color::whiteColor());
  std::shared_ptr<EllipseView> ellipse = std::make_shared<EllipseView>(Rect(110, 10, 40, 20));
  std::shared_ptr<Label> label = std::make_shared<Label>(Rect(0, 90, 160, 30));

  Scene() {
    root->addSubview(coloured(Rect(10, 10, 30, 20), Color::redColor()));
    // A blue disc with a green border, clipping an orange child to the circle.
    auto disc = coloured(Rect(50, 10, 40, 40), Color::blueColor());
    // Half of the 40 by 40 frame, which makes the square a circle centred at {70, 30}.
    disc->layer()->setCornerRadius(20);
    disc->layer()->setBorderColor(Color::greenColor());
    disc->layer()->setBorderWidth(3);
    disc->setClipsToBounds(true);
    // Reaches 10 above and to the left of the disc, so without clipping it would show at scene
    // {40, 0}.
    disc->addSubview(coloured(Rect(-10, -10, 20, 20), Color::rgba(1, 0.5, 0)));
    root->addSubview(disc);
    auto hidden = coloured(Rect(0, 0, 160, 120), Color::blackColor());
    // As large as the scene and black: if hidden views were drawn, the white background checks
    // would fail.
    hidden->setHidden(true);
    root->addSubview(hidden);
    auto halfBlack = coloured(Rect(10, 50, 20, 20), Color::blackColor());
    halfBlack->setAlpha(0.5);
    root->addSubview(halfBlack);
    // 30 × 10 turned upright around its centre (115, 65): x 110..120, y 50..80.
    auto turned = coloured(Rect(100, 60, 30, 10), Color::blueColor());
    turned->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
    root->addSubview(turned);
    root->addSubview(ellipse);
    label->setText("Hello");
    label->setFont(Font::boldSystemFontOfSize(20));
    label->setTextAlignment(TextAlignment::Center);
    root->addSubview(label);
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 255};
    // Two pixels, red then blue, in one row of 8 bytes.
    auto image = std::make_shared<ImageView>(Image::imageWithPixels(2, 1, Image::PixelFormat::Rgba8, rgba, 8));
    // Stretches each pixel to 10 points: red over x 130 to 140, blue over 140 to 150.
    image->setFrame(Rect(130, 50, 20, 10));
    root->addSubview(image);
  }
};

TEST_F(UiTest, RenderingDrawsTheWholeTreeAsItWouldShow) {
  Scene scene;
  // Scale 1 makes pixel coordinates equal to the points used in the scene.
  std::shared_ptr<Image> image = renderView(*scene.root, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 160);
  struct Case {
    const char* what;
    int x, y;
    Rgba8 expected;
  };
  // The samples sit where a missing step would show. {115, 75} is outside the blue bar until it is
  // turned, {70, 11} is within the 3-wide border that starts at y 10, and the image is sampled
  // away from the middle, where scaling could mix its colours.
  const Case cases[] = {
      {"background", 5, 5, kWhite},
      {"red view", 20, 15, kRed},
      {"disc centre", 70, 30, kBlue},
      {"outside the rounded corner", 51, 11, kWhite},
      {"border at the disc's edge", 70, 11, kGreen},
      {"turned view", 115, 75, kBlue},
      {"beside the turned view", 105, 75, kWhite},
      {"drawn ellipse", 130, 20, kYellow},
      {"corner outside the ellipse", 111, 11, kWhite},
      {"image left half", 131, 55, kRed},
      {"image right half", 148, 55, kBlue},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(image->pixelAt(c.x, c.y).near(c.expected, 8)) << c.what << ": " << image->pixelAt(c.x, c.y).description();
  }
  // The clipped child shows inside the circle only.
  EXPECT_TRUE(image->pixelAt(58, 18).near(Rgba8{255, 128, 0, 255}, 8)) << image->pixelAt(58, 18).description();
  EXPECT_TRUE(image->pixelAt(51, 11).near(kWhite, 8));
  // Half-transparent black over white.
  EXPECT_TRUE(image->pixelAt(20, 60).near(Rgba8{128, 128, 128, 255}, 2)) << image->pixelAt(20, 60).description();
  // Label text: dark ink in the middle of the label, none near its ends.
  int ink = 0;
  // These rows belong to the label alone, as the other visible items end at y 80 or above, so dark
  // pixels can only be text.
  for (int y = 90; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      if (image->pixelAt(x, y).red < 100) {
        ++ink;
        // Centred text keeps clear of both ends; text set to the left would fail here.
        EXPECT_GT(x, 40);
        EXPECT_LT(x, 120);
      }
    }
  }
  EXPECT_GT(ink, 40);
}

TEST_F(UiTest, RenderingUsesTheScreenScaleAndDrawsOnlyWhenAsked) {
  Scene scene;
  std::shared_ptr<Image> image = renderView(*scene.root);
  ASSERT_TRUE(image);
  // With no scale given, the screen's 2 is used, so 160 points become 320 pixels.
  EXPECT_EQ(image->scale(), 2);
  EXPECT_EQ(image->pixelWidth(), 320);
  // Pixel {40, 30} is point {20, 15}, inside the red view.
  EXPECT_TRUE(image->pixelAt(40, 30).near(kRed, 2));
  EXPECT_EQ(scene.ellipse->draws, 1);
  renderView(*scene.root);
  EXPECT_EQ(scene.ellipse->draws, 1);  // kept
  // Marks the drawing as out of date; without this call the next render would use the kept one
  // again.
  scene.ellipse->setNeedsDisplay();
  renderView(*scene.root);
  EXPECT_EQ(scene.ellipse->draws, 2);
}

TEST_F(UiTest, WindowSnapshotIsWrittenAsPng) {
  hbtest::TempDir dir;
  auto window = std::make_shared<Window>(Rect(0, 0, 160, 120));
  auto controller = std::make_shared<ViewController>();
  Scene scene;
  controller->setView(scene.root);
  window->setRootViewController(controller);
  window->makeKeyAndVisible();
  auto button = std::make_shared<Button>(Rect(10, 75, 60, 12));
  button->setBackgroundColor(Color::darkGrayColor());
  button->setTitle("OK", kControlStateNormal);
  // Added after the root view, so it is drawn over the scene.
  window->addSubview(button);
  Error error;
  ASSERT_TRUE(renderViewToPng(*window, dir / "window.png", &error, 1)) << error.description();
  auto written = Image::imageWithContentsOfFile(dir / "window.png");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->pixelWidth(), 160);
  EXPECT_TRUE(written->pixelAt(20, 15).near(kRed, 2));
  // Near the button's corner, away from the title, so only the background is sampled.
  EXPECT_TRUE(written->pixelAt(12, 77).near(Rgba8{85, 85, 85, 255}, 2));
  // The white title shows on the button.
  int white = 0;
  for (int y = 75; y < 87; ++y) {
    // The loops cover just the button, so white here is title and not scene. The wide tolerance
    // also accepts softened glyph edges.
    for (int x = 10; x < 70; ++x) white += written->pixelAt(x, y).near(kWhite, 60) ? 1 : 0;
  }
  EXPECT_GT(white, 5);

  auto empty = std::make_shared<View>(Rect(0, 0, 0, 10));
  // A view with zero width has no pixels to write: the call fails and reports an image error.
  EXPECT_FALSE(renderViewToPng(*empty, dir / "empty.png", &error));
  EXPECT_EQ(error.domain, kImageErrorDomain);
}

// An alert's window only dims the screen: the picture of the screen shows the
// window behind it, darkened, with the alert's box on top; once the alert is
// gone, the window alone.
TEST_F(UiTest, TheScreenShowsEveryVisibleWindowBackToFront) {
  auto main = std::make_shared<Window>(Screen::mainScreen().bounds());
  main->setBackgroundColor(Color::redColor());
  main->makeKeyAndVisible();
  auto alert = std::make_shared<AlertView>("Title", "Message", std::string("OK"));
  alert->show();
  // The alert brings its own window, which takes over as key window from the red one.
  ASSERT_EQ(Application::sharedApplication().keyWindow(), alert->alertWindow().get());

  hbtest::TempDir dir;
  Error error;
  ASSERT_TRUE(renderScreenToPng(dir / "screen.png", &error, 1)) << error.description();
  std::shared_ptr<Image> screen = Image::imageWithContentsOfFile(dir / "screen.png");
  ASSERT_TRUE(screen);
  const Rect bounds = Screen::mainScreen().bounds();
  EXPECT_EQ(screen->pixelWidth(), static_cast<int>(bounds.width()));
  EXPECT_EQ(screen->pixelHeight(), static_cast<int>(bounds.height()));
  // The red window under the alert window's 40 % black.
  EXPECT_TRUE(screen->pixelAt(5, 5).near(Rgba8{153, 0, 0, 255}, 3)) << screen->pixelAt(5, 5).description();
  // The alert's box in the middle is not red.
  const Rect box = alert->frame();
  // Just below the box's top edge. The red window has no green, dimmed or not, so a high value
  // must come from the box.
  const Rgba8 inBox = screen->pixelAt(static_cast<int>(box.midX()), static_cast<int>(box.minY() + 4));
  EXPECT_GT(inBox.green, 150) << inBox.description();

  // Not animated, so the alert's window is gone by the next render without running the loop.
  alert->dismissWithClickedButtonIndex(0, false);
  std::shared_ptr<Image> after = renderScreen(1);
  ASSERT_TRUE(after);
  // Full red again, so no dimming is left behind.
  EXPECT_TRUE(after->pixelAt(5, 5).near(kRed, 2)) << after->pixelAt(5, 5).description();
}

}  // namespace
}  // namespace plat
