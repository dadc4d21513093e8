/*
 * Checks the card prefix table, the lookup that turns digits into a CsCardInfo, and the Luhn
 * checksum. The table's rows are pinned first, because the expected results of the lookup tests
 * follow from them. Lookups run in prefix mode, for a number still being typed, and in exact mode,
 * where the length must fit as well. Test numbers are written as text and pass through digitsOf,
 * since the functions under test take digit values and not characters.
 */
#include "cardscanner/core/cs_card_number.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Subtracts '0' from each character, so "41" becomes {4, 1}. Nothing is checked here: the text
// must hold decimal digits only.
std::vector<uint8_t> digitsOf(const std::string& text) {
  std::vector<uint8_t> digits;
  for (char c : text) digits.push_back(static_cast<uint8_t>(c - '0'));
  return digits;
}

CsCardInfo lookUp(const std::string& number, bool prefixMode) {
  std::vector<uint8_t> digits = digitsOf(number);
  return cs_card_info_for_number(digits.data(), digits.size(), prefixMode);
}

bool luhn(const std::string& number) {
  std::vector<uint8_t> digits = digitsOf(number);
  return cs_passes_luhn_checksum(digits.data(), digits.size());
}

// Compares the prefix fields as well as type and length, so a match with one of the two constant
// results means the whole record and not just its type.
bool sameInfo(const CsCardInfo& a, const CsCardInfo& b) {
  return a.card_type == b.card_type && a.number_length == b.number_length && a.prefix_length == b.prefix_length &&
         a.min_prefix == b.min_prefix && a.max_prefix == b.max_prefix;
}

TEST(CsCardPrefixTable, HoldsEachNetworkRangeInLookupOrder) {
  struct Row {
    uint8_t type;
    int32_t length;
    int32_t prefixLength;
    int64_t min;
    int64_t max;
  };
  // Both ends of a range are inclusive and have prefixLength digits. The array takes its size from
  // the table's constant: one more table row leaves a zeroed row here that has to be filled in,
  // one less stops the build. Types are plain numbers, so renumbering the card type constants
  // shows up too.
  const Row expected[kCsCardPrefixTableSize] = {
      {6, 14, 3, 300, 305}, {6, 14, 3, 309, 309}, {2, 15, 2, 34, 34},   {3, 16, 4, 3528, 3589},
      {6, 14, 2, 36, 36},   {6, 14, 2, 38, 39},   {2, 15, 2, 37, 37},   {4, 16, 1, 4, 4},
      {7, 16, 2, 50, 50},   {5, 16, 2, 51, 55},   {7, 16, 2, 56, 59},   {6, 16, 4, 6011, 6011},
      {7, 16, 2, 61, 61},   {6, 16, 2, 62, 62},   {7, 16, 2, 63, 63},   {6, 16, 3, 644, 649},
      {6, 16, 2, 65, 65},   {7, 16, 2, 66, 69},   {6, 16, 2, 88, 88},
  };
  for (size_t i = 0; i < kCsCardPrefixTableSize; ++i) {
    const CsCardInfo& row = cs_card_prefix_table[i];
    // Counts from 1, like the row numbers in the lookup cases below.
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(row.card_type, expected[i].type);
    EXPECT_EQ(row.number_length, expected[i].length);
    EXPECT_EQ(row.prefix_length, expected[i].prefixLength);
    EXPECT_EQ(row.min_prefix, expected[i].min);
    EXPECT_EQ(row.max_prefix, expected[i].max);
  }
  // The two results that name no network differ only in card_type; a length of -1 means that no
  // length is known.
  EXPECT_TRUE(sameInfo(cs_ambiguous_card_info, CsCardInfo{1, -1, 1, 9, 9}));
  EXPECT_TRUE(sameInfo(cs_unrecognized_card_info, CsCardInfo{0, -1, 1, 9, 9}));
}

