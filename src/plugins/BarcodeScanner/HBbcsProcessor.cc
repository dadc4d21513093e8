/*
 * Runs a scan as a chain of main loop steps: set-up, a delayed presentation, frames read one by
 * one, then an ending that answers the page. Success, failure and cancellation all pass through
 * barcodeScanDone before they answer, so the camera and the screen are let go first. The capturing
 * flag, switched on by the screen once it has appeared, decides whether a frame is read. Timers
 * and posted calls hold the processor weakly; its reference to itself is what keeps it alive
 * between them, and the scan count tells a delayed release whether a newer scan has begun.
 */
#include "plugins/BarcodeScanner/HBbcsProcessor.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/image.h"
#include "platform/media/asset_library.h"
#include "platform/ui/capture_video_preview_layer.h"
#include "plugins/BarcodeScanner/HBBarcodeScanner.h"
#include "plugins/BarcodeScanner/HBbcsDecoder.h"
#include "plugins/BarcodeScanner/HBbcsFormats.h"
#include "plugins/BarcodeScanner/HBbcsViewController.h"

std::shared_ptr<HBbcsProcessor> HBbcsProcessor::initWithPlugin(
    const std::shared_ptr<HBBarcodeScanner>& plugin, std::optional<std::string> callback,
    const std::shared_ptr<plat::ViewController>& parentViewController, std::optional<std::string> alterateOverlayXib,
    HBbcsCaptureFactory factory) {
  auto processor = std::make_shared<HBbcsProcessor>(Passkey{}, plugin, std::move(callback), parentViewController,
                                                    std::move(alterateOverlayXib), std::move(factory));
  // A deliberate cycle, broken by the timer in barcodeScanDone. Without it the processor would die
  // as soon as HBBarcodeScanner::scan returned, because the plugin and the posted call hold it
  // weakly.
  processor->selfHold_ = processor;
  return processor;
}

HBbcsProcessor::HBbcsProcessor(Passkey, const std::shared_ptr<HBBarcodeScanner>& plugin,
                               std::optional<std::string> callback,
                               const std::shared_ptr<plat::ViewController>& parentViewController,
                               std::optional<std::string> alternateXib, HBbcsCaptureFactory factory)
    : plugin_(plugin), callback_(std::move(callback)), parentViewController_(parentViewController),
      alternateXib_(std::move(alternateXib)), factory_(std::move(factory)) {}

HBbcsProcessor::~HBbcsProcessor() {
  if (captureSession_) captureSession_->stopRunning();
}

void HBbcsProcessor::scanBarcode() {
  plat::assertMainThread("HBbcsProcessor::scanBarcode");
  // Counted before set-up, so a release timer left by the previous scan already sees a different
  // number.
  ++scans_;
  if (std::optional<std::string> failure = setUpCaptureSession()) {
    // Goes through barcodeScanDone too, so a half-built session is stopped and the self hold is
    // released after a failure as well.
    barcodeScanFailed(*failure);
    return;
  }
  // Made after set-up, because the screen takes the preview layer from this processor when it
  // loads its view.
  viewController_ = std::make_shared<HBbcsViewController>(shared_from_this(), alternateXib_);
  viewController_->setOrientationDelegate(parentViewController_);
  plat::RunLoop::main().addTimer(plat::durationFromSeconds(kOpenDialogDelay),
                                 plat::bindWeak(this, &HBbcsProcessor::openDialog));
}

void HBbcsProcessor::openDialog() {
  auto parent = parentViewController();
  // The scan may have ended during the delay, which clears viewController_, or the parent may be
  // gone; either way there is nothing to present.
  if (viewController_ == nullptr || parent == nullptr) return;
  parent->presentViewController(viewController_, true);
}

std::shared_ptr<plat::CaptureDevice> HBbcsProcessor::chooseCamera() const {
  if (!isFrontCamera_) return plat::CaptureDevice::defaultDeviceWithMediaType(plat::kMediaTypeVideo);
  std::shared_ptr<plat::CaptureDevice> front;
  for (const auto& device : plat::CaptureDevice::devicesWithMediaType(plat::kMediaTypeVideo)) {
    // No break, so with several front cameras the last one listed wins. With none, front stays
    // null and set-up fails.
    if (device->position() == plat::CaptureDevicePosition::Front) front = device;
  }
  return front;
}

