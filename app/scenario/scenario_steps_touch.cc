// Steps that touch the screen: a tap at a point, a finger drawn along a path,
// a tap on a native view found by its accessibility label or title.

#include <cmath>

#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

// A finger reports its position this often along the way (in points).
constexpr double kMoveStep = 8;
// How long a screen may take to come or go before expect-view fails.
constexpr double kViewSettleSeconds = 2;

// Gives the window to touch, or nothing with `failure` filled in for the caller to return as its
// outcome. `failure` is left alone on success.
std::optional<std::shared_ptr<plat::Window>> touchableWindow(ScenarioContext& context, StepOutcome& failure) {
  std::shared_ptr<plat::Window> window = context.window();
  if (!window) {
    failure = StepFailed{"there is no window to touch yet"};
    return std::nullopt;
  }
  // Pending layout is settled first, so that the touch, and a view's position worked out for it,
  // go by current frames.
  window->layoutAndDisplayIfNeeded();
  return window;
}

// Down at the first point, through every point (with the positions between
// them a moving finger reports), up at the last.
void trace(plat::Window& window, const std::vector<plat::Point>& path) {
  // The path must hold at least one point, as front() and back() need one. With exactly one the
  // loop is skipped and the touch is a plain tap: down and up at the same place.
  window.sendTouch(plat::TouchPhase::Began, path.front());
  for (size_t i = 1; i < path.size(); ++i) {
    const plat::Point from = path[i - 1];
    const plat::Point to = path[i];
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    // Rounding up keeps the gaps at 8 points or less: a 20 point stretch gives 20 / 8 = 2.5, so 3
    // moves of about 6.7 points. Two equal points in a row have length 0 and still report one
    // move.
    const int steps = std::max(1, static_cast<int>(std::ceil(length / kMoveStep)));
    for (int step = 1; step <= steps; ++step) {
      // Runs from 1 / steps to 1: the start point was already reported and the last move lands on
      // `to`. Working each position out from `from` keeps rounding errors from adding up along the
      // way.
      const double t = static_cast<double>(step) / steps;
      window.sendTouch(plat::TouchPhase::Moved, plat::Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
  }
  window.sendTouch(plat::TouchPhase::Ended, path.back());
}

// Looks at the view alone; findNamed takes care of hidden ancestors by not descending into them.
bool isShown(const plat::View& view) { return !view.isHidden() && view.alpha() > 0.01; }

// Names must match whole and in the same case. The accessibility label is tried on every kind of
// view, then a button's current title or a label's text.
bool viewIsNamed(const plat::View& view, const std::string& name) {
  if (view.accessibilityLabel() == name) return true;
  if (const auto* button = dynamic_cast<const plat::Button*>(&view)) return button->currentTitle() == name;
  if (const auto* label = dynamic_cast<const plat::Label*>(&view)) return label->text() == name;
  return false;
}

// The frontmost shown view with that name: later subviews lie over earlier ones.
plat::View* findNamed(plat::View& view, const std::string& name) {
  // A hidden or fully faded view takes its whole subtree out of the search, whatever the subviews'
  // own state.
  if (!isShown(view)) return nullptr;
  // A view is tested before its subviews, so a container that carries the name wins over a child
  // with the same one.
  if (viewIsNamed(view, name)) return &view;
  const auto& subviews = view.subviews();
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    // The search goes depth first and stops at the first hit. The pointer returned is not owning,
    // so it should be used at once and not kept across steps.
    if (plat::View* found = findNamed(**it, name)) return found;
  }
  return nullptr;
}

// Waits until a view named `name` is on screen (or, not `shown`, gone),
// failing after `seconds`.
ScenarioAction waitForView(std::string name, bool shown, double seconds) {
  return [shown, name = std::move(name), seconds](ScenarioContext& context) -> StepOutcome {
    return StepWaitUntil{[shown, name, &context] {
                           // Window and view are looked up again at each check, since the screen
                           // may change between checks. The context is held by reference and has
                           // to outlive the wait.
                           std::shared_ptr<plat::Window> window = context.window();
                           // Without a window the left side is false. Waiting for a view then goes
                           // on, while waiting for it to be gone is met at once.
                           return (window && findNamed(*window, name)) == shown;
                         },
                         plat::durationFromSeconds(seconds),
                         shown ? "no view on screen is labelled or titled '" + name + "' after " +
                                     plat::format("%g", seconds) + " s"
                               : "a view labelled or titled '" + name + "' is still on screen"};
  };
}

}  // namespace

