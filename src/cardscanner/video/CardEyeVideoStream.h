#pragma once
// The camera of one scan view: the back camera's capture session at 640×480,
// the serial capture queue on which every frame arrives and is recognised,
// the scanner that accumulates the frames, and the camera's focus and torch,
// which it steers from each frame's scores. Each processed frame is handed
// to the delegate on the main thread without waiting.
//
// Threads: the main thread creates it, starts and stops it, hears the
// application's notifications and talks to the delegate; the capture queue
// processes frames and decides on focus and torch. The camera's settings are
// changed under one semaphore so that a torch change from the capture queue
// never overlaps the main thread stopping the session.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cardscanner/core/CardEyeCardScanner.h"
#include "cardscanner/core/CardEyeConfig.h"
#include "cardscanner/gpu/cs_context.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/semaphore.h"
#include "platform/media/capture_session.h"

namespace plat {
class CaptureVideoPreviewLayer;
}

class CardEyeVideoFrame;
class CardEyeVideoStream;

class CardEyeVideoStreamDelegate {
 public:
  virtual ~CardEyeVideoStreamDelegate() = default;
  // Main thread; every processed frame while the stream runs.
  virtual void videoStreamDidProcessFrame(CardEyeVideoStream& stream,
                                          const std::shared_ptr<CardEyeVideoFrame>& frame) = 0;
  // Optional: no value means the delegate does not answer. The orientation
  // check is made only when the delegate answers both.
  virtual std::optional<bool> isSupportedOverlayOrientation(int64_t orientation) {
    (void)orientation;
    return std::nullopt;
  }
  // 0: none.
  virtual std::optional<int64_t> defaultSupportedOverlayOrientation() { return std::nullopt; }
  // The interface orientation the screen showing the stream started in (0:
  // not known), used while the device lies flat and no orientation is known
  // yet. The screens above the stream answer it (the payment screen's
  // initial orientation); the stream cannot reach them itself.
  virtual int64_t initialInterfaceOrientation() { return 0; }
};

