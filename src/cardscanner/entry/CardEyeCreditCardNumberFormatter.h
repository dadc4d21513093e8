#pragma once
// Between a card number and its display: the digits grouped as the card's
// network prints them (4-4-4-4, or 4-6-5 for American Express).

#include <string>
#include <string_view>

#include "cardscanner/core/CardEyeCreditCardInfo.h"

class CardEyeCreditCardNumberFormatter {
 public:
  // The card's number, grouped and cut to the length its type allows.
  std::string stringForObjectValue(const CardEyeCreditCardInfo& info) const;
  std::string stringForObjectValue(std::string_view number) const;
  // The digits of `text` become the card's number; never fails.
  bool getObjectValue(CardEyeCreditCardInfo& info, std::string_view text) const;
  // The digits of `text`.
  bool getObjectValue(std::string& digits, std::string_view text) const;
};
