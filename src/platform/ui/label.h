#pragma once
// Labels: read-only text in a font and colour, aligned and wrapped within
// the label's bounds, centred vertically, and sized to fit its text.

#include <string>

#include "platform/graphics/font.h"
#include "platform/graphics/text_layout.h"
#include "platform/ui/view.h"

namespace plat {

class Label : public View {
 public:
  // A clear background, the system font of 17 points, black text, one line
  // truncated at the tail, and no touches.
  explicit Label(const Rect& frame = Rect());

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  // 0: as many lines as the bounds hold.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode);
  bool isEnabled() const { return enabled_; }
  // A disabled label draws its text greyed.
  void setEnabled(bool enabled);

  // The text's size within `size`'s width (no limit when it is 0 or less)
  // and the number of lines, measured with the real font, rounded up.
  Size sizeThatFits(Size size) override;
  // Where the text goes in `bounds`: the lines that fit, centred vertically.
  Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  std::string text_;
  Font font_;
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Left;
  int numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
  bool enabled_ = true;
};

}  // namespace plat
