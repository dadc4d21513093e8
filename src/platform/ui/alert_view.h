#pragma once
// Alerts: a title, a message and one or more buttons in a rounded box over a
// dimmed screen, in a window of their own above the application's. A tap on
// a button dismisses the alert and tells its delegate the button's index.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace plat {

class AlertView;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  // The button the user tapped; the alert is dismissed right after.
  virtual void alertViewClickedButtonAtIndex(AlertView& alertView, int64_t buttonIndex) = 0;
};

// Main thread only. Make it with std::make_shared. While shown, the platform
// keeps the alert (and its window) alive.
class AlertView : public View {
 public:
  static constexpr double kWidth = 270;
  static constexpr double kButtonHeight = 44;

  // The cancel button, when given a title, is button 0; others follow in the
  // order they are added.
  AlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle);
  ~AlertView() override;

  const std::string& title() const { return titleLabel_->text(); }
  const std::string& message() const { return messageLabel_->text(); }
  void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Adds a field for the user's text below the message (a prompt), holding
  // `text` to begin with; it has the focus while the alert shows.
  void addTextField(std::string text);
  // The field; null without one.
  const std::shared_ptr<TextField>& textField() const { return textField_; }
  // Returns the new button's index.
  int64_t addButtonWithTitle(std::string title);
  int64_t numberOfButtons() const { return static_cast<int64_t>(buttons_.size()); }
  // Empty for an index out of range.
  std::string buttonTitleAtIndex(int64_t index) const;
  // -1 when there is no cancel button.
  int64_t cancelButtonIndex() const { return cancelButtonIndex_; }
  // The button's view, for a touch at its place; null out of range.
  std::shared_ptr<Button> buttonAtIndex(int64_t index) const;

  // Shows the alert centred on the main screen in a window of its own, which
  // becomes the key window. Showing a shown alert does nothing.
  void show();
  bool isVisible() const { return window_ != nullptr; }
  // Hides it and gives the key window back; the delegate is not told.
  void dismissWithClickedButtonIndex(int64_t buttonIndex, bool animated);
  // The window the alert is shown in; null while hidden.
  const std::shared_ptr<Window>& alertWindow() const { return window_; }

  // The alerts on screen, oldest first.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

  void layoutSubviews() override;

 private:
  void buttonTapped(int64_t index);
  // The room the text field takes, with its gap; 0 without one.
  double textFieldSpace() const;
  // The box's height for its text and buttons.
  double preferredHeight();
  // Buttons side by side when there are two, stacked otherwise.
  bool buttonsSideBySide() const { return buttons_.size() == 2; }

  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> messageLabel_;
  std::shared_ptr<TextField> textField_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::vector<std::shared_ptr<View>> separators_;
  int64_t cancelButtonIndex_ = -1;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::shared_ptr<Window> window_;
  std::weak_ptr<Window> previousKeyWindow_;
};

}  // namespace plat
