/*
 * Drives the camera stream on a virtual clock and checks what it does to the camera and which
 * frames it hands on. A generated scene feeds the simulated camera, the stream processes each
 * picture and passes the frame to its delegate on the main thread, and a recording delegate keeps
 * it for inspection. Torch and focus changes are logged with their times, so the stream's waiting
 * rules can be checked to the exact frame. Some tests call the capture callback by hand instead,
 * with the camera delivering nothing, to control when a frame arrives.
 */
#include "cardscanner/video/CardEyeVideoStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "cardscanner/support/camera_frames.h"
#include "cardscanner/support/generated_card_fixture.h"
#include "cardscanner/video/CardEyeVideoFrame.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/device/application_notifications.h"
#include "platform/ui/ui_device.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using namespace std::chrono_literals;
using hbtest::nv12Picture;
using hbtest::sampleBufferOf;

constexpr double kStart = 1000.0;  // a small epoch keeps the stream's seconds exact to the nanosecond
// A thirtieth of a second cut to whole nanoseconds. Thirty frames therefore last 0.99999999 s,
// just short of a second, which moves the waits tested below by one frame.
constexpr double kFrameTime = 33'333'333e-9;

// Keeps the frames it receives and answers the orientation questions from its fields, so a test
// can change the answers between calls.
class RecordingStreamDelegate : public CardEyeVideoStreamDelegate {
 public:
  void videoStreamDidProcessFrame(CardEyeVideoStream&, const std::shared_ptr<CardEyeVideoFrame>& frame) override {
    frames.push_back(frame);
  }
  std::optional<bool> isSupportedOverlayOrientation(int64_t orientation) override {
    // An empty optional stands for a delegate that does not answer the question, which is
    // different from answering no.
    if (!answersOrientation) return std::nullopt;
    // 0 is refused in any case, so leaving the refused field at 0 means that every real
    // orientation is supported.
    return orientation != 0 && orientation != refused;
  }
  std::optional<int64_t> defaultSupportedOverlayOrientation() override {
    // The second flag gives a delegate that judges orientations but offers no default; the
    // orientation table has a row for it.
    if (!answersOrientation || !answersDefault) return std::nullopt;
    return fallback;
  }
  int64_t initialInterfaceOrientation() override { return initial; }

  // The earliest frame with a number, or null while none has been read.
  std::shared_ptr<CardEyeVideoFrame> firstWithCard() const {
    for (const auto& frame : frames) {
      if (frame->cardInfo() != nullptr) return frame;
    }
    return nullptr;
  }

  std::vector<std::shared_ptr<CardEyeVideoFrame>> frames;
  bool answersOrientation = false;
  bool answersDefault = true;
  int64_t refused = 0;
  int64_t fallback = 0;
  int64_t initial = 0;
};

// Settings of the camera as they changed, with the time of each change.
class SettingsLog {
 public:
  // Registering happens in the initialiser of the last member, so the mutex and the list exist
  // before the first change can arrive.
  SettingsLog(plat::CaptureDevice& camera, const char* keyPath)
      : token_(camera.addObserver(keyPath, plat::kKeyValueObservingOptionNew,
                                  [this](const std::string&, const plat::Value& change) {
                                    // The lock lets a change be added on one thread while the test
                                    // reads the list on another.
                                    std::lock_guard hold(mutex_);
                                    changes_.emplace_back(change[plat::kKeyValueChangeNewKey].integerValue(),
                                                          plat::RunLoop::main().clock()->secondsSince1970() - kStart);
                                  })) {}
  // Returns a copy, so the caller can walk through it without holding the lock.
  std::vector<std::pair<int64_t, double>> changes() const {
    std::lock_guard hold(mutex_);
    return changes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<int64_t, double>> changes_;
  // Must stay the last member: it is built after the mutex and the list that its callback uses,
  // and destroyed before them.
  plat::ObserverToken token_;
};

void expectTimeline(const std::vector<std::pair<int64_t, double>>& seen,
                    const std::vector<std::pair<int64_t, double>>& expected) {
  // Stops this helper when the lengths differ, so the loop cannot read past the shorter list. The
  // calling test carries on.
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].first, expected[i].first);
    // A microsecond of tolerance is far below the 33 ms between frames, so a change one frame
    // early or late fails.
    EXPECT_NEAR(seen[i].second, expected[i].second, 1e-6);
  }
}

class CardEyeVideoStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The camera list is replaced before the device is looked up and the stream is created, so
    // both meet the simulated back camera.
    plat::CameraHardware::setCameras({plat::CameraDescription::backCamera()});
    camera_ = plat::CaptureDevice::defaultDeviceWithMediaType(plat::kMediaTypeVideo);
    stream_ = CardEyeVideoStream::create();
    if (stream_->cs()->filter == nullptr) GTEST_SKIP() << "no OpenGL ES 2 context on this machine";
    stream_->setConfig(config_);
    stream_->setDelegate(delegate_);
    // Orientation 3 is landscape, the way the generated cards are held in these tests.
    stream_->setInterfaceOrientation(3);
  }
  void TearDown() override {
    if (stream_) stream_->stopSession();
    stream_.reset();
    // Lets work already queued for the main thread finish before the simulated cameras are put
    // back.
    env_.runUntilIdle();
    plat::CameraHardware::resetToDefaults();
    // The device object is shared by the process, and the orientation test leaves it turned.
    plat::UIDevice::currentDevice().setOrientation(plat::DeviceOrientation::Portrait);
  }

  // The camera shows what `scene` makes of each frame request, with `exif`.
  void film(std::function<std::shared_ptr<plat::PixelBuffer>(const plat::FrameRequest&)> scene,
            plat::Value exif = hbtest::exifWithIso(100)) {
    camera_->setFrameSource(plat::FrameSource::generated(
        [scene = std::move(scene), exif](const plat::FrameRequest& request) -> std::optional<plat::CameraFrame> {
          auto picture = scene(request);
          // No picture means no frame at all, which keeps the camera silent in tests that hand in
          // their own samples.
          if (picture == nullptr) return std::nullopt;
          return plat::CameraFrame{picture, exif};
        }));
  }
  void filmStill(std::shared_ptr<plat::PixelBuffer> picture, plat::Value exif = hbtest::exifWithIso(100)) {
    film([picture](const plat::FrameRequest&) { return picture; }, std::move(exif));
  }
  void fastForward(plat::Duration duration) { ASSERT_TRUE(env_.fastForwardPastWorkElsewhere(duration)); }

  // Declared first so that the clock and main loop exist before the stream and outlive it.
  hbtest::TestEnvironment env_{{.startSecondsSince1970 = kStart}};
  std::shared_ptr<plat::CaptureDevice> camera_;
  std::shared_ptr<CardEyeConfig> config_ = std::make_shared<CardEyeConfig>();
  std::shared_ptr<RecordingStreamDelegate> delegate_ = std::make_shared<RecordingStreamDelegate>();
  std::shared_ptr<CardEyeVideoStream> stream_;
};

