// Steps for what the cameras see: a folder of frame files (or one file)
// played in front of the back or front camera, for the scanners.

#include "platform/foundation/text/format.h"
#include "platform/media/camera_hardware.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

constexpr double kDefaultFramesPerSecond = 30;

// What a valid argument list comes to; a part left out keeps its default: 30 frames a second, back
// camera.
struct CameraFrames {
  std::string path;
  double framesPerSecond = kDefaultFramesPerSecond;
  plat::CaptureDevicePosition position = plat::CaptureDevicePosition::Back;
};

// Takes the optional words off the end first, so that the path is what remains: "frames 15 front"
// loses "front", then 15, and leaves "frames".
std::optional<CameraFrames> cameraFrames(std::string_view arguments, std::string& error) {
  std::vector<std::string> words = scenario::words(arguments);
  CameraFrames frames;
  // A last word "front" is read as the camera even when it stands alone, so a folder of that name
  // has to be written "./front".
  if (!words.empty() && words.back() == "front") {
    frames.position = plat::CaptureDevicePosition::Front;
    words.pop_back();
  }
  // Two words left are a path and a rate; with three, none is taken as a rate and the count check
  // below refuses the line.
  if (words.size() == 2) {
    std::optional<double> rate = scenario::number(words.back(), "FPS", error);
    if (!rate) return std::nullopt;
    if (*rate <= 0) {
      error = "FPS must be more than 0";
      return std::nullopt;
    }
    frames.framesPerSecond = *rate;
    words.pop_back();
  }
  if (words.size() != 1) {
    error = "needs one folder or file of frames (a path without spaces), then an optional rate and 'front'";
    return std::nullopt;
  }
  frames.path = words.front();
  return frames;
}

}  // namespace

void addCameraSteps(ScenarioStepTable& table) {
  table.add({"camera-frames", "PATH [FPS] [front]",
             "the back (or front) camera sees the frame files of a folder (PNG, JPEG, NV12), or one file, in a loop "
             "at FPS frames a second (30)",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<CameraFrames> frames = cameraFrames(arguments, error);
               if (!frames) return std::nullopt;
               // The words are checked when the line is parsed, but whether the path can be played
               // shows only when the step runs; the frames are captured by value because the
               // parser has returned by then.
               return [frames = *frames](ScenarioContext& context) -> StepOutcome {
                 plat::Error failure;
                 if (!plat::CameraHardware::playFrames(frames.position, frames.path, frames.framesPerSecond,
                                                       &failure)) {
                   return StepFailed{"camera-frames: " + failure.localizedDescription()};
                 }
                 const bool front = frames.position == plat::CaptureDevicePosition::Front;
                 context.print(plat::format("camera-frames: the %s camera plays %s at %g frames a second",
                                            front ? "front" : "back", frames.path, frames.framesPerSecond));
                 return StepDone{};
               };
             }});
}
