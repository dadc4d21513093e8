/*
 * Checks font metrics, text measurement and line layout against each other. Expected widths are
 * mostly measured with textWidth() on a chosen piece of text and then given to layoutText() as the
 * limit, so the cases say where a line should end without fixed glyph widths. Only the metrics
 * test holds numbers of the installed face. sizeWithFont() is checked as the rounded-up result of
 * the same measurements.
 */
#include "platform/graphics/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plat {
namespace {

// Keeps just the text of the lines, so that a whole layout, empty lines included, can be compared
// at once.
std::vector<std::string> linesOf(const TextLayout& layout) {
  std::vector<std::string> lines;
  for (const TextLine& line : layout.lines) lines.push_back(line.text);
  return lines;
}

TEST(Font, MetricsComeFromTheInstalledFace) {
  // DejaVu Sans: ascender 1901, descender -483 in a 2048-unit em.
  const Font font = Font::systemFontOfSize(100);
  // 1901 / 2048 * 100 = 92.8.
  EXPECT_NEAR(font.ascender(), 92.8, 0.1);
  EXPECT_NEAR(font.descender(), -23.6, 0.1);
  // The descender is negative, so the line height is ascender minus descender: 92.8 + 23.6 =
  // 116.4.
  EXPECT_NEAR(font.lineHeight(), 116.4, 0.1);
  EXPECT_FALSE(font.isBold());
  EXPECT_TRUE(Font::boldSystemFontOfSize(10).isBold());
}

TEST(Font, NamesPickTheWeight) {
  struct Case {
    const char* name;
    bool bold;
  };
  // The weight is read from the name, and "Arial-BoldMT" shows that the word need not stand at its
  // end. fontName() reports the name asked for.
  for (const Case& c : {Case{"Helvetica-Bold", true}, Case{"Helvetica", false}, Case{"HelveticaNeue", false},
                        Case{"Arial-BoldMT", true}}) {
    std::optional<Font> font = Font::fontWithName(c.name, 18);
    ASSERT_TRUE(font) << c.name;
    EXPECT_EQ(font->isBold(), c.bold) << c.name;
    EXPECT_EQ(font->fontName(), c.name);
  }
  EXPECT_FALSE(Font::fontWithName("", 18));
  EXPECT_FALSE(Font::fontWithName("Helvetica", 0));
  EXPECT_FALSE(Font::fontWithName("Helvetica", NAN));
  EXPECT_EQ(Font::systemFontOfSize(12).fontWithSize(9).pointSize(), 9);
}

TEST(TextMetrics, BoldIsWiderAndSizesScale) {
  const double regular = textWidth("Scan your card", Font::systemFontOfSize(17));
  EXPECT_GT(textWidth("Scan your card", Font::boldSystemFontOfSize(17)), regular);
  // The small tolerance means that widths grow linearly with the point size and are not rounded
  // glyph by glyph.
  EXPECT_NEAR(textWidth("Scan your card", Font::systemFontOfSize(34)), 2 * regular, 1e-6);
  EXPECT_GT(textWidth("WWWW", Font::systemFontOfSize(17)), textWidth("iiii", Font::systemFontOfSize(17)));
}

TEST(TextMetrics, SizeIsRoundedUpToWholePoints) {
  const Font font = Font::systemFontOfSize(17);
  const Size size = sizeWithFont("Hello", font);
  EXPECT_EQ(size.width, std::ceil(textWidth("Hello", font)));
  // At 17 points a line is 17 * 2384 / 2048 = 19.8 high, which gives 20.
  EXPECT_EQ(size.height, std::ceil(font.lineHeight()));
  // Empty text has no size at all, not the height of one empty line.
  EXPECT_EQ(sizeWithFont("", font), Size());
  // Two paragraphs: two lines, as wide as the wider.
  const Size twoLines = sizeWithFont("Hello\nHello, world", font);
  EXPECT_EQ(twoLines.width, std::ceil(textWidth("Hello, world", font)));
  // The line heights are added first and rounded once.
  EXPECT_EQ(twoLines.height, std::ceil(2 * font.lineHeight()));
}

TEST(TextLayout, BreaksLinesByMode) {
  const Font font = Font::systemFontOfSize(17);
  // Room for "hello" and one more letter: word wrap has to go back to the space, while character
  // wrap uses the rest.
  const double helloW = textWidth("hello w", font);
  const double abcde = textWidth("abcde", font);
  // Three of the seven characters fit, so the lines hold 3, 3 and 1.
  const double threeIdeographs = textWidth("请输入", font);
  struct Case {
    const char* name;
    std::string text;
    double width;
    LineBreakMode mode;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"fits on one line", "hello world", 1000, LineBreakMode::WordWrap, {"hello world"}},
      {"breaks between words", "hello world", helloW, LineBreakMode::WordWrap, {"hello", "world"}},
      {"drops the spaces at a break", "hello    world", helloW, LineBreakMode::WordWrap, {"hello", "world"}},
      {"breaks a long word between characters", "abcdefghij", abcde + 0.5, LineBreakMode::WordWrap,
       {"abcde", "fghij"}},
      {"char wrap ignores words", "hello world", helloW + 0.1, LineBreakMode::CharWrap, {"hello w", "orld"}},
      {"ideographs break anywhere", "请输入手势密码", threeIdeographs + 0.1, LineBreakMode::WordWrap,
       {"请输入", "手势密", "码"}},
      {"line feeds always break", "a\n\nb", 1000, LineBreakMode::WordWrap, {"a", "", "b"}},
      {"no width means no wrapping", "hello world", 0, LineBreakMode::WordWrap, {"hello world"}},
  };
  for (const Case& c : cases) {
    // The 0 after the width is the line limit and means no limit.
    const TextLayout layout = layoutText(c.text, font, c.width, 0, c.mode);
    EXPECT_EQ(linesOf(layout), c.lines) << c.name;
    // A width of 0 means unlimited, so the lines cannot be compared with it.
    if (c.width <= 0) continue;
    for (const TextLine& line : layout.lines) EXPECT_LE(line.width, c.width) << c.name;
  }
}

