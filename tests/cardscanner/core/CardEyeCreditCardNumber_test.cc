/*
 * Exercises the static helpers that judge a typed card number. For the type, the expected length
 * and the validity, the text is first reduced to its ASCII digits, and the answer is worked out
 * from what remains. The conversion to digit values and the Luhn helper take the text as it stands
 * and refuse stray characters. A length of -1 stands for one that is undefined or can't be told
 * yet.
 */
#include "cardscanner/core/CardEyeCreditCardNumber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Number = CardEyeCreditCardNumber;

// Core values 1 to 6 each have a public code. The values 7, 8 and 255 fall back to 0, the same
// answer as for core value 0, so an unexpected value is not passed on as a code.
TEST(CardEyeCreditCardNumber, MapsEveryCoreTypeToItsPublicCode) {
  const struct {
    uint8_t core;
    int64_t code;
  } cases[] = {{0, 0}, {1, 1}, {2, 51}, {3, 74}, {4, 52}, {5, 53}, {6, 54}, {7, 0}, {8, 0}, {255, 0}};
  for (const auto& c : cases) EXPECT_EQ(Number::cardTypeFromCsCardType(c.core), c.code) << int(c.core);
}

// One typed text with the answers expected from both lookups; a length of -1 means that the digits
// so far don't settle one.
struct TypedNumberCase {
  const char* text;
  int64_t type;
  int32_t length;
};

// The answer firms up as digits arrive. A lone 3 could still become Amex (34), JCB (35) or a
// 14-digit Discover number (305...), so it has no length yet, while a lone 4 already means Visa
// with 16 digits. Spaces and dashes are skipped.
TEST(CardEyeCreditCardNumber, TypeAndLengthFollowThePrefixOfTheTypedDigits) {
  const TypedNumberCase cases[] = {
      {"4111 1111 1111 1111", CardEyeCardTypeVisa, 16},
      {"4", CardEyeCardTypeVisa, 16},
      {"3", CardEyeCardTypeAmbiguous, -1},
      {"34", CardEyeCardTypeAmex, 15},
      {"3782-822463-10005", CardEyeCardTypeAmex, 15},
      {"35", CardEyeCardTypeJCB, 16},
      {"5", CardEyeCardTypeAmbiguous, -1},
      {"55", CardEyeCardTypeMastercard, 16},
      {"6", CardEyeCardTypeAmbiguous, -1},
      {"60", CardEyeCardTypeDiscover, 16},
      {"601", CardEyeCardTypeDiscover, 16},
      {"6011", CardEyeCardTypeDiscover, 16},
      {"30569309025904", CardEyeCardTypeDiscover, 14},
      // The unnamed 16-digit group has no public code but keeps its length.
      {"5000000000000009", CardEyeCardTypeUnrecognized, 16},
      {"", CardEyeCardTypeUnrecognized, -1},
      {"no digits at all", CardEyeCardTypeUnrecognized, -1},
      {"1234", CardEyeCardTypeUnrecognized, -1},
  };
  for (const TypedNumberCase& c : cases) {
    EXPECT_EQ(Number::cardTypeForCardNumber(c.text), c.type) << c.text;
    EXPECT_EQ(Number::numberLengthForCardNumber(c.text), c.length) << c.text;
  }
}

// Dropping the foreign four leaves fifteen ones, which match no network. They fail Luhn as well,
// with a sum of 8 + 7 × 2 = 22, so the number is refused even after cleaning.
TEST(CardEyeCreditCardNumber, DigitsOfOtherScriptsAreNotCardDigits) {
  // Arabic-Indic four, fullwidth four, Devanagari four, mathematical bold
  // four: all decimal digits to Unicode, none of them a card digit.
  const char* const foreignFours[] = {"\u0664", "\uFF14", "\u096A", "\U0001D7D2"};
  for (const char* four : foreignFours) {
    std::string text = std::string(four) + "111111111111111";
    EXPECT_EQ(Number::stringByRemovingNonNumbers(text), "111111111111111") << text;
    EXPECT_EQ(Number::cardTypeForCardNumber(text), CardEyeCardTypeUnrecognized) << text;
    EXPECT_FALSE(Number::isValidNumber(text)) << text;
    EXPECT_FALSE(Number::passesLuhnChecksum(text)) << text;
    // Filled with junk beforehand, so the checks below can tell that a refusal clears both outputs
    // instead of leaving old contents behind.
    std::vector<uint8_t> digits{9, 9};
    size_t length = 99;
    EXPECT_FALSE(Number::string(text, &digits, &length)) << text;
    EXPECT_TRUE(digits.empty());
    EXPECT_EQ(length, 0u);
  }
}