TEST_F(CardEyeVideoStreamTest, TheTorchFollowsTheSceneOnlyAfterTheSameWishHeldForASecond) {
  // A dark scene at ISO 400 that the torch makes too bright.
  IplImagePtr dark = hbtest::texturedLuma(60);
  IplImagePtr lit = hbtest::texturedLuma(230);
  auto darkPicture = nv12Picture(dark.get());
  auto litPicture = nv12Picture(lit.get());
  // The scene answers the torch as a real room would, so each switch changes the brightness that
  // the next decision rests on.
  film([=](const plat::FrameRequest& request) { return request.torchOn ? litPicture : darkPicture; },
       hbtest::exifWithIso(400));
  // Attached before the start, since the first switch already comes with frame 1.
  SettingsLog torch(*camera_, plat::kCaptureDeviceTorchModeKey);
  stream_->startSession();
  ASSERT_TRUE(stream_->running());
  // Long enough for frame 77 at about 2.57 s, but it ends before a fourth switch could be due.
  // From frame 8, thirty frames make 0.99999999 s, so frame 38 is still too early and frame 39
  // switches; frames 46 and 77 are 31 apart for the same reason.
  fastForward(2700ms);

  // On at once on the first dark frame; the lit frames wish it off from the
  // first frame after the exposure settled (frame 8), which holds past one
  // second at frame 39; dark again once settled (frame 46), on at frame 77.
  expectTimeline(torch.changes(), {{1, 1 * kFrameTime}, {0, 39 * kFrameTime}, {1, 77 * kFrameTime}});
  ASSERT_FALSE(delegate_->frames.empty());
  // Index 10 lies in the lit stretch, after the exposure settled and before the torch goes off at
  // frame 39.
  EXPECT_TRUE(delegate_->frames[10]->brightnessHigh());
  EXPECT_EQ(delegate_->frames[10]->isoSpeed(), 400);
  EXPECT_FLOAT_EQ(camera_->torchLevel(), CardEyeVideoStream::kTorchLevel);
}

TEST_F(CardEyeVideoStreamTest, AWishThatComesAndGoesNeverSwitchesTheTorch) {
  // Dark frames wish the torch on; every other frame is at ISO 250 exactly,
  // which wishes nothing and disarms the count.
  IplImagePtr dark = hbtest::texturedLuma(60);
  auto darkPicture = nv12Picture(dark.get());
  // Even frames are quiet and odd ones wish the torch on, so no wish lasts beyond one frame. Three
  // seconds hold some 45 such wishes; a count that added them up without disarming would pass one
  // second and switch.
  camera_->setFrameSource(plat::FrameSource::generated([=](const plat::FrameRequest& request) {
    return std::optional<plat::CameraFrame>(
        plat::CameraFrame{darkPicture, hbtest::exifWithIso(request.frameNumber % 2 == 0 ? 250 : 400)});
  }));
  SettingsLog torch(*camera_, plat::kCaptureDeviceTorchModeKey);
  stream_->startSession();
  // The first wish finds the count armed since the epoch, so it would switch
  // at once: the first frame (frame number 0) is one of the quiet ones.
  fastForward(3s);
  EXPECT_TRUE(torch.changes().empty());
}

TEST_F(CardEyeVideoStreamTest, APoorlyFocusedPictureRefocusesAtMostEveryTwoSecondsAndReturnsToContinuous) {
  // A plane of one gray has no detail, so its focus score is as poor as can be and each scored
  // frame calls for a refocus.
  IplImagePtr flat = hbtest::flatPlane(640, 480, 128);
  filmStill(nv12Picture(flat.get()));
  SettingsLog focus(*camera_, plat::kCaptureDeviceFocusModeKey);
  stream_->startSession();
  // Covers the second refocus, at about 2.07 s, and its return to continuous. Frame 61 comes 60
  // frames after the first one-shot, which is 1.99999998 s and not yet more than two, so frame 62
  // is the first that may refocus.
  fastForward(2500ms);

  // One-shot at frame 1, continuous 0.1 s later; the next one-shot on the
  // first frame more than 2 s after (frame 62).
  expectTimeline(focus.changes(), {{1, 1 * kFrameTime},
                                   {2, 1 * kFrameTime + 0.1},
                                   {1, 62 * kFrameTime},
                                   {2, 62 * kFrameTime + 0.1}});
  // The sweep (0.3 s) reaches the delegate as frames without scores.
  ASSERT_GE(delegate_->frames.size(), 12u);
  EXPECT_TRUE(delegate_->frames[0]->focusSucks());
  // Nine frames fall within the 0.3 s after frame 1. They must not count as poor, because a lens
  // still moving says nothing about the focus it will reach.
  for (size_t i = 1; i < 10; ++i) EXPECT_FALSE(delegate_->frames[i]->focusSucks()) << i;
  // The sweep is over and the score is poor again, but only a third of a second has passed, so no
  // new one-shot follows yet.
  EXPECT_TRUE(delegate_->frames[10]->focusSucks());
}