TEST(TextLayout, TruncatesTheLastLineKept) {
  const Font font = Font::systemFontOfSize(17);
  // Narrower than the full text by three letters, so something must give way to the ellipsis in
  // each mode.
  const double width = textWidth("hello wo", font);
  const TextLayout tail = layoutText("hello world", font, width, 1, LineBreakMode::TruncateTail);
  ASSERT_EQ(tail.lines.size(), 1u);
  EXPECT_EQ(tail.lines[0].text.substr(0, 5), "hello");
  EXPECT_TRUE(tail.lines[0].text.ends_with("\u2026")) << tail.lines[0].text;
  // The ellipsis counts towards the width; adding it after cutting the text to fit would make the
  // line too wide.
  EXPECT_LE(tail.lines[0].width, width);

  const TextLayout head = layoutText("hello world", font, width, 1, LineBreakMode::TruncateHead);
  EXPECT_TRUE(head.lines[0].text.starts_with("\u2026"));
  EXPECT_TRUE(head.lines[0].text.ends_with("world"));

  // Room for 11 of the 16 letters, enough to keep a few at both ends.
  const TextLayout middle = layoutText("abcdefghijklmnop", font, textWidth("abcdefghijk", font), 1,
                                       LineBreakMode::TruncateMiddle);
  EXPECT_TRUE(middle.lines[0].text.starts_with("abc"));
  EXPECT_TRUE(middle.lines[0].text.ends_with("nop"));
  EXPECT_NE(middle.lines[0].text.find("\u2026"), std::string::npos);

  // Wrapped text cut at two lines marks the second as truncated.
  const TextLayout wrapped = layoutText("one two three four five six", font, textWidth("one two", font) + 1, 2,
                                        LineBreakMode::TruncateTail);
  // The width leaves room for "one two" but not for the next word, so the first line is an
  // ordinary wrapped one.
  EXPECT_EQ(linesOf(wrapped).front(), "one two");
  ASSERT_EQ(wrapped.lines.size(), 2u);
  EXPECT_TRUE(wrapped.lines[1].text.ends_with("\u2026"));
  // Text that fits is left alone.
  EXPECT_EQ(linesOf(layoutText("hi", font, 100, 1, LineBreakMode::TruncateTail)), std::vector<std::string>{"hi"});
  // Clip keeps the line whole and lets drawing cut it.
  EXPECT_EQ(linesOf(layoutText("hello world", font, width, 1, LineBreakMode::Clip)),
            std::vector<std::string>{"hello world"});
}

TEST(TextLayout, HeightLimitKeepsAtLeastOneLine) {
  const Font font = Font::systemFontOfSize(17);
  const double lineHeight = font.lineHeight();
  // Only whole lines count: 2.5 line heights hold two.
  EXPECT_EQ(layoutText("a\nb\nc", font, 100, 0, LineBreakMode::WordWrap, 2.5 * lineHeight).lines.size(), 2u);
  // A limit lower than one line still keeps the first, so text does not vanish in a box that is
  // too low.
  EXPECT_EQ(layoutText("a\nb\nc", font, 100, 0, LineBreakMode::WordWrap, 1).lines.size(), 1u);
  const Size constrained = sizeWithFont("a\nb\nc", font, Size{100, 2 * lineHeight});
  // A line that ends exactly at the limit is kept. The rounded height may then be slightly above
  // the limit given: 39.6 becomes 40.
  EXPECT_EQ(constrained.height, std::ceil(2 * lineHeight));
}

TEST(TextLayout, InvalidUtf8IsMeasuredNotRejected) {
  const Font font = Font::systemFontOfSize(17);
  // 0xFF never occurs in valid UTF-8. It is added as a separate char because "\xFFcd" in one
  // literal would be read as a longer hex escape.
  const std::string broken = std::string("ab") + char(0xFF) + "cd";
  // The invalid byte takes up width of its own instead of being dropped.
  EXPECT_GT(textWidth(broken, font), textWidth("abcd", font));
  EXPECT_EQ(layoutText(broken, font, 1000).lines.size(), 1u);
}

}  // namespace
}  // namespace plat
