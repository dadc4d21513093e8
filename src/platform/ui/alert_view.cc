/*
 * Shows a modal alert with a title, a message, an optional text field and buttons. Showing the
 * alert creates a dimmed window of its own, sizes and centres the view in it, and adds the alert
 * to a list that keeps it alive. A tapped button tells the delegate first and then dismisses,
 * which takes the window down and hands key status back. A non-null window_ is what marks an alert
 * as showing.
 */
#include "platform/ui/alert_view.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"

namespace plat {

namespace {

// From top to bottom: 20, the title, 4, the message, then 12 and 28 if there is a text field, then
// 20 and the button rows.
constexpr double kTextInset = 16;
constexpr double kTopInset = 20;
constexpr double kGapBelowTitle = 4;
constexpr double kGapAboveButtons = 20;
constexpr double kCornerRadius = 12;
constexpr double kSeparatorThickness = 0.5;
constexpr double kTextFieldHeight = 28;
constexpr double kGapAboveTextField = 12;

// The alerts on screen; the platform holds them while they show. Never
// destroyed: an alert still up at exit must not take its window down after
// the application object has gone.
std::vector<std::shared_ptr<AlertView>>& shownAlerts() {
  static auto* alerts = new std::vector<std::shared_ptr<AlertView>>();
  return *alerts;
}

Color tint() { return Color::rgba255(0, 122, 255); }

}  // namespace

// The height stays 0 until show() works it out, since buttons and a text field may still be added.
AlertView::AlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle)
    : View(Rect{0, 0, kWidth, 0}),
      titleLabel_(std::make_shared<Label>()),
      messageLabel_(std::make_shared<Label>()) {
  setBackgroundColor(Color::colorWithWhite(0.97));
  layer()->setCornerRadius(kCornerRadius);
  setClipsToBounds(true);
  for (const auto& [label, text, font] :
       {std::tuple{titleLabel_, std::move(title), Font::boldSystemFontOfSize(17)},
        std::tuple{messageLabel_, std::move(message), Font::systemFontOfSize(13)}}) {
    label->setText(text);
    label->setFont(font);
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    addSubview(label);
  }
  // cancelButtonIndex_ is assigned only after the call returns, so addButtonWithTitle() cannot yet
  // recognise this button by that index.
  if (cancelButtonTitle) cancelButtonIndex_ = addButtonWithTitle(std::move(*cancelButtonTitle));
}

AlertView::~AlertView() = default;

void AlertView::addTextField(std::string text) {
  // There is at most one field: a second call only replaces its text.
  if (!textField_) {
    textField_ = std::make_shared<TextField>();
    textField_->setBorderStyle(TextBorderStyle::RoundedRect);
    textField_->setFont(Font::systemFontOfSize(13));
    addSubview(textField_);
  }
  textField_->setText(std::move(text));
  setNeedsLayout();
}

// Either 40 or 0. preferredHeight() and layoutSubviews() both use it, so they reserve the same
// room.
double AlertView::textFieldSpace() const { return textField_ ? kGapAboveTextField + kTextFieldHeight : 0; }

int64_t AlertView::addButtonWithTitle(std::string title) {
  const int64_t index = numberOfButtons();
  auto button = std::make_shared<Button>(Rect(), ButtonType::System);
  button->setTitle(std::move(title), kControlStateNormal);
  button->setTitleColor(tint(), kControlStateNormal);
  // The font is picked as the button is added. Without a cancel button, the first button is the
  // bold one.
  button->titleLabel().setFont(index == cancelButtonIndex_ || (cancelButtonIndex_ < 0 && index == 0)
                                   ? Font::boldSystemFontOfSize(17)
                                   : Font::systemFontOfSize(17));
  button->addAction(this, [this, index](Control&) { buttonTapped(index); }, kControlEventTouchUpInside);
  auto separator = std::make_shared<View>();
  separator->setBackgroundColor(Color::colorWithWhite(0.8));
  separator->setUserInteractionEnabled(false);
  addSubview(separator);
  addSubview(button);
  // Button and separator are appended together, because layout uses one index for both.
  buttons_.push_back(std::move(button));
  separators_.push_back(std::move(separator));
  setNeedsLayout();
  return index;
}

std::string AlertView::buttonTitleAtIndex(int64_t index) const {
  // An index out of range gives the same empty string as a button without a title.
  if (index < 0 || index >= numberOfButtons()) return std::string();
  return buttons_[static_cast<size_t>(index)]->titleForState(kControlStateNormal).value_or("");
}

std::shared_ptr<Button> AlertView::buttonAtIndex(int64_t index) const {
  if (index < 0 || index >= numberOfButtons()) return nullptr;
  return buttons_[static_cast<size_t>(index)];
}

// Must add up the same parts as layoutSubviews(), or the buttons would miss the bottom edge. With
// a title 21 high, no message and a text field, the part above the buttons is 20 + 21 + 4 + 0 + 40
// + 20 = 105.
double AlertView::preferredHeight() {
  const double textWidth = kWidth - 2 * kTextInset;
  const double titleHeight = std::ceil(titleLabel_->sizeThatFits(Size{textWidth, 0}).height);
  const double messageHeight = messageLabel_->text().empty() ? 0 : std::ceil(messageLabel_->sizeThatFits(Size{textWidth, 0}).height);
  const size_t rows = buttons_.empty() ? 0 : (buttonsSideBySide() ? 1 : buttons_.size());
  return kTopInset + titleHeight + kGapBelowTitle + messageHeight + textFieldSpace() + kGapAboveButtons +
         rows * kButtonHeight;
}