TEST_F(CardEyeVideoStreamTest, ATapFocusesOnceThenContinuouslyAgain) {
  IplImagePtr scene = hbtest::texturedLuma(128);
  filmStill(nv12Picture(scene.get()));
  stream_->startSession();
  fastForward(500ms);
  // Attached half a second in, so changes made while starting are left out. The textured scene
  // calls for no refocus of its own, which leaves the two logged changes to the tap: one-shot at
  // once, continuous 0.1 s later.
  SettingsLog focus(*camera_, plat::kCaptureDeviceFocusModeKey);
  stream_->refocus();
  fastForward(500ms);
  expectTimeline(focus.changes(), {{1, 0.5}, {2, 0.6}});
}

TEST_F(CardEyeVideoStreamTest, AutomaticModeTurnsToImageOnlyAfterAHundredFrames) {
  auto card = hbtest::loadGeneratedCard(hbtest::kGeneratedCards[0].number);
  IplImagePtr shown = hbtest::cardFrameLuma(*card, 0.8);
  filmStill(nv12Picture(shown.get()));
  // The scanner has already counted 100 frames.
  CsScannerState state = stream_->scanner()->scannerState();
  // The count is set by hand to save filming a hundred frames; the next frame fed to the scanner
  // is number 101 and triggers the switch.
  state.session_analytics.num_frames_scanned = 100;
  stream_->scanner()->setScannerState(state);
  config_->setDetectionMode(CardEyeDetectionModeAutomatic);
  stream_->startSession();
  fastForward(150ms);

  ASSERT_GE(delegate_->frames.size(), 3u);
  const auto& first = delegate_->frames[0];
  // The switching frame itself must already carry the image-only result, colour planes included,
  // and not leave that to the next frame.
  ASSERT_NE(first->cardY(), nullptr);
  EXPECT_EQ(first->detectionMode(), CardEyeDetectionModeCardImageOnly);
  EXPECT_NE(first->cardCb(), nullptr);
  EXPECT_EQ(first->cardInfo(), nullptr);
  // The new mode is written back to the shared configuration, which is how later frames come to
  // skip the scanner.
  EXPECT_EQ(config_->detectionMode(), CardEyeDetectionModeCardImageOnly);
  EXPECT_EQ(delegate_->frames[2]->detectionMode(), CardEyeDetectionModeCardImageOnly);
  // The 101st frame was counted; none after it.
  EXPECT_EQ(stream_->scanner()->scanSessionAnalytics().num_frames_scanned, 101u);
}