class CardEyeVideoStream final : public plat::CaptureVideoDataOutputSampleBufferDelegate,
                                 public std::enable_shared_from_this<CardEyeVideoStream> {
  struct Passkey {};

 public:
  // Frames of the automatic detection mode are read for the number until
  // the scanner has counted more than this many.
  static constexpr uint32_t kAutomaticModeFrameLimit = 100;
  static constexpr double kAutofocusOnceInterval = 2.0;
  static constexpr double kContinuousAutofocusDelay = 0.1;
  static constexpr double kTorchChangeDelay = 1.0;
  static constexpr double kTorchSignalDisarmed = 10000.0;
  static constexpr int64_t kTorchIsoThreshold = 250;
  static constexpr float kTorchLevel = 0.05f;

  // Main thread. The stream is destroyed on the main thread whichever thread
  // lets go of it last.
  static std::shared_ptr<CardEyeVideoStream> create();
  explicit CardEyeVideoStream(Passkey);
  ~CardEyeVideoStream() override;
  CardEyeVideoStream(const CardEyeVideoStream&) = delete;
  CardEyeVideoStream& operator=(const CardEyeVideoStream&) = delete;

  std::shared_ptr<CardEyeConfig> config() const { return config_.load(); }
  void setConfig(std::shared_ptr<CardEyeConfig> config) { config_.store(std::move(config)); }
  bool running() const { return running_.load(); }
  std::shared_ptr<CardEyeVideoStreamDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CardEyeVideoStreamDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<plat::CaptureVideoPreviewLayer>& previewLayer() const { return previewLayer_; }
  const std::shared_ptr<CardEyeCardScanner>& scanner() const { return scanner_; }
  bool wasRunningBeforeBeingBackgrounded() const { return wasRunningBeforeBeingBackgrounded_; }
  bool didEndGeneratingDeviceOrientationNotifications() const { return didEndGeneratingDeviceOrientationNotifications_; }
  int64_t interfaceOrientation() const { return interfaceOrientation_.load(); }
  void setInterfaceOrientation(int64_t orientation) { interfaceOrientation_.store(orientation); }
  const std::shared_ptr<plat::CaptureSession>& captureSession() const { return captureSession_; }
  // The default camera; null on a device without one.
  const std::shared_ptr<plat::CaptureDevice>& camera() const { return camera_; }
  const std::shared_ptr<plat::CaptureDeviceInput>& cameraInput() const { return cameraInput_; }
  const std::shared_ptr<plat::CaptureVideoDataOutput>& videoOutput() const { return videoOutput_; }
  bool currentlyAdjustingFocus() const { return currentlyAdjustingFocus_.load(); }
  bool currentlyAdjustingExposure() const { return currentlyAdjustingExposure_.load(); }
  // The focus and torch state below belongs to the capture queue.
  double lastAutoFocusOnceTime() const { return lastAutoFocusOnceTime_; }
  double lastChangeSignal() const { return lastChangeSignal_; }
  bool lastChangeTorchStateToOFF() const { return lastChangeTorchStateToOFF_; }
  CsContext* cs() const { return cs_.get(); }

  // Main thread: follow the application's activity and the device's orientation while shown.
  void willAppear();
  void willDisappear();
  // Main thread. Starting without a usable camera leaves the stream stopped.
  void startSession();
  void stopSession();

  // Runs the block with the session and the camera locked for configuration,
  // serialised with every other configuration and with stopSession. False,
  // without running the block, when the camera could not be locked.
  [[nodiscard]] bool changeCameraConfiguration(const std::function<void()>& block);
  bool hasTorch() const;
  bool canSetTorchLevel() const;
  bool torchIsOn() const;
  [[nodiscard]] bool setTorchOn(bool on);
  [[nodiscard]] bool setTorchModeOnWithLevel(float level);
  bool hasAutofocus() const;
  void autofocusOnce();
  void resumeContinuousAutofocusing();
  // The user tapped the picture: focus once now, continuously again 0.1 s later.
  void refocus();

  [[nodiscard]] bool addInputAndOutput();
  void removeInputAndOutput();
  // Main thread: passes the frame to the delegate while the stream runs.
  void sendFrameToDelegate(const std::shared_ptr<CardEyeVideoFrame>& frame);

  // The capture queue: one camera frame.
  void captureOutputDidOutputSampleBuffer(plat::CaptureVideoDataOutput& output,
                                          const std::shared_ptr<plat::SampleBuffer>& sampleBuffer,
                                          const plat::CaptureConnection& connection) override;
  // The camera's adjustingFocus and adjustingExposure, on whichever thread it reports from.
  void observeValueForKeyPath(const std::string& keyPath, const plat::Value& change);

  void didReceiveDeviceOrientationNotification(const plat::Notification* notification);
  void didReceiveBackgroundingNotification(const plat::Notification* notification);
  void didReceiveForegroundingNotification(const plat::Notification* notification);

 private:
  // The ISO speed and shutter speed of the frame's Exif attachment; an
  // absent, empty or malformed value counts as unknown.
  static void readExposure(const plat::SampleBuffer& sampleBuffer, CardEyeVideoFrame& frame);
  // process, with the core's errors kept from ending the capture queue.
  static void processFrame(CardEyeVideoFrame& frame);
  void stopRunningSession();
  void steerFocusAndTorch(const CardEyeVideoFrame& frame, plat::DispatchQueue* captureQueue);
  double now() const { return clock_->secondsSince1970(); }

  std::atomic<std::shared_ptr<CardEyeConfig>> config_;
  std::atomic<bool> running_{false};
  std::weak_ptr<CardEyeVideoStreamDelegate> delegate_;
  std::shared_ptr<plat::CaptureVideoPreviewLayer> previewLayer_;
  std::shared_ptr<CardEyeCardScanner> scanner_;
  bool wasRunningBeforeBeingBackgrounded_ = false;
  bool didEndGeneratingDeviceOrientationNotifications_ = false;
  std::atomic<int64_t> interfaceOrientation_{0};
  std::shared_ptr<plat::CaptureSession> captureSession_;
  std::shared_ptr<plat::CaptureDevice> camera_;
  std::shared_ptr<plat::CaptureDeviceInput> cameraInput_;
  std::shared_ptr<plat::CaptureVideoDataOutput> videoOutput_;
  double lastAutoFocusOnceTime_ = 0.0;
  std::atomic<bool> currentlyAdjustingFocus_{false};
  std::atomic<bool> currentlyAdjustingExposure_{false};
  double lastChangeSignal_ = 0.0;
  bool lastChangeTorchStateToOFF_ = false;
  plat::Semaphore cameraConfigurationSemaphore_{1};
  CsContextPtr cs_;
  // Time as the main loop reads it (a test's virtual clock).
  std::shared_ptr<plat::Clock> clock_;
  std::vector<plat::ObserverToken> notificationObservers_;
  plat::ObserverToken adjustingFocusObservation_;
  plat::ObserverToken adjustingExposureObservation_;
};
