#pragma once
// The scanner's default cell fonts and colours, by cell style (0 default,
// 1 value 1, 2 value 2, 3 subtitle).

#include <cstdint>

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"

class CardEyeTableViewCell {
 public:
  CardEyeTableViewCell() = delete;

  // 2: a small label beside a large field.
  static int64_t defaultCellStyle() { return 2; }

  // 0 for a style without that label, or an unknown style.
  static double defaultTextLabelFontSizeForCellStyle(int64_t cellStyle);
  static double defaultDetailTextLabelFontSizeForCellStyle(int64_t cellStyle);
  // From system 7 the body text style's font whatever the size, below it the
  // system font of that size.
  static plat::Font defaultTextLabelFontForCellStyle(int64_t cellStyle, double fontSize);
  static plat::Font defaultDetailTextLabelFontForCellStyle(int64_t cellStyle, double fontSize);
  static plat::Font defaultTextLabelFontForCellStyle(int64_t cellStyle);
  static plat::Font defaultDetailTextLabelFontForCellStyle(int64_t cellStyle);
  static plat::Color defaultTextLabelColorForCellStyle(int64_t cellStyle);
  static plat::Color defaultDetailTextLabelColorForCellStyle(int64_t cellStyle);
};
