#pragma once
// Between a card's expiry and its display "MM / YY".

#include <string>
#include <string_view>

#include "cardscanner/core/CardEyeCreditCardInfo.h"

class CardEyeCreditCardExpiryFormatter {
 public:
  static constexpr const char* kUnknownObjectType = "Unknown object type";

  // "05 / 25": month and year, each as two digits (the year modulo 100).
  std::string stringForObjectValue(const CardEyeCreditCardInfo& info) const;
  // The month and year of "M / YY" or "MM/YYYY" into the card: an absent or
  // unreadable part is 0, a year below 2000 is taken as 20YY. Without a card
  // there is nothing to fill: false, with the error description when asked.
  bool getObjectValue(CardEyeCreditCardInfo* info, std::string_view text, std::string* errorDescription) const;
};
