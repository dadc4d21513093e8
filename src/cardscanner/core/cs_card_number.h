#pragma once
// The rules a card number must meet: which network its leading digits belong
// to, how many digits that network's numbers have, and the Luhn check digit.

#include <cstddef>
#include <cstdint>

// Card types as the recognition core knows them.
enum CsCardType : uint8_t {
  CsCardTypeUnrecognized = 0,
  CsCardTypeAmbiguous = 1,
  CsCardTypeAmex = 2,
  CsCardTypeJCB = 3,
  CsCardTypeVisa = 4,
  CsCardTypeMastercard = 5,
  CsCardTypeDiscover = 6,
  // A group of 16-digit ranges that the scanner accepts but that has no
  // public card-type code.
  CsCardTypeOther16 = 7,
};

// One range of the prefix table, or the result of a lookup.
struct CsCardInfo {
  uint8_t card_type;
  int32_t number_length;   // -1 when unknown
  int32_t prefix_length;   // the number of leading digits the range applies to
  int64_t min_prefix;
  int64_t max_prefix;
};

inline constexpr size_t kCsCardPrefixTableSize = 19;
// Examined in this order.
extern const CsCardInfo cs_card_prefix_table[kCsCardPrefixTableSize];
// Returned when more than one range matches.
extern const CsCardInfo cs_ambiguous_card_info;
// Returned when no range matches.
extern const CsCardInfo cs_unrecognized_card_info;

// Looks the digits up in the prefix table. `digits` holds digit values 0..9,
// one per byte. In exact mode a range applies only to numbers of its full
// length (the scanner's use); in prefix mode it applies to every number not
// longer than that, so the type is known while the user is still typing.
// No digits, or a value outside 0..9, match nothing.
CsCardInfo cs_card_info_for_number(const uint8_t* digits, size_t count, bool prefix_mode);

// The Luhn check over digit values 0..9; no digits pass. A value outside 0..9
// fails the check.
bool cs_passes_luhn_checksum(const uint8_t* digits, size_t count);