void AlertView::layoutSubviews() {
  const double textWidth = kWidth - 2 * kTextInset;
  const double titleHeight = std::ceil(titleLabel_->sizeThatFits(Size{textWidth, 0}).height);
  titleLabel_->setFrame(Rect{kTextInset, kTopInset, textWidth, titleHeight});
  const double messageHeight = messageLabel_->text().empty() ? 0 : std::ceil(messageLabel_->sizeThatFits(Size{textWidth, 0}).height);
  messageLabel_->setFrame(Rect{kTextInset, kTopInset + titleHeight + kGapBelowTitle, textWidth, messageHeight});

  double top = kTopInset + titleHeight + kGapBelowTitle + messageHeight;
  if (textField_) {
    textField_->setFrame(Rect{kTextInset, top + kGapAboveTextField, textWidth, kTextFieldHeight});
    top += textFieldSpace();
  }
  top += kGapAboveButtons;
  if (buttonsSideBySide()) {
    // The cancel button on the left, as the platform places it.
    const double half = kWidth / 2;
    // Only entries 0 and 1 are placed here, so buttonsSideBySide() may hold for no other number of
    // buttons.
    for (size_t i = 0; i < 2; ++i) {
      buttons_[i]->setFrame(Rect{half * static_cast<double>(i), top, half, kButtonHeight});
    }
    separators_[0]->setFrame(Rect{0, top, kWidth, kSeparatorThickness});
    // The second separator becomes the upright line between the two buttons. When stacked, it lies
    // across the top of its own button.
    separators_[1]->setFrame(Rect{half, top, kSeparatorThickness, kButtonHeight});
    return;
  }
  // Stacked: the cancel button last.
  std::vector<size_t> order;
  // With three buttons and cancel at 0, the order from the top is 1, 2, 0. Only the positions
  // change, and the indices reported on a tap stay the same.
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (static_cast<int64_t>(i) != cancelButtonIndex_) order.push_back(i);
  }
  if (cancelButtonIndex_ >= 0) order.push_back(static_cast<size_t>(cancelButtonIndex_));
  for (size_t index : order) {
    separators_[index]->setFrame(Rect{0, top, kWidth, kSeparatorThickness});
    buttons_[index]->setFrame(Rect{0, top, kWidth, kButtonHeight});
    top += kButtonHeight;
  }
}

void AlertView::show() {
  ThreadChecker::mainThread().assertOnValidThread("AlertView::show");
  // Showing an alert that is already up does nothing.
  if (window_) return;
  Application& application = Application::sharedApplication();
  // Noted before the new window becomes key, so that dismissal can give key status back.
  if (Window* key = application.keyWindow()) {
    previousKeyWindow_ = std::static_pointer_cast<Window>(key->shared_from_this());
  }
  window_ = std::make_shared<Window>(Screen::mainScreen().bounds());
  window_->setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
  window_->setOpaque(false);
  const Rect screen = window_->bounds();
  const double height = preferredHeight();
  // Rounded to whole points: on a screen 667 high, an alert of 200 starts at 234 rather than
  // 233.5.
  setFrame(Rect{std::round((screen.size.width - kWidth) / 2), std::round((screen.size.height - height) / 2), kWidth,
                height});
  setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                      kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
  window_->addSubview(shared());
  window_->makeKeyAndVisible();
  // From here the list keeps the alert alive, so the caller may drop its own reference.
  shownAlerts().push_back(std::static_pointer_cast<AlertView>(shared()));
  if (textField_) (void)textField_->becomeFirstResponder();
}

void AlertView::dismissWithClickedButtonIndex(int64_t buttonIndex, bool animated) {
  ThreadChecker::mainThread().assertOnValidThread("AlertView::dismissWithClickedButtonIndex");
  (void)buttonIndex, (void)animated;
  // Also covers a delegate that dismisses the alert from its callback: the call that follows in
  // buttonTapped() finds no window and returns.
  if (!window_) return;
  // Held until the end: the list below may hold the last reference.
  std::shared_ptr<View> self = shared();
  // Moving empties window_ at once, so a nested call stops at the check above, while the local
  // pointer keeps the window alive to the end.
  std::shared_ptr<Window> window = std::move(window_);
  removeFromSuperview();
  window->setHidden(true);
  // A previous window that is gone or hidden is not made key again.
  if (std::shared_ptr<Window> previous = previousKeyWindow_.lock(); previous && !previous->isHidden()) {
    previous->makeKeyWindow();
  }
  auto& alerts = shownAlerts();
  alerts.erase(std::remove(alerts.begin(), alerts.end(), self), alerts.end());
}

void AlertView::buttonTapped(int64_t index) {
  std::shared_ptr<View> self = shared();  // the delegate may drop its reference
  // The delegate is told while the alert is still up, before dismissal takes it out of its window.
  if (std::shared_ptr<AlertViewDelegate> delegate = delegate_.lock()) delegate->alertViewClickedButtonAtIndex(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

// Returns a copy, so a caller can dismiss alerts while going through it.
std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shownAlerts(); }

}  // namespace plat
