/*
 * Runs a camera session and turns captured buffers into recognised frames for a delegate.
 * startSession adds an input and an output whose buffers arrive on a serial queue; there
 * captureOutputDidOutputSampleBuffer runs the recognition, posts the frame to the main thread and
 * then lets steerFocusAndTorch act on its scores. Starting, stopping and the notification handlers
 * work on the main thread, so the flags both sides read are atomic. Camera changes from either
 * side go through changeCameraConfiguration, which shares a one-count semaphore with stopping.
 */
#include "cardscanner/video/CardEyeVideoStream.h"

#include <opencv2/core.hpp>

#include <algorithm>

#include "cardscanner/video/CardEyeDevice.h"
#include "cardscanner/video/CardEyeVideoFrame.h"
#include "platform/device/application_notifications.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/capture_video_preview_layer.h"
#include "platform/ui/ui_device.h"

namespace {

constexpr const char* kCaptureQueueLabel = "cardeye.capture";

// Holds the semaphore for a scope.
class SemaphoreHold {
 public:
  explicit SemaphoreHold(plat::Semaphore& semaphore) : semaphore_(semaphore) { semaphore_.wait(); }
  ~SemaphoreHold() { semaphore_.signal(); }
  SemaphoreHold(const SemaphoreHold&) = delete;
  SemaphoreHold& operator=(const SemaphoreHold&) = delete;

 private:
  plat::Semaphore& semaphore_;
};

}  // namespace

// The custom deleter rules out make_shared, hence the bare new. Shared ownership is also what
// weak_from_this needs in willAppear and addInputAndOutput; without it the notification handlers
// would find no stream to lock.
std::shared_ptr<CardEyeVideoStream> CardEyeVideoStream::create() {
  // A frame in flight on the capture queue holds the stream; should it be the
  // last holder, the stream still ends on the main thread, where its
  // notifications and the device's orientation belong.
  return std::shared_ptr<CardEyeVideoStream>(new CardEyeVideoStream(Passkey{}), [](CardEyeVideoStream* stream) {
    if (plat::RunLoop::isMainThread() || !plat::RunLoop::main().post([stream] { delete stream; })) delete stream;
  });
}

CardEyeVideoStream::CardEyeVideoStream(Passkey)
    : scanner_(std::make_shared<CardEyeCardScanner>()),
      captureSession_(plat::CaptureSession::create()),
      camera_(plat::CaptureDevice::defaultDeviceWithMediaType(plat::kMediaTypeVideo)),
      cs_(cs_context_create()),
      clock_(plat::RunLoop::main().clock()) {
  // Assigned here and not in the initialiser list because previewLayer_ is declared before
  // captureSession_: members are initialised in declaration order, so the layer would be built
  // from a session pointer that is not set yet.
  previewLayer_ = plat::CaptureVideoPreviewLayer::layerWithSession(captureSession_);
}

CardEyeVideoStream::~CardEyeVideoStream() {
  // Not asserted: once the main loop has finished, the last frame in flight
  // may end the stream on the capture queue.
  stopRunningSession();
  if (!didEndGeneratingDeviceOrientationNotifications_) {
    plat::UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
  }
  notificationObservers_.clear();
}

void CardEyeVideoStream::willAppear() {
  plat::assertMainThread("CardEyeVideoStream::willAppear");
  auto& center = plat::NotificationCenter::defaultCenter();
  auto& device = plat::UIDevice::currentDevice();
  // The handlers lock a weak reference: they do not keep the stream alive, and a notification that
  // comes after its end does nothing.
  std::weak_ptr<CardEyeVideoStream> weak = weak_from_this();
  notificationObservers_.push_back(
      center.addObserver(plat::UIApplicationWillResignActiveNotification, [weak](const plat::Notification& n) {
        if (auto self = weak.lock()) self->didReceiveBackgroundingNotification(&n);
      }));
  notificationObservers_.push_back(
      center.addObserver(plat::UIApplicationDidBecomeActiveNotification, [weak](const plat::Notification& n) {
        if (auto self = weak.lock()) self->didReceiveForegroundingNotification(&n);
      }));
  notificationObservers_.push_back(center.addObserver(
      plat::UIDeviceOrientationDidChangeNotification, &device, [weak](const plat::Notification& n) {
        if (auto self = weak.lock()) self->didReceiveDeviceOrientationNotification(&n);
      }));
  device.beginGeneratingDeviceOrientationNotifications();
  // The device may not turn for a long time, so its orientation is read once now. The handler
  // ignores its argument, which is why null will do.
  didReceiveDeviceOrientationNotification(nullptr);
}

