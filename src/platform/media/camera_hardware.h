#pragma once
// The cameras this device has, what each can do and what each sees, and
// whether the user lets the application use them. The host and tests set
// them up (no camera at all, a folder of frames in front of the back camera);
// clients reach the cameras through CaptureDevice.
//
// At first use (and on resetToDefaults) the environment is read:
//   HB_CAMERAS        "none", "back", "front" or "back,front" (the default)
//   HB_CAMERA_FRAMES  a folder of frame files, or one file, that the back
//                     camera (else the first camera) plays in a loop
//   HB_CAMERA_FPS     the rate it plays them at (30 when unset)
// Without frames a camera shows a still test pattern.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/value/error.h"
#include "platform/media/frame_source.h"

namespace plat {

class CaptureDevice;

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class CaptureAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// One camera: what it can do and what it sees.
struct CameraDescription {
  CaptureDevicePosition position = CaptureDevicePosition::Back;
  std::string uniqueID;
  std::string localizedName;
  bool hasTorch = false;
  bool supportsTorchLevel = false;  // the torch takes a level, not only on and off
  bool hasAutofocus = false;        // one-shot and continuous autofocus, a focus point
  bool supportsAutoFocusRangeRestriction = false;
  int maxWidth = 640;  // the largest capture size
  int maxHeight = 480;
  // How long a one-shot focus sweep and an exposure adjustment take.
  Duration focusSweepDuration = std::chrono::milliseconds(300);
  Duration exposureAdjustmentDuration = std::chrono::milliseconds(200);
  int iso = 100;
  std::shared_ptr<FrameSource> frameSource;  // null: the test pattern

  // A phone's back camera: 1280×720, torch with levels, autofocus with range restriction.
  static CameraDescription backCamera();
  // A phone's front camera: 640×480, no torch, fixed focus.
  static CameraDescription frontCamera();
};

class CameraHardware {
 public:
  // Replaces the device's cameras (an empty list: a device without camera).
  // Devices handed out before keep working but are no longer listed.
  static void setCameras(std::vector<CameraDescription> cameras);
  // The cameras the environment describes (see above), authorised.
  static void resetToDefaults();
  static std::vector<CameraDescription> defaultCameras();

  // The listed devices, in the order given.
  static std::vector<std::shared_ptr<CaptureDevice>> devices();

  // What the camera at `position` sees from its next frame on. False when
  // the device has no camera there.
  static bool setFrameSource(CaptureDevicePosition position, std::shared_ptr<FrameSource> source);
  // The host's way to put frames in front of a camera: plays the frame files
  // of a folder (or one file) in a loop at `framesPerSecond`. False, with
  // *error, when there is no camera at `position` or no frame to play.
  static bool playFrames(CaptureDevicePosition position, const std::filesystem::path& folderOrFile,
                         double framesPerSecond = 30, Error* error = nullptr);

  static CaptureAuthorizationStatus authorizationStatus();
  static void setAuthorizationStatus(CaptureAuthorizationStatus status);

 private:
  static std::shared_ptr<CaptureDevice> makeDevice(CameraDescription description);
  static void install(std::vector<CameraDescription> cameras);
};

}  // namespace plat
