#include "cardscanner/ui/CardEyeView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "cardscanner/support/camera_frames.h"
#include "cardscanner/support/card_scanner_snapshot.h"
#include "cardscanner/support/generated_card_fixture.h"
#include "platform/device/system_sound.h"
#include "platform/media/camera_hardware.h"
#include "platform/media/frame_source.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_device.h"
#include "platform/ui/window.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using plat::Rect;

struct Report {
  std::shared_ptr<CardEyeCreditCardInfo> card;
  double at;  // seconds on the main loop's clock
  bool transitionShown;
};

class RecordingScanDelegate : public CardEyeViewDelegate {
 public:
  void cardEyeViewDidScanCard(CardEyeView &view, const std::shared_ptr<CardEyeCreditCardInfo> &card) override {
    const auto &transition = view.transitionView();
    reports.push_back({card, plat::toSeconds(plat::RunLoop::main().now().time_since_epoch()),
                       transition && transition->superview() != nullptr && !transition->isHidden()});
  }
  std::vector<Report> reports;
};

double now() { return plat::toSeconds(plat::RunLoop::main().now().time_since_epoch()); }

// A scan view in a portrait window whose back camera films a generated card
// held at the portrait guide.
class CardEyeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Application::sharedApplication().resetForTesting();
    plat::UIDevice::currentDevice().setOrientation(plat::DeviceOrientation::Portrait);
    plat::SystemSounds::shared().reset();
    card_ = hbtest::loadGeneratedCard(hbtest::kGeneratedCards[0].number);
    ASSERT_NE(card_, nullptr);
    IplImagePtr shown = hbtest::cardFrameLuma(*card_, 0.6, false, 1);
    auto picture = hbtest::nv12Picture(shown.get());
    plat::CameraDescription back = plat::CameraDescription::backCamera();
    back.frameSource = plat::FrameSource::generated([picture](const plat::FrameRequest &) {
      return std::optional<plat::CameraFrame>(plat::CameraFrame{picture, hbtest::exifWithIso(100)});
    });
    plat::CameraHardware::setCameras({back});
    if (CardEyeVideoStream::create()->cs()->filter == nullptr) GTEST_SKIP() << "no OpenGL ES 2 context on this machine";
    window_ = std::make_shared<plat::Window>(Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    view_ = std::make_shared<CardEyeView>(window_->bounds());
    view_->setDelegate(delegate_);
  }
  void TearDown() override {
    if (view_) view_->removeFromSuperview();
    view_.reset();
    window_.reset();
    env_.runUntilIdle();
    plat::Application::sharedApplication().resetForTesting();
    env_.runUntilIdle();
    plat::CameraHardware::resetToDefaults();
  }

  // Runs the camera and the main loop until `done`, at most `limit` of virtual
  // time.
  bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 5000ms) {
    for (auto run = 0ms; run < limit && !done(); run += 10ms) {
      if (!env_.fastForwardPastWorkElsewhere(10ms)) return false;
    }
    return done();
  }
  void fastForward(plat::Duration duration) { ASSERT_TRUE(env_.fastForwardPastWorkElsewhere(duration)); }

  hbtest::TestEnvironment env_{{.device = true}};
  std::shared_ptr<CardEyeIplImage> card_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<CardEyeView> view_;
  std::shared_ptr<RecordingScanDelegate> delegate_ = std::make_shared<RecordingScanDelegate>();
};

TEST_F(CardEyeViewTest, ReportsTheNumberOnceAfterTheFlashAndTheDisplayTime) {
  EXPECT_EQ(view_->scannedImageDuration(), 1.0);
  window_->addSubview(view_);
  ASSERT_NE(view_->cameraView(), nullptr);
  EXPECT_TRUE(view_->scanHasBeenStarted());
  ASSERT_TRUE(runUntil([&] { return view_->transitionView() != nullptr; }));
  const double scannedAt = now();
  EXPECT_EQ(view_->transitionView()->superview(), view_.get());
  EXPECT_FALSE(view_->cameraView()->videoStream()->running());
  EXPECT_TRUE(delegate_->reports.empty());

  // The flash (0.5 s), then the card for the display time (1 s).
  fastForward(1490ms);
  EXPECT_TRUE(delegate_->reports.empty());
  fastForward(20ms);
  ASSERT_EQ(delegate_->reports.size(), 1u);
  const Report &report = delegate_->reports[0];
  EXPECT_NEAR(report.at - scannedAt, 1.5, 1e-6);
  EXPECT_TRUE(report.transitionShown);
  ASSERT_NE(report.card, nullptr);
  EXPECT_EQ(report.card->cardNumber(), hbtest::kGeneratedCards[0].number);
  EXPECT_TRUE(report.card->scanned());
  ASSERT_NE(report.card->cardImage(), nullptr);
  EXPECT_EQ(report.card->cardImage()->width, 428);
  EXPECT_EQ(view_->transitionView()->superview(), nullptr);
  ASSERT_NE(view_->readCardInfo(), nullptr);
  EXPECT_EQ(view_->readCardInfo()->numbers(), hbtest::kGeneratedCards[0].number);
  EXPECT_EQ(plat::SystemSounds::shared().played(), std::vector<plat::SystemSoundID>{plat::kSystemSoundIDVibrate});

  // Told once: the camera is stopped and nothing else comes.
  fastForward(3s);
  EXPECT_EQ(delegate_->reports.size(), 1u);
}

