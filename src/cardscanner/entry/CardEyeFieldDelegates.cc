/*
 * Filters what the user types into the card entry fields and rewrites it in its display form.
 * shouldChangeCharactersInRange judges the text an edit would give before the edit is made;
 * cleanupTextField then regroups what is there and moves the selection along. The end of editing
 * runs the cleanup again and posts a text-changed notification. Little is carried between calls:
 * the number's length limit, worked out anew for each edit, and the expiry's mark that a deletion
 * was just allowed. The security and postal code delegates set limits and leave the filtering to
 * their base class.
 */
#include "cardscanner/entry/CardEyeFieldDelegates.h"

#include <algorithm>

#include "cardscanner/core/CardEyeCreditCardNumber.h"
#include "platform/foundation/notifications/notification_center.h"

namespace {

// The field's text with `range` replaced by the digits of `replacement`.
std::string candidateText(const plat::TextField& field, plat::text::Range range, std::string_view replacement) {
  const std::string& text = field.text();
  const size_t length = plat::text::utf16Length(text);
  // Both ends are cut to the text's UTF-16 length, so a range that reaches past the end simply
  // appends.
  const size_t start = std::min(range.location, length);
  const size_t end = std::min(range.location + range.length, length);
  return plat::text::substringWithRange(text, {0, start}) + CardEyeDigitsOf(replacement) +
         plat::text::substringWithRange(text, {end, length - end});
}

void postTextDidChange(plat::TextField& field) {
  plat::NotificationCenter::defaultCenter().post(plat::UITextFieldTextDidChangeNotification,
                                                 plat::NotificationObject(&field));
}

// Puts the selection back at the given character offsets.
void restoreSelection(plat::TextField& field, size_t start, size_t end) {
  // An end before the start is raised to the start, which leaves a plain caret.
  field.setSelectedTextRange({start, std::max(start, end)});
}

}  // namespace

// ---- card number ----

// The limit is worked out from the number on every keystroke, never kept
// from an earlier one (a limit of 15 left by an American Express prefix
// would refuse the 16th digit of a number typed after it). It is the length
// of the network named by the longest prefix of the digits that names one: a
// 16th digit after 15 American Express digits names no network itself, but
// its first 15 do, and it is refused.
int64_t CardEyeNumbersTextFieldDelegate::lengthLimitFor(std::string_view candidate) {
  const std::string digits = CardEyeDigitsOf(candidate);
  for (size_t length = digits.size(); length > 0; --length) {
    const std::string_view prefix = std::string_view(digits).substr(0, length);
    if (CardEyeCreditCardNumber::cardTypeForCardNumber(prefix) > CardEyeCardTypeAmbiguous) {
      return CardEyeCreditCardNumber::numberLengthForCardNumber(prefix);
    }
  }
  return kDefaultMaxLength;
}

CardEyeNumbersTextFieldDelegate::CardEyeNumbersTextFieldDelegate() {
  numbersOnly_ = true;
  maxLength_ = kDefaultMaxLength;
}

bool CardEyeNumbersTextFieldDelegate::cleanupTextField(plat::TextField& field) {
  // The selection is read before the text changes and mapped back through positionInTextField
  // afterwards, as the grouping spaces may stand elsewhere by then.
  const std::optional<plat::TextRange> selection = field.selectedTextRange();
  size_t start = 0;
  size_t end = 0;
  getSelectionInTextField(field, selection, &start, &end);
  const std::string formatted = formatter_.stringForObjectValue(CardEyeDigitsOf(field.text()));
  if (formatted != field.text()) {
    field.setText(formatted);
    if (selection) restoreSelection(field, positionInTextField(field, start), positionInTextField(field, end));
  }
  return true;
}

void CardEyeNumbersTextFieldDelegate::textFieldDidEndEditing(plat::TextField& field) {
  cleanupTextField(field);
  if (!field.text().empty()) field.setText(formatter_.stringForObjectValue(field.text()));
  postTextDidChange(field);
}

bool CardEyeNumbersTextFieldDelegate::shouldChangeCharactersInRange(plat::TextField& field, plat::text::Range range,
                                                                    const std::string& replacement) {
  const std::string candidate = candidateText(field, range, replacement);
  maxLength_ = lengthLimitFor(candidate);
  // The field's own text still holds its grouping spaces, and these must not count as digits. With
  // 15 American Express digits typed the limit is 15, so one more makes 16 and is refused.
  std::string withoutSpaces = candidate;
  withoutSpaces.erase(std::remove(withoutSpaces.begin(), withoutSpaces.end(), ' '), withoutSpaces.end());
  // The sign is tested first: cast to size_t, a negative limit would become a huge one and let any
  // length through.
  if (maxLength_ >= 0 && withoutSpaces.size() <= static_cast<size_t>(maxLength_)) return true;
  maxLength_ = kDefaultMaxLength;
  vibrate();
  return false;
}

