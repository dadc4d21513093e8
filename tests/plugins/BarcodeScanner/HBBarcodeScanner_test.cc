// The barcode scanner end to end on the platform's cameras: barcodes written
// with the decoder library's writer are filmed and answered once; cancel,
// flip and encode answer as the page expects; each set-up failure ends the
// scan with its message and leaves other screens alone; pictures of the screen.

#include "plugins/BarcodeScanner/HBBarcodeScanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/HBPluginResult.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/media/asset_library.h"
#include "platform/media/camera_hardware.h"
#include "platform/media/capture_device.h"
#include "platform/ui/application.h"
#include "platform/ui/capture_video_preview_layer.h"
#include "plugins/BarcodeScanner/HBbcsViewController.h"
#include "plugins/support/barcode_frames.h"
#include "plugins/support/plugin_screen.h"

namespace {

using plat::Value;

// The scan and encode commands carry this id and the expected scripts are built with it, so an
// answer sent to any other callback fails the string comparison.
constexpr const char* kCallbackId = "BarcodeScanner7";

// The expected text comes out of HBPluginResult itself, so the tests compare whole scripts without
// holding a copy of their syntax. Pass 1 for cancelled when the user gave up and 0 when a barcode
// was read; the value goes in as a 64-bit integer.
std::string successScript(const std::string& text, const std::string& format, int cancelled) {
  auto result = HBPluginResult::resultWithStatusMessageAsDictionary(
      HBPluginResultStatusOK,
      {{"text", Value(text)}, {"format", Value(format)}, {"cancelled", Value(int64_t{cancelled})}});
  return result->toSuccessCallbackString(std::string(kCallbackId));
}

// The counterpart of successScript for failures: the message is the whole payload, with no
// dictionary around it.
std::string errorScript(const std::string& message) {
  return HBPluginResult::resultWithStatus(HBPluginResultStatusError, message)
      ->toErrorCallbackString(std::string(kCallbackId));
}

// The generator captures the shared pointer, so the picture lives as long as the frame source
// does. It ignores the request and hands out the same picture each time, which is why a filmed
// barcode stays in view until the test films something else.
std::shared_ptr<plat::FrameSource> still(std::shared_ptr<plat::PixelBuffer> picture) {
  return plat::FrameSource::generated(
      [picture](const plat::FrameRequest&) { return std::optional<plat::CameraFrame>(plat::CameraFrame{picture, {}}); });
}

class HBBarcodeScannerTest : public hbtest::PluginScreenTest {
 protected:
  HBBarcodeScannerTest() : PluginScreenTest("BarcodeScanner/fixtures/bundle") {}

  // The base class goes first because the web view and the controller used below come from it, and
  // the cameras are set before film() gives them their pictures. Both start with an even grey that
  // holds no barcode, so a scan in a test that films nothing of its own runs on until it is
  // cancelled or flipped.
  void SetUp() override {
    PluginScreenTest::SetUp();
    plat::CameraHardware::setCameras({plat::CameraDescription::backCamera(), plat::CameraDescription::frontCamera()});
    film(plat::CaptureDevicePosition::Back, hbtest::plainFrame(480, 360, 200));
    film(plat::CaptureDevicePosition::Front, hbtest::plainFrame(480, 360, 120));
    scanner_ = std::make_shared<HBBarcodeScanner>(webView());
    scanner_->setViewController(controller());
  }
  void TearDown() override {
    // A scan still running ends, and its processor lets itself go.
    if (auto processor = scanner_->latestProcessor(); processor && processor->viewController()) {
      // A processor that still has its view controller has not finished, so it is ended here as a
      // completed scan would be.
      processor->barcodeScanDone();
    }
    // Two seconds are more than the one second for which an ended processor keeps hold of itself,
    // so it is gone before the scanner and the cameras are put away.
    advance(2);
    scanner_.reset();
    plat::CameraHardware::resetToDefaults();
    PluginScreenTest::TearDown();
  }

