// Steps on the page and the screen: taps on page elements, typing, scripts
// and snapshots of the window.

#include <filesystem>
#include <system_error>

#include "platform/foundation/value/error.h"
#include "platform/ui/application.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_rendering.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "scenario/scenario_arguments.h"
#include "scenario/scenario_context.h"
#include "scenario/scenario_step_table.h"

namespace {

// "\n" and "\t" in typed text stand for a line feed and a tab, "\\" for a backslash.
std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // Advancing i here consumes the escaped character, so it is not looked at again. A doubled
    // backslash followed by n thus gives one backslash and the letter n, not a line feed. Before a
    // character with no special meaning the backslash is dropped: \q becomes q.
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

bool isSnapshotName(const std::string& name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden files.
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    // No path separator passes, so the name stays one component directly inside the snapshot
    // folder. The cast is needed because isalnum is undefined for negative char values, which
    // bytes beyond ASCII can be.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

// A step whose argument is the rest of the line, acting on the page.
ScenarioStep pageStep(std::string name, std::string syntax, std::string help, std::string what,
                      std::function<StepOutcome(ScenarioContext&, plat::WebView&, const std::string&)> act) {
  // Works in two stages: the outer lambda checks the argument when the step is read, and the inner
  // one runs later with a context. Both copy what they need, since the arguments view need not
  // outlive the parsing. `what` names the argument for requiredText's error.
  return {std::move(name), std::move(syntax), std::move(help),
          [what, act](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
            std::optional<std::string> text = scenario::requiredText(arguments, what, error);
            if (!text) return std::nullopt;
            return [act, text = *text](ScenarioContext& context) -> StepOutcome {
              // The view is looked up when the step runs, because an earlier step may be what
              // brings up the page. Holding the shared pointer keeps the view alive while act uses
              // it.
              std::shared_ptr<plat::WebView> webView = context.webView();
              if (!webView) return StepFailed{"there is no page yet"};
              return act(context, *webView, text);
            };
          }};
}

}  // namespace

void addPageSteps(ScenarioStepTable& table) {
  table.add(pageStep("tap-element", "SELECTOR", "taps the first page element matching the CSS selector (also inside web components' shadow roots)",
                     "a CSS selector", [](ScenarioContext&, plat::WebView& webView, const std::string& selector) -> StepOutcome {
                       if (webView.tapElementMatchingSelector(selector)) return StepDone{};
                       return StepFailed{"no element on the page matches '" + selector + "'"};
                     }));
  table.add(pageStep("tap-text", "TEXT", "taps the page element whose text is TEXT (else the innermost containing it)",
                     "the element's text", [](ScenarioContext&, plat::WebView& webView, const std::string& text) -> StepOutcome {
                       if (webView.tapElementWithText(text)) return StepDone{};
                       return StepFailed{"no element on the page shows the text '" + text + "'"};
                     }));
  table.add(pageStep("type", "TEXT", "types into the focused field, a native screen's first (\\n is a line feed, which submits a one-line field)",
                     "the text to type", [](ScenarioContext&, plat::WebView& webView, const std::string& text) -> StepOutcome {
                       // A native screen's field that has the focus takes the keys, as the keyboard it shows would.
                       plat::Window* keyWindow = plat::Application::sharedApplication().keyWindow();
                       // Without a key window the field is null as well, and the typing falls
                       // through to the page.
                       if (plat::TextField* field = keyWindow ? keyWindow->focusedTextField() : nullptr) {
                         field->insertText(unescaped(text));
                         return StepDone{};
                       }
                       // Reached when no native field has the focus; a false answer is reported as
                       // a page without a focused field. Escapes are resolved on both routes, so
                       // the same line types the same characters in either.
                       if (webView.typeText(unescaped(text))) return StepDone{};
                       return StepFailed{"no text field on the page has focus"};
                     }));
  table.add(pageStep("eval", "SCRIPT", "evaluates the script in the page and prints its answer; fails when it throws",
                     "a script", [](ScenarioContext& context, plat::WebView& webView, const std::string& script) -> StepOutcome {
                       const plat::ScriptEvaluation result = webView.evaluateScript(script);
                       // The exception is tested before the text is used, so a throwing script
                       // ends the step as failed and prints no answer.
                       if (result.exception) return StepFailed{"the script threw " + *result.exception};
                       context.print("eval: " + result.text);
                       return StepDone{};
                     }));
  table.add({"snapshot", "NAME",
             "writes a picture of the screen (every window on it) to NAME.png in the snapshot folder",
             [](std::string_view arguments, std::string& error) -> std::optional<ScenarioAction> {
               const std::vector<std::string> words = scenario::words(arguments);
               // The name is checked before an action exists, so a bad one is reported as an
               // argument error, not as a failed step.
               if (words.size() != 1 || !isSnapshotName(words[0])) {
                 error = "needs one name of letters, digits, '-', '_' and '.'";
                 return std::nullopt;
               }
               return [name = words[0]](ScenarioContext& context) -> StepOutcome {
                 std::shared_ptr<plat::Window> window = context.window();
                 // The window only serves to show that there is something to picture; the
                 // rendering call below takes the whole screen, not this window.
                 if (!window) return StepFailed{"there is no window to picture yet"};
                 std::error_code made;
                 // The error_code overload keeps a folder problem from throwing. Its result does
                 // not end the step: whether the picture can be written is decided by the
                 // rendering call, which reports its own reason.
                 std::filesystem::create_directories(context.snapshotFolder(), made);
                 // The extension is always appended: "home" gives home.png, and "home.png" would
                 // give home.png.png.
                 const std::filesystem::path file = context.snapshotFolder() / (name + ".png");
                 plat::Error failure;
                 if (!plat::renderScreenToPng(file, &failure)) {
                   return StepFailed{"cannot write " + file.string() + ": " + failure.description()};
                 }
                 // Printed as an absolute path, so the file can be found even if the snapshot
                 // folder was given relative to the working directory.
                 context.print("snapshot written to " + std::filesystem::absolute(file).string());
                 return StepDone{};
               };
             }});
}
