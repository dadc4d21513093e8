/*
 * Checks how the camera view lays out its preview, guide, label, shutter, torch button and logo,
 * and how these react to frames, device turns and the torch. The fixture supplies one simulated
 * back camera, a 320 × 480 window and a config; a test fills in the config first and then calls
 * show(), which builds the view from it and brings it on screen. Frames are handed straight to
 * videoStreamDidProcessFrame instead of being waited for from a running capture session. Device
 * orientation, cameras and the application are process-wide simulated state, so SetUp and TearDown
 * both set them.
 */
#include "cardscanner/ui/CardEyeCameraView.h"

#include <gtest/gtest.h>

#include "cardscanner/support/camera_frames.h"
#include "cardscanner/support/generated_card_fixture.h"
#include "cardscanner/ui/CardEyePaymentScreen.h"
#include "cardscanner/video/CardEyeVideoFrame.h"
#include "platform/graphics/text_layout.h"
#include "platform/media/camera_hardware.h"
#include "platform/ui/animation_recorder.h"
#include "platform/ui/application.h"
#include "platform/ui/capture_video_preview_layer.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "support/test_environment.h"

namespace {

using plat::Rect;

// A screen that allows the guide only one orientation.
class LandscapeLeftOnlyController : public plat::ViewController {
 public:
  plat::InterfaceOrientationMask supportedInterfaceOrientations() override {
    // Interface LandscapeLeft is orientation 4, which is what the view reports when the device is
    // held LandscapeRight: the interface and device names are mirrored.
    return plat::kInterfaceOrientationMaskLandscapeLeft;
  }
};

// A payment screen as the scan views see it.
class PaymentScreenController : public plat::ViewController, public CardEyePaymentScreen {
 public:
  plat::InterfaceOrientationMask supportedOverlayOrientationsMask() override { return mask; }
  int64_t initialInterfaceOrientationForViewcontroller() const override { return initial; }
  plat::ModalPresentationStyle paymentModalPresentationStyle() const override { return modalPresentationStyle(); }
  // The mask and the initial orientation agree on upside down (2), so the starting orientation is
  // one that the mask allows.
  plat::InterfaceOrientationMask mask = plat::kInterfaceOrientationMaskPortraitUpsideDown;
  int64_t initial = 2;
};

class CardEyeCameraViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Application::sharedApplication().resetForTesting();
    // The cameras and the device orientation are set before any view exists, so a view built by
    // show() starts from a known back camera and an upright device.
    plat::CameraHardware::setCameras({plat::CameraDescription::backCamera()});
    plat::UIDevice::currentDevice().setOrientation(plat::DeviceOrientation::Portrait);
    window_ = std::make_shared<plat::Window>(Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // camera_ is null in tests that never call show(). Otherwise the stream is stopped first, then
    // the view is told it will disappear, and only then is it detached and released.
    if (camera_) {
      camera_->stopVideoStreamSession();
      camera_->willDisappear();
      camera_->removeFromSuperview();
      camera_.reset();
    }
    window_.reset();
    plat::Application::sharedApplication().resetForTesting();
    // Tasks still queued are run here, while the simulated camera is still in place; the hardware
    // goes back to its defaults only afterwards.
    env_.runUntilIdle();
    plat::CameraHardware::resetToDefaults();
    plat::UIDevice::currentDevice().setOrientation(plat::DeviceOrientation::Portrait);
  }

  // A camera view over `frame` of `parent` (the window when null), shown.
  std::shared_ptr<CardEyeCameraView> show(Rect frame, plat::View *parent = nullptr) {
    // The delegate is an empty weak pointer, so these tests observe the view itself. config_ is
    // handed over here, which is why options are set before the call. A second call replaces
    // camera_, and TearDown then sees only the newest view.
    camera_ = CardEyeCameraView::initWithFrame(frame, std::weak_ptr<CardEyeVideoStreamDelegate>(), config_);
    (parent ? parent : window_.get())->addSubview(camera_);
    camera_->willAppear();
    // Layout is forced at once, so the frames and font sizes can be read as soon as show()
    // returns.
    window_->layoutAndDisplayIfNeeded();
    return camera_;
  }
  // The frame is never passed through process(), so it reports no edges. It stands for a picture
  // in which no card was found.
  static std::shared_ptr<CardEyeVideoFrame> unprocessedFrame() {
    IplImagePtr scene = hbtest::texturedLuma(128);
    return std::make_shared<CardEyeVideoFrame>(hbtest::sampleBufferOf(hbtest::nv12Picture(scene.get())), 1);
  }

