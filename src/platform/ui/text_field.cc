/*
 * Edits and draws one line of UTF-8 text whose selection is counted in UTF-16 units, so offsets
 * are converted before the bytes are touched. Focus is requested through the window, which calls
 * didGainFocus and didLoseFocus; these set editing_, the flag that gates keystrokes, selection,
 * caret and side views. Insertions and deletions meet in replaceRange, which asks the delegate,
 * changes the text, moves the cursor and then tells the listeners. Setters only store their value
 * and request a redraw or a new layout.
 */
#include "platform/ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/path.h"
#include "platform/ui/window.h"

namespace plat {

namespace {

constexpr std::string_view kSecureBullet = "\u2022";
constexpr double kCaretWidth = 2;

// The UTF-16 length of the character that ends at `offset` (2 for a
// character outside the basic plane).
size_t utf16LengthOfCharacterBefore(std::string_view text, size_t offset) {
  if (offset == 0) return 0;
  const std::string before = text::substringWithRange(text, {0, offset});
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. For an "a" and an emoji
  // with offset 3, the prefix has 5 bytes, start goes from 4 to 1, and the 4 bytes left count as 2
  // units.
  size_t start = before.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(before[start]) & 0xC0) == 0x80) --start;
  return text::utf16Length(std::string_view(before).substr(start));
}

void post(const char* name, TextField* field) {
  NotificationCenter::defaultCenter().post(name, NotificationObject(field));
}

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame), font_(Font::systemFontOfSize(kDefaultFontSize)) {
  setBackgroundColor(Color::clearColor());
  setOpaque(false);
  // Border, text and caret are all placed from the bounds, so a new size needs a fresh drawing
  // rather than a stretched one.
  setContentMode(ContentMode::Redraw);
  setNeedsDisplayOnBoundsChange(true);
  // A tap on the field gives it the focus.
  addAction(this, [](Control& sender) { static_cast<TextField&>(sender).becomeFirstResponder(); },
            kControlEventTouchUpInside);
}

void TextField::setText(std::string text) {
  ThreadChecker::mainThread().assertOnValidThread("TextField::setText");
  // Setting the same text again leaves the cursor where it is.
  if (text == text_) return;
  text_ = std::move(text);
  // Measured after the assignment, since endOfDocument reads text_; an old selection could lie
  // beyond a shorter text.
  const size_t end = endOfDocument();
  selection_ = {end, end};
  updateSideViews();
  setNeedsDisplay();
}

void TextField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void TextField::setTextColor(const Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
  borderStyle_ = style;
  setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
  secureTextEntry_ = secure;
  setNeedsDisplay();
}

void TextField::setRightView(std::shared_ptr<View> view) {
  if (rightView_ == view) return;
  // updateSideViews looks only at the current views, so the old one has to be detached here or it
  // would stay in the field.
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(view);
  updateSideViews();
}

void TextField::setRightViewMode(TextFieldViewMode mode) {
  rightViewMode_ = mode;
  updateSideViews();
}

void TextField::setLeftView(std::shared_ptr<View> view) {
  if (leftView_ == view) return;
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  updateSideViews();
}

void TextField::setLeftViewMode(TextFieldViewMode mode) {
  leftViewMode_ = mode;
  updateSideViews();
}

// The answer depends on editing_ as well as the mode, so updateSideViews must run after a change
// to either.
bool TextField::sideViewShown(TextFieldViewMode mode) const {
  switch (mode) {
    case TextFieldViewMode::Never:
      return false;
    case TextFieldViewMode::WhileEditing:
      return editing_;
    case TextFieldViewMode::UnlessEditing:
      return !editing_;
    case TextFieldViewMode::Always:
      return true;
  }
  return false;
}

void TextField::updateSideViews() {
  for (auto [view, mode] : {std::pair{rightView_.get(), rightViewMode_}, std::pair{leftView_.get(), leftViewMode_}}) {
    if (!view) continue;
    const bool shown = sideViewShown(mode);
    // The superview test avoids adding a view that is already in place.
    if (shown && view->superview() != this) addSubview(view->shared());
    if (!shown && view->superview() == this) view->removeFromSuperview();
  }
  // Requested even if no view came or went, because a replaced view or a new mode can move the
  // text's edges.
  setNeedsLayout();
  setNeedsDisplay();
}

// ---- focus ----

bool TextField::becomeFirstResponder() {
  ThreadChecker::mainThread().assertOnValidThread("TextField::becomeFirstResponder");
  // A field that already has the focus succeeds without asking the delegate again.
  if (editing_) return true;
  Window* owner = window();
  if (!owner || !canBecomeFirstResponder()) return false;
  if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldBeginEditing(*this)) return false;
  return owner->moveFocusTo(this);
}