struct LookupCase {
  const char* digits;
  bool prefixMode;
  uint8_t type;
  int32_t length;
};

// In prefix mode, input shorter than a row's prefix is compared with the range's ends cut to the
// same number of digits. "64" therefore fits 644-649, while "643" falls below it. More than one
// fitting row gives ambiguous, even when the rows share a type. Exact mode also needs
// number_length to equal the digit count, so "4" alone finds nothing.
TEST(CsCardInfoForNumber, FindsTheNetworkOfAPrefixOrAWholeNumber) {
  const LookupCase cases[] = {
      // Prefix mode: the type while the user types.
      {"3", true, CsCardTypeAmbiguous, -1},
      {"34", true, CsCardTypeAmex, 15},
      {"37", true, CsCardTypeAmex, 15},
      {"35", true, CsCardTypeJCB, 16},  // 3528-3589 read at two digits is 35-35
      {"352", true, CsCardTypeJCB, 16},
      {"3527", true, CsCardTypeUnrecognized, -1},
      {"3589", true, CsCardTypeJCB, 16},
      {"3590", true, CsCardTypeUnrecognized, -1},
      {"30", true, CsCardTypeAmbiguous, -1},  // rows 1 and 2 both start with 30
      {"305", true, CsCardTypeDiscover, 14},
      {"306", true, CsCardTypeUnrecognized, -1},
      {"309", true, CsCardTypeDiscover, 14},
      {"38", true, CsCardTypeDiscover, 14},
      {"4", true, CsCardTypeVisa, 16},
      {"5", true, CsCardTypeAmbiguous, -1},
      {"50", true, CsCardTypeOther16, 16},
      {"53", true, CsCardTypeMastercard, 16},
      {"6", true, CsCardTypeAmbiguous, -1},
      {"60", true, CsCardTypeDiscover, 16},
      {"601", true, CsCardTypeDiscover, 16},
      {"6011", true, CsCardTypeDiscover, 16},
      {"6012", true, CsCardTypeUnrecognized, -1},
      {"64", true, CsCardTypeDiscover, 16},
      {"643", true, CsCardTypeUnrecognized, -1},
      {"88", true, CsCardTypeDiscover, 16},
      {"1", true, CsCardTypeUnrecognized, -1},
      {"", true, CsCardTypeUnrecognized, -1},
      {"41111111111111111", true, CsCardTypeUnrecognized, -1},  // 17 digits: no range is that long
      // Exact mode: the scanner's whole numbers.
      {"30569309025904", false, CsCardTypeDiscover, 14},
      {"378282246310005", false, CsCardTypeAmex, 15},
      {"3530111333300000", false, CsCardTypeJCB, 16},
      {"4111111111111111", false, CsCardTypeVisa, 16},
      {"5500000000000004", false, CsCardTypeMastercard, 16},
      {"6011000990139424", false, CsCardTypeDiscover, 16},
      {"5000000000000009", false, CsCardTypeOther16, 16},
      {"411111111111111", false, CsCardTypeUnrecognized, -1},  // Visa prefix, 15 digits
      {"4", false, CsCardTypeUnrecognized, -1},
      {"", false, CsCardTypeUnrecognized, -1},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + (c.prefixMode ? " as prefix" : " exact"));
    CsCardInfo info = lookUp(c.digits, c.prefixMode);
    EXPECT_EQ(info.card_type, c.type);
    EXPECT_EQ(info.number_length, c.length);
  }
}

