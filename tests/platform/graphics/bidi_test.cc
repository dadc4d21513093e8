// Right-to-left lines drawn in reading order from the right.

#include "platform/graphics/bidi.h"

#include <gtest/gtest.h>

#include "platform/graphics/text_layout.h"

namespace plat::detail {
namespace {

TEST(Bidi, RightToLeftRunsAreDrawnFromTheRight) {
  const struct {
    const char* logical;
    const char* visual;
  } cases[] = {
      {"Card Number", "Card Number"},
      {"", ""},
      {"\u05de\u05d9\u05e7\u05d5\u05d3", "\u05d3\u05d5\u05e7\u05d9\u05de"},
      // A Hebrew paragraph keeps its number readable, to the left of the word.
      {"\u05de\u05d9\u05e7\u05d5\u05d3 123", "123 \u05d3\u05d5\u05e7\u05d9\u05de"},
      // An English paragraph with a Hebrew word keeps its own order.
      {"CVV \u05d0\u05d1", "CVV \u05d1\u05d0"},
  };
  for (const auto& c : cases) EXPECT_EQ(visualOrder(c.logical), c.visual) << c.logical;
}

TEST(Bidi, ArabicLettersTakeTheirJoinedForms) {
  // Beh, alef: an initial beh (U+FE91) joined to a final alef (U+FE8E), drawn right to left.
  EXPECT_EQ(visualOrder("\u0628\u0627"), "\uFE8E\uFE91");
  // Lam-alef becomes one ligature, with no filler left in the line.
  EXPECT_EQ(visualOrder("\u0644\u0627"), "\uFEFB");
  EXPECT_TRUE(hasRightToLeftCharacters("x\u0644"));
  EXPECT_FALSE(hasRightToLeftCharacters("x\u00e9\u4e2d"));
}

TEST(Bidi, ArabicIsMeasuredInTheFormsItIsDrawnIn) {
  // "Postal code": its joined letters are narrower than the same letters
  // alone; a right-aligned line placed by the wider measure would stop short
  // of the right edge.
  const Font font = Font::systemFontOfSize(17);
  const std::string logical = "\u0627\u0644\u0631\u0645\u0632 \u0627\u0644\u0628\u0631\u064a\u062f\u064a";
  double letterByLetter = 0;
  for (const std::string& letter : {std::string("\u0627"), std::string("\u0644"), std::string("\u0631"),
                                    std::string("\u0645"), std::string("\u0632"), std::string(" "),
                                    std::string("\u0627"), std::string("\u0644"), std::string("\u0628"),
                                    std::string("\u0631"), std::string("\u064a"), std::string("\u062f"),
                                    std::string("\u064a")}) {
    letterByLetter += textWidth(letter, font);
  }
  const double joined = textWidth(logical, font);
  EXPECT_LT(joined, letterByLetter);
  EXPECT_DOUBLE_EQ(layoutText(logical, font, 0).lines.at(0).width, joined);
  EXPECT_DOUBLE_EQ(textWidth("\u05de\u05d9\u05e7\u05d5\u05d3", font),
                   textWidth("\u05d3\u05d5\u05e7\u05d9\u05de", font))
      << "Hebrew has no joined forms: the same letters, the same width";
}

}  // namespace
}  // namespace plat::detail
