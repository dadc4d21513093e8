#pragma once
// The raw outcome of a camera scan: the recognised digits and where each one
// sits on the 428×270 card image, for drawing them over that image.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CardEyeReadCardInfo {
 public:
  static std::shared_ptr<CardEyeReadCardInfo> cardInfoWithNumber(std::string numbers,
                                                                 std::vector<uint16_t> xOffsets,
                                                                 uint64_t yOffset);

  // The recognised digits, no separators.
  const std::string& numbers() const { return numbers_; }
  void setNumbers(std::string numbers) { numbers_ = std::move(numbers); }
  // Left edge of each digit cell in the card image.
  const std::vector<uint16_t>& xOffsets() const { return xOffsets_; }
  void setXOffsets(std::vector<uint16_t> xOffsets) { xOffsets_ = std::move(xOffsets); }
  // Top row of the 27-row number strip in the card image.
  uint64_t yOffset() const { return yOffset_; }
  void setYOffset(uint64_t yOffset) { yOffset_ = yOffset; }
  // The scanner reads neither the expiry nor the card's side; they stay 0 and false.
  uint64_t expiryYear() const { return expiryYear_; }
  void setExpiryYear(uint64_t expiryYear) { expiryYear_ = expiryYear; }
  uint64_t expiryMonth() const { return expiryMonth_; }
  void setExpiryMonth(uint64_t expiryMonth) { expiryMonth_ = expiryMonth; }
  bool isFlipped() const { return isFlipped_; }
  void setIsFlipped(bool isFlipped) { isFlipped_ = isFlipped; }

 private:
  std::string numbers_;
  std::vector<uint16_t> xOffsets_;
  uint64_t yOffset_ = 0;
  uint64_t expiryYear_ = 0;
  uint64_t expiryMonth_ = 0;
  bool isFlipped_ = false;
};