// Runs the steps in order and returns at the first refusal; the caller passes the message to the
// page. The session and output are made anew each time, so a flip does not reuse those of the
// other camera.
std::optional<std::string> HBbcsProcessor::setUpCaptureSession() {
  captureSession_ = factory_.makeSession();
  if (captureSession_ == nullptr) return "unable to obtain video capture device";

  // A device without a front camera fails here rather than handing on no device.
  std::shared_ptr<plat::CaptureDevice> camera = chooseCamera();
  if (camera == nullptr) return "unable to obtain video capture device";
  auto input = plat::CaptureDeviceInput::deviceInputWithDevice(camera);
  if (input == nullptr) return "unable to obtain video capture device input";

  videoOutput_ = factory_.makeVideoOutput();
  if (videoOutput_ == nullptr) return "unable to obtain video capture output";
  // The frame readers accept BGRA alone; in another format each frame would be refused and no
  // barcode would ever be found.
  videoOutput_->setVideoSettings(plat::Value::dictionary(
      {{plat::kPixelBufferPixelFormatTypeKey, plat::Value(static_cast<int64_t>(plat::kPixelFormat32BGRA))}}));
  // Decoding happens on the main queue, so a frame that arrives while an earlier one is being read
  // is dropped instead of building a backlog.
  videoOutput_->setAlwaysDiscardsLateVideoFrames(true);
  // Delivery on the main queue keeps all state on one thread, as the frame callback asserts. The
  // delegate is passed weakly, so the output does not add another owner.
  videoOutput_->setSampleBufferDelegate(weak_from_this(), plat::DispatchQueue::main().shared_from_this());

  // Each can... question comes before its change, so a refusal ends as an error message for the
  // page.
  if (!captureSession_->canSetSessionPreset(plat::kCaptureSessionPresetMedium)) {
    return "unable to preset medium quality video capture";
  }
  captureSession_->setSessionPreset(plat::kCaptureSessionPresetMedium);
  if (!captureSession_->canAddInput(input)) return "unable to add video capture device input to session";
  captureSession_->addInput(input);
  if (!captureSession_->canAddOutput(videoOutput_)) return "unable to add video capture output to session";
  captureSession_->addOutput(videoOutput_);

  previewLayer_ = plat::CaptureVideoPreviewLayer::layerWithSession(captureSession_);
  // Starting waits for a later turn of the main loop. The session is captured weakly, so one that
  // has been dropped by then is not started.
  plat::RunLoop::main().post([session = std::weak_ptr<plat::CaptureSession>(captureSession_)] {
    if (auto running = session.lock()) running->startRunning();
  });
  return std::nullopt;
}

// Works on a scan in whatever state it has reached: each object is checked before use, since a
// failed set-up may have made none of them. It sends no answer; the callers do that afterwards.
void HBbcsProcessor::barcodeScanDone() {
  plat::assertMainThread("HBbcsProcessor::barcodeScanDone");
  // Cleared first, so a frame that still arrives is ignored. The next screen sets it again when it
  // appears.
  capturing_ = false;
  if (captureSession_) captureSession_->stopRunning();
  // Frames already on their way to the main queue are not read.
  if (videoOutput_) videoOutput_->setSampleBufferDelegate({}, nullptr);
  // Only our own screen goes, and only when it is up: after a set-up failure
  // it never was, and whatever else the parent shows stays.
  if (viewController_ && viewController_->presentingViewController() != nullptr) {
    viewController_->dismissViewController(true);
  }
  // Also makes an openDialog still waiting on its timer do nothing, unless a new scan has made
  // another screen.
  viewController_.reset();
  // The timer remembers the number of the scan that ended. After a plain end of scan 1 the count
  // is still 1 and the self hold goes; after a flip it is already 2, so the processor stays.
  plat::RunLoop::main().addTimer(plat::durationFromSeconds(kReleaseDelay),
                                 [weak = weak_from_this(), scan = scans_] {
                                   auto self = weak.lock();
                                   // A scan started since (a flip) keeps the processor.
                                   if (self && self->scans_ == scan) self->selfHold_.reset();
                                 });
}

void HBbcsProcessor::barcodeScanSucceeded(const std::string& text, const std::string& format) {
  barcodeScanDone();
  // The plugin is looked up at the last moment; if it has gone, the scan still ends but no answer
  // is written.
  if (auto scanner = plugin()) scanner->returnSuccess(text, format, false, false, callback_);
}

void HBbcsProcessor::barcodeScanFailed(const std::string& message) {
  barcodeScanDone();
  if (auto scanner = plugin()) scanner->returnError(message, callback_);
}

void HBbcsProcessor::barcodeScanCancelled() {
  barcodeScanDone();
  // The flip flag makes returnSuccess stay silent. It is cleared only after this call, so a later
  // cancellation of the restarted scan is answered.
  if (auto scanner = plugin()) scanner->returnSuccess("", "", true, isFlipped_, callback_);
  isFlipped_ = false;
}

