#include "scenario/scenario_step_table.h"

#include <algorithm>
#include <stdexcept>

void ScenarioStepTable::add(ScenarioStep step) {
  if (find(step.name)) throw std::logic_error("scenario step \"" + step.name + "\" added twice");
  steps_.push_back(std::move(step));
}

const ScenarioStep* ScenarioStepTable::find(std::string_view name) const {
  auto found = std::find_if(steps_.begin(), steps_.end(), [&](const ScenarioStep& step) { return step.name == name; });
  return found == steps_.end() ? nullptr : &*found;
}

std::string ScenarioStepTable::helpText() const {
  size_t width = 0;
  for (const ScenarioStep& step : steps_) {
    width = std::max(width, step.name.size() + (step.syntax.empty() ? 0 : step.syntax.size() + 1));
  }
  std::string text;
  for (const ScenarioStep& step : steps_) {
    std::string usage = step.name + (step.syntax.empty() ? "" : " " + step.syntax);
    usage.resize(width, ' ');
    text += "  " + usage + "  " + step.help + "\n";
  }
  return text;
}

const ScenarioStepTable& hostScenarioSteps() {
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
