/*
 * Runs a camera on a thread of its own and passes its pictures to clients. While a session runs, a
 * chain of timers on the camera thread takes one frame each: the device captures a picture, which
 * is converted for each enabled video output and queued to that output's delegate. Session and
 * output settings sit behind their own mutex_, which is released before foreign code is called or
 * a thread is joined. Callbacks hold the session weakly, so a running camera does not keep it
 * alive.
 */
#include "platform/media/capture_session.h"

#include <algorithm>
#include <stdexcept>

#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/run_loop.h"

namespace plat {

namespace {

constexpr const char* kFrameTakenNotification = "frame";

bool isDeliverable(PixelFormatType format) {
  auto formats = CaptureVideoDataOutput::availableVideoPixelFormatTypes();
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Ends a camera thread. A thread cannot join itself: when the session is
// stopped (or destroyed) from a callback on its own camera thread, the
// thread is ended from the worker pool once that callback has returned.
void retire(std::unique_ptr<LoopThread> thread) {
  if (thread == nullptr || !thread->loop().isCurrent()) return;  // destroyed here, joining the thread
  std::shared_ptr<LoopThread> lastly(std::move(thread));
  DispatchQueue::global().async([lastly] {});
}

}  // namespace

// Returns null, with *error filled when given, for a null device or when the application is not
// authorized.
std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(std::shared_ptr<CaptureDevice> device,
                                                                              Error* error) {
  if (device == nullptr) {
    if (error != nullptr) *error = captureError(kCaptureErrorDeviceNotAvailable, "No camera was given.");
    return nullptr;
  }
  if (CameraHardware::authorizationStatus() == CaptureAuthorizationStatus::NotDetermined) {
    CaptureDevice::requestAccessForMediaType(kMediaTypeVideo, nullptr);
  }
  // The status is read again because the request above may have settled it. A status that is still
  // NotDetermined is refused just like a denial.
  if (CameraHardware::authorizationStatus() != CaptureAuthorizationStatus::Authorized) {
    if (error != nullptr) {
      *error = captureError(kCaptureErrorNotAuthorized, "The application is not allowed to use the camera.");
    }
    return nullptr;
  }
  return std::make_shared<CaptureDeviceInput>(Passkey{}, std::move(device));
}

bool CaptureConnection::isEnabled() const {
  std::lock_guard hold(mutex_);
  return enabled_;
}

// takeFrame reads the flag for each frame, so a change counts from the next frame taken.
// Deliveries already queued still run.
void CaptureConnection::setEnabled(bool enabled) {
  std::lock_guard hold(mutex_);
  enabled_ = enabled;
}

// Counts a frame as in flight until its delivery has run or was dropped with its queue.
struct CaptureVideoDataOutput::DeliveryTicket {
  explicit DeliveryTicket(std::shared_ptr<CaptureVideoDataOutput> owner) : output(std::move(owner)) {}
  DeliveryTicket(const DeliveryTicket&) = delete;
  DeliveryTicket& operator=(const DeliveryTicket&) = delete;
  // A strong reference, so that the mutex and the counter still exist when the destructor runs, on
  // whichever thread drops the last copy of the ticket.
  std::shared_ptr<CaptureVideoDataOutput> output;
  ~DeliveryTicket() {
    // The last copy of a ticket must be released while the output's mutex_ is not held, because it
    // is locked here.
    std::lock_guard hold(output->mutex_);
    --output->inFlight_;
  }
};

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create() {
  return std::make_shared<CaptureVideoDataOutput>(Passkey{});
}

std::vector<PixelFormatType> CaptureVideoDataOutput::availableVideoPixelFormatTypes() {
  return {kPixelFormat420YpCbCr8BiPlanarVideoRange, kPixelFormat420YpCbCr8BiPlanarFullRange, kPixelFormat32BGRA};
}

// Settings without a pixel format select the video-range default rather than keep the earlier
// format. An unsupported format throws before anything is stored, so the old one stays in force.
void CaptureVideoDataOutput::setVideoSettings(const Value& settings) {
  PixelFormatType format = kPixelFormat420YpCbCr8BiPlanarVideoRange;
  const Value& requested = settings[kPixelBufferPixelFormatTypeKey];
  if (!requested.isAbsent()) {
    if (!requested.isInt() || !isDeliverable(static_cast<PixelFormatType>(requested.asInt()))) {
      throw std::invalid_argument("CaptureVideoDataOutput::setVideoSettings: unsupported pixel format");
    }
    format = static_cast<PixelFormatType>(requested.asInt());
  }
  std::lock_guard hold(mutex_);
  pixelFormat_ = format;
}

Value CaptureVideoDataOutput::videoSettings() const {
  return Value::dictionary({{kPixelBufferPixelFormatTypeKey, Value(static_cast<int64_t>(pixelFormat()))}});
}

PixelFormatType CaptureVideoDataOutput::pixelFormat() const {
  std::lock_guard hold(mutex_);
  return pixelFormat_;
}

bool CaptureVideoDataOutput::alwaysDiscardsLateVideoFrames() const {
  std::lock_guard hold(mutex_);
  return discardsLateFrames_;
}

void CaptureVideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discards) {
  std::lock_guard hold(mutex_);
  discardsLateFrames_ = discards;
}

void CaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate, std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard hold(mutex_);
  // Delegate and queue are set or cleared together: if either is missing, neither is kept, and
  // deliver then ignores frames.
  const bool cleared = delegate.expired() || queue == nullptr;
  delegate_ = cleared ? std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate>() : std::move(delegate);
  queue_ = cleared ? nullptr : std::move(queue);
  // Counts up on every call, even for the same delegate. Callbacks queued earlier carry the old
  // number, so delegateFor gives them null and they do nothing.
  ++registration_;
}