  // Declared first and therefore destroyed last: the config, the window and the camera view are
  // all released while the environment still exists.
  hbtest::TestEnvironment env_{{.device = true}};
  std::shared_ptr<CardEyeConfig> config_ = std::make_shared<CardEyeConfig>();
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<CardEyeCameraView> camera_;
};

TEST_F(CardEyeCameraViewTest, ThePlainInitialiserRaises) {
  try {
    CardEyeCameraView::initWithFrame(Rect(0, 0, 10, 10));
    // FAIL() returns from the test, so a missing exception is reported here. An exception of
    // another type passes the handler below and fails the test as well.
    FAIL() << "no exception";
  } catch (const CardEyeWrongInitializerException &exception) {
    EXPECT_STREQ(exception.name(), "Wrong initializer");
    EXPECT_STREQ(exception.what(),
                 "CardEyeCameraView's designated initializer "
                 "is initWithFrame:delegate:config:");
  }
}

TEST_F(CardEyeCameraViewTest, PreviewIsTheLargestCentredFourByThreePicture) {
  struct Case {
    plat::Size size;
    bool landscape;
    Rect expected;
  };
  // The height is 4/3 of the width in portrait and 3/4 of it in landscape. For 320 × 480 the
  // height is 426.67 and the top margin (480 - 426.67) / 2 = 26.67; each is floored separately,
  // giving 26 and 426. Centring the floored height would give 27 instead. For 1000 × 480 in
  // landscape the height limits: 480 × 4/3 = 640 wide, with (1000 - 640) / 2 = 180 on the left. A
  // zero side gives an empty rectangle.
  const Case cases[] = {
      {{320, 480}, false, {0, 26, 320, 426}},  // width-bound: 320 × 426.67,
                                               // floored
      {{320, 400}, false, {10, 0, 300, 400}},  // height-bound
      {{300, 400}, false, {0, 0, 300, 400}},   // exactly 3:4
      {{1000, 480}, true, {180, 0, 640, 480}},
      {{640, 600}, true, {0, 60, 640, 480}},
      {{0, 480}, false, {0, 0, 0, 0}},
      {{320, 0}, true, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CardEyeCameraView::previewRectWithinSize(c.size, c.landscape), c.expected)
        << c.size.width << "×" << c.size.height;
  }
}

TEST_F(CardEyeCameraViewTest, BuildsTheOverlayFromTheOptionsAndLaysItOverThePreview) {
  auto overlay = std::make_shared<plat::View>(Rect(0, 0, 20, 20));
  config_->setScanOverlayView(overlay);
  config_->setGuideColor(plat::Color::redColor());
  auto camera = show(Rect(0, 0, 320, 480));

  // Everything that covers the picture must share this rectangle, or the guide would be drawn
  // beside the place where the card appears.
  const Rect preview{0, 26, 320, 426};
  EXPECT_EQ(camera->cameraPreviewFrame(), preview);
  EXPECT_EQ(camera->videoStream()->previewLayer()->frame(), preview);
  EXPECT_EQ(camera->videoStream()->previewLayer()->videoGravity(), plat::LayerVideoGravity::ResizeAspectFill);
  EXPECT_EQ(camera->cardGuide()->frame(), preview);
  EXPECT_EQ(camera->shutter()->frame(), preview);
  EXPECT_FALSE(camera->shutter()->isOpen());
  EXPECT_EQ(camera->cardGuide()->topLayer()->strokeColor(), plat::Color::redColor());
  EXPECT_EQ(camera->cardGuide()->animationDuration(), 0.2);
  EXPECT_TRUE(camera->clipsToBounds());

  // The layers and views back to front: preview, guide, label, shutter, torch,
  // logo, the client's overlay.
  const auto &layers = camera->layer()->sublayers();
  // A lower bound is enough, since only the two backmost layers are compared; it also guards the
  // indexing below.
  ASSERT_GE(layers.size(), 2u);
  EXPECT_EQ(layers[0], camera->videoStream()->previewLayer());
  EXPECT_EQ(layers[1], camera->cardGuide());
  const auto &views = camera->subviews();
  ASSERT_EQ(views.size(), 5u);
  EXPECT_EQ(views[0], camera->guideLayerLabel());
  EXPECT_EQ(views[1], camera->shutter());
  EXPECT_EQ(views[2], camera->lightButton());
  EXPECT_EQ(views[3], camera->logoView());
  EXPECT_EQ(views[4], overlay);

  const auto &label = camera->guideLayerLabel();
  EXPECT_EQ(label->text(), "Hold card here.\nIt will scan automatically.");
  EXPECT_EQ(label->textColor(), plat::Color::colorWithWhite(1, 0.6));
  EXPECT_EQ(label->numberOfLines(), 0);
  EXPECT_EQ(label->center(), preview.center());
  ASSERT_NE(camera->lightButton(), nullptr);
  EXPECT_EQ(camera->lightButton()->accessibilityLabel(), "Turn flash on.");
  EXPECT_EQ(camera->logoView()->alpha(), 0.6);
  ASSERT_NE(camera->logoView()->image(), nullptr);

  // Logo top right and torch top left of the preview, 10 points in.
  const plat::Size logo = camera->logoView()->bounds().size;
  // Both buttons hang from the preview and not from the view: the preview starts at y = 26, so 10
  // points in is y = 36. The logo's own width is subtracted because its right edge, not its left,
  // keeps the distance.
  EXPECT_EQ(camera->logoView()->frame().origin, (plat::Point{320 - logo.width - 10, 36}));
  EXPECT_EQ(camera->lightButton()->frame().origin, (plat::Point{10, 36}));
  EXPECT_FALSE(camera->logoView()->isHidden());
}