bool TextField::resignFirstResponder() {
  ThreadChecker::mainThread().assertOnValidThread("TextField::resignFirstResponder");
  if (!editing_) return true;
  if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldEndEditing(*this)) return false;
  if (Window* owner = window()) owner->releaseFocus(this);
  // Reads the flag instead of assuming success: it is cleared by didLoseFocus, which the window
  // calls.
  return !editing_;
}

void TextField::didGainFocus() {
  // Flag and selection are set before anyone is told: side views depend on the flag, and a
  // delegate that calls setSelectedTextRange would otherwise be ignored or have its range
  // overwritten.
  editing_ = true;
  const size_t end = endOfDocument();
  selection_ = {end, end};
  updateSideViews();
  if (auto delegate = delegate_.lock()) delegate->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  post(UITextFieldTextDidBeginEditingNotification, this);
}

void TextField::didLoseFocus() {
  // Cleared first, so that side views switch and the listeners already find the field not editing.
  editing_ = false;
  updateSideViews();
  if (auto delegate = delegate_.lock()) delegate->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  post(UITextFieldTextDidEndEditingNotification, this);
}

void TextField::willMoveToWindow(Window* newWindow) {
  // Leaving the window ends editing whatever the delegate would say.
  if (editing_ && newWindow != window()) window()->releaseFocus(this);
  Control::willMoveToWindow(newWindow);
}

// ---- selection and keystrokes ----

std::optional<TextRange> TextField::selectedTextRange() const {
  if (!editing_) return std::nullopt;
  return selection_;
}

void TextField::setSelectedTextRange(TextRange range) {
  if (!editing_) return;
  const size_t end = endOfDocument();
  // The start is limited first because it is the lower bound for the end. In a text of length 5,
  // {7, 2} becomes {5, 5} and {3, 1} becomes {3, 3}.
  range.start = std::min(range.start, end);
  range.end = std::clamp(range.end, range.start, end);
  selection_ = range;
  setNeedsDisplay();
}

bool TextField::insertText(std::string_view inserted) {
  if (!editing_) return false;
  return replaceRange({selection_.start, selection_.end - selection_.start}, inserted);
}

bool TextField::deleteBackward() {
  if (!editing_) return false;
  if (!selection_.isEmpty()) return replaceRange({selection_.start, selection_.end - selection_.start}, "");
  // A cursor at the start gives 0, and the delegate is not asked. After an "a" and an emoji the
  // cursor is 3 and the length 2, so the range {1, 2} removes the whole surrogate pair.
  const size_t length = utf16LengthOfCharacterBefore(text_, selection_.start);
  if (length == 0) return false;
  return replaceRange({selection_.start - length, length}, "");
}

// Inserts nothing and keeps the focus; ending the editing is left to the delegate or the action's
// receiver.
void TextField::pressReturn() {
  if (!editing_) return;
  if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldReturn(*this)) return;
  sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
}

bool TextField::replaceRange(text::Range range, std::string_view replacement) {
  if (auto delegate = delegate_.lock();
      delegate && !delegate->shouldChangeCharactersInRange(*this, range, std::string(replacement))) {
    return false;
  }
  // The delegate may have changed the text or the focus meanwhile.
  if (!editing_ || range.location + range.length > endOfDocument()) return false;
  // Both byte offsets are taken from the unchanged text. With an "a", an emoji and a "b", the
  // UTF-16 range {1, 2} covers bytes 1 to 5.
  const size_t begin = text::utf8OffsetOfUtf16(text_, range.location);
  const size_t end = text::utf8OffsetOfUtf16(text_, range.location + range.length);
  text_.replace(begin, end - begin, replacement);
  const size_t cursor = range.location + text::utf16Length(replacement);
  selection_ = {cursor, cursor};
  updateSideViews();
  setNeedsDisplay();
  // Sent only once text and cursor agree, so listeners read the finished state.
  sendActionsForControlEvents(kControlEventEditingChanged);
  post(UITextFieldTextDidChangeNotification, this);
  return true;
}

// ---- layout and drawing ----

Rect TextField::leftViewRectForBounds(const Rect& bounds) const {
  if (!leftView_) return Rect();
  const Size size = leftView_->bounds().size;
  // Only the view's size counts, not its position. A view 20 high in bounds from 0 to 31 gets y =
  // round(5.5) = 6.
  return Rect(bounds.minX(), std::round(bounds.midY() - size.height / 2), size.width, size.height);
}

Rect TextField::rightViewRectForBounds(const Rect& bounds) const {
  if (!rightView_) return Rect();
  const Size size = rightView_->bounds().size;
  return Rect(bounds.maxX() - size.width, std::round(bounds.midY() - size.height / 2), size.width, size.height);
}

