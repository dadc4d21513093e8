#include "cardscanner/core/CardEyeCreditCardInfo.h"

#include <algorithm>

#include "cardscanner/core/CardEyeCreditCardNumber.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"

namespace {

constexpr std::string_view kRedactionBullet = "\u2022";

// The string-table key of a network's name, or empty.
std::string_view cardTypeNameKey(CardEyeCardType cardType) {
  switch (cardType) {
    case CardEyeCardTypeAmex:
      return "cardtype_americanexpress";
    case CardEyeCardTypeVisa:
      return "cardtype_visa";
    case CardEyeCardTypeMastercard:
      return "cardtype_mastercard";
    case CardEyeCardTypeDiscover:
      return "cardtype_discover";
    case CardEyeCardTypeJCB:
      return "cardtype_jcb";
    default:
      return {};
  }
}

// Seam: the names are looked up in the scanner's string tables once its
// resource bundle is part of the build. Until then every language reads the
// English table, which is also where the tables fall back to.
std::string localizedCardTypeName(std::string_view key, std::string_view languageOrLocale) {
  (void)languageOrLocale;
  if (key == "cardtype_americanexpress") return "American Express";
  if (key == "cardtype_visa") return "Visa";
  if (key == "cardtype_mastercard") return "MasterCard";
  if (key == "cardtype_discover") return "Discover";
  if (key == "cardtype_jcb") return "JCB";
  return {};
}

// The logo's file in the resource bundle's "CreditCardLogos" folder, or empty.
std::string_view logoFileName(CardEyeCardType cardType) {
  switch (cardType) {
    case CardEyeCardTypeAmex:
      return "icon_amex_large.png";
    case CardEyeCardTypeVisa:
      return "icon_visa_large.png";
    case CardEyeCardTypeMastercard:
      return "icon_mastercard_large.png";
    case CardEyeCardTypeDiscover:
      return "icon_discover.png";
    case CardEyeCardTypeJCB:
      return "icon_jcb_large.png";
    default:
      return {};
  }
}

// Seam: the logos are images of the scanner's resource bundle, which is not
// part of the build yet, so no logo is found.
std::shared_ptr<const CardEyeBitmapImage> resourceBundleImageNamed(const std::string& name) {
  (void)name;
  return nullptr;
}

}  // namespace

std::string CardEyeCreditCardInfo::displayStringForCardType(CardEyeCardType cardType,
                                                            std::string_view languageOrLocale) {
  std::string_view key = cardTypeNameKey(cardType);
  if (key.empty()) return {};
  return localizedCardTypeName(key, languageOrLocale);
}

std::shared_ptr<const CardEyeBitmapImage> CardEyeCreditCardInfo::logoForCardType(CardEyeCardType cardType) {
  std::string_view file = logoFileName(cardType);
  if (file.empty()) return nullptr;
  return resourceBundleImageNamed("CreditCardLogos/" + std::string(file));
}

std::string CardEyeCreditCardInfo::redactedCardNumber() const {
  // Counted in UTF-16 units, as the platform counts characters; the kept tail
  // never splits a character.
  size_t length = plat::text::utf16Length(cardNumber_);
  if (length < 4) return cardNumber_;
  std::string redacted;
  for (size_t i = 0; i < length - 4; ++i) redacted += kRedactionBullet;
  redacted += plat::text::substringWithRange(cardNumber_, {length - 4, 4});
  return redacted;
}

CardEyeCardType CardEyeCreditCardInfo::cardType() const {
  return CardEyeCreditCardNumber::cardTypeForCardNumber(cardNumber_);
}

void CardEyeCreditCardInfo::setExpiryMonth(uint64_t expiryMonth) { expiryMonth_ = std::min<uint64_t>(expiryMonth, 12); }

std::string CardEyeCreditCardInfo::description() const {
  std::string cvvPart = cvv_.empty() ? std::string() : plat::format("; cvv: %@", cvv_);
  std::string postalCodePart = postalCode_.empty() ? std::string() : plat::format("; postal code: %@", postalCode_);
  return plat::format("{%@ %@; expiry: %lu/%lu%@%@}", displayStringForCardType(cardType(), "en"),
                      redactedCardNumber(), expiryMonth_, expiryYear_, cvvPart, postalCodePart);
}

std::shared_ptr<CardEyeCreditCardInfo> CardEyeCreditCardInfo::copy() const {
  auto copied = std::make_shared<CardEyeCreditCardInfo>(*this);
  if (cardImage_) copied->cardImage_ = std::make_shared<const CardEyeBitmapImage>(*cardImage_);
  return copied;
}