TEST_F(CardEyeViewTest, WithNoDisplayTimeTheDelegateHearsAtOnceAndNoFlashShows) {
  view_->setScannedImageDuration(0);
  window_->addSubview(view_);
  ASSERT_TRUE(runUntil([&] { return view_->transitionView() != nullptr; }));
  ASSERT_EQ(delegate_->reports.size(), 1u);
  EXPECT_FALSE(delegate_->reports[0].transitionShown);
  EXPECT_TRUE(view_->transitionView()->isHidden());
  EXPECT_EQ(view_->transitionView()->superview(), nullptr);
  EXPECT_EQ(delegate_->reports[0].card->cardNumber(), hbtest::kGeneratedCards[0].number);
}

TEST_F(CardEyeViewTest, ImageOnlyEndsOnTheFirstFocusedOutlineWithoutAnEarlierCardsDigits) {
  view_->setScannedImageDuration(0);
  window_->addSubview(view_);
  ASSERT_TRUE(runUntil([&] { return delegate_->reports.size() == 1; }));
  ASSERT_NE(view_->readCardInfo(), nullptr);

  // A second scan in image-only mode, by the same view.
  view_->setHidden(true);
  view_->setDetectionMode(CardEyeDetectionModeCardImageOnly);
  view_->setHidden(false);
  ASSERT_TRUE(runUntil([&] { return delegate_->reports.size() == 2; }));
  const auto &card = delegate_->reports[1].card;
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->cardNumber(), "");
  EXPECT_FALSE(card->scanned());
  EXPECT_NE(card->cardImage(), nullptr);
  // Ended by the first frame with the whole card in focus: no frame was read
  // for a number.
  EXPECT_EQ(view_->cameraView()->scanner()->scanSessionAnalytics().num_frames_scanned, 0u);
  // No digits: the shown picture is the card image itself, unannotated.
  EXPECT_EQ(view_->readCardInfo(), nullptr);
  ASSERT_NE(view_->cardImage(), nullptr);
  EXPECT_EQ(view_->transitionView()->cardView()->image(), view_->cardImage());
  fastForward(1s);
  EXPECT_EQ(delegate_->reports.size(), 2u);
}

TEST_F(CardEyeViewTest, HidingAndShowingStopsTheCameraAndStartsAFreshOne) {
  window_->addSubview(view_);
  ASSERT_NE(view_->cameraView(), nullptr);
  EXPECT_FALSE(view_->cameraView()->videoStream()->running());  // on the next turn
  env_.runUntilIdle();
  auto first = view_->cameraView();
  auto firstStream = first->videoStream();
  EXPECT_TRUE(firstStream->running());

  view_->setHidden(true);
  EXPECT_EQ(view_->cameraView(), nullptr);
  EXPECT_FALSE(view_->scanHasBeenStarted());
  EXPECT_FALSE(firstStream->running());
  EXPECT_EQ(first->superview(), nullptr);
  view_->setHidden(false);
  ASSERT_NE(view_->cameraView(), nullptr);
  EXPECT_NE(view_->cameraView(), first);
  env_.runUntilIdle();
  EXPECT_TRUE(view_->cameraView()->videoStream()->running());
  EXPECT_FALSE(firstStream->running());

  // Leaving the window stops it too; coming back starts once.
  auto second = view_->cameraView()->videoStream();
  view_->removeFromSuperview();
  EXPECT_FALSE(second->running());
  EXPECT_EQ(view_->cameraView(), nullptr);
  window_->addSubview(view_);
  env_.runUntilIdle();
  EXPECT_TRUE(view_->cameraView()->videoStream()->running());
  EXPECT_TRUE(delegate_->reports.empty());
}

TEST_F(CardEyeViewTest, SnapshotsOfTheScanViewOverAGeneratedFrameAndOfTheScannedCard) {
  view_->setScanInstructions(std::nullopt);
  window_->addSubview(view_);
  // A few frames: the shutter open, the guide locked on the card.
  ASSERT_TRUE(runUntil([&] { return view_->cameraView() && view_->cameraView()->cardGuide()->guidesLockedOn(); }));
  auto scanning = hbtest::writeCardScannerSnapshot(*window_, "scan_view");
  ASSERT_NE(scanning, nullptr);
  const Rect guide = view_->cameraView()->guideFrame().offsetBy(0, view_->cameraPreviewFrame().minY());
  // Outside the guide the picture is darkened; inside, the card's face shows.
  EXPECT_LT(int(scanning->pixelAt(4, 40).red), 40);
  EXPECT_GT(int(scanning->pixelAt(int(guide.midX()), int(guide.minY() + 20)).red), 100);

  ASSERT_TRUE(runUntil([&] { return view_->transitionView() != nullptr; }));
  fastForward(600ms);  // the flash has faded
  auto scanned = hbtest::writeCardScannerSnapshot(*window_, "scan_view_card");
  ASSERT_NE(scanned, nullptr);
  EXPECT_LT(int(scanned->pixelAt(4, 40).red), 10);  // black around the card
}

// A scan view put on screen in a device without a camera: 0 when its
// delegate heard nil exactly once and no camera view was made.
int scanWithoutCamera() {
  hbtest::TestEnvironment env({.device = true});
  plat::CameraHardware::setCameras({});
  auto window = std::make_shared<plat::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto delegate = std::make_shared<RecordingScanDelegate>();
  auto view = std::make_shared<CardEyeView>(window->bounds());
  view->setDelegate(delegate);
  window->addSubview(view);  // reaches a superview and a window at once
  view->didMoveToWindow();
  env.runUntilIdle();
  const bool once = delegate->reports.size() == 1 && delegate->reports[0].card == nullptr && !view->cameraView();
  return once ? 0 : 1;
}

// Without a camera the delegate hears nil, once, however many times the view
// is told it reached the screen. The camera check is made once per process,
// so this runs in a process of its own.
TEST(CardEyeViewWithoutCamera, ReportsNilOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(scanWithoutCamera()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
