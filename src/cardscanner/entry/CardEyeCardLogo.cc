/*
 * Finds a card type's logo in two steps, first its name and then the image of that name in the
 * shared bundle.
 */
#include "cardscanner/entry/CardEyeCardLogo.h"

#include <string>

#include "cardscanner/core/CardEyeCreditCardInfo.h"
#include "cardscanner/resources/CardEyeBundle.h"
#include "cardscanner/resources/ui/CardEyeBundleImages.h"

std::shared_ptr<plat::Image> CardEyeCardLogo::logoForCardType(CardEyeCardType cardType) {
  const std::string name = CardEyeCreditCardInfo::logoNameForCardType(cardType);
  // Returns before the shared bundle is requested, so a nameless type never touches it.
  if (name.empty()) return nullptr;
  std::shared_ptr<CardEyeBundle> bundle = CardEyeBundle::sharedInstance();
  if (!bundle) return nullptr;
  return CardEyeBundleImages::imageNamed(*bundle, name);
}