std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> CaptureVideoDataOutput::sampleBufferDelegate() const {
  std::lock_guard hold(mutex_);
  return delegate_;
}

std::shared_ptr<DispatchQueue> CaptureVideoDataOutput::sampleBufferCallbackQueue() const {
  std::lock_guard hold(mutex_);
  return queue_;
}

// Called on the delegate's queue just before a callback. The strong reference keeps the delegate
// alive during the call, and the lock is gone by then, so the callback may use the output's own
// methods.
std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> CaptureVideoDataOutput::delegateFor(
    uint64_t registration) const {
  std::lock_guard hold(mutex_);
  if (registration != registration_) return nullptr;
  return delegate_.lock();
}

void CaptureVideoDataOutput::deliver(const std::shared_ptr<SampleBuffer>& sampleBuffer) {
  std::shared_ptr<DispatchQueue> queue;
  uint64_t registration = 0;
  bool late = false;
  {
    std::lock_guard hold(mutex_);
    // With nobody to receive it, the frame is neither counted nor reported as dropped.
    if (queue_ == nullptr || delegate_.expired()) return;
    queue = queue_;
    registration = registration_;
    // inFlight_ includes the frame whose callback is running now. With 0 in flight a frame is
    // never late. With 1 in flight it is late if late frames are discarded; otherwise frames queue
    // up until kMaxWaitingFrames are in flight, which bounds the memory they hold.
    late = inFlight_ > 0 && (discardsLateFrames_ || inFlight_ >= kMaxWaitingFrames);
    if (!late) ++inFlight_;
  }
  auto self = shared_from_this();
  if (late) {
    // A drop notice has no ticket, so notices waiting in the queue do not make later frames late.
    queue->async([self, sampleBuffer, registration] {
      if (auto delegate = self->delegateFor(registration)) {
        delegate->captureOutputDidDropSampleBuffer(*self, sampleBuffer, *self->connection());
      }
    });
    return;
  }
  // The closure must hold the ticket. Captured there, it lowers the count once the callback is
  // done, or skipped for an outdated registration; kept only as a local, it would lower the count
  // as soon as deliver returned.
  auto ticket = std::make_shared<DeliveryTicket>(self);
  queue->async([self, sampleBuffer, registration, ticket] {
    if (auto delegate = self->delegateFor(registration)) {
      delegate->captureOutputDidOutputSampleBuffer(*self, sampleBuffer, *self->connection());
    }
  });
}