  // The assertion returns from this helper alone, not from the calling test: a failure is recorded
  // and the test goes on with the earlier picture.
  static void film(plat::CaptureDevicePosition position, std::shared_ptr<plat::PixelBuffer> picture) {
    ASSERT_TRUE(plat::CameraHardware::setFrameSource(position, still(std::move(picture))));
  }
  // The action is looked up by name through invokeAction. The first argument, when given, names an
  // overlay file; the default of none gives the scanner's own overlay with its buttons.
  void scan(Value::Array arguments = {}) {
    const HBInvokedUrlCommand command(std::move(arguments), std::string(kCallbackId), "BarcodeScanner", "scan");
    ASSERT_TRUE(scanner_->invokeAction("scan", command));
  }
  // Null stands for three cases: nothing is presented, what is presented is another kind of
  // screen, or the scanner's screen is presented but not yet visible. The cast of a null pointer
  // gives null, so the first needs no check of its own.
  std::shared_ptr<HBbcsViewController> shownScreen() const {
    auto screen = std::dynamic_pointer_cast<HBbcsViewController>(controller()->presentedViewController());
    return screen && screen->isVisible() ? screen : nullptr;
  }
  bool runUntilScreenShows() {
    return runUntil([this] { return shownScreen() != nullptr; });
  }
  // One script is enough to end the wait, whichever scan sent it. A test that scans twice must
  // call clearScripts() in between, or the second wait ends at once on the old answer.
  bool runUntilAnswered() {
    return runUntil([this] { return !scripts().empty(); });
  }
  std::vector<std::string> scripts() const { return webView()->evaluatedScripts(); }
  // Moves virtual time on by `seconds`, however long the camera's frames
  // take in real time (runFor gives up after as much real time).
  void advance(double seconds) {
    plat::RunLoop& loop = plat::RunLoop::main();
    const plat::MonotonicTime target = loop.now() + plat::durationFromSeconds(seconds);
    // The timer does nothing when it fires. It gives the loop an event at the target time, so
    // virtual time has something to move to even if no frame or animation is due by then.
    plat::TimerHandle wake = loop.addTimer(plat::durationFromSeconds(seconds), [] {});
    ASSERT_TRUE(runUntil([&] { return loop.now() >= target; }));
  }
  // Reads the camera from the session's inputs instead of from a flag, so it shows what is really
  // connected. The processor is used without a null check: call this only while a scan is running.
  // A session without a camera input gives Unspecified.
  plat::CaptureDevicePosition cameraInUse() const {
    auto processor = scanner_->latestProcessor();
    for (const auto& input : processor->captureSession()->inputs()) {
      if (auto camera = std::dynamic_pointer_cast<plat::CaptureDeviceInput>(input)) return camera->device()->position();
    }
    return plat::CaptureDevicePosition::Unspecified;
  }

