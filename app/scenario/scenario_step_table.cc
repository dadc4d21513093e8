/*
 * Keeps the steps in a vector in the order they were added, searches it by name, and lays the
 * steps out as help text; the host's own table is built once by running the add functions in turn.
 */
#include "scenario/scenario_step_table.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/foundation/text/text.h"
#include "scenario/scenario_arguments.h"

void ScenarioStepTable::add(ScenarioStep step) {
  if (find(step.name)) throw std::logic_error("scenario step \"" + step.name + "\" added twice");
  steps_.push_back(std::move(step));
}

const ScenarioStep* ScenarioStepTable::find(std::string_view name) const {
  auto found = std::find_if(steps_.begin(), steps_.end(), [&](const ScenarioStep& step) { return step.name == name; });
  // Points into the vector: a later add may move the steps and leave the pointer dangling.
  return found == steps_.end() ? nullptr : &*found;
}

namespace {

// Where the steps' help starts: most usages fit before it.
constexpr size_t kHelpColumn = 38;

size_t columns(std::string_view text) { return plat::text::utf16Length(text); }

// The words of `text` in lines of at most `width` columns (a longer word on a
// line of its own).
std::vector<std::string> wrappedLines(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& word : scenario::words(text)) {
    if (!line.empty() && columns(line) + 1 + columns(word) > width) lines.push_back(std::exchange(line, {}));
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::string ScenarioStepTable::helpText(size_t width) const {
  std::string text;
  for (const ScenarioStep& step : steps_) {
    std::string line = "  " + step.name + (step.syntax.empty() ? "" : " " + step.syntax);
    // `width` must be above 38, as the subtraction is unsigned; 100 leaves 62 columns for the
    // help.
    const std::vector<std::string> help = wrappedLines(step.help, width - kHelpColumn);
    // A usage of up to 36 columns shares its line with the help, as two columns stay free between
    // them; a longer one stands alone, and the emptied `line` makes the padding below a full 38
    // columns.
    if (help.empty() || columns(line) + 2 > kHelpColumn) {
      text += line + "\n";
      line.clear();
    }
    for (const std::string& part : help) {
      line += std::string(kHelpColumn - columns(line), ' ');
      text += line + part + "\n";
      line.clear();
    }
  }
  return text;
}

const ScenarioStepTable& hostScenarioSteps() {
  // Built on the first call; a name used by two groups throws then.
  static const ScenarioStepTable table = [] {
    ScenarioStepTable steps;
    addTimingSteps(steps);
    addLifeCycleSteps(steps);
    addSystemDeliverySteps(steps);
    addTouchSteps(steps);
    addPageSteps(steps);
    addCameraSteps(steps);
    addImagePickerSteps(steps);
    addLocationSteps(steps);
    addNetworkSteps(steps);
    addKeyboardSteps(steps);
    addNotificationSteps(steps);
    return steps;
  }();
  return table;
}
