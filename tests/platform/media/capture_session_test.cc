/*
 * Runs capture sessions on a virtual clock and checks which frames reach a delegate, when, on
 * which queue and in what format. startSession() joins camera, input, session and output, and
 * runFor() then moves time so that frames fall due. The busy delegate tests hold the first frame
 * on its serial queue while the main thread moves the clock on, so those two threads meet through
 * atomics and a semaphore.
 */
#include "platform/media/capture_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "capture_test_support.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/semaphore.h"

namespace plat {
namespace {

using namespace std::chrono_literals;
using hbtest::RecordingDelegate;

// A picture whose grey level tells which frame it is (level = 10 + frame number).
std::shared_ptr<FrameSource> numberedFrames() {
  // Frames count from 0, so levels run from 10 to 209 and then repeat, which keeps them within a
  // byte. The fill covers whole rows with their padding, and the lock is taken before the plane's
  // address is used.
  return FrameSource::generated([](const FrameRequest& request) -> std::optional<CameraFrame> {
    auto picture = PixelBuffer::create(kPixelFormat420YpCbCr8BiPlanarFullRange, 64, 48);
    PixelBufferLock lock(*picture);
    std::fill_n(picture->baseAddressOfPlane(0), picture->bytesPerRowOfPlane(0) * 48,
                static_cast<uint8_t>(10 + request.frameNumber % 200));
    // With nullopt the session supplies its own Exif values; an empty Value, used in a later test,
    // means that there are none.
    return CameraFrame{picture, std::nullopt};
  });
}

class CaptureSessionTest : public hbtest::CaptureTest {
 protected:
  // A session with the back camera at 640×480 and one video output to `delegate_` on `queue`.
  void startSession(std::shared_ptr<DispatchQueue> queue, PixelFormatType format = kPixelFormat420YpCbCr8BiPlanarVideoRange) {
    camera_ = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
    ASSERT_NE(camera_, nullptr);
    // Set before the session starts, so that the very first frame has a known level.
    camera_->setFrameSource(numberedFrames());
    session_ = CaptureSession::create();
    auto input = CaptureDeviceInput::deviceInputWithDevice(camera_);
    ASSERT_TRUE(session_->canAddInput(input));
    session_->addInput(input);
    session_->setSessionPreset(kCaptureSessionPreset640x480);
    output_ = CaptureVideoDataOutput::create();
    output_->setVideoSettings(Value::dictionary({{kPixelBufferPixelFormatTypeKey, Value(static_cast<int64_t>(format))}}));
    output_->setSampleBufferDelegate(delegate_, std::move(queue));
    session_->addOutput(output_);
    session_->startRunning();
  }
  void TearDown() override {
    // The session is null when a test did not call startSession() or dropped the session itself.
    if (session_) session_->stopRunning();
    hbtest::CaptureTest::TearDown();
  }

  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<CaptureDevice> camera_;
  std::shared_ptr<CaptureSession> session_;
  std::shared_ptr<CaptureVideoDataOutput> output_;
};

TEST_F(CaptureSessionTest, DeliversPaddedYCbCrFramesAtTheCameraRateOnTheNamedQueue) {
  startSession(DispatchQueue::createSerial("test.capture"));
  runFor(1s);
  auto samples = delegate_->samples();
  // The interval is 33333333 ns, so the thirtieth frame is due at 999999990 ns, just inside the
  // second.
  ASSERT_EQ(samples.size(), 30u);
  EXPECT_TRUE(delegate_->allOnTheirQueue());
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& buffer = samples[i]->imageBuffer();
    EXPECT_EQ(buffer->pixelFormatType(), kPixelFormat420YpCbCr8BiPlanarVideoRange);
    EXPECT_EQ(buffer->width(), 640);
    EXPECT_EQ(buffer->height(), 480);
    // Rows are longer than the picture is wide, so code that reads pixels has to step by bytes per
    // row and not by width.
    EXPECT_GT(buffer->bytesPerRowOfPlane(0), 640u);
    EXPECT_EQ(samples[i]->presentationTimeStamp(), (i + 1) * (1'000'000'000ns / 30));
    const Value& exif = samples[i]->attachment(kExifDictionaryKey);
    EXPECT_EQ(exif[kExifISOSpeedRatingsKey][0].integerValue(), 100);
    // The Exif shutter value is the base 2 logarithm of one over the exposure time: for 1/30 s,
    // about 4.907.
    EXPECT_NEAR(exif[kExifShutterSpeedValueKey].doubleValue(), std::log2(30.0), 1e-6);
  }
  // Frame n shows level 10 + n, in video range now.
  EXPECT_NEAR(meanLuma(*samples[5]->imageBuffer()), 16 + 15 * 219.0 / 255, 1);
}

TEST_F(CaptureSessionTest, DeliversBgraFramesOnTheMainQueue) {
  startSession(DispatchQueue::main().shared_from_this(), kPixelFormat32BGRA);
  runFor(200ms);
  auto samples = delegate_->samples();
  ASSERT_EQ(samples.size(), 6u);
  EXPECT_TRUE(delegate_->allOnTheirQueue());
  EXPECT_EQ(samples[0]->imageBuffer()->pixelFormatType(), kPixelFormat32BGRA);
  // A packed format reports no planes, so its row length comes from bytesPerRow() and not from a
  // plane.
  EXPECT_EQ(samples[0]->imageBuffer()->planeCount(), 0u);
  EXPECT_GT(samples[0]->imageBuffer()->bytesPerRow(), 640u * 4);
}

TEST_F(CaptureSessionTest, NoFramesWhileInterruptedOrAfterStopping) {
  std::vector<std::string> heard;
  // The empty name observes every notification, and the prefix check picks out those of the
  // session. Registering before the start is needed to hear the first one.
  ObserverToken token = NotificationCenter::defaultCenter().addObserver("", [&](const Notification& n) {
    if (n.name.rfind("CaptureSession", 0) == 0) heard.push_back(n.name);
  });
  startSession(DispatchQueue::createSerial("test.capture"));
  runFor(100ms);
  const size_t before = delegate_->count();
  EXPECT_EQ(before, 3u);

  session_->beginInterruption();
  EXPECT_TRUE(session_->isInterrupted());
  runFor(500ms);
  // Half a second would have held 15 frames; they are not made up for after the interruption, when
  // 100 ms brings just three.
  EXPECT_EQ(delegate_->count(), before);
  session_->endInterruption();
  runFor(100ms);
  EXPECT_EQ(delegate_->count(), before + 3);

  session_->stopRunning();
  EXPECT_FALSE(session_->isRunning());
  runFor(500ms);
  EXPECT_EQ(delegate_->count(), before + 3);
  EXPECT_EQ(heard, (std::vector<std::string>{kCaptureSessionDidStartRunningNotification,
                                             kCaptureSessionWasInterruptedNotification,
                                             kCaptureSessionInterruptionEndedNotification,
                                             kCaptureSessionDidStopRunningNotification}));
}

// The delegate blocks in its first frame until released; the camera's clock
// is then moved on by hand (the busy queue holds virtual time still, as a
// real camera's clock is not held by its clients) so that the next frame
// comes while the first is still being handled.
class BusyDelegateTest : public CaptureSessionTest {
 protected:
  // Returns with the first frame held in the delegate and a second one already taken by the
  // session, so the caller can decide what happens next.
  void startBlocked(bool discardLateFrames) {
    delegate_->whileHandling = [this] {
      // The exchange lets just the first call block; later frames pass straight through.
      if (handling_.exchange(true)) return;
      // An empty task wakes the main loop, so that runUntil() looks at its condition again.
      RunLoop::main().post([] {});
      release_.wait();
    };
    startSession(DispatchQueue::createSerial("test.capture"));
    // No frame has come yet, since the loop has not run since the start.
    output_->setAlwaysDiscardsLateVideoFrames(discardLateFrames);
    // Counts frames as the session takes them, whether or not the delegate receives them, which is
    // how the second frame is noticed while the delegate is blocked.
    taken_ = session_->addFrameObserver([this] {
      ++framesTaken_;
      RunLoop::main().post([] {});
    });
    ASSERT_TRUE(runUntil([&] { return handling_.load(); }));
    // Longer than one interval of 33.3 ms, so the second frame is due.
    env_.clock()->advance(40ms);
    ASSERT_TRUE(runUntil([&] { return framesTaken_.load() >= 2; }));
  }

  void TearDown() override {
    // An extra signal does no harm, as the delegate waits once at most.
    release_.signal();  // a failed test may leave the delegate waiting
    CaptureSessionTest::TearDown();
  }

  Semaphore release_;
  // Written on the capture queue and read on the main thread, so it has to be atomic.
  std::atomic<bool> handling_{false};
  std::atomic<int> framesTaken_{0};
  ObserverToken taken_;
};

TEST_F(BusyDelegateTest, AFrameThatComesWhileTheDelegateIsBusyIsDropped) {
  startBlocked(true);
  release_.signal();
  ASSERT_TRUE(runUntil([&] { return delegate_->drops.load() == 1; }));
  EXPECT_EQ(delegate_->count(), 1u);
  runFor(100ms);
  // The first frame and three from the next 100 ms; the dropped one is not delivered later.
  EXPECT_EQ(delegate_->count(), 4u);
  EXPECT_EQ(delegate_->drops.load(), 1);
}

TEST_F(BusyDelegateTest, KeptLateFramesWaitTheirTurn) {
  startBlocked(false);
  release_.signal();
  ASSERT_TRUE(runUntil([&] { return delegate_->count() == 2; }));
  EXPECT_EQ(delegate_->drops.load(), 0);
}

TEST_F(BusyDelegateTest, ClearingTheDelegateStopsFramesAlreadyOnTheirWay) {
  startBlocked(false);
  // The second frame is already queued here, so the delegate must be checked again when its turn
  // comes, not just when it is queued.
  output_->setSampleBufferDelegate({}, nullptr);
  release_.signal();
  runFor(200ms);
  EXPECT_EQ(delegate_->count(), 1u);
}

TEST_F(CaptureSessionTest, TheSourceSeesTheTorchAndMayLeaveOutTheExif) {
  camera_ = CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo);
  startSession(DispatchQueue::createSerial("test.capture"));
  // Replaces the numbered frames after the start but before the loop runs, so even the first
  // sample comes from this source.
  camera_->setFrameSource(FrameSource::generated([](const FrameRequest& request) -> std::optional<CameraFrame> {
    auto picture = PixelBuffer::create(kPixelFormat32BGRA, 64, 48);
    PixelBufferLock lock(*picture);
    // All four channels get the same value, so the picture is grey and its brightness follows the
    // torch directly.
    std::fill_n(picture->baseAddress(), picture->bytesPerRow() * 48, static_cast<uint8_t>(request.torchOn ? 200 : 40));
    return CameraFrame{picture, Value()};
  }));
  runFor(100ms);
  ASSERT_TRUE(camera_->lockForConfiguration());
  ASSERT_TRUE(camera_->setTorchModeOnWithLevel(0.05f));
  camera_->unlockForConfiguration();
  runFor(100ms);
  auto samples = delegate_->samples();
  ASSERT_GE(samples.size(), 6u);
  // The limits lie well apart from each other, between the levels 40 and 200, and leave room for
  // conversion.
  EXPECT_LT(meanLuma(*samples.front()->imageBuffer()), 60);
  EXPECT_GT(meanLuma(*samples.back()->imageBuffer()), 150);
  EXPECT_TRUE(samples.back()->attachment(kExifDictionaryKey).isAbsent());
}

TEST_F(CaptureSessionTest, OneCameraPerSessionAndPresetsWithinItsSize) {
  auto session = CaptureSession::create();
  auto front = CaptureDevice::devices().back();
  ASSERT_EQ(front->position(), CaptureDevicePosition::Front);
  auto input = CaptureDeviceInput::deviceInputWithDevice(front);
  session->addInput(input);
  EXPECT_FALSE(session->canAddInput(input));
  // The second camera is refused as well: the limit is one camera, not one use of the same input.
  EXPECT_FALSE(session->canAddInput(CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::devices().front())));
  EXPECT_TRUE(session->canSetSessionPreset(kCaptureSessionPreset640x480));
  EXPECT_TRUE(session->canSetSessionPreset(kCaptureSessionPresetMedium));
  EXPECT_EQ(CaptureSession::sizeForPreset(kCaptureSessionPresetMedium, *front), std::make_pair(480, 360));
  EXPECT_FALSE(session->canSetSessionPreset(kCaptureSessionPreset1280x720));
  EXPECT_FALSE(session->canSetSessionPreset("Photo"));
  // Asking with canSetSessionPreset() first is the way to avoid this exception.
  EXPECT_THROW(session->setSessionPreset(kCaptureSessionPreset1280x720), std::invalid_argument);
  EXPECT_THROW(CaptureVideoDataOutput::create()->setVideoSettings(
                   Value::dictionary({{kPixelBufferPixelFormatTypeKey, Value(int64_t{fourCharCode("y420")})}})),
               std::invalid_argument);
}

TEST_F(CaptureSessionTest, DroppingARunningSessionStopsIt) {
  startSession(DispatchQueue::createSerial("test.capture"));
  runFor(100ms);
  session_.reset();
  // Counted after the session is gone and before time moves, so that any later frame would show.
  const size_t seen = delegate_->count();
  runFor(300ms);
  EXPECT_EQ(delegate_->count(), seen);
}

}  // namespace
}  // namespace plat