std::shared_ptr<CaptureSession> CaptureSession::create() { return std::make_shared<CaptureSession>(Passkey{}); }

CaptureSession::CaptureSession(Passkey) {}

// A timer callback may hold the last reference, so this can run on the camera thread itself, the
// case retire tells apart.
CaptureSession::~CaptureSession() {
  std::unique_ptr<LoopThread> thread;
  {
    std::lock_guard hold(mutex_);
    running_ = false;
    thread = std::move(cameraThread_);
  }
  retire(std::move(thread));
}

void CaptureSession::beginConfiguration() {
  std::lock_guard hold(mutex_);
  ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
  std::lock_guard hold(mutex_);
  // A commit without a matching begin is ignored, so the depth never falls below zero.
  if (configurationDepth_ > 0) --configurationDepth_;
}

// Width 0 means the preset cannot be used, either because it is unknown or because it exceeds the
// camera in one dimension. For a camera of at most 640x480, the 1280x720 preset gives {0, 0},
// Medium gives {480, 360} and High gives {640, 480}.
std::pair<int, int> CaptureSession::sizeForPreset(const std::string& preset, const CaptureDevice& device) {
  std::pair<int, int> size{0, 0};
  if (preset == kCaptureSessionPresetHigh) return {device.maxWidth(), device.maxHeight()};
  if (preset == kCaptureSessionPreset640x480) size = {640, 480};
  if (preset == kCaptureSessionPreset1280x720) size = {1280, 720};
  if (preset == kCaptureSessionPreset352x288) size = {352, 288};
  if (preset == kCaptureSessionPresetMedium) size = {480, 360};
  if (size.first > device.maxWidth() || size.second > device.maxHeight()) return {0, 0};
  return size;
}

bool CaptureSession::canSetSessionPreset(const std::string& preset) const {
  bool known = preset == kCaptureSessionPresetHigh || preset == kCaptureSessionPreset640x480 ||
               preset == kCaptureSessionPreset1280x720 || preset == kCaptureSessionPreset352x288 ||
               preset == kCaptureSessionPresetMedium;
  if (!known) return false;
  std::lock_guard hold(mutex_);
  auto camera = cameraLocked();
  // Without a camera any known preset is accepted. A camera added later may be too small for it,
  // which is why takeFrame checks the size again.
  return camera == nullptr || sizeForPreset(preset, *camera).first > 0;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
  if (!canSetSessionPreset(preset)) {
    throw std::invalid_argument("CaptureSession::setSessionPreset: cannot use the preset " + preset);
  }
  std::lock_guard hold(mutex_);
  preset_ = preset;
}

std::string CaptureSession::sessionPreset() const {
  std::lock_guard hold(mutex_);
  return preset_;
}

// The caller must hold mutex_. The shared pointer returned lets it go on using the device after
// unlocking, even if the input is removed meanwhile.
std::shared_ptr<CaptureDevice> CaptureSession::cameraLocked() const {
  for (const auto& input : inputs_) {
    if (auto* camera = dynamic_cast<CaptureDeviceInput*>(input.get())) return camera->device();
  }
  return nullptr;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureInput>& input) const {
  if (input == nullptr) return false;
  std::lock_guard hold(mutex_);
  if (std::find(inputs_.begin(), inputs_.end(), input) != inputs_.end()) return false;
  // One camera per session.
  return dynamic_cast<CaptureDeviceInput*>(input.get()) == nullptr || cameraLocked() == nullptr;
}

void CaptureSession::addInput(const std::shared_ptr<CaptureInput>& input) {
  if (!canAddInput(input)) throw std::invalid_argument("CaptureSession::addInput: the input cannot be added");
  std::lock_guard hold(mutex_);
  inputs_.push_back(input);
}

