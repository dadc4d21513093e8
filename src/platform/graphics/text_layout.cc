/*
 * Measures text and breaks it into lines. layoutText splits the text at line feeds, has a Measurer
 * turn each paragraph into glyphs with advances, lets wrap choose ranges of glyphs, and has
 * rangeText or fitWithEllipsis turn those ranges back into strings. Ranges count glyphs, while the
 * offsets inside a glyph count bytes of its paragraph, and the two must not be mixed. Paragraphs
 * are views into the caller's text; the finished lines own their strings. textWidth needs only the
 * Measurer, and the sizeWithFont functions round up the size of a layout.
 */
#include "platform/graphics/text_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "platform/foundation/text/text.h"
#include "platform/foundation/text/utf8.h"
#include "platform/graphics/bidi.h"
#include "platform/graphics/cairo_internal.h"

namespace plat {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

struct Glyph {
  size_t offset;  // in the paragraph
  size_t length;
  double advance;
  bool space;
  bool ideograph;  // may break before and after without a space
};

// Covers kana, Hangul syllables, CJK punctuation and fullwidth forms besides the ideographs
// proper. The ideographic space U+3000 falls in here too, so it is not dropped at a line's end
// like a blank or a tab.
bool isIdeograph(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Measures characters one at a time: the platform's text drawing here applies
// no kerning, so a run is as wide as the sum of its characters.
class Measurer {
 public:
  explicit Measurer(const Font& font) : font_(font), scaled_(detail::createScaledFont(font)) {}
  ~Measurer() {
    cairo_scaled_font_destroy(scaled_);
    if (fallbackScaled_) cairo_scaled_font_destroy(fallbackScaled_);
  }
  Measurer(const Measurer&) = delete;
  Measurer& operator=(const Measurer&) = delete;

  double width(std::string_view utf8) {
    // Right-to-left text is drawn in its joined forms, which are narrower
    // than the letters standing alone: measure what is drawn.
    if (detail::hasRightToLeftCharacters(utf8)) {
      const std::string drawn = detail::visualOrder(utf8);
      return sumOfAdvances(drawn);
    }
    return sumOfAdvances(utf8);
  }

  // Relies on each decoded character, even an invalid one, being at least one byte long; otherwise
  // the loop would not advance.
  double sumOfAdvances(std::string_view utf8) {
    double total = 0;
    for (size_t offset = 0; offset < utf8.size();) {
      text::Utf8Char c = text::decodeUtf8At(utf8, offset);
      total += advance(utf8.substr(offset, c.byteLength));
      offset += c.byteLength;
    }
    return total;
  }

  std::vector<Glyph> glyphs(std::string_view paragraph) {
    std::vector<Glyph> out;
    for (size_t offset = 0; offset < paragraph.size();) {
      text::Utf8Char c = text::decodeUtf8At(paragraph, offset);
      std::string_view bytes = paragraph.substr(offset, c.byteLength);
      out.push_back(Glyph{offset, c.byteLength, advance(bytes), c.codePoint == U' ' || c.codePoint == U'\t',
                          isIdeograph(c.codePoint)});
      offset += c.byteLength;
    }
    // Joined right-to-left letters are narrower than the letters alone: each
    // advance is scaled so that the line measures what is drawn, as width() does.
    if (detail::hasRightToLeftCharacters(paragraph)) {
      double alone = 0;
      for (const Glyph& glyph : out) alone += glyph.advance;
      const double drawn = width(paragraph);
      // Letters that add up to 40 alone but are drawn 30 wide each get three quarters of their
      // advance. The test avoids dividing by zero when nothing has a width.
      if (alone > 0) {
        for (Glyph& glyph : out) glyph.advance *= drawn / alone;
      }
    }
    return out;
  }

 private:
  double advance(std::string_view character) {
    auto found = cache_.find(character);
    if (found != cache_.end()) return found->second;
    // An invalid byte is measured as the replacement character it draws as.
    std::string text(character);
    if (!text::isValidUtf8(text)) text = "\uFFFD";
    cairo_text_extents_t extents{};
    cairo_scaled_font_text_extents(scaledFontFor(text::decodeUtf8At(text, 0).codePoint), text.c_str(), &extents);
    // Stored under the original bytes, not the replacement, so that the same invalid byte is found
    // next time.
    cache_.emplace(std::string(character), extents.x_advance);
    return extents.x_advance;
  }

  // Measured in the face that draws it (see detail::showText).
  cairo_scaled_font_t* scaledFontFor(char32_t character) {
    const detail::FontFace& face = detail::faceForCharacter(font_, character);
    // Faces are compared by address. The one fallback slot is filled on first need and then
    // reused, so it suffices only while a font has a single fallback face.
    if (&face == font_.face().get()) return scaled_;
    if (!fallbackScaled_) fallbackScaled_ = detail::createScaledFont(face, font_.pointSize());
    return fallbackScaled_;
  }

  Font font_;
  cairo_scaled_font_t* scaled_;
  cairo_scaled_font_t* fallbackScaled_ = nullptr;
  // Keyed by the bytes of one character; the font need not be in the key because a Measurer serves
  // just one. The transparent comparison allows lookups by string_view without building a string.
  std::map<std::string, double, std::less<>> cache_;
};

// A line as a range of glyphs of its paragraph.
struct GlyphRange {
  // Half open: `end` is one past the last glyph, and equal values mean an empty line.
  size_t begin;
  size_t end;
};

double rangeWidth(const std::vector<Glyph>& glyphs, GlyphRange range, bool dropTrailingSpaces) {
  size_t end = range.end;
  if (dropTrailingSpaces) {
    while (end > range.begin && glyphs[end - 1].space) --end;
  }
  double width = 0;
  for (size_t i = range.begin; i < end; ++i) width += glyphs[i].advance;
  return width;
}

std::string rangeText(std::string_view paragraph, const std::vector<Glyph>& glyphs, GlyphRange range,
                      bool dropTrailingSpaces) {
  size_t end = range.end;
  if (dropTrailingSpaces) {
    while (end > range.begin && glyphs[end - 1].space) --end;
  }
  // Without this, an empty range would read glyphs[end - 1] outside the line, or before the first
  // glyph.
  if (end <= range.begin) return {};
  const size_t from = glyphs[range.begin].offset;
  const size_t to = glyphs[end - 1].offset + glyphs[end - 1].length;
  return std::string(paragraph.substr(from, to - from));
}

// Greedy breaking: each line takes as much as fits; spaces at a break hang
// past the edge and the next line starts after them.
std::vector<GlyphRange> wrap(const std::vector<Glyph>& glyphs, double maxWidth, bool byWords) {
  std::vector<GlyphRange> lines;
  // An empty paragraph still yields one line, so blank lines keep their height.
  if (glyphs.empty()) {
    lines.push_back({0, 0});
    return lines;
  }
  size_t start = 0;
  size_t lastBreak = 0;  // a glyph index where a line may start; 0 = none yet in this line
  double width = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& glyph = glyphs[i];
    // Recorded before the overflow test, so that an ideograph that does not fit can itself start
    // the next line.
    if (byWords && glyph.ideograph && i > start) lastBreak = i;
    width += glyph.advance;
    // Requiring i > start leaves at least one glyph on each line, however narrow the width, and so
    // guarantees progress. A space never causes a break; it hangs past the edge.
    if (width > maxWidth && i > start && !glyph.space) {
      // Without a word break in this line, or in char-wrap mode, the cut falls right before the
      // glyph that overflowed.
      size_t breakAt = (byWords && lastBreak > start) ? lastBreak : i;
      lines.push_back({start, breakAt});
      start = breakAt;
      while (start < glyphs.size() && glyphs[start].space) ++start;
      lastBreak = start;
      width = 0;
      // The break may lie several glyphs back, so the new line already holds everything from its
      // start up to the current glyph.
      for (size_t j = start; j <= i; ++j) width += glyphs[j].advance;
    }
    if (byWords && (glyph.space || glyph.ideograph)) lastBreak = i + 1;
  }
  if (start < glyphs.size() || lines.empty()) lines.push_back({start, glyphs.size()});
  return lines;
}

std::string fitWithEllipsis(std::string_view paragraph, const std::vector<Glyph>& glyphs, GlyphRange range,
                            double maxWidth, LineBreakMode mode, double ellipsisWidth) {
  // Negative when the ellipsis alone is too wide; then no glyph is taken and the ellipsis is the
  // whole result.
  const double budget = maxWidth - ellipsisWidth;
  if (mode == LineBreakMode::TruncateHead) {
    size_t begin = range.end;
    double width = 0;
    while (begin > range.begin && width + glyphs[begin - 1].advance <= budget) width += glyphs[--begin].advance;
    return std::string(kEllipsis) + rangeText(paragraph, glyphs, {begin, range.end}, false);
  }
  if (mode == LineBreakMode::TruncateMiddle) {
    size_t head = range.begin;
    size_t tail = range.end;
    double width = 0;
    bool fromHead = true;
    // Takes glyphs from the two ends in turn, head first, and stops at the first that does not
    // fit. With advances of 10 and a budget of 35, "abcdef" keeps a, f and b and becomes "ab…f".
    while (head < tail) {
      const double next = fromHead ? glyphs[head].advance : glyphs[tail - 1].advance;
      if (width + next > budget) break;
      width += next;
      if (fromHead) ++head; else --tail;
      fromHead = !fromHead;
    }
    return rangeText(paragraph, glyphs, {range.begin, head}, false) + std::string(kEllipsis) +
           rangeText(paragraph, glyphs, {tail, range.end}, false);
  }
  size_t end = range.begin;
  double width = 0;
  while (end < range.end && width + glyphs[end].advance <= budget) width += glyphs[end++].advance;
  // Trailing spaces are dropped so that the ellipsis follows the last word directly.
  return rangeText(paragraph, glyphs, {range.begin, end}, true) + std::string(kEllipsis);
}

bool truncates(LineBreakMode mode) {
  return mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
         mode == LineBreakMode::TruncateMiddle;
}

std::vector<std::string_view> paragraphsOf(std::string_view text) {
  std::vector<std::string_view> paragraphs;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    // A carriage return is removed only right before a line feed; one standing alone remains in
    // the text.
    size_t end = (i > start && text[i - 1] == '\r') ? i - 1 : i;
    paragraphs.push_back(text.substr(start, end - start));
    start = i + 1;
  }
  // Runs even when the text ends in a line feed, so "a\n" gives "a" and an empty paragraph.
  paragraphs.push_back(text.substr(start));
  return paragraphs;
}

}  // namespace

