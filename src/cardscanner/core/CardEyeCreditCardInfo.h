#pragma once
// The card the scanner hands to the application: number, expiry, security
// code, postal code and card image, with the derived type and display texts.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cardscanner/core/CardEyeBitmapImage.h"
#include "cardscanner/core/CardEyeCardType.h"

class CardEyeCreditCardInfo {
 public:
  // The network's name from the scanner's string tables in the given language
  // (the user's when empty); the empty text for a code that names no network.
  // Main thread.
  static std::string displayStringForCardType(CardEyeCardType cardType, std::string_view languageOrLocale);
  // The name of the network's logo in the scanner's resource bundle
  // ("CreditCardLogos/icon_visa_large.png"); empty for a code that names no
  // network. The screens load it with CardEyeCardLogo::logoForCardType.
  static std::string logoNameForCardType(CardEyeCardType cardType);

  // The card number, digits only.
  const std::string& cardNumber() const { return cardNumber_; }
  void setCardNumber(std::string cardNumber) { cardNumber_ = std::move(cardNumber); }
  // All but the last four characters of the number replaced by "•"; a number
  // shorter than four characters as it is.
  std::string redactedCardNumber() const;
  // The public type of the number, read as a prefix.
  CardEyeCardType cardType() const;

  // 1..12, 0 when unknown; a larger value is stored as 12.
  uint64_t expiryMonth() const { return expiryMonth_; }
  void setExpiryMonth(uint64_t expiryMonth);
  // Four-digit year, 0 when unknown.
  uint64_t expiryYear() const { return expiryYear_; }
  void setExpiryYear(uint64_t expiryYear) { expiryYear_ = expiryYear; }

  const std::string& cvv() const { return cvv_; }
  void setCvv(std::string cvv) { cvv_ = std::move(cvv); }
  // `zip` is a second name of the postal code.
  const std::string& postalCode() const { return postalCode_; }
  void setPostalCode(std::string postalCode) { postalCode_ = std::move(postalCode); }
  const std::string& zip() const { return postalCode_; }
  void setZip(std::string zip) { postalCode_ = std::move(zip); }

  // True when the number came from the camera.
  bool scanned() const { return scanned_; }
  void setScanned(bool scanned) { scanned_ = scanned; }

  const std::shared_ptr<const CardEyeBitmapImage>& cardImage() const { return cardImage_; }
  void setCardImage(std::shared_ptr<const CardEyeBitmapImage> cardImage) { cardImage_ = std::move(cardImage); }

  // "{Visa ••••••••••••1111; expiry: 5/2030; cvv: 123; postal code: 94110}",
  // the cvv and postal code only when present.
  std::string description() const;

  // A new record with its own copy of the card image.
  std::shared_ptr<CardEyeCreditCardInfo> copy() const;

 private:
  std::string cardNumber_;
  uint64_t expiryMonth_ = 0;
  uint64_t expiryYear_ = 0;
  std::string cvv_;
  std::string postalCode_;
  bool scanned_ = false;
  std::shared_ptr<const CardEyeBitmapImage> cardImage_;
};
