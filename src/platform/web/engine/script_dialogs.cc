#include "platform/web/engine/script_dialogs.h"

#include <memory>
#include <string>

#include "platform/ui/alert_view.h"

namespace plat::web {

namespace {

constexpr const char* kOkTitle = "OK";
constexpr const char* kCancelTitle = "Cancel";

// Answers the page's dialog with the button tapped, then lets the page go on.
class ScriptDialogAnswer final : public AlertViewDelegate {
 public:
  explicit ScriptDialogAnswer(WebKitScriptDialog* dialog) : dialog_(dialog) {}
  ~ScriptDialogAnswer() override {
    // An alert that goes without an answer still releases the page.
    if (dialog_) close();
  }

  // Lives until the user answers: the alert holds its delegate weakly.
  void keepUntilAnswered(std::shared_ptr<ScriptDialogAnswer> self) { self_ = std::move(self); }

  void alertViewClickedButtonAtIndex(AlertView& alertView, int64_t buttonIndex) override {
    std::shared_ptr<ScriptDialogAnswer> keep = std::move(self_);
    if (!dialog_) return;
    const bool confirmed = buttonIndex != alertView.cancelButtonIndex();
    switch (webkit_script_dialog_get_dialog_type(dialog_)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog_, confirmed);
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // A cancelled prompt answers null, which the engine gives for no text set.
        if (confirmed && alertView.textField()) {
          webkit_script_dialog_prompt_set_text(dialog_, alertView.textField()->text().c_str());
        }
        break;
      default:
        break;
    }
    close();
  }

 private:
  void close() {
    webkit_script_dialog_close(dialog_);
    webkit_script_dialog_unref(dialog_);
    dialog_ = nullptr;
  }

  WebKitScriptDialog* dialog_;
  std::shared_ptr<ScriptDialogAnswer> self_;
};

}  // namespace

void showScriptDialog(WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  auto alert = std::make_shared<AlertView>("", webkit_script_dialog_get_message(dialog),
                                           asks ? std::optional<std::string>(kCancelTitle) : std::nullopt);
  alert->addButtonWithTitle(kOkTitle);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    alert->addTextField(initial ? initial : "");
  }
  auto answer = std::make_shared<ScriptDialogAnswer>(dialog);
  answer->keepUntilAnswered(answer);
  alert->setDelegate(answer);
  alert->show();
}

}  // namespace plat::web