TEST_F(CardEyeVideoStreamTest, AFrameThatCompletesTheScanAtTheSwitchKeepsItsNumber) {
  auto card = hbtest::loadGeneratedCard(hbtest::kGeneratedCards[0].number);
  // How many copies of the flat card the scanner needs to agree; the
  // stream's scanner gets one fewer, so that the next camera frame decides.
  int needed = 0;
  // Completion is checked before each copy is added, so the counter ends at the number of copies
  // used. The limit of 20 ends the loop if the scanner never completes.
  for (CardEyeCardScanner trial; !trial.complete() && needed < 20; ++needed) trial.addFrame(*card, 10, 0, 100, 0, false, false);
  ASSERT_LT(needed, 20);
  // Adds one copy fewer than needed: if three were needed, this feeds two and the filmed frame is
  // the third.
  for (int i = 0; i + 1 < needed; ++i) stream_->scanner()->addFrame(*card, 10, 0, 100, 0, false, false);
  CsScannerState state = stream_->scanner()->scannerState();
  // Set after the copies are added, because they raise the count too. The next frame then
  // completes the scan and crosses the limit at once, and the completed number must win.
  state.session_analytics.num_frames_scanned = 100;
  stream_->scanner()->setScannerState(state);

  IplImagePtr shown = hbtest::cardFrameLuma(*card, 0.4);
  filmStill(nv12Picture(shown.get()));
  config_->setDetectionMode(CardEyeDetectionModeAutomatic);
  stream_->startSession();
  // Room for one frame only: the first comes at 33 ms and the second would come at 67 ms.
  fastForward(40ms);

  ASSERT_EQ(delegate_->frames.size(), 1u);
  const auto& frame = delegate_->frames[0];
  ASSERT_NE(frame->cardInfo(), nullptr);
  EXPECT_EQ(frame->cardInfo()->numbers(), hbtest::kGeneratedCards[0].number);
  // Not processed again as image-only: the scan view reports it once, as a read number.
  EXPECT_EQ(frame->detectionMode(), CardEyeDetectionModeAutomatic);
  EXPECT_EQ(config_->detectionMode(), CardEyeDetectionModeAutomatic);
  EXPECT_NE(frame->cardCb(), nullptr);
}

TEST_F(CardEyeVideoStreamTest, AFolderOfFramesPlayedToTheCameraIsReadToTheRightNumber) {
  const auto& expected = hbtest::kGeneratedCards[1];
  auto card = hbtest::loadGeneratedCard(expected.number);
  hbtest::TempDir folder;
  const double tilts[] = {1.2, -0.6, 0.3, -1.1, 0.8, -0.2};
  for (size_t i = 0; i < std::size(tilts); ++i) {
    // The pictures at indexes 2 and 5 are upside down, so the number has to be gathered from cards
    // held both ways.
    IplImagePtr luma = hbtest::cardFrameLuma(*card, tilts[i], i % 3 == 2);
    // The row length is passed separately from the width, since image rows may be padded.
    auto image = plat::Image::imageWithPixels(luma->width, luma->height, plat::Image::PixelFormat::Gray8,
                                              reinterpret_cast<const uint8_t*>(luma->imageData), luma->widthStep);
    ASSERT_TRUE(image->writePng(folder / ("frame_" + std::to_string(i) + ".png")));
  }
  ASSERT_TRUE(plat::CameraHardware::playFrames(plat::CaptureDevicePosition::Back, folder.path(), 30));
  stream_->startSession();
  ASSERT_TRUE(env_.runUntil([&] { return delegate_->firstWithCard() != nullptr; }, 60s));
  auto read = delegate_->firstWithCard();
  EXPECT_EQ(read->cardInfo()->numbers(), expected.number);
  // Six pictures allow twelve frames at most, so a scan that needs more than twice the folder's
  // count fails even if the number is right.
  EXPECT_LE(delegate_->frames.size(), 2 * std::size(tilts));
}

TEST_F(CardEyeVideoStreamTest, BackgroundingStopsTheCameraAndReturningRestartsItOnlyIfItRan) {
  auto& center = plat::NotificationCenter::defaultCenter();
  // The stream follows the application's notifications from here until it is told that it will
  // disappear.
  stream_->willAppear();
  stream_->startSession();
  ASSERT_TRUE(stream_->captureSession()->isRunning());
  center.post(plat::UIApplicationWillResignActiveNotification);
  EXPECT_FALSE(stream_->running());
  EXPECT_FALSE(stream_->captureSession()->isRunning());
  // The stream remembers that it was running, and this is what lets it start again when the
  // application becomes active.
  EXPECT_TRUE(stream_->wasRunningBeforeBeingBackgrounded());
  center.post(plat::UIApplicationDidBecomeActiveNotification);
  EXPECT_TRUE(stream_->running());
  EXPECT_TRUE(stream_->captureSession()->isRunning());

  stream_->stopSession();
  // The same pair of notifications after a deliberate stop: the memory of the earlier run must be
  // renewed, or returning would switch the camera on unasked.
  center.post(plat::UIApplicationWillResignActiveNotification);
  center.post(plat::UIApplicationDidBecomeActiveNotification);
  EXPECT_FALSE(stream_->running());
  EXPECT_FALSE(stream_->captureSession()->isRunning());

  // Once gone from the screen it no longer follows the application.
  stream_->startSession();
  stream_->willDisappear();
  center.post(plat::UIApplicationWillResignActiveNotification);
  EXPECT_TRUE(stream_->running());
}

