#pragma once
// A number read from decimal text (a JSON number): its value as a double for
// arithmetic, and the text itself, so that writing it back loses no digit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

// Parsers make one per number, so the text of an ordinary number (up to 30
// characters) is kept inside the object; only a longer one takes an allocation.
class DecimalNumber {
 public:
  DecimalNumber(double value, std::string_view text);
  DecimalNumber(const DecimalNumber& other) : DecimalNumber(other.value_, other.text()) {}
  DecimalNumber(DecimalNumber&& other) noexcept = default;
  DecimalNumber& operator=(const DecimalNumber& other);
  DecimalNumber& operator=(DecimalNumber&& other) noexcept = default;
  ~DecimalNumber() = default;

  double value() const { return value_; }
  std::string_view text() const {
    return longText_ ? std::string_view(*longText_) : std::string_view(shortText_, shortSize_);
  }

  bool operator==(const DecimalNumber& other) const { return value_ == other.value_ && text() == other.text(); }

 private:
  static constexpr size_t kShortCapacity = 30;

  double value_;
  std::unique_ptr<std::string> longText_;  // null when the text is short
  uint8_t shortSize_ = 0;
  char shortText_[kShortCapacity]{};
};

}  // namespace plat
