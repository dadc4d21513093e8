/*
 * Groups a card number for display and reads displayed text back to bare digits. The type and
 * length are looked up from the number, its spaces are dropped, the digits are cut to that length,
 * and spaces are then put in by type; a type without a grouping stays unspaced.
 */
#include "cardscanner/entry/CardEyeCreditCardNumberFormatter.h"

#include <algorithm>

#include "cardscanner/core/CardEyeCreditCardNumber.h"
#include "cardscanner/entry/CardEyeConfigurableTextFieldDelegate.h"

std::string CardEyeCreditCardNumberFormatter::stringForObjectValue(const CardEyeCreditCardInfo& info) const {
  return stringForObjectValue(info.cardNumber());
}

std::string CardEyeCreditCardNumberFormatter::stringForObjectValue(std::string_view number) const {
  const CardEyeCardType type = CardEyeCreditCardNumber::cardTypeForCardNumber(number);
  std::string grouped(number);
  grouped.erase(std::remove(grouped.begin(), grouped.end(), ' '), grouped.end());
  const int32_t length = CardEyeCreditCardNumber::numberLengthForCardNumber(number);
  // Cut only to a known length: an unknown one (-1, or 0) keeps every digit.
  if (length > 0 && grouped.size() > static_cast<size_t>(length)) grouped.resize(static_cast<size_t>(length));

  // Adds a space only when a digit already stands at the index, so "4111" gets no trailing space
  // and "41111" becomes "4111 1".
  auto spaceAt = [&grouped](size_t index) {
    if (grouped.size() >= index + 1) grouped.insert(index, " ");
  };
  switch (type) {
    case CardEyeCardTypeVisa:
    case CardEyeCardTypeMastercard:
    case CardEyeCardTypeDiscover:
    case CardEyeCardTypeJCB:
      // Inserted from the back, so that each index still counts digits only.
      spaceAt(12);
      spaceAt(8);
      spaceAt(4);
      break;
    case CardEyeCardTypeAmex:
      spaceAt(10);
      spaceAt(4);
      break;
    default:
      break;
  }
  return grouped;
}

bool CardEyeCreditCardNumberFormatter::getObjectValue(CardEyeCreditCardInfo& info, std::string_view text) const {
  info.setCardNumber(CardEyeDigitsOf(text));
  return true;
}

bool CardEyeCreditCardNumberFormatter::getObjectValue(std::string& digits, std::string_view text) const {
  digits = CardEyeDigitsOf(text);
  return true;
}