double textWidth(std::string_view text, const Font& font) {
  Measurer measurer(font);
  return measurer.width(text);
}

TextLayout layoutText(std::string_view text, const Font& font, double maxWidth, int maxLines, LineBreakMode mode,
                      double maxHeight) {
  TextLayout layout;
  layout.lineHeight = font.lineHeight();
  layout.ascender = font.ascender();
  // Empty text has no lines and no size, but the font's metrics are already filled in.
  if (text.empty()) return layout;

  const bool limitedWidth = std::isfinite(maxWidth) && maxWidth > 0;
  const double width = limitedWidth ? maxWidth : std::numeric_limits<double>::infinity();
  size_t allowed = maxLines > 0 ? size_t(maxLines) : std::numeric_limits<size_t>::max();
  if (std::isfinite(maxHeight) && maxHeight > 0 && layout.lineHeight > 0) {
    // A height of 50 with lines of 20 allows two lines, and a height of 10 still allows one. The
    // small addition keeps an exact multiple from losing a line to rounding.
    allowed = std::min(allowed, std::max<size_t>(1, size_t(std::floor(maxHeight / layout.lineHeight + 1e-9))));
  }
  // A single line in a clip or truncation mode is never wrapped: it is cut.
  const bool wraps = limitedWidth && !(allowed == 1 && (truncates(mode) || mode == LineBreakMode::Clip));

  Measurer measurer(font);
  const double ellipsisWidth = measurer.width(kEllipsis);
  const std::vector<std::string_view> paragraphs = paragraphsOf(text);
  for (size_t p = 0; p < paragraphs.size() && layout.lines.size() < allowed; ++p) {
    const std::string_view paragraph = paragraphs[p];
    const std::vector<Glyph> glyphs = measurer.glyphs(paragraph);
    const std::vector<GlyphRange> ranges =
        wraps ? wrap(glyphs, width, mode != LineBreakMode::CharWrap) : std::vector<GlyphRange>{{0, glyphs.size()}};
    for (size_t i = 0; i < ranges.size() && layout.lines.size() < allowed; ++i) {
      const GlyphRange range = ranges[i];
      TextLine line;
      // The last line kept stands for the rest of its paragraph; it shows the
      // truncation mark when text is left out or it is too wide.
      const bool lastKept = layout.lines.size() + 1 == allowed;
      if (truncates(mode) && lastKept) {
        // Reaches to the end of the paragraph rather than the end of the wrapped line, so the
        // ellipsis is fitted against all the text that remains and the line is filled as far as
        // possible.
        const GlyphRange rest{range.begin, glyphs.size()};
        // Later paragraphs count as text left out: "Hi" followed by another paragraph becomes
        // "Hi…" in tail mode when one line is allowed, though "Hi" itself fits.
        const bool moreText = i + 1 < ranges.size() || p + 1 < paragraphs.size();
        if (moreText || rangeWidth(glyphs, rest, true) > width) {
          line.text = fitWithEllipsis(paragraph, glyphs, rest, width, mode, ellipsisWidth);
          line.width = measurer.width(line.text);
          layout.lines.push_back(std::move(line));
          continue;
        }
      }
      // In clip mode a single line keeps its whole text here, so its width, and with it the
      // layout's, can exceed maxWidth.
      line.text = rangeText(paragraph, glyphs, range, true);
      // The glyph advances were scaled by an average over the whole paragraph; a right-to-left
      // line is measured again from its own text to get the width it is drawn with.
      line.width = detail::hasRightToLeftCharacters(line.text) ? measurer.width(line.text)
                                                              : rangeWidth(glyphs, range, true);
      layout.lines.push_back(std::move(line));
    }
  }
  double widest = 0;
  for (const TextLine& line : layout.lines) widest = std::max(widest, line.width);
  layout.size = Size{widest, layout.lines.size() * layout.lineHeight};
  return layout;
}

Size sizeWithFont(std::string_view text, const Font& font) {
  // A width of 0 means no limit, so only line feeds separate lines.
  TextLayout layout = layoutText(text, font, 0);
  return Size{std::ceil(layout.size.width), std::ceil(layout.size.height)};
}

Size sizeWithFont(std::string_view text, const Font& font, Size constraint, LineBreakMode mode) {
  TextLayout layout = layoutText(text, font, constraint.width, 0, mode, constraint.height);
  return Size{std::ceil(layout.size.width), std::ceil(layout.size.height)};
}

}  // namespace plat
