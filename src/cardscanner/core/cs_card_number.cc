/*
 * Finds a card's network and length from its leading digits and checks the Luhn sum. A lookup runs
 * through the whole prefix table and returns the one row that fits, the ambiguous result when a
 * second row fits too, or the unrecognised result when none does. Digits are values 0 to 9 and not
 * characters; anything larger makes both public functions refuse the number.
 */
#include "cardscanner/core/cs_card_number.h"

// Each row holds type, number length, prefix length and the lowest and highest prefix. No two
// ranges overlap, so four digits leave one row at most; an overlapping row would make finished
// numbers ambiguous.
const CsCardInfo cs_card_prefix_table[kCsCardPrefixTableSize] = {
    {CsCardTypeDiscover, 14, 3, 300, 305},
    {CsCardTypeDiscover, 14, 3, 309, 309},
    {CsCardTypeAmex, 15, 2, 34, 34},
    {CsCardTypeJCB, 16, 4, 3528, 3589},
    {CsCardTypeDiscover, 14, 2, 36, 36},
    {CsCardTypeDiscover, 14, 2, 38, 39},
    {CsCardTypeAmex, 15, 2, 37, 37},
    {CsCardTypeVisa, 16, 1, 4, 4},
    {CsCardTypeOther16, 16, 2, 50, 50},
    {CsCardTypeMastercard, 16, 2, 51, 55},
    {CsCardTypeOther16, 16, 2, 56, 59},
    {CsCardTypeDiscover, 16, 4, 6011, 6011},
    {CsCardTypeOther16, 16, 2, 61, 61},
    {CsCardTypeDiscover, 16, 2, 62, 62},
    {CsCardTypeOther16, 16, 2, 63, 63},
    {CsCardTypeDiscover, 16, 3, 644, 649},
    {CsCardTypeDiscover, 16, 2, 65, 65},
    {CsCardTypeOther16, 16, 2, 66, 69},
    {CsCardTypeDiscover, 16, 2, 88, 88},
};

// The length of -1 in both results equals no digit count.
const CsCardInfo cs_ambiguous_card_info = {CsCardTypeAmbiguous, -1, 1, 9, 9};
const CsCardInfo cs_unrecognized_card_info = {CsCardTypeUnrecognized, -1, 1, 9, 9};

namespace {

bool allDigitValues(const uint8_t* digits, size_t count) {
  // A null pointer is fine with a count of 0, which is what an empty vector may pass.
  if (count > 0 && digits == nullptr) return false;
  for (size_t i = 0; i < count; ++i) {
    if (digits[i] > 9) return false;
  }
  return true;
}

// Callers pass four digits at most, the longest prefix in the table, so the value cannot overflow.
int64_t leadingValue(const uint8_t* digits, size_t count) {
  int64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = value * 10 + digits[i];
  return value;
}

int64_t powerOfTen(size_t exponent) {
  int64_t value = 1;
  for (size_t i = 0; i < exponent; ++i) value *= 10;
  return value;
}

bool rangeMatches(const CsCardInfo& row, const uint8_t* digits, size_t count) {
  size_t prefix_length = static_cast<size_t>(row.prefix_length);
  if (count < prefix_length) {
    // A shorter number matches when it could still grow into the range.
    int64_t divisor = powerOfTen(prefix_length - count);
    int64_t value = leadingValue(digits, count);
    // Cuts the range down to the digits present. For 3528 to 3589, three digits give a divisor of
    // 10 and the range 352 to 358, so 352 fits and 359 does not.
    return row.min_prefix / divisor <= value && value <= row.max_prefix / divisor;
  }
  int64_t value = leadingValue(digits, prefix_length);
  return row.min_prefix <= value && value <= row.max_prefix;
}

}  // namespace

CsCardInfo cs_card_info_for_number(const uint8_t* digits, size_t count, bool prefix_mode) {
  // An empty number has to be answered here: its value 0 would fit every shortened range (300 /
  // 1000 is 0) and come out as ambiguous.
  if (count == 0 || !allDigitValues(digits, count)) return cs_unrecognized_card_info;

  const CsCardInfo* match = nullptr;
  for (const CsCardInfo& row : cs_card_prefix_table) {
    size_t length = static_cast<size_t>(row.number_length);
    // In prefix mode a row applies until the number outgrows it: 36 with 14 digits fits, with 15
    // it does not.
    bool applies = prefix_mode ? count <= length : count == length;
    if (!applies || !rangeMatches(row, digits, count)) continue;
    // A second row settles it even when its type is the same: 30 fits both 300 to 305 and 309, so
    // it is ambiguous until the third digit.
    if (match != nullptr) return cs_ambiguous_card_info;
    match = &row;
  }
  return match != nullptr ? *match : cs_unrecognized_card_info;
}

bool cs_passes_luhn_checksum(const uint8_t* digits, size_t count) {
  if (!allDigitValues(digits, count)) return false;
  uint64_t sum = 0;
  for (size_t distance = 0; distance < count; ++distance) {
    // Counting from the right keeps the doubled positions correct for even and odd lengths alike.
    unsigned digit = digits[count - 1 - distance];
    if (distance % 2 == 1) {
      unsigned doubled = 2 * digit;
      // Adds the two digits of the doubled value: 7 becomes 14 and then 5. The largest case, 18,
      // gives 9.
      digit = doubled % 10 + doubled / 10;
    }
    sum += digit;
  }
  return sum % 10 == 0;
}