// ---- expiry ----

CardEyeExpiryTextFieldDelegate::CardEyeExpiryTextFieldDelegate() { numbersOnly_ = true; }

bool CardEyeExpiryTextFieldDelegate::shouldChangeCharactersInRange(plat::TextField& field, plat::text::Range range,
                                                                   const std::string& replacement) {
  // A deletion skips the month check and makes the next cleanup leave the text alone. Otherwise,
  // deleting the last space of "12 / " would leave the digits "12", and the cleanup would put the
  // separator straight back.
  if (range.location < field.endOfDocument() && replacement.empty()) {
    backspacing_ = true;
    return true;
  }
  const std::string candidate = candidateText(field, range, replacement);
  bool allowed = plat::text::utf16Length(candidate) < 10;
  if (allowed) {
    const std::string month = CardEyeDigitsOf(candidate).substr(0, 2);
    if (!month.empty()) {
      const int value = std::stoi(month);
      // A lone "0" passes because "01" to "09" may follow, while "00" and "13" are refused. At
      // most two digits reach stoi, so it cannot overflow.
      allowed = value < 13 && !(month.size() == 2 && value == 0);
    }
  }
  if (!allowed) vibrate();
  return allowed;
}

bool CardEyeExpiryTextFieldDelegate::cleanupTextField(plat::TextField& field) {
  if (backspacing_) {
    backspacing_ = false;
    return false;
  }
  const std::optional<plat::TextRange> selection = field.selectedTextRange();
  size_t start = 0;
  size_t end = 0;
  getSelectionInTextField(field, selection, &start, &end);
  std::string text = CardEyeDigitsOf(field.text());
  // Moves each end of the selection past characters inserted at or before it. For "5" with the
  // caret at 1, the added zero moves it to 2 and the separator to 5, the end of "05 / ".
  auto shift = [&](size_t from, size_t by) {
    if (start >= from) start += by;
    if (end >= from) end += by;
  };
  // A leading 1 is left as it is, since 10, 11 or 12 may still be meant.
  if (!text.empty() && text[0] >= '2' && text[0] <= '9') {
    text.insert(0, "0");
    shift(1, 1);
  }
  if (text.size() >= 2) {
    text.insert(2, " / ");
    shift(2, 3);
  }
  if (text != field.text()) {
    field.setText(text);
    if (selection) restoreSelection(field, start, end);
  }
  return true;
}

void CardEyeExpiryTextFieldDelegate::textFieldDidEndEditing(plat::TextField& field) {
  // Clears the mark of a last deletion, so that this cleanup does run.
  backspacing_ = false;
  cleanupTextField(field);
  if (!field.text().empty()) {
    CardEyeCreditCardInfo info;
    // Text the formatter cannot read as an expiry stays as the cleanup left it.
    if (formatter_.getObjectValue(&info, field.text(), nullptr)) field.setText(formatter_.stringForObjectValue(info));
  }
  postTextDidChange(field);
}

// ---- security code and postal code ----

CardEyeCVVTextFieldDelegate::CardEyeCVVTextFieldDelegate() {
  numbersOnly_ = true;
  maxLength_ = kDefaultMaxLength;
}

void CardEyeCVVTextFieldDelegate::setMaxLength(int64_t maxLength) {
  maxLength_ = maxLength >= 1 && maxLength <= 4 ? maxLength : kDefaultMaxLength;
}

bool CardEyeCVVTextFieldDelegate::isValidCVV(std::string_view cvv, std::string_view number) {
  const CardEyeCardType type = CardEyeCreditCardNumber::cardTypeForCardNumber(number);
  const size_t length = plat::text::utf16Length(cvv);
  // Only a type above Ambiguous fixes the length; until then a code of 3 or of 4 characters
  // passes.
  if (type > CardEyeCardTypeAmbiguous) {
    return static_cast<int64_t>(length) == CardEyeCreditCardNumber::cvvLengthForCardType(type);
  }
  return length >= 3;
}

// Unlike the other three delegates, this one leaves numbersOnly_ as the base class sets it.
CardEyePostalCodeTextFieldDelegate::CardEyePostalCodeTextFieldDelegate() { maxLength_ = kDefaultMaxLength; }
