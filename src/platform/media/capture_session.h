#pragma once
// Camera capture: a session joins a camera input to outputs and, while it
// runs, takes frames at the camera's rate on a thread of its own and hands
// each to every video data output, which delivers it to its delegate on the
// queue the client names. Clients: the card scanner (bi-planar YCbCr frames
// on a capture queue of its own) and the barcode scanner (BGRA frames on the
// main queue).
//
// Timing: the camera's thread runs on the main loop's clock as it is when
// the session starts, so under a test's virtual clock frames come as
// virtual time passes, and no frame is taken while a delivered one is still
// being handled on a queue (that work holds virtual time still).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/value/error.h"
#include "platform/media/capture_device.h"
#include "platform/media/sample_buffer.h"

namespace plat {

class LoopThread;

// Session presets: the capture size, cut from the camera's picture.
inline constexpr const char* kCaptureSessionPresetHigh = "High";  // the camera's largest size
inline constexpr const char* kCaptureSessionPreset640x480 = "640x480";
inline constexpr const char* kCaptureSessionPreset1280x720 = "1280x720";
inline constexpr const char* kCaptureSessionPreset352x288 = "352x288";
// Medium quality: 480×360.
inline constexpr const char* kCaptureSessionPresetMedium = "Medium";

// Posted on the default centre with the session as object, on the thread
// that started, stopped, interrupted or resumed it.
inline constexpr const char* kCaptureSessionDidStartRunningNotification = "CaptureSessionDidStartRunningNotification";
inline constexpr const char* kCaptureSessionDidStopRunningNotification = "CaptureSessionDidStopRunningNotification";
inline constexpr const char* kCaptureSessionWasInterruptedNotification = "CaptureSessionWasInterruptedNotification";
inline constexpr const char* kCaptureSessionInterruptionEndedNotification =
    "CaptureSessionInterruptionEndedNotification";

// The key of a video data output's settings that names the pixel format.
inline constexpr const char* kPixelBufferPixelFormatTypeKey = "PixelFormatType";

class CaptureInput {
 public:
  virtual ~CaptureInput() = default;
};

// A camera as a session input.
class CaptureDeviceInput final : public CaptureInput {
  struct Passkey {};

 public:
  // Null, with *error, when there is no device or the user did not allow the
  // application to use cameras (asking first when the answer is not known).
  static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(std::shared_ptr<CaptureDevice> device,
                                                                   Error* error = nullptr);

  CaptureDeviceInput(Passkey, std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
  const std::shared_ptr<CaptureDevice>& device() const { return device_; }

 private:
  std::shared_ptr<CaptureDevice> device_;
};

// The link between the session's input and one output.
class CaptureConnection {
 public:
  // A disabled connection delivers nothing.
  bool isEnabled() const;
  void setEnabled(bool enabled);

 private:
  mutable std::mutex mutex_;
  bool enabled_ = true;
};

class CaptureOutput {
 public:
  CaptureOutput() : connection_(std::make_shared<CaptureConnection>()) {}
  virtual ~CaptureOutput() = default;
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;

  const std::shared_ptr<CaptureConnection>& connection() const { return connection_; }

 private:
  std::shared_ptr<CaptureConnection> connection_;
};

class CaptureVideoDataOutput;

// Receives a video data output's frames on the queue the client named.
class CaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
  // The frame: lock its image buffer to read the pixels.
  virtual void captureOutputDidOutputSampleBuffer(CaptureVideoDataOutput& output,
                                                  const std::shared_ptr<SampleBuffer>& sampleBuffer,
                                                  const CaptureConnection& connection) = 0;
  // A frame that came while the previous one was still being handled, and
  // was discarded (see alwaysDiscardsLateVideoFrames).
  virtual void captureOutputDidDropSampleBuffer(CaptureVideoDataOutput& output,
                                                const std::shared_ptr<SampleBuffer>& sampleBuffer,
                                                const CaptureConnection& connection) {
    (void)output, (void)sampleBuffer, (void)connection;
  }
};

// Delivers frames in one pixel format, rows padded as camera buffers are.
// Any thread.
class CaptureVideoDataOutput final : public CaptureOutput,
                                     public std::enable_shared_from_this<CaptureVideoDataOutput> {
  struct Passkey {};

 public:
  // When late frames are kept, at most this many wait behind a busy
  // delegate; further ones are dropped all the same.
  static constexpr int kMaxWaitingFrames = 4;

  static std::shared_ptr<CaptureVideoDataOutput> create();
  explicit CaptureVideoDataOutput(Passkey) {}

  // {kPixelBufferPixelFormatTypeKey: format}; an absent or empty value means
  // the default, bi-planar video-range YCbCr. A format the output does not
  // deliver is a programming error (std::invalid_argument).
  void setVideoSettings(const Value& settings);
  Value videoSettings() const;
  PixelFormatType pixelFormat() const;
  static std::vector<PixelFormatType> availableVideoPixelFormatTypes();

  // True (the default): a frame that comes while the delegate still handles
  // the previous one is discarded and reported with didDrop.
  bool alwaysDiscardsLateVideoFrames() const;
  void setAlwaysDiscardsLateVideoFrames(bool discards);

  // The delegate (held weakly) and the serial queue its calls run on; a
  // null delegate or queue stops the deliveries, also of frames already on
  // their way.
  void setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
                               std::shared_ptr<DispatchQueue> queue);
  std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> sampleBufferDelegate() const;
  std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;

