/*
 * Turns card-number text into digit values and puts them to the core table and Luhn routines.
 * There are two ways in: the strict one rejects a text with any other character, while the lenient
 * one skips such characters, so "4111 1" is read as 41111. Type, length and isValidNumber use the
 * lenient reading, and passesLuhnChecksum the strict one. Core type codes are translated to public
 * ones on the way out.
 */
#include "cardscanner/core/CardEyeCreditCardNumber.h"

#include "cardscanner/core/cs_card_number.h"

namespace {

// A plain range test, unlike isdigit, does not depend on the locale and is well defined for the
// negative char values that UTF-8 bytes can have.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The digit values of the number's ASCII digits, whatever else it holds.
std::vector<uint8_t> digitValuesOf(std::string_view number) {
  std::vector<uint8_t> digits;
  digits.reserve(number.size());
  for (char c : number) {
    if (isAsciiDigit(c)) digits.push_back(static_cast<uint8_t>(c - '0'));
  }
  return digits;
}

CsCardInfo prefixInfoFor(std::string_view number) {
  std::vector<uint8_t> digits = digitValuesOf(number);
  // Passing true asks for prefix matching, so 37 already gives American Express and 15 digits.
  return cs_card_info_for_number(digits.data(), digits.size(), true);
}

}  // namespace

bool CardEyeCreditCardNumber::string(std::string_view text, std::vector<uint8_t>* numberArray,
                                     size_t* length) {
  std::vector<uint8_t> digits;
  digits.reserve(text.size());
  // Stays true for an empty text, which yields no digits and still counts as success.
  bool onlyDigits = true;
  for (char c : text) {
    if (!isAsciiDigit(c)) {
      onlyDigits = false;
      // Drops the digits collected so far, so a caller never sees part of a number.
      digits.clear();
      break;
    }
    digits.push_back(static_cast<uint8_t>(c - '0'));
  }
  // The count has to be read before the vector is moved away below. Either output pointer may be
  // null.
  if (length != nullptr) *length = digits.size();
  if (numberArray != nullptr) *numberArray = std::move(digits);
  return onlyDigits;
}

CardEyeCardType CardEyeCreditCardNumber::cardTypeFromCsCardType(uint8_t csCardType) {
  switch (csCardType) {
    case CsCardTypeAmbiguous:
      return CardEyeCardTypeAmbiguous;
    case CsCardTypeAmex:
      return CardEyeCardTypeAmex;
    case CsCardTypeJCB:
      return CardEyeCardTypeJCB;
    case CsCardTypeVisa:
      return CardEyeCardTypeVisa;
    case CsCardTypeMastercard:
      return CardEyeCardTypeMastercard;
    case CsCardTypeDiscover:
      return CardEyeCardTypeDiscover;
    default:
      return CardEyeCardTypeUnrecognized;
  }
}

bool CardEyeCreditCardNumber::passesLuhnChecksum(std::string_view number) {
  std::vector<uint8_t> digits;
  if (!string(number, &digits, nullptr)) return false;
  return cs_passes_luhn_checksum(digits.data(), digits.size());
}

CardEyeCardType CardEyeCreditCardNumber::cardTypeForCardNumber(std::string_view number) {
  return cardTypeFromCsCardType(prefixInfoFor(number).card_type);
}

int32_t CardEyeCreditCardNumber::numberLengthForCardNumber(std::string_view number) {
  // This is the matching row's own length, so a number starting with 50 gives 16 although its
  // public type is unrecognised.
  return prefixInfoFor(number).number_length;
}

int32_t CardEyeCreditCardNumber::cvvLengthForCardType(CardEyeCardType cardType) {
  switch (cardType) {
    case CardEyeCardTypeAmex:
      return 4;
    case CardEyeCardTypeJCB:
    case CardEyeCardTypeVisa:
    case CardEyeCardTypeMastercard:
    case CardEyeCardTypeDiscover:
      return 3;
    default:
      return -1;
  }
}

std::string CardEyeCreditCardNumber::stringByRemovingNonNumbers(std::string_view text) {
  // UTF-8 continuation and lead bytes are never in the ASCII range, so a
  // byte-wise filter cannot pick a digit out of another character.
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (isAsciiDigit(c)) digits.push_back(c);
  }
  return digits;
}

std::string CardEyeCreditCardNumber::stringbyRemovingSpaces(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != ' ') result.push_back(c);
  }
  return result;
}

bool CardEyeCreditCardNumber::isValidNumber(std::string_view number) {
  CardEyeCardType type = cardTypeForCardNumber(number);
  // Several table rows still fit, so there is no single length to hold the number to.
  if (type == CardEyeCardTypeAmbiguous) return false;

  std::vector<uint8_t> digits = digitValuesOf(number);
  if (!cs_passes_luhn_checksum(digits.data(), digits.size())) return false;
  // The length from the table is not consulted here, even for the unnamed 16-digit group. The test
  // also turns away an empty text, which passes the Luhn check with a sum of 0.
  if (type == CardEyeCardTypeUnrecognized) return digits.size() > 13;
  // Needed because a prefix can have a type and pass the Luhn check by chance: 42 reads as Visa
  // and sums to 10, but has 2 digits instead of 16.
  return static_cast<int64_t>(digits.size()) == numberLengthForCardNumber(number);
}