void CardEyeVideoStream::willDisappear() {
  plat::assertMainThread("CardEyeVideoStream::willDisappear");
  didEndGeneratingDeviceOrientationNotifications_ = true;
  plat::UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
  notificationObservers_.clear();
}

// Adds input and output, then the focus and exposure observers, then starts the session. A failed
// addInputAndOutput returns before the observers are added, so running_ stays false and a later
// call can try again.
void CardEyeVideoStream::startSession() {
  plat::assertMainThread("CardEyeVideoStream::startSession");
  // Twice in a row would add a second camera input the session refuses.
  if (running_) return;
  if (!addInputAndOutput()) return;
  // Captures this bare and so relies on stopRunningSession, which the destructor runs too, to
  // remove both observations.
  auto observe = [this](const std::string& keyPath, const plat::Value& change) {
    observeValueForKeyPath(keyPath, change);
  };
  // Initial reports the present value on registration, so the adjusting flags do not keep what an
  // earlier run left in them.
  const plat::KeyValueObservingOptions options = plat::kKeyValueObservingOptionNew | plat::kKeyValueObservingOptionInitial;
  adjustingFocusObservation_ = camera_->addObserver(plat::kCaptureDeviceAdjustingFocusKey, options, observe);
  adjustingExposureObservation_ = camera_->addObserver(plat::kCaptureDeviceAdjustingExposureKey, options, observe);
  captureSession_->startRunning();
  // A camera that cannot be configured still films; the ranges are only a help.
  (void)changeCameraConfiguration([this] {
    if (camera_->isAutoFocusRangeRestrictionSupported()) {
      camera_->setAutoFocusRangeRestriction(plat::CaptureAutoFocusRangeRestriction::Near);
    }
    if (camera_->isFocusPointOfInterestSupported()) camera_->setFocusPointOfInterest({0.5, 0.5});
  });
  // Set last: buffers that arrive while the camera is still being set up find running_ false and
  // are dropped.
  running_ = true;
}

void CardEyeVideoStream::stopSession() {
  plat::assertMainThread("CardEyeVideoStream::stopSession");
  stopRunningSession();
}

// Shared by stopSession and the destructor, which may not be on the main thread. The semaphore
// makes it wait for a configuration change under way on the capture queue; the running_ test makes
// a second stop, or one without a start, do nothing.
void CardEyeVideoStream::stopRunningSession() {
  if (!running_) return;
  SemaphoreHold hold(cameraConfigurationSemaphore_);
  adjustingExposureObservation_.remove();
  adjustingFocusObservation_.remove();
  captureSession_->stopRunning();
  removeInputAndOutput();
  running_ = false;
}

// A missing camera returns false before the block runs, so blocks may use camera_ unchecked. The
// semaphore has a count of one and does not know its holder: a block that calls this method again,
// or stops the running session, would wait for itself forever.
bool CardEyeVideoStream::changeCameraConfiguration(const std::function<void()>& block) {
  if (camera_ == nullptr) return false;
  SemaphoreHold hold(cameraConfigurationSemaphore_);
  captureSession_->beginConfiguration();
  plat::Error error;
  const bool locked = camera_->lockForConfiguration(&error);
  if (locked) {
    if (block) block();
    camera_->unlockForConfiguration();
  }
  captureSession_->commitConfiguration();
  return locked;
}

bool CardEyeVideoStream::hasTorch() const {
  return camera_ != nullptr && camera_->hasTorch() && camera_->isTorchModeSupported(plat::CaptureTorchMode::On) &&
         camera_->isTorchModeSupported(plat::CaptureTorchMode::Off) && camera_->isTorchAvailable();
}

bool CardEyeVideoStream::canSetTorchLevel() const {
  return camera_ != nullptr && camera_->hasTorch() && camera_->supportsTorchLevel();
}

bool CardEyeVideoStream::torchIsOn() const {
  return camera_ != nullptr && camera_->torchMode() == plat::CaptureTorchMode::On;
}