// Removing an input that was not added does nothing. If the camera is removed while running, the
// timers go on but takeFrame takes no pictures until there is a camera again.
void CaptureSession::removeInput(const std::shared_ptr<CaptureInput>& input) {
  std::lock_guard hold(mutex_);
  inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}

std::vector<std::shared_ptr<CaptureInput>> CaptureSession::inputs() const {
  std::lock_guard hold(mutex_);
  return inputs_;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  if (output == nullptr) return false;
  std::lock_guard hold(mutex_);
  return std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
  if (!canAddOutput(output)) throw std::invalid_argument("CaptureSession::addOutput: the output cannot be added");
  std::lock_guard hold(mutex_);
  outputs_.push_back(output);
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  std::lock_guard hold(mutex_);
  outputs_.erase(std::remove(outputs_.begin(), outputs_.end(), output), outputs_.end());
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
  std::lock_guard hold(mutex_);
  return outputs_;
}

void CaptureSession::startRunning() {
  {
    std::lock_guard hold(mutex_);
    if (running_) return;
    running_ = true;
    framesTaken_ = 0;
    auto camera = cameraLocked();
    // Read once per run: a new frame duration set on the device takes effect at the next start.
    frameDuration_ = camera ? camera->activeVideoMinFrameDuration() : kCaptureDefaultFrameDuration;
    // Uses the main loop's clock because the device times its sweeps and adjustments on it, and
    // takeFrame passes this loop's time to advanceTo.
    cameraThread_ = std::make_unique<LoopThread>("plat.camera", RunLoop::main().clock());
    startTime_ = cameraThread_->loop().now();
    // Makes the first frame due one frame duration after the start, not at the start itself.
    lastFrameDue_ = startTime_;
    cameraThread_->post([weak = weak_from_this()] {
      if (auto session = weak.lock()) session->scheduleNextFrame();
    });
  }
  postNotification(kCaptureSessionDidStartRunningNotification);
}

void CaptureSession::scheduleNextFrame() {
  MonotonicTime due;
  {
    std::lock_guard hold(mutex_);
    // Checking for the current loop ends the timer chain of an earlier run. If a camera callback
    // stops and restarts the session, running_ is true again, but the old thread is no longer
    // cameraThread_ and must not schedule more frames.
    if (!running_ || cameraThread_ == nullptr || !cameraThread_->loop().isCurrent()) return;
    // Frames fall on whole frame times since the start. A camera that fell
    // behind takes the latest frame due at once and skips those before it.
    const MonotonicTime now = cameraThread_->loop().now();
    due = lastFrameDue_ + frameDuration_;
    // With a start at 0 ms, 10 ms frames, the last due at 20 and now 57, the next would be 30,
    // already past. 57 / 10 rounds down to 5, so the frame due at 50 is taken at once, 30 and 40
    // are skipped, and the next is due at 60. frameDuration_ must be above zero for the division.
    if (due <= now) due = startTime_ + ((now - startTime_) / frameDuration_) * frameDuration_;
    lastFrameDue_ = due;
  }
  RunLoop::current().addTimerAt(due, [weak = weak_from_this()] {
    if (auto session = weak.lock()) {
      session->takeFrame();
      // Scheduled after the frame is taken, so that the time spent on it counts when deciding
      // whether the camera fell behind.
      session->scheduleNextFrame();
    }
  });
}

// Frames already handed to a delegate's queue may still arrive after this returns.
void CaptureSession::stopRunning() {
  std::unique_ptr<LoopThread> thread;
  std::shared_ptr<CaptureDevice> camera;
  {
    std::lock_guard hold(mutex_);
    if (!running_) return;
    running_ = false;
    thread = std::move(cameraThread_);
    camera = cameraLocked();
  }
  // Must run without mutex_: joining waits for the camera thread, whose takeFrame and
  // scheduleNextFrame need that mutex to finish.
  retire(std::move(thread));
  // No further frame will call advanceTo, so without this a sweep under way would leave
  // adjustingFocus true. Called from another thread, it follows the join, so no frame of this run
  // can come after it.
  if (camera != nullptr) camera->settle();
  postNotification(kCaptureSessionDidStopRunningNotification);
}

