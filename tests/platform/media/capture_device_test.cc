/*
 * Drives a simulated camera through its settings, permission and frame sources, on the virtual
 * clock of the capture fixture. Settings are changed between lockForConfiguration() and
 * unlockForConfiguration(), focus and exposure sweeps end as frames arrive or the session stops,
 * and an input is given only for a present, permitted camera. CameraHardware holds the state
 * shared by the devices, so tests change it first and then ask CaptureDevice for the cameras.
 */
#include "platform/media/capture_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "capture_test_support.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_sources.h"
#include "support/temp_dir.h"

namespace plat {
namespace {

using namespace std::chrono_literals;

class CaptureDeviceTest : public hbtest::CaptureTest {
 protected:
  // Looks the camera up afresh on each call, so it must come after any change to the set of
  // cameras.
  std::shared_ptr<CaptureDevice> back() { return CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo); }
};

TEST_F(CaptureDeviceTest, SettingsChangeOnlyUnderTheConfigurationLock) {
  auto camera = back();
  EXPECT_THROW(camera->setTorchMode(CaptureTorchMode::On), std::logic_error);
  EXPECT_THROW(camera->setFocusMode(CaptureFocusMode::AutoFocus), std::logic_error);
  ASSERT_TRUE(camera->lockForConfiguration());
  camera->setFocusPointOfInterest({0.5, 0.5});
  camera->setAutoFocusRangeRestriction(CaptureAutoFocusRangeRestriction::Near);
  camera->unlockForConfiguration();
  // Reading needs no lock; the value set under the lock stays after it is released.
  EXPECT_EQ(camera->autoFocusRangeRestriction(), CaptureAutoFocusRangeRestriction::Near);
  EXPECT_THROW(camera->setFocusPointOfInterest({0.2, 0.2}), std::logic_error);

  camera->setLockForConfigurationFailsForTesting(true);
  Error error;
  EXPECT_FALSE(camera->lockForConfiguration(&error));
  EXPECT_EQ(error.code, kCaptureErrorDeviceLocked);
}

TEST_F(CaptureDeviceTest, TheFrontCameraHasNeitherTorchNorAutofocus) {
  auto front = CaptureDevice::devices().back();
  ASSERT_EQ(front->position(), CaptureDevicePosition::Front);
  EXPECT_FALSE(front->hasTorch());
  EXPECT_FALSE(front->supportsTorchLevel());
  EXPECT_FALSE(front->isFocusModeSupported(CaptureFocusMode::AutoFocus));
  EXPECT_FALSE(front->isFocusPointOfInterestSupported());
  // With the lock held, the exceptions below can come only from the missing autofocus and torch,
  // not from a missing lock.
  ASSERT_TRUE(front->lockForConfiguration());
  EXPECT_THROW(front->setFocusMode(CaptureFocusMode::ContinuousAutoFocus), std::logic_error);
  EXPECT_THROW(front->setTorchMode(CaptureTorchMode::On), std::logic_error);
  front->unlockForConfiguration();
}

TEST_F(CaptureDeviceTest, TorchLevelsOutsideTheRangeOrAnOverheatedTorchAreRefused) {
  auto camera = back();
  ASSERT_TRUE(camera->lockForConfiguration());
  struct Case {
    float level;
    bool available;
    bool accepted;
    int64_t code;
  };
  // Levels above 0 and up to 1 are accepted. Zero is an invalid argument and not a way to switch
  // off, and a valid 0.5 is still refused when the torch is unavailable.
  const Case cases[] = {
      {0.05f, true, true, 0},  {1.0f, true, true, 0},
      {0.0f, true, false, kCaptureErrorInvalidArgument}, {1.5f, true, false, kCaptureErrorInvalidArgument},
      {-1.0f, true, false, kCaptureErrorInvalidArgument}, {0.5f, false, false, kCaptureErrorDeviceNotAvailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // Starting each case from Off lets the check below show that a refused level leaves the torch
    // as it was.
    camera->setTorchMode(CaptureTorchMode::Off);
    camera->setTorchAvailable(c.available);
    Error error;
    EXPECT_EQ(camera->setTorchModeOnWithLevel(c.level, &error), c.accepted);
    EXPECT_EQ(camera->torchMode(), c.accepted ? CaptureTorchMode::On : CaptureTorchMode::Off);
    if (c.accepted) {
      EXPECT_FLOAT_EQ(camera->torchLevel(), c.level);
    } else {
      EXPECT_EQ(error.code, c.code);
    }
  }
  camera->unlockForConfiguration();
}

TEST_F(CaptureDeviceTest, AOneShotAutofocusSweepsWhileFramesComeThenLocks) {
  auto camera = back();
  std::vector<std::pair<bool, double>> adjusting;  // value, seconds since the sweep began
  const MonotonicTime began = RunLoop::main().now();
  // The Initial option reports the current value during registration, so one entry is present
  // before any sweep. The token keeps the observation going to the end of the test.
  ObserverToken token = camera->addObserver(
      kCaptureDeviceAdjustingFocusKey, kKeyValueObservingOptionNew | kKeyValueObservingOptionInitial,
      [&](const std::string&, const Value& change) {
        adjusting.emplace_back(change[kKeyValueChangeNewKey].boolValue(), toSeconds(RunLoop::main().now() - began));
      });
  ASSERT_EQ(adjusting.size(), 1u);  // the initial value
  EXPECT_FALSE(adjusting[0].first);

  auto session = CaptureSession::create();
  session->addInput(CaptureDeviceInput::deviceInputWithDevice(camera));
  session->startRunning();
  ASSERT_TRUE(camera->lockForConfiguration());
  camera->setFocusMode(CaptureFocusMode::AutoFocus);
  camera->unlockForConfiguration();
  EXPECT_TRUE(camera->isAdjustingFocus());
  // Sweeps end on frames, so the loop has to run past the first frame that is late enough.
  runFor(500ms);
  session->stopRunning();

  ASSERT_EQ(adjusting.size(), 3u);
  EXPECT_TRUE(adjusting[1].first);
  EXPECT_FALSE(adjusting[2].first);
  // Ended by the first frame at or after the 0.3 s sweep.
  EXPECT_NEAR(adjusting[2].second, 10.0 / 30, 1e-6);
  EXPECT_EQ(camera->focusMode(), CaptureFocusMode::Locked);
}

TEST_F(CaptureDeviceTest, StoppingTheCameraEndsASweepAtOnce) {
  auto camera = back();
  auto session = CaptureSession::create();
  session->addInput(CaptureDeviceInput::deviceInputWithDevice(camera));
  session->startRunning();
  ASSERT_TRUE(camera->lockForConfiguration());
  // Switching the torch on starts an exposure sweep, which is what is stopped here.
  ASSERT_TRUE(camera->setTorchModeOnWithLevel(0.5f));
  camera->unlockForConfiguration();
  EXPECT_TRUE(camera->isAdjustingExposure());
  session->stopRunning();
  // The loop has not run since stopRunning(), so the sweep was ended within that call and not by a
  // later frame.
  EXPECT_FALSE(camera->isAdjustingExposure());
}

TEST_F(CaptureDeviceTest, ADeviceWithoutCamerasHasNoDeviceAndNoInput) {
  CameraHardware::setCameras({});
  EXPECT_TRUE(CaptureDevice::devices().empty());
  EXPECT_EQ(CaptureDevice::defaultDeviceWithMediaType(kMediaTypeVideo), nullptr);
  Error error;
  // A null device is an accepted argument and gives an error, so callers may pass on the default
  // device unchecked.
  EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(nullptr, &error), nullptr);
  EXPECT_EQ(error.code, kCaptureErrorDeviceNotAvailable);
  EXPECT_FALSE(isImagePickerSourceTypeAvailable(ImagePickerSourceType::Camera));
  EXPECT_TRUE(availableMediaTypesForImagePickerSourceType(ImagePickerSourceType::Camera).empty());
  EXPECT_TRUE(isImagePickerSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
}

TEST_F(CaptureDeviceTest, ACameraTheUserDidNotAllowGivesNoInput) {
  CameraHardware::setAuthorizationStatus(CaptureAuthorizationStatus::Denied);
  Error error;
  EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(back(), &error), nullptr);
  EXPECT_EQ(error.code, kCaptureErrorNotAuthorized);

  // Not asked yet: the user is asked and allows it.
  CameraHardware::setAuthorizationStatus(CaptureAuthorizationStatus::NotDetermined);
  // The question is put and answered inside this call, which then returns an input; the status has
  // changed by the next line.
  EXPECT_NE(CaptureDeviceInput::deviceInputWithDevice(back(), &error), nullptr);
  EXPECT_EQ(CaptureDevice::authorizationStatusForMediaType(kMediaTypeVideo), CaptureAuthorizationStatus::Authorized);
  EXPECT_TRUE(availableMediaTypesForImagePickerSourceType(ImagePickerSourceType::Camera).size() == 2);
}

TEST_F(CaptureDeviceTest, TheEnvironmentNamesTheCamerasAndTheFramesTheyPlay) {
  hbtest::TempDir frames;
  // One byte for each pixel at a single grey level, so the mean brightness of a captured frame
  // tells whether it came from this folder.
  std::vector<uint8_t> pixels(32 * 24, 77);
  ASSERT_TRUE(Image::imageWithPixels(32, 24, Image::PixelFormat::Gray8, pixels.data(), 32)->writePng(frames / "a.png"));
  setenv("HB_CAMERAS", "front", 1);
  setenv("HB_CAMERA_FRAMES", frames.path().c_str(), 1);
  // The variables are read during the reset, so they can be cleared right after it. Clearing them
  // before the assertions keeps a failed one from leaving them set for later tests.
  CameraHardware::resetToDefaults();
  unsetenv("HB_CAMERAS");
  unsetenv("HB_CAMERA_FRAMES");
  auto cameras = CaptureDevice::devices();
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0]->position(), CaptureDevicePosition::Front);
  auto capture = cameras[0]->capture(0ms, 0, 640, 480);
  ASSERT_TRUE(capture.has_value());
  // The tolerance of one level leaves room for rounding while the picture is converted and scaled.
  EXPECT_NEAR(meanLuma(*capture->frame.picture), 77, 1);

  setenv("HB_CAMERAS", "none", 1);
  CameraHardware::resetToDefaults();
  unsetenv("HB_CAMERAS");
  EXPECT_TRUE(CaptureDevice::devices().empty());
}

