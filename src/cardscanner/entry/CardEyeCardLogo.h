#pragma once
// The card network's logo that the entry screen shows beside the number: the
// card record names the image, the scanner's resource bundle holds it.

#include <memory>

#include "cardscanner/core/CardEyeCardType.h"
#include "platform/graphics/image.h"

class CardEyeCardLogo {
 public:
  // The logo of CardEyeCreditCardInfo::logoNameForCardType from the shared
  // resource bundle, for this screen's scale; null for a code that names no
  // network or when the bundle cannot be written out.
  static std::shared_ptr<plat::Image> logoForCardType(CardEyeCardType cardType);
};
