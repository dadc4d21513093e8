#pragma once
// Card-number rules for text: cleaning typed or pasted numbers, the public
// card type and expected length while the user types, the Luhn check and the
// security-code length. Only the ASCII digits '0'-'9' count as digits.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cardscanner/core/CardEyeCardType.h"

class CardEyeCreditCardNumber {
 public:
  CardEyeCreditCardNumber() = delete;

  // Fills `numberArray` with the digit value of every character and `length`
  // with their count. A text holding anything but ASCII digits gives no
  // digits (an empty array, length 0) and false.
  static bool string(std::string_view text, std::vector<uint8_t>* numberArray, size_t* length);

  // The public code of a core type; 7 (the unnamed 16-digit group) and any
  // value above it give 0.
  static CardEyeCardType cardTypeFromCsCardType(uint8_t csCardType);

  // Luhn over a text of ASCII digits; the empty text passes, a text with any
  // other character fails.
  static bool passesLuhnChecksum(std::string_view number);

  // Type and expected length of the number's digits read as a prefix, so
  // that both are known before the number is complete. The length is -1 when
  // the type is unrecognised or ambiguous.
  static CardEyeCardType cardTypeForCardNumber(std::string_view number);
  static int32_t numberLengthForCardNumber(std::string_view number);

  // 4 for American Express, 3 for the other networks, -1 for anything else.
  static int32_t cvvLengthForCardType(CardEyeCardType cardType);

  // The text's ASCII digits in order; everything else (other scripts' digits
  // included) is dropped.
  static std::string stringByRemovingNonNumbers(std::string_view text);
  // The text without its space characters " ".
  static std::string stringbyRemovingSpaces(std::string_view text);

  // True for a complete number: a known network's length and the Luhn check,
  // or, for an unrecognised network, more than 13 digits and the Luhn check.
  // An ambiguous prefix is never valid.
  static bool isValidNumber(std::string_view number);
};
