#pragma once
// Text metrics and line breaking: how wide a text is in a font, how it wraps
// in a width, and where each line goes, as labels and text drawing need it.

#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"

namespace plat {

// The platform's values.
enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode {
  WordWrap = 0,
  CharWrap = 1,
  Clip = 2,
  TruncateHead = 3,
  TruncateTail = 4,
  TruncateMiddle = 5,
};

struct TextLine {
  std::string text;  // as drawn, with an ellipsis where it was truncated
  double width = 0;
};

struct TextLayout {
  std::vector<TextLine> lines;
  double lineHeight = 0;
  double ascender = 0;
  // Widest line by the number of lines times the line height, not rounded.
  Size size;
};

// The advance width of one line of text (no wrapping).
double textWidth(std::string_view text, const Font& font);

// Breaks `text` into lines no wider than `maxWidth` (no limit when it is not
// positive): at line feeds always; between words in word-wrap mode (a word
// wider than the line is broken between characters, as text without spaces
// is); between characters in char-wrap mode; not at all in the clip and
// truncation modes, which keep each paragraph on one line. `maxLines` (0: no
// limit) and `maxHeight` (0: no limit; at least one line always fits) cut the
// text; the last line kept is then truncated with "…" in the truncate-tail
// mode, and at the head or the middle in those modes.
TextLayout layoutText(std::string_view text, const Font& font, double maxWidth, int maxLines = 0,
                      LineBreakMode mode = LineBreakMode::WordWrap, double maxHeight = 0);

// The size of the text on one line per paragraph, rounded up to whole points.
Size sizeWithFont(std::string_view text, const Font& font);
// The size of the text wrapped within `constraint.width` and cut at
// `constraint.height` (0 or less: no limit), rounded up to whole points.
Size sizeWithFont(std::string_view text, const Font& font, Size constraint,
                  LineBreakMode mode = LineBreakMode::WordWrap);

}  // namespace plat