bool CaptureSession::isRunning() const {
  std::lock_guard hold(mutex_);
  return running_;
}

// The session still counts as running and its timers go on, but takeFrame returns early. Frame
// numbers therefore stand still while frame times keep growing, and the device is not advanced
// until the first frame afterwards.
void CaptureSession::beginInterruption() {
  {
    std::lock_guard hold(mutex_);
    if (interrupted_) return;
    interrupted_ = true;
  }
  postNotification(kCaptureSessionWasInterruptedNotification);
}

void CaptureSession::endInterruption() {
  {
    std::lock_guard hold(mutex_);
    if (!interrupted_) return;
    interrupted_ = false;
  }
  postNotification(kCaptureSessionInterruptionEndedNotification);
}

bool CaptureSession::isInterrupted() const {
  std::lock_guard hold(mutex_);
  return interrupted_;
}

// The observer must not be empty, since calling an empty std::function throws.
ObserverToken CaptureSession::addFrameObserver(std::function<void()> observer) {
  return frameObservers_.addObserver(kFrameTakenNotification, [observer](const Notification&) { observer(); });
}

// Stopping does not clear the picture, so the last one taken stays readable.
CaptureSession::TakenPicture CaptureSession::latestPicture() const {
  std::lock_guard hold(mutex_);
  return latestPicture_;
}

// Callers release mutex_ first, so that observers may call back into the session.
void CaptureSession::postNotification(const char* name) {
  NotificationCenter::defaultCenter().post(name, NotificationObject(this));
}

void CaptureSession::takeFrame() {
  std::shared_ptr<CaptureDevice> camera;
  std::vector<std::shared_ptr<CaptureVideoDataOutput>> outputs;
  std::pair<int, int> size;
  MonotonicTime now;
  int64_t frameNumber = 0;
  {
    // Everything the frame needs is copied under the lock. Capturing and converting then run
    // without it, so clients are not held up and observers of the device may call the session.
    std::lock_guard hold(mutex_);
    if (!running_ || interrupted_ || cameraThread_ == nullptr || !cameraThread_->loop().isCurrent()) return;
    camera = cameraLocked();
    if (camera == nullptr) return;
    size = sizeForPreset(preset_, *camera);
    if (size.first == 0) return;
    for (const auto& output : outputs_) {
      auto video = std::dynamic_pointer_cast<CaptureVideoDataOutput>(output);
      if (video != nullptr && video->connection()->isEnabled()) outputs.push_back(std::move(video));
    }
    now = cameraThread_->loop().now();
    // Counted before capturing, so a source that shows nothing leaves a gap in the numbers.
    frameNumber = framesTaken_++;
  }
  const Duration time = now - startTime_;
  // Comes before capture, so that sweeps and adjustments due by now have ended when the picture is
  // taken.
  camera->advanceTo(now);
  std::optional<CaptureDevice::Capture> capture = camera->capture(time, frameNumber, size.first, size.second);
  if (!capture) return;
  {
    std::lock_guard hold(mutex_);
    latestPicture_ = TakenPicture{capture->frame.picture, size.first, size.second};
  }
  Value attachments = Value::dictionary();
  if (!capture->exif.isAbsent()) attachments.set(kExifDictionaryKey, capture->exif);
  for (const auto& output : outputs) {
    // Each output may want a different pixel format, so each gets its own buffer. A failed
    // conversion skips that output only.
    auto buffer = convertPixelBuffer(*capture->frame.picture, output->pixelFormat(), size.first, size.second, true);
    if (buffer == nullptr) continue;
    output->deliver(std::make_shared<SampleBuffer>(std::move(buffer), time, attachments));
  }
  // Posted after latestPicture_ is stored, so an observer can read this frame there. It is posted
  // even if no output took the frame.
  frameObservers_.post(kFrameTakenNotification);
}

}  // namespace plat
