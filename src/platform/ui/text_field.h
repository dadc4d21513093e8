#pragma once
// Text fields: one line of editable text with a placeholder, a delegate that
// may refuse each change, a selection counted in UTF-16 units, and optional
// views at its sides. Keystrokes are replayed through insertText,
// deleteBackward and pressReturn, as a keyboard would send them.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/text/text.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text_layout.h"
#include "platform/ui/control.h"

namespace plat {

class TextField;

// Posted with the field as object.
inline constexpr const char* UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum class KeyboardType { Default, NumbersAndPunctuation, URL, NumberPad, PhonePad, EmailAddress, DecimalPad };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextAutocorrectionType { Default, No, Yes };

// A range of the text in UTF-16 units; an empty range is a cursor.
struct TextRange {
  size_t start = 0;
  size_t end = 0;
  bool isEmpty() const { return start == end; }
  bool operator==(const TextRange&) const = default;
};

// What a field asks of whoever edits it; every method has a default.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) { (void)field; return true; }
  virtual void textFieldDidBeginEditing(TextField& field) { (void)field; }
  virtual bool textFieldShouldEndEditing(TextField& field) { (void)field; return true; }
  virtual void textFieldDidEndEditing(TextField& field) { (void)field; }
  // `range` is in UTF-16 units of the current text.
  virtual bool shouldChangeCharactersInRange(TextField& field, text::Range range, const std::string& replacement) {
    (void)field, (void)range, (void)replacement;
    return true;
  }
  virtual bool textFieldShouldReturn(TextField& field) { (void)field; return true; }
};

// Main thread only. The delegate is held weakly: its owner keeps it.
class TextField : public Control {
 public:
  static constexpr double kDefaultFontSize = 17;
  // Room between the border and the text, and around a side view.
  static constexpr double kTextInset = 7;

  explicit TextField(const Rect& frame = Rect());

  const std::string& text() const { return text_; }
  // Replaces the text without asking the delegate or posting a change; the
  // cursor goes to the end while editing.
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle style);

  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
  TextAutocorrectionType autocorrectionType() const { return autocorrectionType_; }
  void setAutocorrectionType(TextAutocorrectionType type) { autocorrectionType_ = type; }
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode mode) { clearButtonMode_ = mode; }
  // Secure text is drawn as one bullet per character.
  bool isSecureTextEntry() const { return secureTextEntry_; }
  void setSecureTextEntry(bool secure);

  // Views inside the field at its right and left edge, shown as their mode says.
  const std::shared_ptr<View>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> view);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode mode);
  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> view);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode mode);

  std::weak_ptr<TextFieldDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

  // ---- focus ----
  bool canBecomeFirstResponder() const override { return isEnabled(); }
  // Takes the window's focus (the field must be in a window and the delegate
  // agree); the keyboard rises. True when the field has the focus afterwards.
  bool becomeFirstResponder();
  // Gives the focus up when the delegate agrees; true when it no longer has it.
  bool resignFirstResponder();
  bool isFirstResponder() const { return editing_; }
  bool isEditing() const { return editing_; }

  // ---- selection, in UTF-16 units; only while editing ----
  std::optional<TextRange> selectedTextRange() const;
  // Clamped to the text; ignored while not editing.
  void setSelectedTextRange(TextRange range);
  size_t endOfDocument() const { return text::utf16Length(text_); }

  // ---- keystrokes (as the keyboard sends them; only while editing) ----
  // Replaces the selection with `text` when the delegate allows it; the
  // cursor follows the inserted text. True when the text changed.
  bool insertText(std::string_view text);
  // Deletes the selection, or the character before the cursor.
  bool deleteBackward();
  // The return key: asks the delegate and sends the did-end-on-exit actions.
  void pressReturn();

  // ---- layout and drawing ----
  Rect textRectForBounds(const Rect& bounds) const;
  Rect rightViewRectForBounds(const Rect& bounds) const;
  Rect leftViewRectForBounds(const Rect& bounds) const;
  Size sizeThatFits(Size size) override;
  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;
  void willMoveToWindow(Window* newWindow) override;

 private:
  friend class Window;
  // Called by the window as the focus comes or goes.
  void didGainFocus();
  void didLoseFocus();
  // Applies a change the delegate allowed and tells the listeners.
  bool replaceRange(text::Range range, std::string_view replacement);
  bool sideViewShown(TextFieldViewMode mode) const;
  void updateSideViews();
  std::string displayedText() const;

  std::string text_;
  std::string placeholder_;
  Font font_;
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Left;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  KeyboardType keyboardType_ = KeyboardType::Default;
  TextAutocorrectionType autocorrectionType_ = TextAutocorrectionType::Default;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  bool secureTextEntry_ = false;
  std::shared_ptr<View> rightView_;
  TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
  std::shared_ptr<View> leftView_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool editing_ = false;
  TextRange selection_;
};

}  // namespace plat
