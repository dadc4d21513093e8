#pragma once
// One camera as clients see it: its position, what it can do (torch, focus,
// exposure) and its current settings, changed only while locked for
// configuration, with key-value observation of the settings that change on
// their own (adjustingFocus, adjustingExposure). Thread-safe: the main thread,
// a capture queue and the camera's own thread all use one device.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/notifications/key_value_observing.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/value/error.h"
#include "platform/media/camera_hardware.h"
#include "platform/media/frame_source.h"

namespace plat {

// The media type of cameras.
inline constexpr const char* kMediaTypeVideo = "vide";

inline constexpr const char* kCaptureErrorDomain = "CaptureErrorDomain";
// No device was given, or it is gone.
inline constexpr int64_t kCaptureErrorDeviceNotAvailable = 1;
// The user did not allow the application to use the camera.
inline constexpr int64_t kCaptureErrorNotAuthorized = 2;
// Another client holds the device's configuration lock.
inline constexpr int64_t kCaptureErrorDeviceLocked = 3;
// A value outside what the device accepts (a torch level outside 0..1).
inline constexpr int64_t kCaptureErrorInvalidArgument = 4;

// An error of the capture domain, with its description.
Error captureError(int64_t code, const std::string& description);

// A camera's frame duration until one is set, and a session's without a camera: 30 frames a second.
inline constexpr Duration kCaptureDefaultFrameDuration = std::chrono::nanoseconds(1'000'000'000 / 30);

enum class CaptureTorchMode { Off = 0, On = 1, Auto = 2 };
enum class CaptureFocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class CaptureExposureMode { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2 };
enum class CaptureAutoFocusRangeRestriction { None = 0, Near = 1, Far = 2 };

inline constexpr float kCaptureMaxAvailableTorchLevel = 1.0f;

// A point of interest in the picture, (0, 0) top left to (1, 1) bottom right
// of the unturned sensor image.
struct CapturePoint {
  double x = 0.5;
  double y = 0.5;
  bool operator==(const CapturePoint&) const = default;
};

// Key paths that can be observed.
inline constexpr const char* kCaptureDeviceAdjustingFocusKey = "adjustingFocus";
inline constexpr const char* kCaptureDeviceAdjustingExposureKey = "adjustingExposure";
inline constexpr const char* kCaptureDeviceFocusModeKey = "focusMode";
inline constexpr const char* kCaptureDeviceTorchModeKey = "torchMode";

class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
  friend class CameraHardware;
  struct Passkey {};

 public:
  // The cameras of the device (CameraHardware), back before front.
  static std::vector<std::shared_ptr<CaptureDevice>> devices();
  static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(std::string_view mediaType);
  // The back camera, else the first; null when the device has no camera.
  static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(std::string_view mediaType);
  static std::shared_ptr<CaptureDevice> deviceWithUniqueID(std::string_view uniqueID);

  // Whether the user lets the application use cameras.
  static CaptureAuthorizationStatus authorizationStatusForMediaType(std::string_view mediaType);
  // Asks the user when the answer is not known yet (the user allows it here
  // unless CameraHardware says otherwise), then calls `completion` with the
  // answer on the global queue.
  static void requestAccessForMediaType(std::string_view mediaType, std::function<void(bool granted)> completion);

  CaptureDevice(Passkey, CameraDescription description);
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  const std::string& uniqueID() const { return description_.uniqueID; }
  const std::string& localizedName() const { return description_.localizedName; }
  CaptureDevicePosition position() const { return description_.position; }
  bool hasMediaType(std::string_view mediaType) const { return mediaType == kMediaTypeVideo; }
  // The largest capture size the camera supports.
  int maxWidth() const { return description_.maxWidth; }
  int maxHeight() const { return description_.maxHeight; }

  // Settings change only between lockForConfiguration and
  // unlockForConfiguration; changing one without the lock, or to a mode the
  // device does not support, is a programming error (std::logic_error). The
  // lock fails (false, *error) only when the device is made to refuse it.
  [[nodiscard]] bool lockForConfiguration(Error* error = nullptr);
  void unlockForConfiguration();

  // Torch. Turning it on or changing its level makes the exposure adjust.
  bool hasTorch() const { return description_.hasTorch; }
  bool isTorchModeSupported(CaptureTorchMode mode) const;
  // False while the torch is too hot to use (see setTorchAvailable).
  bool isTorchAvailable() const;
  bool isTorchActive() const;
  CaptureTorchMode torchMode() const;
  // 0..1; 0 while the torch is off.
  float torchLevel() const;
  void setTorchMode(CaptureTorchMode mode);
  // Whether the device takes a torch level (setTorchModeOnWithLevel) at all.
  bool supportsTorchLevel() const { return description_.hasTorch && description_.supportsTorchLevel; }
  // Switches the torch on at `level` (0 < level ≤ 1). False with *error for a
  // level outside that range or a torch that is unavailable now.
  [[nodiscard]] bool setTorchModeOnWithLevel(float level, Error* error = nullptr);

  // Focus. Setting AutoFocus starts one focus sweep: adjustingFocus is true
  // for the camera's sweep time (measured on the frames it takes) and the
  // mode is Locked afterwards. Continuous autofocus never sweeps on its own here.
  bool isFocusModeSupported(CaptureFocusMode mode) const;
  CaptureFocusMode focusMode() const;
  void setFocusMode(CaptureFocusMode mode);
  bool isFocusPointOfInterestSupported() const { return description_.hasAutofocus; }
  CapturePoint focusPointOfInterest() const;
  void setFocusPointOfInterest(CapturePoint point);
  bool isAutoFocusRangeRestrictionSupported() const {
    return description_.hasAutofocus && description_.supportsAutoFocusRangeRestriction;
  }
  CaptureAutoFocusRangeRestriction autoFocusRangeRestriction() const;
  void setAutoFocusRangeRestriction(CaptureAutoFocusRangeRestriction restriction);
  bool isAdjustingFocus() const;

  // Exposure: a new exposure mode or point, or a torch change, makes the
  // exposure adjust for the camera's adjusting time.
  bool isExposureModeSupported(CaptureExposureMode mode) const;
  CaptureExposureMode exposureMode() const;
  void setExposureMode(CaptureExposureMode mode);
  bool isExposurePointOfInterestSupported() const { return true; }
  CapturePoint exposurePointOfInterest() const;
  void setExposurePointOfInterest(CapturePoint point);
  bool isAdjustingExposure() const;
  // The sensor's ISO speed, written into each frame's Exif attachment.
  int iso() const;

  // The time between two frames (1/30 s unless set); at least 1/240 s.
  Duration activeVideoMinFrameDuration() const;
  void setActiveVideoMinFrameDuration(Duration duration);

  // Observes one of the key paths above; the token ends the observation. The
  // callback runs on the thread that made the change: the camera's thread
  // for the ends of sweeps and adjustments, the setter's thread otherwise.
  [[nodiscard]] ObserverToken addObserver(const std::string& keyPath, KeyValueObservingOptions options,
                                          KeyValueObserver observer);

  // What the camera sees from now on (from its next frame).
  void setFrameSource(std::shared_ptr<FrameSource> source);
  std::shared_ptr<FrameSource> frameSource() const;

  // For the host and tests: the torch overheats (false) or cools down; the
  // configuration lock is refused as when another application holds it;
  // the sensor's ISO speed.
  void setTorchAvailable(bool available);
  void setLockForConfigurationFailsForTesting(bool fails);
  void setISO(int iso);

  // For the capture session, on the camera's thread. `now` is on the main
  // loop's clock, the clock that sweeps and adjustments are timed on.
  // Ends the sweeps and adjustments that are due.
  void advanceTo(MonotonicTime now);
  // Ends every sweep and adjustment at once (the camera stopped).
  void settle();
  // The next picture and its "{Exif}" attachment (absent when the frame has
  // none), or no value when the source shows nothing.
  struct Capture {
    CameraFrame frame;
    Value exif;
  };
  std::optional<Capture> capture(Duration time, int64_t frameNumber, int width, int height);

 private:
  struct Change {
    std::string keyPath;
    Value value;
  };
  // Throws unless locked and `supported`.
  void checkCanChange(const char* what, bool supported) const;
  // Runs under mutex_; the changes are posted to observers after it is released.
  void startFocusSweepLocked(std::vector<Change>& changes);
  void startExposureAdjustmentLocked(std::vector<Change>& changes);
  void notify(const std::vector<Change>& changes);
  Value currentValue(const std::string& keyPath) const;
  static MonotonicTime now();

  const CameraDescription description_;
  // The device is shared by the main thread, capture queues and the camera's
  // thread; its settings are small, so one lock guards them all.
  mutable std::mutex mutex_;
  int configurationLocks_ = 0;
  bool lockFails_ = false;
  CaptureTorchMode torchMode_ = CaptureTorchMode::Off;
  float torchLevel_ = 0;
  bool torchAvailable_ = true;
  CaptureFocusMode focusMode_;
  CapturePoint focusPoint_;
  CaptureAutoFocusRangeRestriction rangeRestriction_ = CaptureAutoFocusRangeRestriction::None;
  std::optional<MonotonicTime> focusSweepEnd_;
  CaptureExposureMode exposureMode_ = CaptureExposureMode::ContinuousAutoExposure;
  CapturePoint exposurePoint_;
  std::optional<MonotonicTime> exposureAdjustmentEnd_;
  int iso_;
  Duration frameDuration_;
  std::shared_ptr<FrameSource> frameSource_;
  // Key-value observers, by key path.
  NotificationCenter observers_;
};

}  // namespace plat
