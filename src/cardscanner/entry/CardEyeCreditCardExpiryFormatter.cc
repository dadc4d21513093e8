/*
 * Turns an expiry into "MM / YY" text and reads typed text back into a card's month and year.
 * Reading splits the text at its first slash and parses each side leniently, so odd text still
 * fills the card and only a null card fails.
 */
#include "cardscanner/entry/CardEyeCreditCardExpiryFormatter.h"

#include <cctype>

#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"

namespace {

// The integer value of a part, trimmed: its leading sign and digits, 0 when
// it starts with anything else.
uint64_t integerValueOf(std::string_view part) {
  const std::string trimmed = plat::text::trimWhitespace(part);
  size_t at = 0;
  bool negative = false;
  if (at < trimmed.size() && (trimmed[at] == '+' || trimmed[at] == '-')) negative = trimmed[at++] == '-';
  uint64_t value = 0;
  for (; at < trimmed.size() && std::isdigit(static_cast<unsigned char>(trimmed[at])); ++at) {
    // Checked before the multiplication, so the value ends at 1000000009 at most and cannot wrap
    // around.
    if (value > 100000000) break;  // far beyond any month or year
    value = value * 10 + static_cast<uint64_t>(trimmed[at] - '0');
  }
  return negative ? 0 : value;
}

}  // namespace

std::string CardEyeCreditCardExpiryFormatter::stringForObjectValue(const CardEyeCreditCardInfo& info) const {
  return plat::format("%02lu / %02lu", static_cast<unsigned long>(info.expiryMonth()),
                      static_cast<unsigned long>(info.expiryYear() % 100));
}

bool CardEyeCreditCardExpiryFormatter::getObjectValue(CardEyeCreditCardInfo* info, std::string_view text,
                                                      std::string* errorDescription) const {
  if (info == nullptr) {
    if (errorDescription) *errorDescription = kUnknownObjectType;
    return false;
  }
  const size_t slash = text.find('/');
  const uint64_t month = integerValueOf(text.substr(0, slash));
  uint64_t year = 0;
  if (slash != std::string_view::npos) {
    // A second slash ends the year; without one the oversized count is clamped by substr. "5/25"
    // gives 2025, nothing after the slash gives 0 and so 2000, and no slash at all leaves 0.
    year = integerValueOf(text.substr(slash + 1, text.find('/', slash + 1) - slash - 1));
    if (year < 2000) year += 2000;
  }
  info->setExpiryMonth(month);
  info->setExpiryYear(year);
  return true;
}