// True means the camera was locked, not that the torch changed: an unsupported mode is skipped and
// still yields true. setTorchModeOnWithLevel also reports whether the level was accepted.
bool CardEyeVideoStream::setTorchOn(bool on) {
  const plat::CaptureTorchMode mode = on ? plat::CaptureTorchMode::On : plat::CaptureTorchMode::Off;
  return changeCameraConfiguration([this, mode] {
    if (camera_->isTorchModeSupported(mode)) camera_->setTorchMode(mode);
  });
}

bool CardEyeVideoStream::setTorchModeOnWithLevel(float level) {
  bool accepted = false;
  const bool configured = changeCameraConfiguration([this, level, &accepted] {
    if (camera_->supportsTorchLevel()) accepted = camera_->setTorchModeOnWithLevel(level);
  });
  return configured && accepted;
}

bool CardEyeVideoStream::hasAutofocus() const {
  return camera_ != nullptr && camera_->isFocusModeSupported(plat::CaptureFocusMode::AutoFocus);
}

void CardEyeVideoStream::autofocusOnce() {
  (void)changeCameraConfiguration([this] {
    if (camera_->isFocusModeSupported(plat::CaptureFocusMode::AutoFocus)) {
      camera_->setFocusMode(plat::CaptureFocusMode::AutoFocus);
    }
  });
}

void CardEyeVideoStream::resumeContinuousAutofocusing() {
  (void)changeCameraConfiguration([this] {
    if (camera_->isFocusModeSupported(plat::CaptureFocusMode::ContinuousAutoFocus)) {
      camera_->setFocusMode(plat::CaptureFocusMode::ContinuousAutoFocus);
    }
  });
}

// AutoFocus scans once and then holds the lens still, so continuous focus has to be asked for
// again. The timer sits on the calling thread's run loop, which must keep turning for it to fire.
void CardEyeVideoStream::refocus() {
  autofocusOnce();
  plat::RunLoop::current().addTimer(plat::durationFromSeconds(kContinuousAutofocusDelay),
                                    plat::bindWeak(this, &CardEyeVideoStream::resumeContinuousAutofocusing));
}

bool CardEyeVideoStream::addInputAndOutput() {
  plat::Error error;
  cameraInput_ = plat::CaptureDeviceInput::deviceInputWithDevice(camera_, &error);
  if (cameraInput_ == nullptr || !captureSession_->canAddInput(cameraInput_)) {
    cameraInput_ = nullptr;
    return false;
  }
  captureSession_->addInput(cameraInput_);
  if (captureSession_->canSetSessionPreset(plat::kCaptureSessionPreset640x480)) {
    captureSession_->setSessionPreset(plat::kCaptureSessionPreset640x480);
  }
  videoOutput_ = plat::CaptureVideoDataOutput::create();
  if (CardEyeDevice::shouldSetPixelFormat()) {
    videoOutput_->setVideoSettings(plat::Value::dictionary(
        {{plat::kPixelBufferPixelFormatTypeKey,
          plat::Value(static_cast<int64_t>(plat::kPixelFormat420YpCbCr8BiPlanarVideoRange))}}));
  }
  // Recognition may take longer than the gap between frames; discarding late ones keeps stale
  // pictures from piling up.
  videoOutput_->setAlwaysDiscardsLateVideoFrames(true);
  // A serial queue delivers one buffer at a time, which lets steerFocusAndTorch keep its times in
  // plain fields.
  videoOutput_->setSampleBufferDelegate(weak_from_this(), plat::DispatchQueue::createSerial(kCaptureQueueLabel));
  captureSession_->addOutput(videoOutput_);
  return true;
}

// cameraInput_ and videoOutput_ keep their old values after removal, until the next
// addInputAndOutput replaces them.
void CardEyeVideoStream::removeInputAndOutput() {
  if (cameraInput_ != nullptr) captureSession_->removeInput(cameraInput_);
  if (videoOutput_ != nullptr) {
    videoOutput_->setSampleBufferDelegate({}, nullptr);
    captureSession_->removeOutput(videoOutput_);
  }
}

void CardEyeVideoStream::sendFrameToDelegate(const std::shared_ptr<CardEyeVideoFrame>& frame) {
  plat::assertMainThread("CardEyeVideoStream::sendFrameToDelegate");
  // The frame was posted while the stream ran, but a stop may have come in between; such a frame
  // is dropped.
  if (!running_) return;
  if (auto delegate = delegate_.lock()) delegate->videoStreamDidProcessFrame(*this, frame);
}