// Two different cleanings: the first keeps nothing but ASCII digits, the second removes the plain
// space alone and leaves tabs, line breaks and no-break spaces in place.
TEST(CardEyeCreditCardNumber, CleaningKeepsAsciiDigitsInOrder) {
  const struct {
    const char* text;
    const char* digits;
    const char* withoutSpaces;
  } cases[] = {
      {"4111 1111 1111 1111", "4111111111111111", "4111111111111111"},
      {"  12\t34\n56\r\n", "123456", "12\t34\n56\r\n"},
      {"card: 4111-1111", "41111111", "card:4111-1111"},
      {"", "", ""},
      {"abc", "", "abc"},
      {"\u00a012\u00a034", "1234", "\u00a012\u00a034"},  // only " " counts as a space to remove
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Number::stringByRemovingNonNumbers(c.text), c.digits) << c.text;
    EXPECT_EQ(Number::stringbyRemovingSpaces(c.text), c.withoutSpaces) << c.text;
  }
}

TEST(CardEyeCreditCardNumber, TurnsADigitTextIntoDigitValuesAndRefusesAnythingElse) {
  std::vector<uint8_t> digits;
  size_t length = 0;
  EXPECT_TRUE(Number::string("4012", &digits, &length));
  EXPECT_EQ(digits, (std::vector<uint8_t>{4, 0, 1, 2}));
  EXPECT_EQ(length, 4u);

  // An empty text converts successfully to no digits. A refused text leaves the same empty
  // outputs, so the return value is what tells the two apart.
  EXPECT_TRUE(Number::string("", &digits, &length));
  EXPECT_TRUE(digits.empty());
  EXPECT_EQ(length, 0u);

  for (const char* text : {"4 012", "40a2", "-1", "４"}) {
    digits = {1};
    length = 1;
    EXPECT_FALSE(Number::string(text, &digits, &length)) << text;
    EXPECT_TRUE(digits.empty()) << text;
    EXPECT_EQ(length, 0u) << text;
  }
}

// An empty text sums to 0, a multiple of ten, and passes, so the checksum alone doesn't make a
// number valid. Spaces make it fail here, although the validity check accepts the same spaced
// number.
TEST(CardEyeCreditCardNumber, LuhnOfATextNeedsDigitsOnly) {
  EXPECT_TRUE(Number::passesLuhnChecksum("4111111111111111"));
  EXPECT_FALSE(Number::passesLuhnChecksum("4111111111111112"));
  EXPECT_TRUE(Number::passesLuhnChecksum(""));
  EXPECT_FALSE(Number::passesLuhnChecksum("4111 1111 1111 1111"));
}

TEST(CardEyeCreditCardNumber, ValidNumbersHaveTheirNetworksLengthAndPassLuhn) {
  // For unrecognised numbers the cases place the shortest accepted length between 13 and 14
  // digits: 12345678903 has a Luhn sum of 50 and is still refused for its 11 digits. At 14 digits
  // the sum decides: ending in 7 gives 60 and passes, ending in 8 gives 61 and fails.
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"4111 1111 1111 1111", true},
      {"4111 1111 1111 1112", false},  // Luhn
      {"411111111111116", false},      // passes Luhn, but Visa needs 16 digits
      {"3", false},                    // ambiguous
      {"378282246310005", true},
      {"30569309025904", true},       // Discover, 14 digits
      {"3530111333300000", true},
      {"5500 0000 0000 0004", true},
      {"6011000990139424", true},
      {"5000000000000009", true},     // unnamed group: unrecognised, 16 digits, Luhn
      {"12345678903", false},         // unrecognised, 11 digits
      {"1234567890128", false},       // unrecognised, 13 digits, passes Luhn
      {"12345678901237", true},       // unrecognised, 14 digits, passes Luhn
      {"12345678901238", false},      // unrecognised, 14 digits, fails Luhn
      {"41111111111111111", false},   // 17 digits match no network and Luhn fails
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Number::isValidNumber(c.text), c.valid) << c.text;
}

// The result is -1 for the unrecognised and ambiguous types, and also for '7' and -1, which match
// none of the named networks.
TEST(CardEyeCreditCardNumber, SecurityCodeLengthPerNetwork) {
  const struct {
    int64_t type;
    int32_t length;
  } cases[] = {{CardEyeCardTypeAmex, 4},         {CardEyeCardTypeVisa, 3},       {CardEyeCardTypeMastercard, 3},
               {CardEyeCardTypeDiscover, 3},     {CardEyeCardTypeJCB, 3},        {CardEyeCardTypeUnrecognized, -1},
               {CardEyeCardTypeAmbiguous, -1},   {'7', -1},                      {-1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Number::cvvLengthForCardType(static_cast<CardEyeCardType>(c.type)), c.length) << c.type;
  }
}

}  // namespace