TEST_F(CardEyeCameraViewTest, ANarrowPreviewHidesLogoAndTorchAndAHiddenLogoIsRemoved) {
  auto camera = show(Rect(0, 0, 150, 300));
  EXPECT_TRUE(camera->logoView()->isHidden());
  EXPECT_TRUE(camera->lightButton()->isHidden());
  // The first view is taken down by hand, because the next show() overwrites camera_ and TearDown
  // would no longer reach it.
  camera_->willDisappear();
  camera_->removeFromSuperview();

  config_->setHideCardEyeLogo(true);
  config_->setScanInstructions("Hold it");
  auto other = show(Rect(0, 0, 320, 480));
  // Removing the logo differs from hiding it for lack of room: here the view object still exists
  // but has no superview.
  EXPECT_EQ(other->logoView()->superview(), nullptr);
  EXPECT_EQ(other->guideLayerLabel()->text(), "Hold it");
}

TEST_F(CardEyeCameraViewTest, TheInstructionsShrinkToTheGuideButNotBelowNinePoints) {
  config_->setScanInstructions("Hold card here.");
  auto camera = show(Rect(0, 0, 320, 480));
  // A short text keeps the full 18 points, the starting size from which the longer texts below are
  // shrunk.
  EXPECT_EQ(camera->instructionsFont().pointSize(), 18);
  camera_->willDisappear();
  camera_->removeFromSuperview();

  // Too long for the guide at any size: it stops at the first size at or
  // below 9.
  std::string text;
  for (int i = 0; i < 60; ++i) text += "Hold the card inside the frame. ";
  config_->setScanInstructions(text);
  auto crowded = show(Rect(0, 0, 320, 480));
  EXPECT_EQ(crowded->instructionsFont().pointSize(), 9);

  // Just too long at 18 points: shrunk to the first size that fits.
  std::string medium;
  for (int i = 0; i < 6; ++i) medium += "Hold the card inside the frame. ";
  config_->setScanInstructions(medium);
  auto fitted = show(Rect(0, 0, 320, 480));
  const double size = fitted->instructionsFont().pointSize();
  // The text must fit the guide less 6 points on every side, which is half of the full 12-point
  // line width, so it stays clear of the drawn lines.
  const Rect guide = fitted->guideFrame().insetBy(6, 6);
  EXPECT_LT(size, 18);
  EXPECT_GT(size, 9);
  // Measures the wrapped text at a given size. The width is the guide's and the height is
  // practically unlimited, so the result is the height the text wants, not one already cut to fit.
  auto heightAt = [&](double points) {
    return plat::sizeWithFont(medium, fitted->instructionsFont().fontWithSize(points),
                              plat::Size{guide.width(), 9999.9})
        .height;
  };
  EXPECT_LE(heightAt(size), guide.height());
  // One point larger must no longer fit. Together with the check above, this proves that shrinking
  // stopped at the first fitting size and did not overshoot.
  EXPECT_GT(heightAt(size + 1), guide.height());
}

