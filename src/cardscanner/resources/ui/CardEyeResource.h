#pragma once
// Images the scanner draws in code rather than ships: the torch button and
// its lightning bolt, black for "off" and white for "on".

#include <memory>

#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "platform/ui/button.h"

class CardEyeResource {
 public:
  // A rounded, translucent custom button holding the black bolt, sized to fit.
  static std::shared_ptr<plat::Button> lightButton();
  // The bolt 30 points high: white when the torch is on, black when off.
  static std::shared_ptr<plat::Image> boltImageForTorchOn(bool torchOn);
  // The bolt filled with the colour, drawn at scale 2: `height` points high,
  // 0.65 times as wide.
  static std::shared_ptr<plat::Image> lightningBoltImageWithHeight(double height, const plat::Color& fillColor);
};
