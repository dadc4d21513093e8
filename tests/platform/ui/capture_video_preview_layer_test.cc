/*
 * Checks that a preview layer draws what a capture session films, placed by its gravity and turned
 * by its orientation. The fixture installs one back camera and feeds it a generated two-colour
 * picture, so a few pixel probes tell where the picture lies and which way round it is. Each test
 * starts filming, lets time pass for frames to arrive, and then displays the layer and renders it
 * into a bitmap. Tear-down stops the session before the cameras go back to their defaults.
 */
#include "platform/ui/capture_video_preview_layer.h"

#include <gtest/gtest.h>

#include "platform/graphics/bitmap_context.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

class CaptureVideoPreviewLayerTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    CameraHardware::setCameras({CameraDescription::backCamera()});
  }
  void TearDown() override {
    // The session is null when a test never started filming.
    if (session_) session_->stopRunning();
    CameraHardware::resetToDefaults();
    uitest::UiTest::TearDown();
  }

  // The camera sees a wide picture: red on the left half, blue on the right.
  void startFilming() {
    auto picture = PixelBuffer::create(kPixelFormat32BGRA, 1280, 720);
    {
      // The inner block ends the lock before the picture is handed to the camera.
      PixelBufferLock lock(*picture);
      for (int y = 0; y < 720; ++y) {
        uint8_t* row = picture->baseAddress() + picture->bytesPerRow() * static_cast<size_t>(y);
        // Bytes run B, G, R, A: offset 0 is blue, 2 is red and 3 is alpha.
        for (int x = 0; x < 1280; ++x) {
          row[4 * x] = x < 640 ? 0 : 255;
          row[4 * x + 2] = x < 640 ? 255 : 0;
          row[4 * x + 3] = 255;
        }
      }
    }
    auto camera = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
    camera->setFrameSource(FrameSource::generated(
        [picture](const FrameRequest&) { return std::optional<CameraFrame>(CameraFrame{picture, std::nullopt}); }));
    session_ = CaptureSession::create();
    session_->addInput(CaptureDeviceInput::deviceInputWithDevice(camera));
    session_->setSessionPreset(kCaptureSessionPreset640x480);
    session_->startRunning();
  }

  std::shared_ptr<CaptureSession> session_;
};

TEST_F(CaptureVideoPreviewLayerTest, ShowsTheLatestFrameFittedByItsGravity) {
  startFilming();
  auto root = std::make_shared<Layer>();
  root->setFrame(Rect(0, 0, 300, 150));
  root->setBackgroundColor(Color::whiteColor());
  auto preview = CaptureVideoPreviewLayer::layerWithSession(session_);
  preview->setFrame(Rect(0, 0, 300, 150));
  root->addSublayer(preview);
  // This display clears the pending one, so the check after the wait can only be met by a new
  // frame.
  root->displayIfNeeded();
  EXPECT_FALSE(preview->needsDisplay());

  ASSERT_TRUE(env_.fastForwardPastWorkElsewhere(100ms));
  // A new frame asked for a new drawing.
  EXPECT_TRUE(preview->needsDisplay());
  root->displayIfNeeded();
  auto bitmap = BitmapContext::create(Size{300, 150});
  root->renderInContext(bitmap->context());
  // The 4:3 capture letterboxed in the 2:1 layer: 200 wide, in the middle.
  EXPECT_EQ(preview->pictureRect(Size{640, 480}), Rect(50, 0, 200, 150));
  // The picture spans x 50 to 250: 20 falls on the root's white, while 60 and 240 lie 10 points
  // inside its red and blue ends.
  EXPECT_EQ(bitmap->pixelAt(20, 75), (Rgba8{255, 255, 255, 255}));
  EXPECT_TRUE(bitmap->pixelAt(60, 75).near(Rgba8{255, 0, 0, 255}, 3));
  EXPECT_TRUE(bitmap->pixelAt(240, 75).near(Rgba8{0, 0, 255, 255}, 3));

  // Filling scales by the width, 300 / 640, so the height becomes 225 and the extra 75 is split as
  // 37.5 above and below.
  preview->setVideoGravity(LayerVideoGravity::ResizeAspectFill);
  EXPECT_EQ(preview->pictureRect(Size{640, 480}), Rect(0, -37.5, 300, 225));
  root->displayIfNeeded();
  auto filled = BitmapContext::create(Size{300, 150});
  root->renderInContext(filled->context());
  EXPECT_TRUE(filled->pixelAt(2, 75).near(Rgba8{255, 0, 0, 255}, 3));
  EXPECT_TRUE(filled->pixelAt(297, 75).near(Rgba8{0, 0, 255, 255}, 3));
}

// Held upright, the landscape frames show turned a quarter clockwise: the
// picture's left (red) half comes out on top.
TEST_F(CaptureVideoPreviewLayerTest, TurnsThePictureForTheWayTheDeviceIsHeld) {
  startFilming();
  auto preview = CaptureVideoPreviewLayer::layerWithSession(session_);
  preview->setFrame(Rect(0, 0, 150, 200));
  EXPECT_EQ(preview->videoOrientation(), CaptureVideoOrientation::LandscapeRight);
  ASSERT_TRUE(env_.fastForwardPastWorkElsewhere(100ms));
  struct Case {
    CaptureVideoOrientation orientation;
    Point red;
    Point blue;
  };
  // Turned upright, the 4:3 picture becomes 3:4 and fills the 150 x 200 layer, so the probes sit
  // near the top and bottom. Lying down it is 150 x 112.5, from y 43.75 to 156.25, so they sit at
  // half height, left and right.
  const Case cases[] = {
      {CaptureVideoOrientation::Portrait, {75, 20}, {75, 180}},
      {CaptureVideoOrientation::PortraitUpsideDown, {75, 180}, {75, 20}},
      {CaptureVideoOrientation::LandscapeLeft, {120, 100}, {30, 100}},
      {CaptureVideoOrientation::LandscapeRight, {30, 100}, {120, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.orientation));
    preview->setVideoOrientation(c.orientation);
    preview->displayIfNeeded();
    auto bitmap = BitmapContext::create(Size{150, 200});
    preview->renderInContext(bitmap->context());
    EXPECT_TRUE(bitmap->pixelAtPoint(c.red).near(Rgba8{255, 0, 0, 255}, 3)) << bitmap->pixelAtPoint(c.red).description();
    EXPECT_TRUE(bitmap->pixelAtPoint(c.blue).near(Rgba8{0, 0, 255, 255}, 3));
  }
}

}  // namespace
}  // namespace plat
