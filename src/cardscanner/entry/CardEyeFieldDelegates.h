#pragma once
// The delegates of the entry screen's four fields: the card number (grouped,
// as long as its type allows), the expiry ("MM / YY", month checked as it is
// typed), the security code and the postal code.

#include <string>
#include <string_view>

#include "cardscanner/entry/CardEyeConfigurableTextFieldDelegate.h"
#include "cardscanner/entry/CardEyeCreditCardExpiryFormatter.h"
#include "cardscanner/entry/CardEyeCreditCardNumberFormatter.h"

class CardEyeNumbersTextFieldDelegate : public CardEyeConfigurableTextFieldDelegate {
 public:
  static constexpr int64_t kDefaultMaxLength = 16;

  CardEyeNumbersTextFieldDelegate();

  const CardEyeCreditCardNumberFormatter& formatter() const { return formatter_; }

  // The most digits a number starting with `candidate`'s may have.
  static int64_t lengthLimitFor(std::string_view candidate);

  // Regroups the field's digits, keeping the selection on the same digits.
  bool cleanupTextField(plat::TextField& field);
  void textFieldDidEndEditing(plat::TextField& field) override;
  // Non-digits typed or pasted are ignored, not refused; the limit follows
  // the card type of the number being typed.
  bool shouldChangeCharactersInRange(plat::TextField& field, plat::text::Range range,
                                     const std::string& replacement) override;

 private:
  CardEyeCreditCardNumberFormatter formatter_;
};

class CardEyeExpiryTextFieldDelegate : public CardEyeConfigurableTextFieldDelegate {
 public:
  CardEyeExpiryTextFieldDelegate();

  const CardEyeCreditCardExpiryFormatter& formatter() const { return formatter_; }
  bool backspacing() const { return backspacing_; }

  // "MM / YY" from the typed digits, a leading 2 to 9 read as a one-digit
  // month; right after a deletion it leaves the text alone once (false).
  bool cleanupTextField(plat::TextField& field);
  void textFieldDidEndEditing(plat::TextField& field) override;
  // Refuses a month above 12, "00" and a text of 10 characters or more.
  bool shouldChangeCharactersInRange(plat::TextField& field, plat::text::Range range,
                                     const std::string& replacement) override;

 private:
  CardEyeCreditCardExpiryFormatter formatter_;
  bool backspacing_ = false;
};

class CardEyeCVVTextFieldDelegate : public CardEyeConfigurableTextFieldDelegate {
 public:
  static constexpr int64_t kDefaultMaxLength = 4;

  CardEyeCVVTextFieldDelegate();

  // 1 to 4; anything else (the -1 of an unknown card type) gives 4.
  void setMaxLength(int64_t maxLength) override;
  // As long as the number's type asks (3, or 4 for American Express); any 3
  // or more characters while the type is unknown.
  static bool isValidCVV(std::string_view cvv, std::string_view number);
};

class CardEyePostalCodeTextFieldDelegate : public CardEyeConfigurableTextFieldDelegate {
 public:
  static constexpr int64_t kDefaultMaxLength = 20;

  CardEyePostalCodeTextFieldDelegate();

  static bool isValidPostalCode(std::string_view postalCode) { return !postalCode.empty(); }
};
