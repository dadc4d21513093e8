/*
 * Derives the card's display texts from the stored number and fields. The network is worked out
 * from the number on each request and not stored, so name, logo and description follow a changed
 * number without any refresh. Network names and logo files come from two switches that answer with
 * an empty text for a code without a network, and the public methods pass that emptiness on. The
 * description combines the network name, the redacted number and the optional parts.
 */
#include "cardscanner/core/CardEyeCreditCardInfo.h"

#include <algorithm>

#include "cardscanner/core/CardEyeCreditCardNumber.h"
#include "cardscanner/resources/CardEyeLocalizedString.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"

namespace {

// One UTF-16 unit but three bytes in UTF-8, so the redacted text keeps the number's length in
// characters while its byte size grows.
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
    // Ambiguous and unrecognised types end up here, as does any code added later without a case of
    // its own.
    default:
      return {};
  }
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

}  // namespace

std::string CardEyeCreditCardInfo::displayStringForCardType(CardEyeCardType cardType,
                                                            std::string_view languageOrLocale) {
  std::string_view key = cardTypeNameKey(cardType);
  // Returns before the lookup, so the string tables are not asked for an empty key.
  if (key.empty()) return {};
  return CardEyeLocalizedString(key, languageOrLocale);
}

std::string CardEyeCreditCardInfo::logoNameForCardType(CardEyeCardType cardType) {
  std::string_view file = logoFileName(cardType);
  if (file.empty()) return {};
  return "CreditCardLogos/" + std::string(file);
}

std::string CardEyeCreditCardInfo::redactedCardNumber() const {
  // Counted in UTF-16 units, as the platform counts characters; the kept tail
  // never splits a character.
  size_t length = plat::text::utf16Length(cardNumber_);
  // The length is unsigned, so without this return length - 4 would wrap round to a huge count for
  // a short number.
  if (length < 4) return cardNumber_;
  std::string redacted;
  // Sixteen digits give 12 bullets and then the last four. With exactly four the loop does not run
  // and the number comes back whole.
  for (size_t i = 0; i < length - 4; ++i) redacted += kRedactionBullet;
  redacted += plat::text::substringWithRange(cardNumber_, {length - 4, 4});
  return redacted;
}

CardEyeCardType CardEyeCreditCardInfo::cardType() const {
  return CardEyeCreditCardNumber::cardTypeForCardNumber(cardNumber_);
}

// Only the upper end needs a limit: the value is unsigned, and 0 has to stay 0 as the mark for
// unknown. A month of 13 becomes 12.
void CardEyeCreditCardInfo::setExpiryMonth(uint64_t expiryMonth) { expiryMonth_ = std::min<uint64_t>(expiryMonth, 12); }

std::string CardEyeCreditCardInfo::description() const {
  // Each optional part brings its own leading separator, so an empty one leaves no stray "; " in
  // the text.
  std::string cvvPart = cvv_.empty() ? std::string() : plat::format("; cvv: %@", cvv_);
  std::string postalCodePart = postalCode_.empty() ? std::string() : plat::format("; postal code: %@", postalCode_);
  // The name is always asked for in "en", so the description does not vary with the user's
  // language. An unknown expiry prints as 0/0, and a number without a named network leaves nothing
  // before the space.
  return plat::format("{%@ %@; expiry: %lu/%lu%@%@}", displayStringForCardType(cardType(), "en"),
                      redactedCardNumber(), expiryMonth_, expiryYear_, cvvPart, postalCodePart);
}

std::shared_ptr<CardEyeCreditCardInfo> CardEyeCreditCardInfo::copy() const {
  // The member-wise copy still shares the image pointer with this record; the next step replaces
  // it with a separate image when there is one.
  auto copied = std::make_shared<CardEyeCreditCardInfo>(*this);
  if (cardImage_) copied->cardImage_ = std::make_shared<const CardEyeBitmapImage>(*cardImage_);
  return copied;
}
