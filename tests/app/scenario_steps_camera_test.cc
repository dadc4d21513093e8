// The camera-frames step: the arguments it refuses, and the folder of frames
// it puts in front of the back or front camera.

#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_context.h"
#include "platform/media/camera_hardware.h"
#include "platform/media/capture_device.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_step_table.h"
#include "support/temp_dir.h"

namespace {

// Checks the camera-frames step in two stages: parsing a scenario line against the host's step
// table, and running the parsed action against plat::CameraHardware. The fixture installs a back
// and a front camera and writes one red PNG. Its tests then look a device up by position, which
// gives null if no such camera is installed, and see which device's frame source changed. The
// camera list outlives a single test, so setup and teardown must stay paired.
std::shared_ptr<plat::CaptureDevice> camera(plat::CaptureDevicePosition position) {
  for (const auto& device : plat::CaptureDevice::devices()) {
    if (device->position() == position) return device;
  }
  return nullptr;
}

class CameraFramesStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::CameraHardware::setCameras({plat::CameraDescription::backCamera(), plat::CameraDescription::frontCamera()});
    auto bitmap = plat::BitmapContext::create(plat::Size{32, 24});
    bitmap->context().setFillColor(plat::Color::redColor());
    bitmap->context().fillRect(plat::Rect(0, 0, 32, 24));
    ASSERT_TRUE(bitmap->makeImage()->writePng(frames_ / "0001.png"));
  }
  void TearDown() override { plat::CameraHardware::resetToDefaults(); }

  StepOutcome run(const std::string& line) {
    std::string error;
    std::optional<ScenarioLine> parsed = parseScenarioLine(hostScenarioSteps(), line, 1, error);
    EXPECT_TRUE(parsed && parsed->action) << error;
    if (!parsed || !parsed->action) return StepFailed{error};
    ScenarioContext context(snapshots_.path());
    return parsed->action(context);
  }

  // Kept apart from the snapshots so that the folder given to the step holds just the one frame.
  hbtest::TempDir frames_;
  hbtest::TempDir snapshots_;
};

TEST(CameraFramesStepParse, MalformedArgumentsAreRefused) {
  struct Case {
    const char* line;
    const char* error;
  };
  // A lone "front" is refused, yet "frames front" is accepted below: the folder must be there,
  // while the rate may be left out before a camera name.
  const Case cases[] = {
      {"camera-frames", "camera-frames needs one folder or file of frames"},
      {"camera-frames front", "camera-frames needs one folder or file of frames"},
      {"camera-frames a b c", "camera-frames needs one folder or file of frames"},
      {"camera-frames frames fast", "camera-frames FPS must be a number, not 'fast'"},
      {"camera-frames frames 0", "camera-frames FPS must be more than 0"},
      {"camera-frames frames -5 front", "camera-frames FPS must be more than 0"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseScenarioLine(hostScenarioSteps(), c.line, 2, error)) << c.line;
    EXPECT_NE(error.find(std::string("line 2: ") + c.error), std::string::npos) << c.line << "\n  said: " << error;
  }
  std::string error;
  for (const char* line : {"camera-frames frames", "camera-frames frames 12.5", "camera-frames frames front",
                           "camera-frames frames 15 front"}) {
    EXPECT_TRUE(parseScenarioLine(hostScenarioSteps(), line, 2, error)) << line << ": " << error;
  }
}

TEST_F(CameraFramesStepTest, TheNamedCameraPlaysTheFolder) {
  auto back = camera(plat::CaptureDevicePosition::Back);
  auto front = camera(plat::CaptureDevicePosition::Front);
  // Taken before any step runs, so that a later comparison shows which camera was switched and
  // that the other was left alone.
  const auto backPattern = back->frameSource();
  const auto frontPattern = front->frameSource();
  ASSERT_TRUE(std::holds_alternative<StepDone>(run("camera-frames " + frames_.path().string() + " 10 front")));
  EXPECT_NE(front->frameSource(), frontPattern);
  EXPECT_EQ(back->frameSource(), backPattern);
  // With neither rate nor camera named, a single file goes to the back camera.
  ASSERT_TRUE(std::holds_alternative<StepDone>(run("camera-frames " + (frames_ / "0001.png").string())));
  ASSERT_NE(back->frameSource(), backPattern);
  // What the back camera now sees is the red frame.
  auto frame = back->frameSource()->frameFor(plat::FrameRequest{.width = 32, .height = 24});
  ASSERT_TRUE(frame);
  // With BT.601 weights pure red has a luma of about 0.299 * 255 = 76, so black or white would
  // fall outside these bounds.
  EXPECT_GT(plat::meanLuma(*frame->picture), 60);
  EXPECT_LT(plat::meanLuma(*frame->picture), 90);
}

TEST_F(CameraFramesStepTest, NoFramesOrNoSuchCameraFailsTheStep) {
  // An empty folder still parses; the failure comes from running the action.
  hbtest::TempDir empty;
  StepOutcome outcome = run("camera-frames " + empty.path().string());
  ASSERT_TRUE(std::holds_alternative<StepFailed>(outcome));
  EXPECT_NE(std::get<StepFailed>(outcome).message.find("No frame files"), std::string::npos);

  // The folder is good this time, so only the missing front camera can fail the step.
  plat::CameraHardware::setCameras({plat::CameraDescription::backCamera()});
  outcome = run("camera-frames " + frames_.path().string() + " front");
  ASSERT_TRUE(std::holds_alternative<StepFailed>(outcome));
  EXPECT_NE(std::get<StepFailed>(outcome).message.find("no camera there"), std::string::npos);
}

}  // namespace