TEST_F(CardEyeVideoStreamTest, FramesAfterStoppingAreDropped) {
  film([](const plat::FrameRequest&) { return nullptr; });  // the camera itself delivers nothing
  IplImagePtr scene = hbtest::texturedLuma(128);
  auto sample = sampleBufferOf(nv12Picture(scene.get()));
  stream_->startSession();
  // Processed while running, handed to the main thread after the stop.
  stream_->captureOutputDidOutputSampleBuffer(*stream_->videoOutput(), sample, plat::CaptureConnection());
  // The loop has not run since the sample was handed in, so the finished frame is still waiting
  // for the main thread when the stop comes. It has to be dropped there.
  stream_->stopSession();
  env_.runUntilIdle();
  EXPECT_TRUE(delegate_->frames.empty());
  // Arriving after the stop: not processed at all.
  auto output = plat::CaptureVideoDataOutput::create();
  stream_->captureOutputDidOutputSampleBuffer(*output, sample, plat::CaptureConnection());
  env_.runUntilIdle();
  EXPECT_TRUE(delegate_->frames.empty());
}

TEST_F(CardEyeVideoStreamTest, AnAbsentOrEmptyIsoIsUnknown) {
  film([](const plat::FrameRequest&) { return nullptr; });
  IplImagePtr scene = hbtest::texturedLuma(128);
  auto picture = nv12Picture(scene.get());
  using plat::Value;
  struct Case {
    // Each row gives the metadata of one sample and the readings expected from it. 10000 marks an
    // unknown ISO and 0 an unknown shutter speed; the two are read separately, so the row without
    // ratings still yields 6.5.
    const char* name;
    Value exif;
    int64_t iso;
    float shutter;
  };
  const Case cases[] = {
      {"no Exif", Value(), 10000, 0.0f},
      {"empty Exif", Value::dictionary(), 10000, 0.0f},
      {"no ratings", Value::dictionary({{plat::kExifShutterSpeedValueKey, Value(6.5)}}), 10000, 6.5f},
      {"empty ratings", Value::dictionary({{plat::kExifISOSpeedRatingsKey, Value::array()}}), 10000, 0.0f},
      {"ratings not a list", Value::dictionary({{plat::kExifISOSpeedRatingsKey, Value(320)}}), 10000, 0.0f},
      {"null rating", Value::dictionary({{plat::kExifISOSpeedRatingsKey, Value::array({Value::null()})}}), 10000, 0.0f},
      {"rating", hbtest::exifWithIso(320, 5.5), 320, 5.5f},
  };
  stream_->startSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so that exactly one frame, the one handed in below, is there to check.
    delegate_->frames.clear();
    stream_->captureOutputDidOutputSampleBuffer(*stream_->videoOutput(), sampleBufferOf(picture, c.exif),
                                                plat::CaptureConnection());
    env_.runUntilIdle();
    ASSERT_EQ(delegate_->frames.size(), 1u);
    EXPECT_EQ(delegate_->frames[0]->isoSpeed(), c.iso);
    EXPECT_FLOAT_EQ(delegate_->frames[0]->shutterSpeed(), c.shutter);
    // The main thread's frame holds no camera buffer.
    EXPECT_EQ(delegate_->frames[0]->buffer(), nullptr);
  }
}

