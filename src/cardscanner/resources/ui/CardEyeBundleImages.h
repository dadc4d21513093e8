#pragma once
// Images from the scanner's resource bundle, for this device's idiom and
// screen scale. Apart from the bundle itself, whose texts the recognition core
// reads, so that reading a text never brings in the image decoders.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cardscanner/resources/CardEyeBundle.h"
#include "platform/device/device_profile.h"
#include "platform/graphics/image.h"

class CardEyeBundleImages {
 public:
  // The first of imageCandidates (for this device's idiom and screen scale)
  // that loads from the bundle's folder; an image found under the scale mark
  // carries the screen's scale. Null when none loads or the folder cannot be
  // written out again.
  static std::shared_ptr<plat::Image> imageNamed(const CardEyeBundle& bundle, std::string_view name);
  // The names imageNamed tries, in order: with scale and device marks, with
  // the scale mark, with the device mark, plain.
  static std::vector<std::string> imageCandidates(std::string_view name, plat::InterfaceIdiom idiom, double scale);
};
