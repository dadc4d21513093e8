#pragma once
// The entry screen's text-field delegates: what may be typed into a field,
// keystroke by keystroke, and the digit arithmetic that keeps the cursor on
// the same digit when a field's text is regrouped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/text/text.h"
#include "platform/ui/text_field.h"

// Digits only when `numbersOnly`; at most `maxLength` UTF-16 units when it is
// above 0. A refused keystroke vibrates. Main thread.
class CardEyeConfigurableTextFieldDelegate : public plat::TextFieldDelegate {
 public:
  bool numbersOnly() const { return numbersOnly_; }
  void setNumbersOnly(bool numbersOnly) { numbersOnly_ = numbersOnly; }
  int64_t maxLength() const { return maxLength_; }
  virtual void setMaxLength(int64_t maxLength) { maxLength_ = maxLength; }

  // The text's UTF-16 length once `range` is replaced by `replacement`.
  static size_t lengthOfString(std::string_view text, plat::text::Range range, std::string_view replacement);
  // True when every character is 0 to 9 (the empty text too).
  static bool containsNumbersOnly(std::string_view text);
  // How many of the field's first `offset` characters are not digits.
  static size_t nonDigitsInTextField(const plat::TextField& field, size_t offset);
  // The position just after the `digits`-th digit of the field's text (its
  // end when the text has fewer); the beginning for 0.
  static size_t positionInTextField(const plat::TextField& field, size_t digits);
  // The range's start and end as digit offsets; nothing when there is no range.
  static void getSelectionInTextField(const plat::TextField& field, std::optional<plat::TextRange> range,
                                      size_t* start, size_t* end);
  // The vibration, as a refused keystroke gives it.
  static void vibrate();

  // Scrolls the field's row into view in the nearest scroll view that scrolls.
  void textFieldDidBeginEditing(plat::TextField& field) override;
  bool shouldChangeCharactersInRange(plat::TextField& field, plat::text::Range range,
                                     const std::string& replacement) override;
  // Resigns the focus.
  bool textFieldShouldReturn(plat::TextField& field) override;

 protected:
  bool numbersOnly_ = false;
  int64_t maxLength_ = 0;
};

// The digits of `text`, in order.
std::string CardEyeDigitsOf(std::string_view text);
