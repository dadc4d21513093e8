/*
 * Stores a number's text in the inline buffer, or on the heap when it does not fit.
 */
#include "platform/foundation/value/decimal_number.h"

#include <cstring>

namespace plat {

DecimalNumber::DecimalNumber(double value, std::string_view text) : value_(value) {
  if (text.size() > kShortCapacity) {
    longText_ = std::make_unique<std::string>(text);
    return;
  }
  std::memcpy(shortText_, text.data(), text.size());
  shortSize_ = static_cast<uint8_t>(text.size());
}

DecimalNumber& DecimalNumber::operator=(const DecimalNumber& other) {
  // The copy is finished before anything is replaced, so a failed allocation leaves this object
  // unchanged.
  if (this != &other) *this = DecimalNumber(other);
  return *this;
}

}  // namespace plat