void CardEyeVideoStream::observeValueForKeyPath(const std::string& keyPath, const plat::Value& change) {
  const bool value = change[plat::kKeyValueChangeNewKey].boolValue();
  if (keyPath == plat::kCaptureDeviceAdjustingFocusKey) {
    currentlyAdjustingFocus_ = value;
  } else if (keyPath == plat::kCaptureDeviceAdjustingExposureKey) {
    currentlyAdjustingExposure_ = value;
  }
}

void CardEyeVideoStream::readExposure(const plat::SampleBuffer& sampleBuffer, CardEyeVideoFrame& frame) {
  // Defaults go in first, so an early return or a missing value below leaves the ISO unknown and
  // the shutter speed 0.
  frame.setIsoSpeed(CardEyeVideoFrame::kUnknownIsoSpeed);
  frame.setShutterSpeed(0.0f);
  const plat::Value& exif = sampleBuffer.attachment(plat::kExifDictionaryKey);
  if (!exif.isDictionary()) return;
  const plat::Value& firstRating = exif[plat::kExifISOSpeedRatingsKey][0];
  if (!firstRating.isAbsent() && !firstRating.isNull()) frame.setIsoSpeed(firstRating.integerValue());
  const plat::Value& shutter = exif[plat::kExifShutterSpeedValueKey];
  if (!shutter.isAbsent()) frame.setShutterSpeed(static_cast<float>(shutter.doubleValue()));
}

// After a caught error the frame carries on with whatever it had worked out and still reaches the
// delegate. Exceptions of other types pass through.
void CardEyeVideoStream::processFrame(CardEyeVideoFrame& frame) {
  try {
    frame.process();
  } catch (const cv::Exception& error) {
    plat::log("CardEyeVideoStream: a frame could not be processed: %s", error.what());
  }
}

void CardEyeVideoStream::captureOutputDidOutputSampleBuffer(plat::CaptureVideoDataOutput& output,
                                                            const std::shared_ptr<plat::SampleBuffer>& sampleBuffer,
                                                            const plat::CaptureConnection&) {
  const std::shared_ptr<CardEyeConfig> config = config_.load();
  auto frame = std::make_shared<CardEyeVideoFrame>(sampleBuffer, interfaceOrientation_.load());
  frame->setScanner(scanner_);
  frame->setCs(cs_.get());
  frame->setDetectionMode(config ? config->detectionMode() : CardEyeDetectionModeCardImageAndNumber);
  if (!running_) return;

  // A frame taken while the lens is moving skips recognition but is still posted to the delegate.
  if (!currentlyAdjustingFocus_) {
    if (canSetTorchLevel()) {
      frame->setCalculateBrightness(true);
      frame->setTorchIsOn(torchIsOn());
    }
    readExposure(*sampleBuffer, *frame);
    processFrame(*frame);
    // A frame that completed the scan keeps its number: switching it to
    // image-only would report the same card a second time, without it.
    if (frame->cardY() != nullptr && frame->cardInfo() == nullptr && config &&
        config->detectionMode() == CardEyeDetectionModeAutomatic &&
        scanner_->scanSessionAnalytics().num_frames_scanned > kAutomaticModeFrameLimit) {
      // Written to the shared config, so later frames using it begin in image-only mode. With the
      // limit of 100 the switch needs a count of at least 101; this frame is then processed again
      // in the new mode.
      config->setDetectionMode(CardEyeDetectionModeCardImageOnly);
      frame->setDetectionMode(CardEyeDetectionModeCardImageOnly);
      processFrame(*frame);
    }
  }
  // The main thread gets the finished frame, never the camera's buffer.
  frame->releaseSampleBuffer();
  plat::RunLoop::main().post(plat::bindWeak(this, &CardEyeVideoStream::sendFrameToDelegate, frame));
  steerFocusAndTorch(*frame, output.sampleBufferCallbackQueue().get());
}