TEST_F(CardEyeVideoStreamTest, TheInterfaceOrientationFollowsTheDeviceWithinWhatTheOverlaySupports) {
  auto& device = plat::UIDevice::currentDevice();
  using O = plat::DeviceOrientation;
  struct Case {
    const char* name;
    O device;
    int64_t current;
    bool answers;
    bool answersDefault;
    int64_t refused;
    int64_t fallback;
    int64_t initial;
    int64_t expected;
  };
  // 0 as the current orientation means none has been chosen yet. In the row that takes the
  // default, the device proposes 2, the overlay refuses 2 and also the current 0, so the fallback
  // 3 is used. With a fallback of 0 the proposed 2 stays.
  const Case cases[] = {
      {"follows the device", O::LandscapeRight, 1, false, true, 0, 0, 0, 4},
      {"face up keeps the last", O::FaceUp, 3, false, true, 0, 0, 0, 3},
      {"face up at first takes the screen's", O::FaceUp, 0, false, true, 0, 0, 2, 2},
      {"face up at first without one is portrait", O::FaceDown, 0, false, true, 0, 0, 0, 1},
      {"refused keeps a supported current", O::PortraitUpsideDown, 1, true, true, 2, 3, 0, 1},
      {"refused with an unsupported current takes the default", O::PortraitUpsideDown, 0, true, true, 2, 3, 0, 3},
      {"a default of none leaves the candidate", O::PortraitUpsideDown, 0, true, true, 2, 0, 0, 2},
      {"no default answer means no check", O::PortraitUpsideDown, 1, true, false, 2, 3, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.setOrientation(c.device);
    // Set after the device is turned, so the handler starts from this row's value whatever the
    // turn may have caused.
    stream_->setInterfaceOrientation(c.current);
    delegate_->answersOrientation = c.answers;
    delegate_->answersDefault = c.answersDefault;
    delegate_->refused = c.refused;
    delegate_->fallback = c.fallback;
    delegate_->initial = c.initial;
    // No notification object is needed, as the handler takes the orientation from the device.
    stream_->didReceiveDeviceOrientationNotification(nullptr);
    EXPECT_EQ(stream_->interfaceOrientation(), c.expected);
  }
}

TEST_F(CardEyeVideoStreamTest, WithoutACameraTheStreamStaysStopped) {
  plat::CameraHardware::setCameras({});
  // A new stream is needed because the fixture's was created while a camera was present.
  auto stream = CardEyeVideoStream::create();
  stream->startSession();
  // Starting without a camera is allowed and has no effect; the torch request below answers false
  // instead of failing.
  EXPECT_FALSE(stream->running());
  EXPECT_EQ(stream->camera(), nullptr);
  EXPECT_FALSE(stream->hasTorch());
  EXPECT_FALSE(stream->canSetTorchLevel());
  EXPECT_FALSE(stream->hasAutofocus());
  EXPECT_FALSE(stream->setTorchOn(true));
}

TEST_F(CardEyeVideoStreamTest, ACameraThatCannotBeLockedStillFilmsButKeepsItsTorch) {
  IplImagePtr scene = hbtest::texturedLuma(128);
  filmStill(nv12Picture(scene.get()));
  // Set before the start, so the whole session runs with locking refused.
  camera_->setLockForConfigurationFailsForTesting(true);
  stream_->startSession();
  EXPECT_TRUE(stream_->running());
  // Torch changes need the lock, so both calls report failure and the torch stays off.
  EXPECT_FALSE(stream_->setTorchOn(true));
  EXPECT_FALSE(stream_->setTorchModeOnWithLevel(0.5f));
  EXPECT_FALSE(stream_->torchIsOn());
  fastForward(100ms);
  // Frames arrive at about 33, 67 and just under 100 ms, so the third still falls within the run.
  EXPECT_EQ(delegate_->frames.size(), 3u);
}

}  // namespace