TEST_F(CardEyeCameraViewTest, FramesOpenTheShutterReachTheGuideAndFadeTheLabel) {
  auto camera = show(Rect(0, 0, 320, 480));
  // The label is made invisible first; if it were already opaque, the alpha of 1 below would not
  // show that the frame brought it back.
  camera->guideLayerLabel()->setAlpha(0.0);
  auto frame = unprocessedFrame();
  camera->videoStreamDidProcessFrame(*camera->videoStream(), frame);
  EXPECT_TRUE(camera->shutter()->isOpen());
  EXPECT_EQ(camera->cardGuide()->videoFrame(), frame);
  // No edges: the label comes back in a 0.3 s fade.
  EXPECT_EQ(camera->guideLayerLabel()->alpha(), 1.0);
  const plat::AnimationRecord *fade = plat::AnimationRecorder::shared().last("view");
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->duration, 0.3);

  // A frame that found the whole card fades it out.
  auto stream = camera->videoStream();
  // Finding edges needs the stream's filter. Without it the test ends here as skipped, after the
  // checks for the frame without edges have already run.
  if (stream->cs() == nullptr || stream->cs()->filter == nullptr) GTEST_SKIP() << "no OpenGL ES 2 context";
  auto card = hbtest::loadGeneratedCard(hbtest::kGeneratedCards[0].number);
  IplImagePtr shown = hbtest::cardFrameLuma(*card, 0.5, false, 1);
  auto found = std::make_shared<CardEyeVideoFrame>(hbtest::sampleBufferOf(hbtest::nv12Picture(shown.get())), 1);
  // The frame borrows the stream's context and scanner, and both must be set before process()
  // runs.
  found->setCs(stream->cs());
  found->setScanner(stream->scanner());
  found->process();
  // The fade-out is meaningful only if all four edges were found, so a failed detection stops the
  // test here instead of looking like a label fault.
  ASSERT_EQ(found->numEdgesFound(), 4u);
  camera->videoStreamDidProcessFrame(*stream, found);
  EXPECT_EQ(camera->guideLayerLabel()->alpha(), 0.0);
  // Stopping closes the shutter at once.
  camera->stopVideoStreamSession();
  EXPECT_FALSE(camera->shutter()->isOpen());
}

TEST_F(CardEyeCameraViewTest, TurningTheDeviceTurnsTheOverlayAndTellsTheClient) {
  config_->setScanOverlayView(std::make_shared<plat::View>(Rect(0, 0, 20, 20)));
  std::vector<plat::Value> told;
  plat::ObserverToken token = plat::NotificationCenter::defaultCenter().addObserver(
      CardEyeScanningOrientationDidChangeNotification,
      [&told](const plat::Notification &n) { told.push_back(n.userInfo); });
  auto camera = show(Rect(0, 0, 320, 480));
  ASSERT_EQ(camera->deviceOrientation(), 1);
  ASSERT_EQ(told.size(), 1u);  // from unknown to portrait
  // Half a second outlasts the 0.3 s for which the first orientation change hides the label, so
  // the turn below starts with it visible.
  env_.fastForwardBySeconds(0.5);
  EXPECT_FALSE(camera->guideLayerLabel()->isHidden());

  // With the old records gone, the last "view" animation found below must come from this turn.
  plat::AnimationRecorder::shared().clearRecords();
  plat::UIDevice::currentDevice().setOrientation(plat::DeviceOrientation::LandscapeLeft);  // 3
  EXPECT_EQ(camera->deviceOrientation(), 3);
  EXPECT_EQ(camera->cardGuide()->deviceOrientation(), 3);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1][CardEyeCurrentScanningOrientation].integerValue(), 3);
  EXPECT_DOUBLE_EQ(told[1][CardEyeScanningOrientationAnimationDuration].doubleValue(), 0.2);
  // The buttons move in a 0.2 s animation; the label hides for 0.3 s.
  const plat::AnimationRecord *moved = plat::AnimationRecorder::shared().last("view");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->duration, 0.2);
  EXPECT_TRUE(camera->guideLayerLabel()->isHidden());
  // The two steps straddle the limit: at 0.29 s the label is still hidden, and at 0.31 s in total
  // it is back.
  env_.fastForwardBySeconds(0.29);
  EXPECT_TRUE(camera->guideLayerLabel()->isHidden());
  env_.fastForwardBySeconds(0.02);
  EXPECT_FALSE(camera->guideLayerLabel()->isHidden());
  // The logo turns with the held device: (360 - 90) degrees back.
  const plat::AffineTransform turned = camera->logoView()->transform();
  // For a pure rotation b is the sine of the angle. Turning back by 270 degrees equals turning
  // forward by 90, whose sine is 1.
  EXPECT_NEAR(turned.b, 1, 1e-9);

  // Lying flat keeps the last orientation.
  plat::UIDevice::currentDevice().setOrientation(plat::DeviceOrientation::FaceUp);
  EXPECT_EQ(camera->deviceOrientation(), 3);
  // The count is checked too, because a flat device must not send the client a repeated
  // notification for an unchanged orientation.
  EXPECT_EQ(told.size(), 2u);
}

