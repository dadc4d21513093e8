/*
 * Keeps the process-wide list of cameras and the authorization status, both behind one mutex.
 * Descriptions, built in or shaped by the environment, become CaptureDevice objects that are
 * swapped in as a whole list. The first devices() call makes the default list unless one was
 * installed before, and giving a camera new frames goes through that call too. The mutex covers
 * the list and the status, not the state inside a device.
 */
#include "platform/media/camera_hardware.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/foundation/log/log.h"
#include "platform/media/capture_device.h"

namespace plat {

namespace {

constexpr double kDefaultFramesPerSecond = 30;

// Unset and empty are treated alike, so an empty HB_CAMERAS still gives the default cameras.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

struct Hardware {
  std::mutex mutex;
  // Tells "not read yet" from "installed empty". Testing devices.empty() instead would bring the
  // default cameras back on a device set up without any.
  bool loaded = false;
  std::vector<std::shared_ptr<CaptureDevice>> devices;
  CaptureAuthorizationStatus authorization = CaptureAuthorizationStatus::Authorized;

  static Hardware& shared() {
    // Lives as long as the process: devices may be used until the very end.
    static auto* hardware = new Hardware();
    return *hardware;
  }

};

}  // namespace

CameraDescription CameraDescription::backCamera() {
  CameraDescription camera;
  camera.position = CaptureDevicePosition::Back;
  camera.uniqueID = "camera.back";
  camera.localizedName = "Back Camera";
  camera.hasTorch = true;
  camera.supportsTorchLevel = true;
  camera.hasAutofocus = true;
  camera.supportsAutoFocusRangeRestriction = true;
  camera.maxWidth = 1280;
  camera.maxHeight = 720;
  return camera;
}

CameraDescription CameraDescription::frontCamera() {
  CameraDescription camera;
  camera.position = CaptureDevicePosition::Front;
  camera.uniqueID = "camera.front";
  camera.localizedName = "Front Camera";
  return camera;
}

std::vector<CameraDescription> CameraHardware::defaultCameras() {
  std::vector<CameraDescription> cameras;
  std::string which = environment("HB_CAMERAS").value_or("back,front");
  // The order is fixed by these lines, not by the variable: "front,back" also lists the back
  // camera first, which makes it the one that front() picks for the frames below.
  if (which.find("back") != std::string::npos) cameras.push_back(CameraDescription::backCamera());
  if (which.find("front") != std::string::npos) cameras.push_back(CameraDescription::frontCamera());
  if (which != "none" && cameras.empty()) log("Camera hardware: HB_CAMERAS \"%s\" names no camera", which);

  std::optional<std::string> frames = environment("HB_CAMERA_FRAMES");
  if (frames && !cameras.empty()) {
    double rate = kDefaultFramesPerSecond;
    if (auto text = environment("HB_CAMERA_FPS")) rate = std::strtod(text->c_str(), nullptr);
    Error error;
    // A path that cannot be played is only logged. The camera keeps a null source, for which the
    // device shows its test pattern.
    auto source = FrameSource::playingPath(*frames, rate, true, &error);
    if (source == nullptr) {
      log("Camera hardware: HB_CAMERA_FRAMES not played: %s", error.localizedDescription());
    } else {
      cameras.front().frameSource = std::move(source);
    }
  }
  return cameras;
}

std::shared_ptr<CaptureDevice> CameraHardware::makeDevice(CameraDescription description) {
  return std::make_shared<CaptureDevice>(CaptureDevice::Passkey{}, std::move(description));
}

void CameraHardware::install(std::vector<CameraDescription> cameras) {
  // The devices are built before the mutex is taken, so it is held just for the swap.
  std::vector<std::shared_ptr<CaptureDevice>> devices;
  for (auto& camera : cameras) devices.push_back(makeDevice(std::move(camera)));
  Hardware& hardware = Hardware::shared();
  std::lock_guard hold(hardware.mutex);
  hardware.devices = std::move(devices);
  hardware.loaded = true;
}

void CameraHardware::setCameras(std::vector<CameraDescription> cameras) { install(std::move(cameras)); }

void CameraHardware::resetToDefaults() {
  // install() releases the mutex before the status is set, which takes it again; holding it across
  // both calls would deadlock.
  install(defaultCameras());
  setAuthorizationStatus(CaptureAuthorizationStatus::Authorized);
}

std::vector<std::shared_ptr<CaptureDevice>> CameraHardware::devices() {
  Hardware& hardware = Hardware::shared();
  {
    std::lock_guard hold(hardware.mutex);
    // Returns a copy of the list, so callers can walk it without the mutex while another thread
    // installs new cameras.
    if (hardware.loaded) return hardware.devices;
  }
  // First use: two threads may both read the environment; either result is the same.
  std::vector<std::shared_ptr<CaptureDevice>> made;
  for (auto& camera : defaultCameras()) made.push_back(makeDevice(std::move(camera)));
  std::lock_guard hold(hardware.mutex);
  // Checked again because another thread may have loaded or installed a list since the first look.
  // That list wins and "made" is dropped, so callers share the same device objects.
  if (!hardware.loaded) {
    hardware.devices = std::move(made);
    hardware.loaded = true;
  }
  return hardware.devices;
}

bool CameraHardware::setFrameSource(CaptureDevicePosition position, std::shared_ptr<FrameSource> source) {
  for (const auto& device : devices()) {
    if (device->position() != position) continue;
    // The source is moved away here, so the loop must end at the first camera found at the
    // position.
    device->setFrameSource(std::move(source));
    return true;
  }
  return false;
}

bool CameraHardware::playFrames(CaptureDevicePosition position, const std::filesystem::path& folderOrFile,
                                double framesPerSecond, Error* error) {
  // The camera is looked for before the files are opened, so a missing camera is reported as such
  // and not as a bad path.
  bool hasCamera = false;
  for (const auto& device : devices()) hasCamera = hasCamera || device->position() == position;
  if (!hasCamera) {
    if (error != nullptr) {
      *error = Error{kCaptureErrorDomain, kCaptureErrorDeviceNotAvailable,
                     Value::dictionary({{kLocalizedDescriptionKey, Value("The device has no camera there.")}})};
    }
    return false;
  }
  auto source = FrameSource::playingPath(folderOrFile, framesPerSecond, true, error);
  // The null test must come first: handing the device a null source would replace what it shows
  // with the test pattern, where a failed call should leave it as it was.
  return source != nullptr && setFrameSource(position, std::move(source));
}

CaptureAuthorizationStatus CameraHardware::authorizationStatus() {
  Hardware& hardware = Hardware::shared();
  std::lock_guard hold(hardware.mutex);
  return hardware.authorization;
}

void CameraHardware::setAuthorizationStatus(CaptureAuthorizationStatus status) {
  Hardware& hardware = Hardware::shared();
  std::lock_guard hold(hardware.mutex);
  hardware.authorization = status;
}

}  // namespace plat