Rect TextField::textRectForBounds(const Rect& bounds) const {
  const double inset = borderStyle_ == TextBorderStyle::None ? 0 : kTextInset;
  double left = bounds.minX() + inset;
  double right = bounds.maxX() - inset;
  // A shown side view sits on the edge itself and replaces the border's inset. With a border,
  // width 200 and a left view 20 wide, the text runs from 27 to 193.
  if (leftView_ && sideViewShown(leftViewMode_)) left = leftViewRectForBounds(bounds).maxX() + kTextInset;
  if (rightView_ && sideViewShown(rightViewMode_)) right = rightViewRectForBounds(bounds).minX() - kTextInset;
  return Rect(left, bounds.minY(), std::max(0.0, right - left), bounds.height());
}

Size TextField::sizeThatFits(Size size) {
  (void)size;
  const double inset = borderStyle_ == TextBorderStyle::None ? 0 : kTextInset;
  const std::string& shown = text_.empty() ? placeholder_ : text_;
  return Size{std::ceil(textWidth(shown, font_) + 2 * inset), std::ceil(font_.lineHeight() + 2 * inset)};
}

void TextField::layoutSubviews() {
  // A hidden view is not attached and is skipped; updateSideViews requests a layout when it comes
  // back.
  if (rightView_ && rightView_->superview() == this) rightView_->setFrame(rightViewRectForBounds(bounds()));
  if (leftView_ && leftView_->superview() == this) leftView_->setFrame(leftViewRectForBounds(bounds()));
}

std::string TextField::displayedText() const {
  if (!secureTextEntry_) return text_;
  std::string bullets;
  // One bullet per UTF-16 unit, so a surrogate pair draws two. The bullet is itself one unit,
  // which lets selection offsets apply unchanged to the drawn text.
  for (size_t i = 0, n = endOfDocument(); i < n; ++i) bullets += kSecureBullet;
  return bullets;
}

void TextField::drawRect(GraphicsContext& context, const Rect& rect) {
  (void)rect;
  const Rect frame = bounds();
  if (borderStyle_ == TextBorderStyle::RoundedRect) {
    context.setFillColor(Color::whiteColor());
    context.addPath(Path::roundedRect(frame.insetBy(0.5, 0.5), 5));
    context.fillPath();
    context.setStrokeColor(Color{0.8, 0.8, 0.8, 1});
    context.setLineWidth(1);
    context.addPath(Path::roundedRect(frame.insetBy(0.5, 0.5), 5));
    context.strokePath();
  } else if (borderStyle_ == TextBorderStyle::Line || borderStyle_ == TextBorderStyle::Bezel) {
    context.setStrokeColor(Color{0.5, 0.5, 0.5, 1});
    context.setLineWidth(1);
    // A stroke lies half on each side of its path, so the inset of 0.5 keeps a line of width 1
    // inside the frame.
    context.strokeRect(frame.insetBy(0.5, 0.5));
  }

  const Rect textRect = textRectForBounds(frame);
  const double lineHeight = font_.lineHeight();
  const Rect line(textRect.minX(), std::round(textRect.midY() - lineHeight / 2), textRect.width(), lineHeight);
  const std::string shown = displayedText();
  // An empty field shows its placeholder even while editing, with the caret still drawn below.
  if (shown.empty()) {
    context.setFillColor(Color{0.7, 0.7, 0.7, 1});
    context.drawText(placeholder_, line, font_, alignment_, LineBreakMode::TruncateTail, 1);
  } else {
    context.setFillColor(isEnabled() ? textColor_ : textColor_.withAlpha(textColor_.alpha * 0.44));
    context.drawText(shown, line, font_, alignment_, LineBreakMode::TruncateTail, 1);
  }
  if (!editing_) return;

  // The caret after the selection's end, measured on the text as drawn.
  const double fullWidth = textWidth(shown, font_);
  // Finds where the drawn text begins. Right-aligned to 193 with a width of 50 it starts at 143,
  // and 30 of text before the cursor puts the caret at 173.
  double start = line.minX();
  if (alignment_ == TextAlignment::Center) start = line.midX() - fullWidth / 2;
  if (alignment_ == TextAlignment::Right) start = line.maxX() - fullWidth;
  const std::string before = text::substringWithRange(shown, {0, std::min(selection_.end, text::utf16Length(shown))});
  // Text wider than the line would push the caret out, so it stops at the right edge.
  const double x = std::min(line.maxX() - kCaretWidth, start + textWidth(before, font_));
  context.setFillColor(Color{0.0, 0.48, 1.0, 1});
  context.fillRect(Rect(std::round(x), line.minY(), kCaretWidth, lineHeight));
}

}  // namespace plat