void CardEyeVideoStream::steerFocusAndTorch(const CardEyeVideoFrame& frame, plat::DispatchQueue* captureQueue) {
  double time = now();
  bool startedAutofocus = false;
  // After a refocus at 100.0 s the next one has to wait until the clock is past 102.0 s.
  if (!currentlyAdjustingFocus_ && frame.focusSucks() && hasAutofocus() &&
      time - lastAutoFocusOnceTime_ > kAutofocusOnceInterval) {
    lastAutoFocusOnceTime_ = time;
    autofocusOnce();
    startedAutofocus = true;
    // On the capture queue's own schedule, which keeps running: a delayed
    // call on the capture thread's run loop would never come.
    if (captureQueue != nullptr) {
      plat::dispatchAfter(plat::durationFromSeconds(kContinuousAutofocusDelay), *captureQueue,
                          plat::bindWeak(this, &CardEyeVideoStream::resumeContinuousAutofocusing));
    }
  }

  // startedAutofocus covers the gap until the camera itself reports that it is adjusting. Until
  // focus and exposure settle, the torch is left alone.
  if (currentlyAdjustingFocus_ || startedAutofocus || currentlyAdjustingExposure_ || !canSetTorchLevel()) return;
  time = now();
  const bool torchOn = torchIsOn();
  const int64_t iso = frame.isoSpeed();
  std::optional<bool> signalOff;  // true: the torch should go off; false: on
  // In a dark picture at ISO 400 an unlit torch is signalled on. With neither brightness flag set,
  // a lit torch is signalled off at ISO 200. Exactly 250 does neither, and a bright picture
  // signals a lit torch off at any ISO.
  if (frame.brightnessHigh()) {
    if (torchOn) signalOff = true;
  } else if (frame.brightnessLow()) {
    if (!torchOn && iso > kTorchIsoThreshold) signalOff = false;
  } else if (torchOn && iso < kTorchIsoThreshold) {
    signalOff = true;
  }

  if (!signalOff) {
    // A time far in the future marks the wait as not begun; the remembered direction is kept.
    lastChangeSignal_ = time + kTorchSignalDisarmed;
    return;
  }
  if (*signalOff != lastChangeTorchStateToOFF_) {
    lastChangeSignal_ = time;
    lastChangeTorchStateToOFF_ = *signalOff;
    return;
  }
  // Suppose a frame without a signal at 50.0 set lastChangeSignal_ to 10050.0. A signal in the
  // remembered direction at 50.1 gives a difference of -9999.9, so min below starts the wait at
  // 50.1. If the signal holds, the first frame later than 51.1 switches the torch.
  if (time - lastChangeSignal_ > kTorchChangeDelay) {
    if (*signalOff) {
      (void)setTorchOn(false);
    } else {
      (void)setTorchModeOnWithLevel(kTorchLevel);
    }
    // Disarmed even if the camera refused the change, so a retry waits the full delay again.
    lastChangeSignal_ = time + kTorchSignalDisarmed;
  } else {
    lastChangeSignal_ = std::min(lastChangeSignal_, time);
  }
}

void CardEyeVideoStream::didReceiveDeviceOrientationNotification(const plat::Notification*) {
  const auto deviceOrientation = static_cast<int64_t>(plat::UIDevice::currentDevice().orientation());
  const int64_t current = interfaceOrientation_.load();
  auto delegate = delegate_.lock();
  int64_t candidate = 0;
  if (deviceOrientation >= 1 && deviceOrientation <= 4) {
    candidate = deviceOrientation;
  } else if (current != 0) {
    candidate = current;  // face up, face down or unknown: keep what we had
  } else {
    const int64_t initial = delegate ? delegate->initialInterfaceOrientation() : 0;
    candidate = initial != 0 ? initial : 1;
  }
  if (delegate) {
    const std::optional<bool> supported = delegate->isSupportedOverlayOrientation(candidate);
    const std::optional<int64_t> fallback = delegate->defaultSupportedOverlayOrientation();
    if (supported && fallback && !*supported) {
      // With 1 stored and the device turned to an unsupported 3, the overlay stays at 1 if that is
      // supported and otherwise takes the delegate's default. A default of 0 leaves 3 in place.
      if (delegate->isSupportedOverlayOrientation(current).value_or(false)) {
        candidate = current;
      } else if (*fallback != 0) {
        candidate = *fallback;
      }
    }
  }
  if (candidate != current) interfaceOrientation_.store(candidate);
}

void CardEyeVideoStream::didReceiveBackgroundingNotification(const plat::Notification*) {
  // Saved before stopSession clears running_, since the foreground handler restarts only a stream
  // that was running.
  wasRunningBeforeBeingBackgrounded_ = running_;
  stopSession();
  cs_prepare_for_backgrounding(cs_.get());
}

void CardEyeVideoStream::didReceiveForegroundingNotification(const plat::Notification*) {
  if (wasRunningBeforeBeingBackgrounded_) startSession();
}