TEST_F(CardEyeCameraViewTest, AGuideRefusedItsOrientationStaysWithoutADefault) {
  config_->setAllowFreelyRotatingCardGuide(false);
  auto controller = std::make_shared<LandscapeLeftOnlyController>();
  window_->setRootViewController(controller);
  // The camera gets no controller directly, only a parent view that belongs to one, and it must
  // take its mask from there.
  auto camera = show(Rect(0, 0, 320, 480), controller->view().get());
  EXPECT_EQ(camera->supportedOverlayOrientationsMask(), plat::kInterfaceOrientationMaskLandscapeLeft);
  EXPECT_EQ(camera->isSupportedOverlayOrientation(4), true);
  EXPECT_EQ(camera->isSupportedOverlayOrientation(1), false);
  // 0 means that there is no default to fall back on. That is why the refused portrait orientation
  // is kept below instead of being replaced.
  EXPECT_EQ(camera->defaultSupportedOverlayOrientation(), 0);
  // Portrait is refused, nothing else is known: the candidate stays.
  EXPECT_EQ(camera->deviceOrientation(), 1);
  plat::UIDevice::currentDevice().setOrientation(plat::DeviceOrientation::LandscapeRight);  // 4
  EXPECT_EQ(camera->deviceOrientation(), 4);
  // From a supported orientation a refused one keeps it.
  plat::UIDevice::currentDevice().setOrientation(plat::DeviceOrientation::PortraitUpsideDown);
  EXPECT_EQ(camera->deviceOrientation(), 4);
}

TEST_F(CardEyeCameraViewTest, APaymentScreenDecidesTheMaskAndTheStartingOrientation) {
  auto controller = std::make_shared<PaymentScreenController>();
  window_->setRootViewController(controller);
  // Set before show(), so the device gives the new view no usable orientation and the payment
  // screen's value has to decide.
  plat::UIDevice::currentDevice().setOrientation(plat::DeviceOrientation::FaceUp);
  auto camera = show(Rect(0, 0, 320, 480), controller->view().get());
  EXPECT_EQ(camera->supportedOverlayOrientationsMask(), plat::kInterfaceOrientationMaskPortraitUpsideDown);
  // Flat, nothing known yet: the screen's starting orientation.
  EXPECT_EQ(camera->deviceOrientation(), 2);
  EXPECT_EQ(camera->initialInterfaceOrientation(), 2);
}

TEST_F(CardEyeCameraViewTest, TheTorchButtonSwitchesTheTorch) {
  auto camera = show(Rect(0, 0, 320, 480));
  camera->startVideoStreamSession();
  // The torch is tried on a running session, so a session that failed to start stops the test
  // here.
  ASSERT_TRUE(camera->videoStream()->running());
  camera->lightButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_TRUE(camera->videoStream()->torchIsOn());
  EXPECT_EQ(camera->lightButton()->accessibilityLabel(), "Turn flash off.");
  // The first switch goes through the button's touch event and this one calls the method directly.
  // Either way the label must name what the next press will do, not the present state.
  camera->toggleTorch();
  EXPECT_FALSE(camera->videoStream()->torchIsOn());
  EXPECT_EQ(camera->lightButton()->accessibilityLabel(), "Turn flash on.");
}

}  // namespace
