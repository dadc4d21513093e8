// The image picker's steps: malformed choices are refused before launch, and
// a choice waits in the queue until a picker takes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "platform/ui/image_picker_controller.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_step_table.h"
#include "support/temp_dir.h"

namespace {

class ImagePickerStepsTest : public ::testing::Test {
 protected:
  // Pending outcomes are static, shared by all the tests in the process, so they are cleared on
  // both sides of each test. One left over would break the exact counts checked below.
  void SetUp() override {
    plat::ImagePickerController::clearOutcomes();
    picture_ = dir_.path() / "photo.jpg";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before a step looks for it.
    std::ofstream(picture_) << "bytes";
  }
  void TearDown() override { plat::ImagePickerController::clearOutcomes(); }

  hbtest::TempDir dir_;
  std::filesystem::path picture_;
};

TEST_F(ImagePickerStepsTest, MalformedChoicesAreRefusedWithTheirReason) {
  const std::string file = picture_.string();
  struct Case {
    std::string line;
    const char* error;
  };
  const Case cases[] = {
      {"pick-image", "pick-image needs the file the user picks"},
      {"pick-image " + (dir_.path() / "none.jpg").string(), "there is no file"},
      {"pick-image " + file + " sideways", "held up, down, left or right, not 'sideways'"},
      {"pick-image " + file + " left edit 1 2 3", "ends with 'edit X Y WIDTH HEIGHT'"},
      {"pick-image " + file + " edit 1 2 x 4", "must be a number, not 'x'"},
      {"pick-image " + file + " edit 1 2 0 4", "a width and a height above 0"},
      {"pick-cancel now", "pick-cancel takes no arguments"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The parser alone must refuse each line; no action runs, so nothing can enter the queue.
    EXPECT_FALSE(parseScenarioLine(hostScenarioSteps(), c.line, 1, error)) << c.line;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.line << "\n  said: " << error;
  }
}

TEST_F(ImagePickerStepsTest, AChoiceWaitsUntilAPickerTakesIt) {
  std::string error;
  // The words after the file are how the picture is held, then the edit rectangle: X 0, Y 0, width
  // 10, height 20.
  std::optional<ScenarioLine> line =
      parseScenarioLine(hostScenarioSteps(), "pick-image " + picture_.string() + " right edit 0 0 10 20", 1, error);
  ASSERT_TRUE(line) << error;
  ScenarioContext context(dir_.path());
  StepOutcome outcome = line->action(context);
  ASSERT_TRUE(std::holds_alternative<StepWaitUntil>(outcome));
  const StepWaitUntil& wait = std::get<StepWaitUntil>(outcome);
  EXPECT_EQ(plat::ImagePickerController::pendingOutcomeCount(), 1u);
  // The condition follows the queue: false while one outcome is pending, true once the count is
  // back to 0.
  EXPECT_FALSE(wait.condition());
  plat::ImagePickerController::clearOutcomes();  // as a picker taking it would
  EXPECT_TRUE(wait.condition());

  line = parseScenarioLine(hostScenarioSteps(), "pick-cancel", 2, error);
  ASSERT_TRUE(line) << error;
  // The returned wait is dropped at once, yet the cancel stays queued, since running the action is
  // what adds it.
  EXPECT_TRUE(std::holds_alternative<StepWaitUntil>(line->action(context)));
  EXPECT_EQ(plat::ImagePickerController::pendingOutcomeCount(), 1u);
}

}  // namespace
