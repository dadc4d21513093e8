#pragma once
// The public card-type codes handed out of the scanner. The network codes are
// character codes, so a code reads as the network's leading digit or letter.

#include <cstdint>

enum CardEyeCardType : int64_t {
  CardEyeCardTypeUnrecognized = 0,
  CardEyeCardTypeAmbiguous = 1,
  CardEyeCardTypeAmex = '3',
  CardEyeCardTypeJCB = 'J',
  CardEyeCardTypeVisa = '4',
  CardEyeCardTypeMastercard = '5',
  CardEyeCardTypeDiscover = '6',
};