// Sets the flag and swaps the camera first, then queues the ending of this scan and the start of
// the next. Both run on this same processor, which therefore keeps its callback and overlay name.
void HBbcsProcessor::flipCamera() {
  plat::assertMainThread("HBbcsProcessor::flipCamera");
  isFlipped_ = true;
  isFrontCamera_ = !isFrontCamera_;
  plat::RunLoop::main().post(plat::bindWeak(this, &HBbcsProcessor::barcodeScanCancelled));
  // Must stay shorter than kReleaseDelay: at 0.1 s the new scan raises the count before the
  // release timer fires at 1 s. A longer wait would let the processor go, and this weakly bound
  // restart would never run.
  plat::RunLoop::main().addTimer(plat::durationFromSeconds(kFlipRestartDelay),
                                 plat::bindWeak(this, &HBbcsProcessor::scanBarcode));
}

void HBbcsProcessor::captureOutputDidOutputSampleBuffer(plat::CaptureVideoDataOutput& output,
                                                        const std::shared_ptr<plat::SampleBuffer>& sampleBuffer,
                                                        const plat::CaptureConnection& connection) {
  (void)output, (void)connection;
  plat::assertMainThread("HBbcsProcessor::captureOutputDidOutputSampleBuffer");
  // Frames that arrive before the screen has appeared are dropped here, since the session starts
  // well before the screen is shown.
  if (!capturing_ || sampleBuffer == nullptr) return;
  try {
    // The grey square is freed when it goes out of scope, whatever happens.
    std::unique_ptr<HBbcsLuminanceSource> source = getLuminanceSourceFromSample(*sampleBuffer);
    HBbcsDecodedBarcode barcode = HBbcsDecode(*source);
    // Ending the scan clears capturing_ and detaches the delegate, so later frames cannot answer a
    // second time.
    barcodeScanSucceeded(barcode.text, formatStringFrom(barcode.format));
  } catch (...) {
    // No barcode in this frame, or the frame could not be read: try the next.
  }
}

std::unique_ptr<HBbcsLuminanceSource> HBbcsProcessor::getLuminanceSourceFromSample(const plat::SampleBuffer& sample) {
  // Throws the same type as an unreadable frame, so the frame callback drops both in the same way.
  if (sample.imageBuffer() == nullptr) throw HBbcsReaderException("frame without picture");
  return HBbcsLuminanceSource::fromFrame(*sample.imageBuffer());
}

std::string HBbcsProcessor::formatStringFrom(int format) { return HBbcsFormatName(format); }

// Copies the frame into its own tightly packed buffer, so the alpha bytes can be overwritten
// without touching the camera's memory.
std::shared_ptr<plat::Image> HBbcsProcessor::getImageFromSample(const plat::SampleBuffer& sample) {
  const std::shared_ptr<plat::PixelBuffer>& frame = sample.imageBuffer();
  if (frame == nullptr || frame->pixelFormatType() != plat::kPixelFormat32BGRA) return nullptr;
  const int width = frame->width();
  const int height = frame->height();
  const size_t rowBytes = 4 * static_cast<size_t>(width);
  std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height));
  {
    plat::PixelBufferLock lock(*frame);
    const uint8_t* base = frame->baseAddress();
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = base + frame->bytesPerRow() * static_cast<size_t>(y);
      // Copies the visible pixels alone: at width 480 that is 1920 bytes, and if the frame's rows
      // were 2048 bytes long, the last 128 would be skipped.
      std::copy(row, row + rowBytes, pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * y));
    }
  }
  // The camera's fourth byte is not an alpha the picture keeps: every pixel is opaque.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return plat::Image::imageWithPixels(width, height, plat::Image::PixelFormat::Bgra8, pixels.data(), rowBytes);
}

std::shared_ptr<plat::Image> HBbcsProcessor::getImageFromLuminanceSource(const HBbcsLuminanceSource& source) {
  // One byte per pixel without padding, so the row length equals the side.
  return plat::Image::imageWithPixels(source.side(), source.side(), plat::Image::PixelFormat::Gray8, source.bytes(),
                                      static_cast<size_t>(source.side()));
}

void HBbcsProcessor::dumpImage(const plat::Image& image) {
  plat::log("writing image to library: %dx%d", image.pixelWidth(), image.pixelHeight());
  plat::Error error;
  if (std::optional<plat::Url> saved = plat::AssetLibrary().addAsset(image.pngData(), "PNG", &error)) {
    plat::log("   wrote image to library %@", saved->absoluteString());
  } else {
    plat::logLine("   error writing image to library");
  }
}