void addTouchSteps(ScenarioStepTable& table) {
  table.add({"touch", "X Y", "a finger taps the window at that point (in points from its top left)",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<std::vector<plat::Point>> points = scenario::points(arguments, 1, error);
               if (!points) return std::nullopt;
               // The 1 passed above does not rule out further points, so extra ones are refused
               // here with a pointer to the step that takes them.
               if (points->size() != 1) {
                 error = "takes one point; touch-path draws along several";
                 return std::nullopt;
               }
               return [point = points->front()](ScenarioContext& context) -> StepOutcome {
                 // Only a starting value: touchableWindow replaces it whenever it gives no window,
                 // so the early return hands back the failure.
                 StepOutcome failure = StepDone{};
                 std::optional<std::shared_ptr<plat::Window>> window = touchableWindow(context, failure);
                 if (!window) return failure;
                 trace(**window, {point});
                 return StepDone{};
               };
             }});
  table.add({"touch-path", "X Y X Y [X Y ...]", "a finger goes down at the first point, moves through the others, lifts at the last",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<std::vector<plat::Point>> points = scenario::points(arguments, 2, error);
               if (!points) return std::nullopt;
               return [path = *points](ScenarioContext& context) -> StepOutcome {
                 StepOutcome failure = StepDone{};
                 std::optional<std::shared_ptr<plat::Window>> window = touchableWindow(context, failure);
                 if (!window) return failure;
                 trace(**window, path);
                 return StepDone{};
               };
             }});
  table.add({"tap-view", "TEXT", "taps the frontmost native view whose accessibility label, title or text is TEXT",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               std::optional<std::string> name = scenario::requiredText(arguments, "a label or title", error);
               if (!name) return std::nullopt;
               return [name = *name](ScenarioContext& context) -> StepOutcome {
                 StepOutcome failure = StepDone{};
                 std::optional<std::shared_ptr<plat::Window>> window = touchableWindow(context, failure);
                 if (!window) return failure;
                 // Looks once, without waiting; a view that is still to appear needs wait-for-view
                 // or expect-view before this step.
                 plat::View* view = findNamed(**window, name);
                 if (!view) return StepFailed{"no view on screen is labelled or titled '" + name + "'"};
                 // The centre is in the view's own coordinates, while touches are sent in the
                 // window's. For an 80 by 40 view placed at (100, 200) in the window, with bounds
                 // starting at zero, (40, 20) becomes (140, 220). The touch is sent to that point
                 // and not to the view, so something lying over it can take the tap.
                 const plat::Point centre = view->convertPointToView(view->bounds().center(), window->get());
                 trace(**window, {centre});
                 return StepDone{};
               };
             }});
  // Both steps come from one body; `shown` is captured by value because the loop variable is gone
  // when the parser runs.
  for (const bool shown : {true, false}) {
    table.add({shown ? "expect-view" : "expect-no-view", "TEXT",
               shown ? "fails unless a native view labelled, titled or reading TEXT is on screen within 2 s"
                     : "fails while a native view labelled, titled or reading TEXT is still on screen after 2 s",
               [shown](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
                 std::optional<std::string> name = scenario::requiredText(arguments, "a label or title", error);
                 if (!name) return std::nullopt;
                 // A page's command reaches the native side on a later turn:
                 // the screen it opens or closes gets a moment to do so.
                 return waitForView(*name, shown, kViewSettleSeconds);
               }});
  }
  table.add({"wait-for-view", "SECONDS TEXT",
             "waits until a native view labelled, titled or reading TEXT is on screen; fails after SECONDS",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               const std::string text = plat::text::trimWhitespace(arguments);
               // Only the first blank splits the line, so the name may contain blanks: "5 Log in"
               // waits up to 5 s for "Log in".
               const size_t space = text.find_first_of(" \t");
               if (text.empty() || space == std::string::npos) {
                 error = "needs a number of seconds and a label or title";
                 return std::nullopt;
               }
               std::optional<double> seconds = scenario::seconds(text.substr(0, space), error);
               if (!seconds) return std::nullopt;
               std::optional<std::string> name =
                   scenario::requiredText(text.substr(space + 1), "a label or title", error);
               if (!name) return std::nullopt;
               // Uses the same condition as expect-view, with the limit taken from the line
               // instead of the fixed 2 s.
               return waitForView(*name, true, *seconds);
             }});
}