  // For the session, on the camera's thread: hands one frame on.
  void deliver(const std::shared_ptr<SampleBuffer>& sampleBuffer);

 private:
  struct DeliveryTicket;
  // The delegate of the current registration, or null when it changed
  // since `registration` (the deliveries of an old registration stop).
  std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegateFor(uint64_t registration) const;

  mutable std::mutex mutex_;
  PixelFormatType pixelFormat_ = kPixelFormat420YpCbCr8BiPlanarVideoRange;
  bool discardsLateFrames_ = true;
  std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate_;
  std::shared_ptr<DispatchQueue> queue_;
  uint64_t registration_ = 0;
  int inFlight_ = 0;  // delivered to the queue and not yet handled
};

// Any thread. Dropping the last reference to a running session stops it.
class CaptureSession final : public std::enable_shared_from_this<CaptureSession> {
  struct Passkey {};

 public:
  static std::shared_ptr<CaptureSession> create();
  explicit CaptureSession(Passkey);
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // Changes between these two take effect together, at the commit. Calls nest.
  void beginConfiguration();
  void commitConfiguration();

  // Unknown presets and sizes beyond the camera's are refused.
  bool canSetSessionPreset(const std::string& preset) const;
  // A preset that cannot be set is a programming error (std::invalid_argument).
  void setSessionPreset(const std::string& preset);
  std::string sessionPreset() const;

  bool canAddInput(const std::shared_ptr<CaptureInput>& input) const;
  // Adding an input that canAddInput refuses is a programming error (std::invalid_argument).
  void addInput(const std::shared_ptr<CaptureInput>& input);
  void removeInput(const std::shared_ptr<CaptureInput>& input);
  std::vector<std::shared_ptr<CaptureInput>> inputs() const;

  bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
  void addOutput(const std::shared_ptr<CaptureOutput>& output);
  void removeOutput(const std::shared_ptr<CaptureOutput>& output);
  std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

  // Starts taking frames: one each frame time (the camera's, as it is now)
  // from now on, the first one frame time later. Returns at once.
  void startRunning();
  // Stops taking frames; when it returns no frame is being taken. Frames
  // already handed to an output's queue still reach its delegate.
  void stopRunning();
  bool isRunning() const;

  // For the host and tests: the system takes the camera away (a call,
  // another application) and gives it back. No frames meanwhile.
  void beginInterruption();
  void endInterruption();
  bool isInterrupted() const;

  // Called on the camera's thread after every frame taken and handed to the
  // outputs, for views that show the picture (the preview layer).
  [[nodiscard]] ObserverToken addFrameObserver(std::function<void()> observer);
  // The picture of the last frame taken, as its source gave it (null before
  // the first), and the capture size it was taken at: the part of it that
  // the outputs saw is what covers that size.
  struct TakenPicture {
    std::shared_ptr<PixelBuffer> picture;
    int width = 0;
    int height = 0;
  };
  TakenPicture latestPicture() const;

  // The capture size a preset gives on a camera; {0, 0} when it gives none.
  static std::pair<int, int> sizeForPreset(const std::string& preset, const CaptureDevice& device);

 private:
  // On the camera's thread.
  void scheduleNextFrame();
  void takeFrame();
  std::shared_ptr<CaptureDevice> cameraLocked() const;
  void postNotification(const char* name);

  mutable std::mutex mutex_;
  int configurationDepth_ = 0;
  std::string preset_ = kCaptureSessionPresetHigh;
  std::vector<std::shared_ptr<CaptureInput>> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  bool running_ = false;
  bool interrupted_ = false;
  std::unique_ptr<LoopThread> cameraThread_;
  MonotonicTime startTime_;
  Duration frameDuration_{0};
  MonotonicTime lastFrameDue_;
  int64_t framesTaken_ = 0;
  TakenPicture latestPicture_;
  NotificationCenter frameObservers_;
};

}  // namespace plat
