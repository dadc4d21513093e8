/*
 * Models one camera: its torch, focus, exposure and frame duration, and the frames it delivers.
 * Changing those settings needs a preceding lockForConfiguration; a setter updates the state under
 * mutex_, collects what observers should hear, and tells them after releasing it. Focus sweeps and
 * exposure adjustments are just stored end times, which stay pending until advanceTo is given a
 * time at or past them. A capture takes a snapshot of the settings, asks the frame source for a
 * picture and works out the exif values when the source brings none. The static lookups read the
 * device list and the authorization from CameraHardware.
 */
#include "platform/media/capture_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/media/sample_buffer.h"

namespace plat {

namespace {

// The integer division gives 4,166,666 ns, the frame duration at 240 frames a second.
constexpr Duration kShortestFrameDuration = std::chrono::nanoseconds(1'000'000'000 / 240);

// The kind is always present, the new value only when the observer asked for it.
Value changeDictionary(const Value& newValue, KeyValueObservingOptions options) {
  Value change = Value::dictionary({{kKeyValueChangeKindKey, Value(kKeyValueChangeSetting)}});
  if ((options & kKeyValueObservingOptionNew) != 0) change.set(kKeyValueChangeNewKey, newValue);
  return change;
}

}  // namespace

Error captureError(int64_t code, const std::string& description) {
  return Error{kCaptureErrorDomain, code, Value::dictionary({{kLocalizedDescriptionKey, Value(description)}})};
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices() { return CameraHardware::devices(); }

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(std::string_view mediaType) {
  std::vector<std::shared_ptr<CaptureDevice>> matching;
  for (auto& device : devices()) {
    if (device->hasMediaType(mediaType)) matching.push_back(device);
  }
  return matching;
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(std::string_view mediaType) {
  // Prefers a back camera, then the first one listed; null when no camera has the media type.
  auto cameras = devicesWithMediaType(mediaType);
  for (auto& device : cameras) {
    if (device->position() == CaptureDevicePosition::Back) return device;
  }
  return cameras.empty() ? nullptr : cameras.front();
}

std::shared_ptr<CaptureDevice> CaptureDevice::deviceWithUniqueID(std::string_view uniqueID) {
  for (auto& device : devices()) {
    if (device->uniqueID() == uniqueID) return device;
  }
  return nullptr;
}

// The media type is ignored: one status covers them all.
CaptureAuthorizationStatus CaptureDevice::authorizationStatusForMediaType(std::string_view) {
  return CameraHardware::authorizationStatus();
}

void CaptureDevice::requestAccessForMediaType(std::string_view, std::function<void(bool granted)> completion) {
  // Only an undecided status is turned into a grant, without asking anyone. Denied and Restricted
  // stay as they are and give false.
  if (CameraHardware::authorizationStatus() == CaptureAuthorizationStatus::NotDetermined) {
    CameraHardware::setAuthorizationStatus(CaptureAuthorizationStatus::Authorized);
  }
  bool granted = CameraHardware::authorizationStatus() == CaptureAuthorizationStatus::Authorized;
  // The answer goes through the global queue even when it is known at once, so the completion must
  // not count on the caller's thread.
  if (completion) DispatchQueue::global().async([completion = std::move(completion), granted] { completion(granted); });
}

// The initialisers read description_, not the parameter, which has been moved from. This needs
// description_ to be declared before the members that depend on it.
CaptureDevice::CaptureDevice(Passkey, CameraDescription description)
    : description_(std::move(description)),
      focusMode_(description_.hasAutofocus ? CaptureFocusMode::ContinuousAutoFocus : CaptureFocusMode::Locked),
      iso_(description_.iso),
      frameDuration_(kCaptureDefaultFrameDuration),
      frameSource_(description_.frameSource ? description_.frameSource : FrameSource::testPattern()) {}

// Time comes from the main run loop, so the ends of sweeps and adjustments are on that loop's
// clock.
MonotonicTime CaptureDevice::now() { return RunLoop::main().now(); }

bool CaptureDevice::lockForConfiguration(Error* error) {
  std::lock_guard hold(mutex_);
  if (lockFails_) {
    if (error != nullptr) *error = captureError(kCaptureErrorDeviceLocked, "The camera is in use by another client.");
    return false;
  }
  // A count, not an owner: locks nest, several clients may hold one at the same time, and changes
  // stay allowed until the last is released.
  ++configurationLocks_;
  return true;
}

void CaptureDevice::unlockForConfiguration() {
  std::lock_guard hold(mutex_);
  // A surplus unlock is ignored, so the count cannot drop below zero and swallow a later lock.
  if (configurationLocks_ > 0) --configurationLocks_;
}

// Call with mutex_ held, as it reads configurationLocks_, and before any state is touched, since
// it throws. Misuse by the caller throws; conditions that can arise at run time are returned as an
// Error instead.
void CaptureDevice::checkCanChange(const char* what, bool supported) const {
  if (configurationLocks_ == 0) {
    throw std::logic_error(std::string("CaptureDevice::") + what + ": the device is not locked for configuration");
  }
  if (!supported) throw std::logic_error(std::string("CaptureDevice::") + what + ": not supported by this camera");
}

// The mode does not matter, so on a camera without a torch even setting Off is refused.
bool CaptureDevice::isTorchModeSupported(CaptureTorchMode) const { return description_.hasTorch; }

bool CaptureDevice::isTorchAvailable() const {
  std::lock_guard hold(mutex_);
  return description_.hasTorch && torchAvailable_;
}

bool CaptureDevice::isTorchActive() const {
  std::lock_guard hold(mutex_);
  return torchMode_ == CaptureTorchMode::On;
}

CaptureTorchMode CaptureDevice::torchMode() const {
  std::lock_guard hold(mutex_);
  return torchMode_;
}

float CaptureDevice::torchLevel() const {
  std::lock_guard hold(mutex_);
  return torchLevel_;
}

void CaptureDevice::setTorchMode(CaptureTorchMode mode) {
  // Changes are gathered under the lock and sent after it is released, because an observer that
  // reads the device takes mutex_ again.
  std::vector<Change> changes;
  {
    std::lock_guard hold(mutex_);
    checkCanChange("setTorchMode", isTorchModeSupported(mode));
    // A torch too hot to use stays dark; the mode still reads as asked.
    float level = mode == CaptureTorchMode::On && torchAvailable_ ? kCaptureMaxAvailableTorchLevel : 0.0f;
    if (mode != torchMode_) changes.push_back({kCaptureDeviceTorchModeKey, Value(static_cast<int>(mode))});
    // The light changes with the level, not the mode. Going from On at 0.5 to plain On posts no
    // mode change but still starts an exposure adjustment.
    if (level != torchLevel_) startExposureAdjustmentLocked(changes);
    torchMode_ = mode;
    torchLevel_ = level;
  }
  notify(changes);
}

bool CaptureDevice::setTorchModeOnWithLevel(float level, Error* error) {
  std::vector<Change> changes;
  {
    std::lock_guard hold(mutex_);
    checkCanChange("setTorchModeOnWithLevel", supportsTorchLevel());
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // Zero is refused as well: darkness is asked for with setTorchMode(Off).
    if (!(level > 0.0f && level <= kCaptureMaxAvailableTorchLevel)) {
      if (error != nullptr) *error = captureError(kCaptureErrorInvalidArgument, "The torch level must be above 0 and at most 1.");
      return false;
    }
    if (!torchAvailable_) {
      if (error != nullptr) *error = captureError(kCaptureErrorDeviceNotAvailable, "The torch is not available now.");
      return false;
    }
    if (torchMode_ != CaptureTorchMode::On) {
      changes.push_back({kCaptureDeviceTorchModeKey, Value(static_cast<int>(CaptureTorchMode::On))});
    }
    if (level != torchLevel_) startExposureAdjustmentLocked(changes);
    torchMode_ = CaptureTorchMode::On;
    torchLevel_ = level;
  }
  notify(changes);
  return true;
}

bool CaptureDevice::isFocusModeSupported(CaptureFocusMode mode) const {
  // Locked needs no autofocus, so a fixed-focus camera accepts it and nothing else.
  return mode == CaptureFocusMode::Locked || description_.hasAutofocus;
}

CaptureFocusMode CaptureDevice::focusMode() const {
  std::lock_guard hold(mutex_);
  return focusMode_;
}

void CaptureDevice::setFocusMode(CaptureFocusMode mode) {
  std::vector<Change> changes;
  {
    std::lock_guard hold(mutex_);
    checkCanChange("setFocusMode", isFocusModeSupported(mode));
    if (mode != focusMode_) changes.push_back({kCaptureDeviceFocusModeKey, Value(static_cast<int>(mode))});
    focusMode_ = mode;
    // Runs even when the mode already was AutoFocus: asking again starts the sweep afresh, without
    // a second mode change.
    if (mode == CaptureFocusMode::AutoFocus) startFocusSweepLocked(changes);
  }
  notify(changes);
}

CapturePoint CaptureDevice::focusPointOfInterest() const {
  std::lock_guard hold(mutex_);
  return focusPoint_;
}

void CaptureDevice::setFocusPointOfInterest(CapturePoint point) {
  std::lock_guard hold(mutex_);
  checkCanChange("setFocusPointOfInterest", isFocusPointOfInterestSupported());
  // Points outside the picture are pulled to its edge: (1.3, -0.2) becomes (1, 0). Moving the
  // point starts no sweep; that takes a setFocusMode(AutoFocus) afterwards.
  focusPoint_ = CapturePoint{std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
}

CaptureAutoFocusRangeRestriction CaptureDevice::autoFocusRangeRestriction() const {
  std::lock_guard hold(mutex_);
  return rangeRestriction_;
}

void CaptureDevice::setAutoFocusRangeRestriction(CaptureAutoFocusRangeRestriction restriction) {
  std::lock_guard hold(mutex_);
  checkCanChange("setAutoFocusRangeRestriction", isAutoFocusRangeRestrictionSupported());
  rangeRestriction_ = restriction;
}

bool CaptureDevice::isAdjustingFocus() const {
  std::lock_guard hold(mutex_);
  // True until advanceTo clears the end time, even if the clock has already passed it.
  return focusSweepEnd_.has_value();
}

bool CaptureDevice::isExposureModeSupported(CaptureExposureMode) const { return true; }

CaptureExposureMode CaptureDevice::exposureMode() const {
  std::lock_guard hold(mutex_);
  return exposureMode_;
}

void CaptureDevice::setExposureMode(CaptureExposureMode mode) {
  std::vector<Change> changes;
  {
    std::lock_guard hold(mutex_);
    checkCanChange("setExposureMode", isExposureModeSupported(mode));
    exposureMode_ = mode;
    if (mode != CaptureExposureMode::Locked) startExposureAdjustmentLocked(changes);
  }
  notify(changes);
}

CapturePoint CaptureDevice::exposurePointOfInterest() const {
  std::lock_guard hold(mutex_);
  return exposurePoint_;
}

void CaptureDevice::setExposurePointOfInterest(CapturePoint point) {
  std::vector<Change> changes;
  {
    std::lock_guard hold(mutex_);
    checkCanChange("setExposurePointOfInterest", isExposurePointOfInterestSupported());
    exposurePoint_ = CapturePoint{std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
    // Unlike the focus point, a new exposure point takes effect at once, unless exposure is
    // locked.
    if (exposureMode_ != CaptureExposureMode::Locked) startExposureAdjustmentLocked(changes);
  }
  notify(changes);
}

bool CaptureDevice::isAdjustingExposure() const {
  std::lock_guard hold(mutex_);
  return exposureAdjustmentEnd_.has_value();
}

int CaptureDevice::iso() const {
  std::lock_guard hold(mutex_);
  return iso_;
}

Duration CaptureDevice::activeVideoMinFrameDuration() const {
  std::lock_guard hold(mutex_);
  return frameDuration_;
}

void CaptureDevice::setActiveVideoMinFrameDuration(Duration duration) {
  std::lock_guard hold(mutex_);
  checkCanChange("setActiveVideoMinFrameDuration", true);
  // A request of 1 ms is raised to the shortest duration. Zero and negative values are raised too,
  // which keeps the division by the exposure time in capture() valid.
  frameDuration_ = std::max(duration, kShortestFrameDuration);
}

ObserverToken CaptureDevice::addObserver(const std::string& keyPath, KeyValueObservingOptions options,
                                         KeyValueObserver observer) {
  // The stored callback reads the new value under the key that notify() files it under, then trims
  // the change to this observer's options.
  ObserverToken token =
      observers_.addObserver(keyPath, [keyPath, options, observer](const Notification& notification) {
        observer(keyPath, changeDictionary(notification.userInfo[kKeyValueChangeNewKey], options));
      });
  // Called directly, before the token is returned. Registering first means that a change made in
  // between is not missed.
  if ((options & kKeyValueObservingOptionInitial) != 0) observer(keyPath, changeDictionary(currentValue(keyPath), options));
  return token;
}

// Goes through the getters, which lock mutex_, so it must not be called with the mutex held. A key
// path not listed here gives an empty Value.
Value CaptureDevice::currentValue(const std::string& keyPath) const {
  if (keyPath == kCaptureDeviceAdjustingFocusKey) return Value(isAdjustingFocus());
  if (keyPath == kCaptureDeviceAdjustingExposureKey) return Value(isAdjustingExposure());
  if (keyPath == kCaptureDeviceFocusModeKey) return Value(static_cast<int>(focusMode()));
  if (keyPath == kCaptureDeviceTorchModeKey) return Value(static_cast<int>(torchMode()));
  return Value();
}

void CaptureDevice::setFrameSource(std::shared_ptr<FrameSource> source) {
  std::lock_guard hold(mutex_);
  // Null brings back the test pattern, as in the constructor, so frameSource_ is never null and
  // capture() can call it unchecked.
  frameSource_ = source ? std::move(source) : FrameSource::testPattern();
}

std::shared_ptr<FrameSource> CaptureDevice::frameSource() const {
  std::lock_guard hold(mutex_);
  return frameSource_;
}

void CaptureDevice::setTorchAvailable(bool available) {
  std::vector<Change> changes;
  {
    std::lock_guard hold(mutex_);
    // Becoming available again does not relight the torch: the level stays 0 until a torch setter
    // runs, even while the mode reads On.
    torchAvailable_ = available;
    // An overheated torch goes dark at once.
    if (!available && torchLevel_ > 0) {
      torchLevel_ = 0;
      startExposureAdjustmentLocked(changes);
    }
  }
  notify(changes);
}

void CaptureDevice::setLockForConfigurationFailsForTesting(bool fails) {
  std::lock_guard hold(mutex_);
  lockFails_ = fails;
}

void CaptureDevice::setISO(int iso) {
  std::lock_guard hold(mutex_);
  iso_ = iso;
}

// Call with mutex_ held. A sweep already under way is extended without a second notice, so
// observers see one true and one false. With a 300 ms sweep started at 0 and again at 200 ms, the
// end moves from 300 to 500 ms.
void CaptureDevice::startFocusSweepLocked(std::vector<Change>& changes) {
  if (!focusSweepEnd_) changes.push_back({kCaptureDeviceAdjustingFocusKey, Value(true)});
  focusSweepEnd_ = now() + description_.focusSweepDuration;
}

// Works like the focus sweep, mutex_ held included. Torch changes lead here as well as the
// exposure setters, since a different light needs a new exposure.
void CaptureDevice::startExposureAdjustmentLocked(std::vector<Change>& changes) {
  if (!exposureAdjustmentEnd_) changes.push_back({kCaptureDeviceAdjustingExposureKey, Value(true)});
  exposureAdjustmentEnd_ = now() + description_.exposureAdjustmentDuration;
}

// Ends whatever is due by the given time; an end exactly at that time counts. The caller supplies
// the time, so it need not be the clock's.
void CaptureDevice::advanceTo(MonotonicTime time) {
  std::vector<Change> changes;
  {
    std::lock_guard hold(mutex_);
    if (focusSweepEnd_ && time >= *focusSweepEnd_) {
      focusSweepEnd_.reset();
      changes.push_back({kCaptureDeviceAdjustingFocusKey, Value(false)});
      // A one-shot sweep leaves the lens where it found focus.
      if (focusMode_ == CaptureFocusMode::AutoFocus) {
        focusMode_ = CaptureFocusMode::Locked;
        changes.push_back({kCaptureDeviceFocusModeKey, Value(static_cast<int>(focusMode_))});
      }
    }
    if (exposureAdjustmentEnd_ && time >= *exposureAdjustmentEnd_) {
      exposureAdjustmentEnd_.reset();
      changes.push_back({kCaptureDeviceAdjustingExposureKey, Value(false)});
    }
  }
  notify(changes);
}

// The largest time lies past any end, so a pending sweep and adjustment finish at once, whatever
// the clock says.
void CaptureDevice::settle() { advanceTo(MonotonicTime::max()); }

std::optional<CaptureDevice::Capture> CaptureDevice::capture(Duration time, int64_t frameNumber, int width,
                                                             int height) {
  FrameRequest request;
  request.time = time;
  request.frameNumber = frameNumber;
  request.width = width;
  request.height = height;
  std::shared_ptr<FrameSource> source;
  int iso = 0;
  Duration frameDuration;
  {
    // One locked section, so the values belong together. Copying the shared pointer keeps the
    // source alive if setFrameSource replaces it while it is drawing.
    std::lock_guard hold(mutex_);
    // Follows the level, not the mode: a torch that is On but unavailable lights nothing in the
    // frame.
    request.torchOn = torchLevel_ > 0;
    request.torchLevel = torchLevel_;
    source = frameSource_;
    iso = iso_;
    frameDuration = frameDuration_;
  }
  // The source runs without the device's lock: it may read the device.
  std::optional<CameraFrame> frame = source->frameFor(request);
  if (!frame || frame->picture == nullptr) return std::nullopt;

  Capture capture{*frame, Value()};
  // Exif from the source is taken whole; the device's own values are not merged in.
  if (frame->exif) {
    capture.exif = *frame->exif;
  } else {
    // The whole frame duration is taken as the exposure time: 1/30 s gives a shutter speed value
    // of log2(30), about 4.9.
    const double exposureTime = toSeconds(frameDuration);
    // A mean luma of 8 gives brightness 0 and 128 gives 4. The floor of 1 keeps the logarithm
    // finite for a black picture, which gives -3.
    const double brightness = std::log2(std::max(meanLuma(*frame->picture), 1.0) / 8.0);
    capture.exif = Value::dictionary({
        {kExifISOSpeedRatingsKey, Value::array({Value(iso)})},
        {kExifExposureTimeKey, Value(exposureTime)},
        {kExifShutterSpeedValueKey, Value(std::log2(1.0 / exposureTime))},
        {kExifBrightnessValueKey, Value(brightness)},
    });
  }
  return capture;
}

// Call without mutex_ held. Changes go out in the order they were collected.
void CaptureDevice::notify(const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    observers_.post(change.keyPath, NotificationObject(), Value::dictionary({{kKeyValueChangeNewKey, change.value}}));
  }
}

}  // namespace plat
