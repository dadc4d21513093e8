// Steps for the user's choices in the image picker: a file picked (held
// some way, cut to a rectangle) or a cancel. Each waits until a picker on
// screen has taken it.

#include <filesystem>

#include "platform/ui/image_picker_controller.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

// In seconds; the timeout message in queueChoice spells out the same 10.
constexpr double kPickerTimeout = 10;

struct NamedImageOrientation {
  const char* name;
  plat::Image::Orientation orientation;
};
constexpr NamedImageOrientation kHeld[] = {
    {"up", plat::Image::Orientation::Up},
    {"down", plat::Image::Orientation::Down},
    {"left", plat::Image::Orientation::Left},
    {"right", plat::Image::Orientation::Right},
};

// Queues the choice when the step runs and ends the step when a picker has taken it. With an empty
// queue `before` is 0, the choice makes the count 1, and the step is done when it returns to 0.
ScenarioAction queueChoice(plat::ImagePickerOutcome outcome) {
  return [outcome](ScenarioContext&) -> StepOutcome {
    // Read before the choice goes in: a count read afterwards would meet the condition at once.
    const size_t before = plat::ImagePickerController::pendingOutcomeCount();
    plat::ImagePickerController::enqueueOutcome(outcome);
    // Taken once the queue is back below what it held with this choice.
    return StepWaitUntil{[before] { return plat::ImagePickerController::pendingOutcomeCount() <= before; },
                         plat::durationFromSeconds(kPickerTimeout),
                         "no image picker took the choice within 10 s"};
  };
}

std::optional<ScenarioAction> parsePick(std::string_view arguments, std::string& error) {
  const std::vector<std::string> words = scenario::words(arguments);
  if (words.empty()) {
    error = "needs the file the user picks";
    return std::nullopt;
  }
  plat::ImagePickerOutcome outcome;
  std::error_code fsError;
  // Made absolute here, so a relative path is resolved against the directory current at parsing,
  // and the file must exist by then.
  outcome.file = std::filesystem::absolute(words[0], fsError);
  if (fsError || !std::filesystem::is_regular_file(outcome.file, fsError)) {
    error = "there is no file " + words[0];
    return std::nullopt;
  }
  // Index of the first word not read yet; it stays 1 when no orientation is given.
  size_t next = 1;
  if (next < words.size() && words[next] != "edit") {
    for (const NamedImageOrientation& held : kHeld) {
      if (words[next] == held.name) outcome.orientation = held.orientation;
    }
    // No match in the table leaves the orientation unset, which is how a wrong word is noticed.
    if (!outcome.orientation) {
      error = "the picture is held up, down, left or right, not '" + words[next] + "'";
      return std::nullopt;
    }
    ++next;
  }
  if (next < words.size()) {
    // 'edit' and its four numbers are five words: in "a.jpg left edit 0 0 100 50" `next` is 2 and
    // the size 7.
    if (words[next] != "edit" || words.size() != next + 5) {
      error = "ends with 'edit X Y WIDTH HEIGHT' when it ends with more";
      return std::nullopt;
    }
    double values[4];
    for (int i = 0; i < 4; ++i) {
      std::optional<double> value = scenario::number(words[next + 1 + i], "the edit rectangle", error);
      if (!value) return std::nullopt;
      values[i] = *value;
    }
    // Only the size is checked; X and Y go through as given.
    if (values[2] <= 0 || values[3] <= 0) {
      error = "the edit rectangle needs a width and a height above 0";
      return std::nullopt;
    }
    outcome.editRect = plat::Rect(values[0], values[1], values[2], values[3]);
  }
  return queueChoice(std::move(outcome));
}

}  // namespace

void addImagePickerSteps(ScenarioStepTable& table) {
  table.add({"pick-image", "FILE [up|down|left|right] [edit X Y W H]",
             "the user picks the file (a movie unless .jpg, .jpeg or .png) in the image picker, held that way, "
             "kept to that rectangle when editing",
             parsePick});
  table.add({"pick-cancel", "", "the user cancels the image picker",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               if (!scenario::none(arguments, error)) return std::nullopt;
               plat::ImagePickerOutcome outcome;
               outcome.cancel = true;
               // A cancel goes through the same queue, so it also waits for a picker and fails
               // after 10 s.
               return queueChoice(std::move(outcome));
             }});
}
