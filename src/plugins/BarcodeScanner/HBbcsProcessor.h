#pragma once
// One barcode scan: sets up the camera, presents the scanner screen, reads
// every frame the camera delivers on the main queue until one holds a
// barcode, and answers the page once through the plugin. It keeps itself
// alive until a second after its last scan ended (a camera flip ends one
// scan and starts the next on the same processor).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/capture_session.h"
#include "plugins/BarcodeScanner/HBbcsLuminanceSource.h"

namespace plat {
class CaptureVideoPreviewLayer;
class Image;
class ViewController;
}  // namespace plat
class HBBarcodeScanner;
class HBbcsViewController;

// Makes the capture session and the video output a scan sets up. Tests hand
// in makers that refuse, to reach each set-up failure.
struct HBbcsCaptureFactory {
  std::function<std::shared_ptr<plat::CaptureSession>()> makeSession = &plat::CaptureSession::create;
  std::function<std::shared_ptr<plat::CaptureVideoDataOutput>()> makeVideoOutput =
      &plat::CaptureVideoDataOutput::create;
};

// Main thread only.
class HBbcsProcessor final : public plat::CaptureVideoDataOutputSampleBufferDelegate,
                             public std::enable_shared_from_this<HBbcsProcessor> {
  struct Passkey {};

 public:
  // Seconds from setting up to showing the screen, from a scan's end to the
  // processor letting itself go, and from a flip to the next scan.
  static constexpr double kOpenDialogDelay = 1.0;
  static constexpr double kReleaseDelay = 1.0;
  static constexpr double kFlipRestartDelay = 0.1;

  // A processor that holds itself (see above). The plugin is held weakly: a
  // plugin gone with its page hears no answer.
  static std::shared_ptr<HBbcsProcessor> initWithPlugin(const std::shared_ptr<HBBarcodeScanner>& plugin,
                                                        std::optional<std::string> callback,
                                                        const std::shared_ptr<plat::ViewController>& parentViewController,
                                                        std::optional<std::string> alterateOverlayXib,
                                                        HBbcsCaptureFactory factory = {});
  HBbcsProcessor(Passkey, const std::shared_ptr<HBBarcodeScanner>& plugin, std::optional<std::string> callback,
                 const std::shared_ptr<plat::ViewController>& parentViewController,
                 std::optional<std::string> alternateXib, HBbcsCaptureFactory factory);
  ~HBbcsProcessor() override;

  // Sets up the camera and, a second later, shows the screen; a set-up
  // failure ends the scan with its message.
  void scanBarcode();
  // Presents the screen from the parent view controller.
  void openDialog();
  // Null, or the message of the first step that failed.
  [[nodiscard]] std::optional<std::string> setUpCaptureSession();

  // Ends the scan: no more frames are read, the session stops and our own
  // screen (never another) is dismissed.
  void barcodeScanDone();
  void barcodeScanSucceeded(const std::string& text, const std::string& format);
  void barcodeScanFailed(const std::string& message);
  // Answers a cancellation, unless it ends a flip.
  void barcodeScanCancelled();
  // Ends this scan without an answer and starts one with the other camera.
  void flipCamera();

  // Reads one frame while capturing; a frame without a barcode, or any
  // failure to read it, is dropped.
  void captureOutputDidOutputSampleBuffer(plat::CaptureVideoDataOutput& output,
                                          const std::shared_ptr<plat::SampleBuffer>& sampleBuffer,
                                          const plat::CaptureConnection& connection) override;
  // The grey square of a frame (HBbcsLuminanceSource).
  static std::unique_ptr<HBbcsLuminanceSource> getLuminanceSourceFromSample(const plat::SampleBuffer& sample);
  static std::string formatStringFrom(int format);
  // Pictures of what the scanner reads, to look at while tuning it; nothing
  // in the scan calls them. A frame in colour (its alpha byte ignored; null
  // for a frame that is not BGRA), and the grey square the decoder reads.
  static std::shared_ptr<plat::Image> getImageFromSample(const plat::SampleBuffer& sample);
  static std::shared_ptr<plat::Image> getImageFromLuminanceSource(const HBbcsLuminanceSource& source);
  // Saves a picture to the saved photos album and logs the outcome.
  static void dumpImage(const plat::Image& image);

  std::shared_ptr<HBBarcodeScanner> plugin() const { return plugin_.lock(); }
  const std::optional<std::string>& callback() const { return callback_; }
  std::shared_ptr<plat::ViewController> parentViewController() const { return parentViewController_.lock(); }
  const std::shared_ptr<HBbcsViewController>& viewController() const { return viewController_; }
  const std::shared_ptr<plat::CaptureSession>& captureSession() const { return captureSession_; }
  const std::shared_ptr<plat::CaptureVideoPreviewLayer>& previewLayer() const { return previewLayer_; }
  const std::optional<std::string>& alternateXib() const { return alternateXib_; }
  bool is1D() const { return is1D_; }
  void setIs1D(bool is1D) { is1D_ = is1D; }
  bool is2D() const { return is2D_; }
  void setIs2D(bool is2D) { is2D_ = is2D; }
  bool capturing() const { return capturing_; }
  void setCapturing(bool capturing) { capturing_ = capturing; }
  bool isFrontCamera() const { return isFrontCamera_; }
  bool isFlipped() const { return isFlipped_; }
  // Whether the processor still keeps itself alive.
  bool holdsItself() const { return selfHold_ != nullptr; }

 private:
  // The camera a scan uses: the last front camera when asked for, else the default one.
  std::shared_ptr<plat::CaptureDevice> chooseCamera() const;

  std::weak_ptr<HBBarcodeScanner> plugin_;
  std::optional<std::string> callback_;
  std::weak_ptr<plat::ViewController> parentViewController_;
  std::shared_ptr<HBbcsViewController> viewController_;
  std::shared_ptr<plat::CaptureSession> captureSession_;
  std::shared_ptr<plat::CaptureVideoDataOutput> videoOutput_;
  std::shared_ptr<plat::CaptureVideoPreviewLayer> previewLayer_;
  std::optional<std::string> alternateXib_;
  HBbcsCaptureFactory factory_;
  bool is1D_ = true;
  bool is2D_ = true;
  bool capturing_ = false;
  bool isFrontCamera_ = false;
  bool isFlipped_ = false;
  std::shared_ptr<HBbcsProcessor> selfHold_;
  // Counts the scans started, so that only the end of the last one lets the processor go.
  uint64_t scans_ = 0;
};
