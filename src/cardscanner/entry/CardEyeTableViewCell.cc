/*
 * Supplies the default font size, font and colour of a cell's label and detail label for a
 * numbered cell style. The sizes and colours come from one lookup, so a style is changed in a
 * single place. The font getters that take only a style look up its size and hand it to the ones
 * that take a size. No state is kept, apart from the system version being asked again for each
 * font.
 */
#include "cardscanner/entry/CardEyeTableViewCell.h"

#include "cardscanner/CardEyeMacros.h"

namespace {

struct StyleDefaults {
  double labelSize;
  double detailSize;
  plat::Color labelColor;
  plat::Color detailColor;
};

// The system's dark text colour is black.
StyleDefaults defaultsFor(int64_t cellStyle) {
  // Style 3, for example, gives an 18 label in black over a 14 detail in mid grey. An unknown
  // style takes the colours of style 2 but sizes of 0.
  switch (cellStyle) {
    case 0:
      return {20, 0, plat::Color::blackColor(), plat::Color::blackColor()};
    case 1:
      return {18, 18, plat::Color::blackColor(), plat::Color::rgba(0.22, 0.33, 0.53)};
    case 2:
      return {12, 18, plat::Color::darkGrayColor(), plat::Color::blackColor()};
    case 3:
      return {18, 14, plat::Color::blackColor(), plat::Color::rgba(0.5, 0.5, 0.5)};
    default:
      return {0, 0, plat::Color::darkGrayColor(), plat::Color::blackColor()};
  }
}

plat::Font fontOfSize(double fontSize) {
  // On this branch the size is dropped, so styles 1 and 2 get the same font though their label
  // sizes are 18 and 12.
  if (CardEyeMacros::deviceSystemMajorVersion() >= 7) return plat::Font::preferredFontForTextStyle("UICTFontTextStyleBody");
  return plat::Font::systemFontOfSize(fontSize);
}

}  // namespace

double CardEyeTableViewCell::defaultTextLabelFontSizeForCellStyle(int64_t cellStyle) {
  return defaultsFor(cellStyle).labelSize;
}

double CardEyeTableViewCell::defaultDetailTextLabelFontSizeForCellStyle(int64_t cellStyle) {
  return defaultsFor(cellStyle).detailSize;
}

plat::Font CardEyeTableViewCell::defaultTextLabelFontForCellStyle(int64_t cellStyle, double fontSize) {
  (void)cellStyle;
  return fontOfSize(fontSize);
}

plat::Font CardEyeTableViewCell::defaultDetailTextLabelFontForCellStyle(int64_t cellStyle, double fontSize) {
  (void)cellStyle;
  return fontOfSize(fontSize);
}

// For style 2 this passes on 12, which counts only below system 7.
plat::Font CardEyeTableViewCell::defaultTextLabelFontForCellStyle(int64_t cellStyle) {
  return defaultTextLabelFontForCellStyle(cellStyle, defaultTextLabelFontSizeForCellStyle(cellStyle));
}

plat::Font CardEyeTableViewCell::defaultDetailTextLabelFontForCellStyle(int64_t cellStyle) {
  return defaultDetailTextLabelFontForCellStyle(cellStyle, defaultDetailTextLabelFontSizeForCellStyle(cellStyle));
}

plat::Color CardEyeTableViewCell::defaultTextLabelColorForCellStyle(int64_t cellStyle) {
  return defaultsFor(cellStyle).labelColor;
}

plat::Color CardEyeTableViewCell::defaultDetailTextLabelColorForCellStyle(int64_t cellStyle) {
  return defaultsFor(cellStyle).detailColor;
}
