// Fonts and markers of a laid-out page: CSS family lists to the platform's
// families, widths in whole pixels, list numbering.

#include <gtest/gtest.h>

#include <string>

#include "platform/web/html_fonts.h"
#include "platform/web/html_painting.h"

namespace plat::web {
namespace {

// Names are tried from left to right after removing quotes and spaces and ignoring case. Unknown
// names are skipped, so a generic name at the end can still decide, and a list with no known name,
// or an empty one, gives sans-serif.
TEST(HtmlFonts, FamilyListsPickTheFirstFamilyKnown) {
  struct Case {
    const char* families;
    FontFamily family;
  };
  const Case cases[] = {
      {"", FontFamily::SansSerif},
      {"sans-serif", FontFamily::SansSerif},
      {"Georgia, serif", FontFamily::Serif},
      {"\"Times New Roman\", Times", FontFamily::Serif},
      {"'Courier New', monospace", FontFamily::Monospace},
      {"Unknown Face, Another, monospace", FontFamily::Monospace},
      {"-apple-system, BlinkMacSystemFont, 'Segoe UI', serif", FontFamily::SansSerif},
      {"Fancy", FontFamily::SansSerif},
      {" MONOSPACE ", FontFamily::Monospace},
  };
  for (const Case& c : cases) EXPECT_EQ(fontFamilyFor(c.families), c.family) << c.families;
}

// Fonts are reached through numeric handles, where 0 is not a valid one. After release a handle
// finds nothing and measures text as 0 wide instead of failing.
TEST(HtmlFonts, FontsCarryTheirStyleMetricsAndWholePixelWidths) {
  HtmlFonts fonts;
  const uintptr_t regular = fonts.create("sans-serif", 16, 400, false, 0);
  const uintptr_t bold = fonts.create("serif", 16, 700, true, kDecorationUnderline);
  ASSERT_NE(regular, 0u);
  ASSERT_NE(bold, regular);
  EXPECT_FALSE(fonts.find(regular)->font.isBold());
  EXPECT_TRUE(fonts.find(bold)->font.isBold());
  EXPECT_TRUE(fonts.find(bold)->font.isItalic());
  EXPECT_EQ(fonts.find(bold)->decoration, kDecorationUnderline);
  const HtmlFontMetrics& metrics = fonts.find(regular)->metrics;
  EXPECT_GT(metrics.ascent, metrics.descent);
  // The height may fall short of ascent plus descent by one pixel at most: with 15 and 4, 18 would
  // still pass.
  EXPECT_GE(metrics.height, metrics.ascent + metrics.descent - 1);
  EXPECT_GT(fonts.textWidth("Hello", regular), 30);
  EXPECT_EQ(fonts.textWidth("Hello", regular), fonts.textWidth("Hello", regular));
  EXPECT_EQ(fonts.textWidth("", regular), 0);
  fonts.release(bold);
  EXPECT_EQ(fonts.find(bold), nullptr);
  EXPECT_EQ(fonts.textWidth("Hello", bold), 0);
}

// Letters continue after z as in spreadsheet columns: 27 is 26 + 1, so "aa", and 28 is "AB". Roman
// 1994 is m + cm + xc + iv. Zero has no Roman form and Armenian numbering is not drawn as such, so
// both come out as decimal numbers. The leading zero pads to two digits, which leaves 12
// unchanged.
TEST(HtmlPainting, ListNumbersInTheirStyle) {
  struct Case {
    litehtml::list_style_type type;
    int index;
    const char* text;
  };
  const Case cases[] = {
      {litehtml::list_style_type_decimal, 3, "3."},
      {litehtml::list_style_type_decimal_leading_zero, 7, "07."},
      {litehtml::list_style_type_decimal_leading_zero, 12, "12."},
      {litehtml::list_style_type_lower_alpha, 1, "a."},
      {litehtml::list_style_type_lower_alpha, 27, "aa."},
      {litehtml::list_style_type_upper_latin, 28, "AB."},
      {litehtml::list_style_type_lower_roman, 1994, "mcmxciv."},
      {litehtml::list_style_type_upper_roman, 4, "IV."},
      {litehtml::list_style_type_upper_roman, 0, "0."},
      {litehtml::list_style_type_armenian, 5, "5."},
  };
  for (const Case& c : cases) EXPECT_EQ(listMarkerText(c.type, c.index), c.text) << c.index;
}

}  // namespace
}  // namespace plat::web