TEST_F(CaptureDeviceTest, TheHostPointsACameraAtAFolderOfFrames) {
  hbtest::TempDir frames;
  std::vector<uint8_t> pixels(32 * 24, 150);
  ASSERT_TRUE(Image::imageWithPixels(32, 24, Image::PixelFormat::Gray8, pixels.data(), 32)->writePng(frames / "a.png"));
  ASSERT_TRUE(CameraHardware::playFrames(CaptureDevicePosition::Back, frames.path(), 15));
  auto capture = back()->capture(0ms, 0, 640, 480);
  ASSERT_TRUE(capture.has_value());
  EXPECT_NEAR(meanLuma(*capture->frame.picture), 150, 1);

  Error error;
  EXPECT_FALSE(CameraHardware::playFrames(CaptureDevicePosition::Back, frames / "none", 15, &error));
  EXPECT_EQ(error.code, kFrameSourceErrorNoFrames);
  CameraHardware::setCameras({CameraDescription::frontCamera()});
  // The folder is good this time; the call fails because the back camera has been taken away.
  EXPECT_FALSE(CameraHardware::playFrames(CaptureDevicePosition::Back, frames.path(), 15, &error));
  EXPECT_EQ(error.code, kCaptureErrorDeviceNotAvailable);
}

}  // namespace
}  // namespace plat