TEST(CsCardInfoForNumber, NoTwoRangesOfOneLengthOverlapSoExactLookupsAreNeverAmbiguous) {
  // Every 16-, 15- and 14-digit number whose first four digits run through
  // 0000-9999 gives a single row or none.
  for (int32_t length : {14, 15, 16}) {
    for (int lead = 0; lead < 10000; ++lead) {
      std::vector<uint8_t> digits(static_cast<size_t>(length), 0);
      // Splits lead into four digits: 3528 becomes 3, 5, 2, 8. The table's longest prefix has four
      // digits, so the zeros after them cannot change the outcome; a longer prefix in the table
      // would need a wider sweep.
      digits[0] = static_cast<uint8_t>(lead / 1000);
      digits[1] = static_cast<uint8_t>(lead / 100 % 10);
      digits[2] = static_cast<uint8_t>(lead / 10 % 10);
      digits[3] = static_cast<uint8_t>(lead % 10);
      CsCardInfo info = cs_card_info_for_number(digits.data(), digits.size(), false);
      ASSERT_NE(info.card_type, CsCardTypeAmbiguous) << length << " digits from " << lead;
      if (info.card_type != CsCardTypeUnrecognized) {
        ASSERT_EQ(info.number_length, length);
      }
    }
  }
}

// Each input has a trap: {4, 10} adds up to 50, a listed prefix, if 10 is taken as a digit; {3, 4,
// 255} goes bad only after the valid prefix 34; the last has 16 values and starts with 6011, so
// only its final 200 rules it out.
TEST(CsCardInfoForNumber, ValuesThatAreNotDigitsMatchNothing) {
  // A character code that slipped through unconverted ('4' is 52) must not be
  // read as a long prefix.
  const std::vector<std::vector<uint8_t>> inputs = {{52}, {4, 10}, {3, 4, 255}, {6, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200}};
  for (const std::vector<uint8_t>& digits : inputs) {
    EXPECT_TRUE(sameInfo(cs_card_info_for_number(digits.data(), digits.size(), true), cs_unrecognized_card_info));
    EXPECT_TRUE(sameInfo(cs_card_info_for_number(digits.data(), digits.size(), false), cs_unrecognized_card_info));
  }
  // A null pointer with a count above zero must give the unrecognized result without being read.
  EXPECT_TRUE(sameInfo(cs_card_info_for_number(nullptr, 3, true), cs_unrecognized_card_info));
}

// Luhn doubles every second digit from the right and subtracts 9 from results above 9; the sum
// must be a multiple of 10. For "59" that is 9 + (10 - 9) = 10. Doubling this way still maps the
// ten digits to ten different values, so a change to one digit always alters the sum's last digit.
TEST(CsPassesLuhnChecksum, AcceptsValidNumbersAndRejectsEverySingleDigitChange) {
  const char* valid[] = {"4111111111111111", "378282246310005", "6011000990139424", "30569309025904",
                         "3530111333300000", "5500000000000004", "79927398713", "0", "18", "26", "59"};
  for (const char* number : valid) {
    EXPECT_TRUE(luhn(number)) << number;
    // Changing any one digit breaks the check.
    std::string changed = number;
    for (size_t i = 0; i < changed.size(); ++i) {
      std::string copy = changed;
      // Moves the digit up by one, with 9 wrapping to 0, so the copy always differs from the valid
      // number in exactly one place.
      copy[i] = static_cast<char>('0' + (copy[i] - '0' + 1) % 10);
      EXPECT_FALSE(luhn(copy)) << copy;
    }
  }
  const char* invalid[] = {"4111111111111112", "79927398710", "1", "10", "19"};
  for (const char* number : invalid) EXPECT_FALSE(luhn(number)) << number;
}

TEST(CsPassesLuhnChecksum, EmptyPassesAndNonDigitValuesFail) {
  // With no digits the sum is 0, a multiple of 10. A passing checksum therefore doesn't show that
  // there is a number; the lookup is what turns empty input away.
  EXPECT_TRUE(cs_passes_luhn_checksum(nullptr, 0));
  // 10 would add up like "1" "0" if it were taken as a digit.
  const uint8_t notDigits[] = {1, 8, 10};
  EXPECT_FALSE(cs_passes_luhn_checksum(notDigits, 3));
  EXPECT_FALSE(cs_passes_luhn_checksum(nullptr, 2));
}

}  // namespace
