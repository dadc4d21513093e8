// Right-to-left lines drawn in reading order from the right.

#include "platform/graphics/bidi.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plat::detail