  // Made anew for each test in SetUp and dropped in TearDown once its processor has had time to
  // go.
  std::shared_ptr<HBBarcodeScanner> scanner_;
};

TEST_F(HBBarcodeScannerTest, EachFilmedBarcodeIsAnsweredOnceWithItsTextAndFormat) {
  // The text is both what is written into the picture and what the page must get back;
  // answeredFormat is the name the page sees for the format.
  struct Case {
    const char* name;
    ZXing::BarcodeFormat format;
    std::string text;
    hbtest::BarcodeFrameLayout layout;
    const char* answeredFormat;
  };
  const Case cases[] = {
      {"QR code", ZXing::BarcodeFormat::QRCode, "https://example.com/scan?id=42", {.moduleSize = 6}, "QR_CODE"},
      {"Data Matrix", ZXing::BarcodeFormat::DataMatrix, "DM 2026-12", {.moduleSize = 8}, "DATA_MATRIX"},
      {"EAN-13 turned", ZXing::BarcodeFormat::EAN13, "5901234123457", {.moduleSize = 2, .quarterTurn = true},
       "EAN_13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer of the case before would otherwise end runUntilAnswered() at once.
    webView()->clearScripts();
    film(plat::CaptureDevicePosition::Back, hbtest::barcodeFrame(c.format, c.text, c.layout));
    scan();
    ASSERT_TRUE(runUntilAnswered());
    // Frames keep coming for a while; none answers again.
    advance(2);
    // Comparing with a list of one checks the content and the count together: a second answer from
    // the frames that kept coming would make the list longer.
    EXPECT_EQ(scripts(), std::vector<std::string>{successScript(c.text, c.answeredFormat, 0)});
    EXPECT_EQ(controller()->presentedViewController(), nullptr);
    // The processor has let go by now, so the next case starts from a new one and not from
    // leftovers of this scan.
    EXPECT_EQ(scanner_->latestProcessor(), nullptr);
  }
}

TEST_F(HBBarcodeScannerTest, FramesAreReadOnlyOnceTheScreenIsVisible) {
  film(plat::CaptureDevicePosition::Back, hbtest::barcodeFrame(ZXing::BarcodeFormat::QRCode, "early", {}));
  scan();
  // The barcode is in front of the camera from the first frame. After 0.9 seconds the session runs
  // but capturing() is still false and no screen is presented, so the silence below comes from the
  // processor waiting.
  advance(0.9);
  auto processor = scanner_->latestProcessor();
  ASSERT_NE(processor, nullptr);
  EXPECT_TRUE(processor->captureSession()->isRunning());
  EXPECT_FALSE(processor->capturing());
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
  EXPECT_TRUE(scripts().empty());
  // The same picture is now answered, which rules out that it was merely unreadable before.
  ASSERT_TRUE(runUntilAnswered());
  EXPECT_EQ(scripts().front(), successScript("early", "QR_CODE", 0));
}

TEST_F(HBBarcodeScannerTest, CancelAnswersEmptyTextAndFormatAndLetsTheProcessorGoASecondLater) {
  scan();
  ASSERT_TRUE(runUntilScreenShows());
  // This reference keeps the processor alive past the end of the scan, so that its state can still
  // be examined after the cancel.
  auto processor = scanner_->latestProcessor();
  tap(*shownScreen()->cancelButton());
  // No virtual time is moved on by hand here: the answer, the stopped session and the cleared view
  // controller must not depend on the later one-second release.
  runUntilIdle();
  EXPECT_EQ(scripts(), std::vector<std::string>{successScript("", "", 1)});
  EXPECT_FALSE(processor->captureSession()->isRunning());
  EXPECT_EQ(processor->viewController(), nullptr);
  advance(0.9);
  EXPECT_TRUE(processor->holdsItself());
  // The test's own reference has to go before the last step, otherwise the processor would survive
  // whatever it does itself. In total 0.9 + 0.2 = 1.1 seconds then pass, just over the second it
  // is given.
  processor.reset();
  advance(0.2);
  EXPECT_EQ(scanner_->latestProcessor(), nullptr);
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
}

TEST_F(HBBarcodeScannerTest, FlippingSendsNothingAndScansAgainWithTheOtherCamera) {
  // The back camera keeps its plain grey, so nothing can be answered before the flip, and the text
  // "front" can only have come from the other camera.
  film(plat::CaptureDevicePosition::Front, hbtest::barcodeFrame(ZXing::BarcodeFormat::QRCode, "front", {}));
  scan();
  ASSERT_TRUE(runUntilScreenShows());
  EXPECT_EQ(cameraInUse(), plat::CaptureDevicePosition::Back);
  // Holding the first screen keeps its address from being reused, so the comparison after the flip
  // cannot mistake a new screen for it.
  auto firstScreen = shownScreen();
  tap(*firstScreen->flipCameraButton());
  // The first screen goes without an answer; the processor outlives the
  // second that its first scan's end would give it.
  advance(0.5);
  EXPECT_TRUE(scripts().empty());
  // At this point there may be no screen yet or already the second one; the check accepts both and
  // rules out just the first.
  EXPECT_NE(controller()->presentedViewController(), firstScreen);
  ASSERT_NE(scanner_->latestProcessor(), nullptr);
  EXPECT_TRUE(scanner_->latestProcessor()->isFrontCamera());
  EXPECT_EQ(cameraInUse(), plat::CaptureDevicePosition::Front);
  // The answer also proves that the second scan was really started and not just that the camera
  // was changed.
  ASSERT_TRUE(runUntilAnswered());
  EXPECT_EQ(scripts(), std::vector<std::string>{successScript("front", "QR_CODE", 0)});
}

TEST_F(HBBarcodeScannerTest, CancelAfterAFlipIsAnsweredAsACancellation) {
  scan();
  ASSERT_TRUE(runUntilScreenShows());
  tap(*shownScreen()->flipCameraButton());
  // shownScreen() cannot tell the first screen from the second. The half second lets the first one
  // go, so that the wait below finds the screen of the new scan and its Cancel button.
  advance(0.5);
  ASSERT_TRUE(runUntilScreenShows());
  tap(*shownScreen()->cancelButton());
  runUntilIdle();
  // A single entry shows that the flip itself, which also ends a scan, left no answer of its own.
  EXPECT_EQ(scripts(), std::vector<std::string>{successScript("", "", 1)});
}

TEST_F(HBBarcodeScannerTest, FlippingToAFrontCameraTheDeviceLacksFailsWithTheDeviceMessage) {
  // The scan starts on the back camera, so the first screen still comes up; the missing camera
  // shows only when the flip asks for it.
  plat::CameraHardware::setCameras({plat::CameraDescription::backCamera()});
  scan();
  ASSERT_TRUE(runUntilScreenShows());
  tap(*shownScreen()->flipCameraButton());
  ASSERT_TRUE(runUntilAnswered());
  EXPECT_EQ(scripts(), std::vector<std::string>{errorScript("unable to obtain video capture device")});
  advance(1);
  EXPECT_EQ(controller()->presentedViewController(), nullptr);
}

TEST_F(HBBarcodeScannerTest, EachSetUpFailureEndsTheScanWithItsMessageAndLeavesOtherScreensUp) {
  // Before the scan, arrange brings about one failure, either by changing the camera hardware or
  // by replacing a function of the factory that makes the session and the output.
  struct Case {
    const char* message;
    std::function<void(HBbcsCaptureFactory&)> arrange;
  };
  // A third kind of camera with its own id, so that it can be fetched by that id below. Its
  // largest picture is 320 × 240; the other values are those of the front camera.
  auto tinyCamera = [] {
    plat::CameraDescription tiny = plat::CameraDescription::frontCamera();
    tiny.uniqueID = "camera.tiny";
    tiny.maxWidth = 320;
    tiny.maxHeight = 240;
    return tiny;
  };
  const Case cases[] = {
      {"unable to obtain video capture device", [](HBbcsCaptureFactory&) { plat::CameraHardware::setCameras({}); }},
      {"unable to obtain video capture device input",
       [](HBbcsCaptureFactory&) {
         plat::CameraHardware::setAuthorizationStatus(plat::CaptureAuthorizationStatus::Denied);
       }},
      {"unable to obtain video capture output",
       [](HBbcsCaptureFactory& factory) { factory.makeVideoOutput = [] { return nullptr; }; }},
      // A session that already holds a camera too small for the medium preset.
      {"unable to preset medium quality video capture",
       [&](HBbcsCaptureFactory& factory) {
         plat::CameraHardware::setCameras({plat::CameraDescription::backCamera(), tinyCamera()});
         factory.makeSession = [] {
           auto session = plat::CaptureSession::create();
           session->addInput(plat::CaptureDeviceInput::deviceInputWithDevice(
               plat::CaptureDevice::deviceWithUniqueID("camera.tiny")));
           return session;
         };
       }},
      // A session that already holds another camera.
      {"unable to add video capture device input to session",
       [](HBbcsCaptureFactory& factory) {
         factory.makeSession = [] {
           auto session = plat::CaptureSession::create();
           session->addInput(plat::CaptureDeviceInput::deviceInputWithDevice(plat::CaptureDevice::devices().back()));
           return session;
         };
       }},
      // An output the session already has.
      {"unable to add video capture output to session",
       [](HBbcsCaptureFactory& factory) {
         // The session is made once, outside both functions, and each captures it. That way the
         // output function can reach the very session the scanner is given.
         auto session = plat::CaptureSession::create();
         factory.makeSession = [session] { return session; };
         factory.makeVideoOutput = [session] {
           auto output = plat::CaptureVideoDataOutput::create();
           // The output joins the session before it is handed over, so the scanner's own attempt
           // to add it is the second one and is refused.
           session->addOutput(output);
           return output;
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Earlier cases take cameras away or deny access, and that state outlasts them. Each round
    // therefore starts again from two cameras and granted access, so that it meets its own failure
    // and not the last one's.
    plat::CameraHardware::setCameras({plat::CameraDescription::backCamera(), plat::CameraDescription::frontCamera()});
    plat::CameraHardware::setAuthorizationStatus(plat::CaptureAuthorizationStatus::Authorized);
    webView()->clearScripts();
    // Another screen is up when the scan fails.
    auto other = std::make_shared<plat::ViewController>();
    controller()->presentViewController(other, false);
    // A new factory has its default functions back, so a replacement made for one case does not
    // reach the next.
    HBbcsCaptureFactory factory;
    c.arrange(factory);
    // The factory must be in place before the scan starts, since the failures happen while the
    // capture is being set up.
    scanner_->setCaptureFactory(factory);
    scan();
    runUntilIdle();
    EXPECT_EQ(scripts(), std::vector<std::string>{errorScript(c.message)});
    // Longer than the second a processor holds itself, so a late dismissal would have shown by now
    // and the processor must be gone.
    advance(1.5);
    // The failed scan never got a screen up, so it has nothing to dismiss; taking down whatever
    // the controller presents would remove this unrelated one.
    EXPECT_EQ(controller()->presentedViewController(), other);
    EXPECT_EQ(scanner_->latestProcessor(), nullptr);
    controller()->dismissViewController(false);
    runUntilIdle();
  }
  plat::CameraHardware::setAuthorizationStatus(plat::CaptureAuthorizationStatus::Authorized);
}

TEST_F(HBBarcodeScannerTest, EncodeIsNotSupported) {
  const HBInvokedUrlCommand command(Value::Array{Value("TEXT_TYPE"), Value("hello")}, std::string(kCallbackId),
                                    "BarcodeScanner", "encode");
  // The answer is there when invokeAction returns: the loop is not run before the check. Both
  // arguments are well formed, so it is the action that is refused and not its input.
  ASSERT_TRUE(scanner_->invokeAction("encode", command));
  EXPECT_EQ(scripts(), std::vector<std::string>{errorScript("encode function not supported")});
}

TEST_F(HBBarcodeScannerTest, AnOverlayFileLeavesTheScreenWithoutOverlayAndSaysWhy) {
  // A named overlay is not loaded. The scan still runs, but its screen has neither an overlay nor
  // a Cancel button, and the log gives the reason.
  scan({Value("CustomOverlay")});
  ASSERT_TRUE(runUntilScreenShows());
  EXPECT_TRUE(log_.contains(HBbcsViewController::kOverlayNotConnected));
  EXPECT_EQ(shownScreen()->overlayView(), nullptr);
  EXPECT_EQ(shownScreen()->cancelButton(), nullptr);
  // A null name is no name.
  scanner_->latestProcessor()->barcodeScanCancelled();
  // The cancel had to go through the processor, there being no button to tap. The first scan then
  // gets time to leave before a second one starts.
  advance(2);
  webView()->clearScripts();
  scan({Value()});
  ASSERT_TRUE(runUntilScreenShows());
  EXPECT_NE(shownScreen()->overlayView(), nullptr);
}

TEST_F(HBBarcodeScannerTest, TheScreenShowsTheCameraUnderTheReticleAndTheBar) {
  hbtest::BarcodeFrameLayout layout;
  layout.moduleSize = 3;
  film(plat::CaptureDevicePosition::Back, hbtest::barcodeFrame(ZXing::BarcodeFormat::EAN13, "5901234123457", layout));
  scan();
  // Pictured as it appears, before a frame is read.
  ASSERT_TRUE(runUntilScreenShows());
  auto screen = shownScreen();
  EXPECT_EQ(screen->view()->frame(), controller()->view()->frame());
  // The reticle is a square as wide as the 375-point screen, centred in its height of 667: (667 -
  // 375) / 2 = 146 points stay free above and below. The halving is done in floating point, so an
  // odd remainder would not be lost.
  EXPECT_EQ(screen->reticleView()->frame(), plat::Rect(0, (667 - 375) / 2.0, 375, 375));
  EXPECT_EQ(screen->toolbar()->frame(), plat::Rect(0, 667 - HBbcsViewController::kToolbarHeight, 375,
                                                   HBbcsViewController::kToolbarHeight));
  // The first sublayer is drawn beneath the others, so the camera's picture lies under the reticle
  // and the bar and covers neither.
  EXPECT_EQ(screen->view()->layer()->sublayers().front(), scanner_->latestProcessor()->previewLayer());
  snapshot("BarcodeScanner", "scanner");
  screen->reticleView()->image()->writePng(std::filesystem::path(HB_SNAPSHOT_DIR) / "BarcodeScanner" / "reticle.png");
}

// The camera takes its frames in landscape: the preview turns them for the
// screen held upright, for the orientation the status bar has when the screen
// comes, and for a turn while it is up.
TEST_F(HBBarcodeScannerTest, ThePreviewTurnsTheCamerasPictureForTheWayTheScreenIsHeld) {
  // The status bar's orientation when the scan begins, and the turn the preview must have once the
  // screen is up.
  struct Case {
    plat::InterfaceOrientation statusBar;
    plat::CaptureVideoOrientation shown;
  };
  const Case cases[] = {
      {plat::InterfaceOrientation::Portrait, plat::CaptureVideoOrientation::Portrait},
      {plat::InterfaceOrientation::LandscapeLeft, plat::CaptureVideoOrientation::LandscapeLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.statusBar));
    // Set before the scan, because the preview takes its first orientation from the status bar as
    // the screen comes.
    plat::Application::sharedApplication().setStatusBarOrientation(c.statusBar);
    scan();
    ASSERT_TRUE(runUntilScreenShows());
    const auto& preview = scanner_->latestProcessor()->previewLayer();
    EXPECT_EQ(preview->videoOrientation(), c.shown);

    // The turn is told to the screen directly and the status bar stays as it was, so the preview
    // must follow the orientation passed in.
    shownScreen()->willAnimateRotationToInterfaceOrientation(plat::InterfaceOrientation::PortraitUpsideDown, 0.3);
    EXPECT_EQ(preview->videoOrientation(), plat::CaptureVideoOrientation::PortraitUpsideDown);
    // An unknown orientation is no instruction to turn: the preview keeps the one it had.
    shownScreen()->willAnimateRotationToInterfaceOrientation(plat::InterfaceOrientation::Unknown, 0.3);
    EXPECT_EQ(preview->videoOrientation(), plat::CaptureVideoOrientation::PortraitUpsideDown);

    // Ends this scan and lets its screen go, so that the next case gets a new screen with the new
    // status bar orientation instead of finding this one.
    scanner_->latestProcessor()->barcodeScanCancelled();
    advance(2);
    webView()->clearScripts();
  }
  // The application object is shared by all tests in the process, so a landscape status bar would
  // carry over into the next one.
  plat::Application::sharedApplication().setStatusBarOrientation(plat::InterfaceOrientation::Portrait);
}

// The pictures kept for tuning the scanner: the frame in colour, the grey
// square, and saving either to the photo album.
TEST_F(HBBarcodeScannerTest, PicturesOfWhatTheScannerReadsCanBeSavedToTheAlbum) {
  // 6 × 5 with padded rows and a zero fourth byte, which is no alpha.
  auto frame = plat::PixelBuffer::create(plat::kPixelFormat32BGRA, 6, 5, true);
  {
    // The lock lives in a block of its own and is released before the frame is used below. The
    // later check that the frame is unlocked therefore speaks for the conversion and not for this
    // code.
    plat::PixelBufferLock lock(*frame);
    for (int y = 0; y < 5; ++y) {
      // Rows are padded, so the next one starts bytesPerRow() further on and not 6 × 4 bytes.
      uint8_t* row = frame->baseAddress() + frame->bytesPerRow() * static_cast<size_t>(y);
      for (int x = 0; x < 6; ++x) {
        uint8_t* pixel = row + 4 * x;
        // The bytes lie in the order blue, green, red, alpha, and each colour depends on the
        // position differently. The pixel at 2,3 gets blue 80, green 150 and red 198, so swapped
        // channels or axes show up.
        pixel[0] = uint8_t(40 * x), pixel[1] = uint8_t(50 * y), pixel[2] = uint8_t(200 - x), pixel[3] = 0;
      }
    }
  }
  const plat::SampleBuffer sample(frame, {}, Value());
  auto colour = HBbcsProcessor::getImageFromSample(sample);
  ASSERT_TRUE(colour);
  ASSERT_EQ(colour->pixelWidth(), 6);
  ASSERT_EQ(colour->pixelHeight(), 5);
  // The points take in the first and last column and the first and last row, where a wrong row
  // length or an off-by-one error would show.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{2, 3}, std::pair{5, 4}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    const plat::Rgba8 pixel = colour->pixelAt(x, y);
    EXPECT_EQ(pixel.red, 200 - x);
    EXPECT_EQ(pixel.green, 50 * y);
    EXPECT_EQ(pixel.blue, 40 * x);
    EXPECT_EQ(pixel.alpha, 255);
  }
  EXPECT_FALSE(frame->isLocked());
  // Brightness and colour lie in two separate planes here, a layout the conversion does not read:
  // it gives null and throws nothing.
  const plat::SampleBuffer yuv(plat::PixelBuffer::create(plat::kPixelFormat420YpCbCr8BiPlanarVideoRange, 8, 8), {},
                               Value());
  EXPECT_EQ(HBbcsProcessor::getImageFromSample(yuv), nullptr);

  auto square = HBbcsLuminanceSource::fromFrame(*frame);
  auto grey = HBbcsProcessor::getImageFromLuminanceSource(*square);
  ASSERT_TRUE(grey);
  ASSERT_EQ(grey->pixelWidth(), square->side());
  ASSERT_EQ(grey->pixelHeight(), square->side());
  for (int row = 0; row < square->side(); ++row) {
    for (int column = 0; column < square->side(); ++column) {
      // One channel stands for the grey value. Position for position it must equal the square the
      // decoder reads, already cut and turned.
      EXPECT_EQ(grey->pixelAt(column, row).red, square->at(column, row));
    }
  }

  HBbcsProcessor::dumpImage(*colour);
  EXPECT_TRUE(log_.contains("writing image to library: 6x5"));
  ASSERT_TRUE(log_.contains("   wrote image to library assets-library://asset/asset.PNG?id="));
  std::vector<std::filesystem::path> saved;
  for (const auto& entry : std::filesystem::directory_iterator(plat::AssetLibrary::folder())) saved.push_back(entry);
  // The album starts empty, so a single file means that one dump writes one picture.
  ASSERT_EQ(saved.size(), 1u);
  auto reread = plat::Image::imageWithContentsOfFile(saved[0]);
  ASSERT_TRUE(reread);
  // PNG loses nothing, so the pixel can be compared exactly, without the tolerance a JPEG would
  // need.
  EXPECT_EQ(reread->pixelAt(2, 3), colour->pixelAt(2, 3));

  // A library that cannot be written.
  std::filesystem::remove_all(plat::AssetLibrary::folder());
  // The parent folder must exist for the next step, which puts a plain file where the album's
  // folder should be. No picture can then be written inside it.
  std::filesystem::create_directories(plat::AssetLibrary::folder().parent_path());
  { std::ofstream blocker(plat::AssetLibrary::folder()); }
  // The first dump's success lines would otherwise defeat the check that nothing was written this
  // time.
  log_.clear();
  HBbcsProcessor::dumpImage(*grey);
  EXPECT_TRUE(log_.contains("writing image to library: 4x4"));
  EXPECT_TRUE(log_.contains("   error writing image to library"));
  EXPECT_FALSE(log_.contains("wrote image"));
}

}  // namespace
