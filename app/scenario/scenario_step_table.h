#pragma once
// The steps a scenario may use, by name; the help text lists them in the
// order they were added.

#include <string>
#include <string_view>
#include <vector>

#include "scenario/scenario_step.h"

class ScenarioStepTable {
 public:
  // A second step of the same name is a programming error (std::logic_error).
  void add(ScenarioStep step);
  const ScenarioStep* find(std::string_view name) const;
  const std::vector<ScenarioStep>& steps() const { return steps_; }
  // Each step's "  name SYNTAX" with its help beside it in an aligned column
  // (below it when the usage is too long for the column), the help wrapped
  // so that no line is wider than `width` columns.
  std::string helpText(size_t width) const;

 private:
  std::vector<ScenarioStep> steps_;
};

// Every step hbhost knows. A new group of steps adds its add…Steps function
// to the list in scenario_steps.cc.
const ScenarioStepTable& hostScenarioSteps();

// The groups.
void addTimingSteps(ScenarioStepTable& table);
void addLifeCycleSteps(ScenarioStepTable& table);
void addSystemDeliverySteps(ScenarioStepTable& table);
void addTouchSteps(ScenarioStepTable& table);
void addPageSteps(ScenarioStepTable& table);
void addCameraSteps(ScenarioStepTable& table);
void addImagePickerSteps(ScenarioStepTable& table);
void addLocationSteps(ScenarioStepTable& table);
void addNetworkSteps(ScenarioStepTable& table);
void addKeyboardSteps(ScenarioStepTable& table);
void addNotificationSteps(ScenarioStepTable& table);
