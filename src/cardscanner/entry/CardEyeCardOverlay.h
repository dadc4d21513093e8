#pragma once
// Draws the recognised digits onto the captured card picture, each where the
// recogniser found it, so that the picture shown after a scan carries the
// number it was read as. Main thread.

#include <memory>

#include "cardscanner/core/CardEyeReadCardInfo.h"
#include "platform/graphics/image.h"

class CardEyeCardOverlay {
 public:
  CardEyeCardOverlay() = delete;

  // The card's own space: the recogniser's flat card image.
  static constexpr double kCardWidth = 428;
  static constexpr double kCardHeight = 270;

  // Without display info, the image itself. Otherwise a new image of twice
  // the size, turned upside down first when the card was read that way, with
  // the digits drawn over it when `annotated`: white with a thin black
  // outline, their cells' bottom 8 units above the digit strip. A digit
  // without a position of its own is not drawn.
  static std::shared_ptr<plat::Image> cardImage(std::shared_ptr<plat::Image> image,
                                                const std::shared_ptr<const CardEyeReadCardInfo> &displayInfo,
                                                bool annotated);
};
