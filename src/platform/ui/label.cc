/*
 * Holds a string with its font, colour and line rules, and measures or draws it on request. The
 * setters store a value and ask for a redraw. Measuring and placing share layoutText, and drawRect
 * takes its rectangle from textRectForBounds.
 */
#include "platform/ui/label.h"

#include <cmath>

namespace plat {

Label::Label(const Rect& frame) : View(frame), font_(Font::systemFontOfSize(Font::kLabelFontSize)) {
  setBackgroundColor(Color::clearColor());
  setOpaque(false);
  setUserInteractionEnabled(false);
  setContentMode(ContentMode::Redraw);
}

void Label::setText(std::string text) {
  // Setting the same text again costs no redraw; the other setters do not compare.
  if (text == text_) return;
  text_ = std::move(text);
  setNeedsDisplay();
}

void Label::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void Label::setTextColor(const Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
  // A negative count becomes 0, so -2 lifts the line limit.
  numberOfLines_ = std::max(0, lines);
  setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode) {
  lineBreakMode_ = mode;
  setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
  enabled_ = enabled;
  setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) {
  if (text_.empty()) return Size();
  // One line is as wide as its text; more lines wrap in the width given.
  const double width = numberOfLines_ == 1 ? 0 : size.width;
  const TextLayout layout = layoutText(text_, font_, width, numberOfLines_, lineBreakMode_);
  // Rounding up keeps a frame of this size from cutting the text: 41.2 wide becomes 42.
  return Size{std::ceil(layout.size.width), std::ceil(layout.size.height)};
}

Rect Label::textRectForBounds(const Rect& bounds, int numberOfLines) const {
  if (text_.empty()) return Rect(bounds.minX(), bounds.midY(), 0, 0);
  const TextLayout layout = layoutText(text_, font_, bounds.width(), numberOfLines, lineBreakMode_, bounds.height());
  const double height = layout.size.height;
  // In bounds 40 high from y 0, text 16 high starts at 20 - 8 = 12.
  return Rect(bounds.minX(), bounds.midY() - height / 2, bounds.width(), height);
}

void Label::drawRect(GraphicsContext& context, const Rect& rect) {
  (void)rect;
  if (text_.empty()) return;
  const Rect textRect = textRectForBounds(bounds(), numberOfLines_);
  // Scaling the alpha keeps a translucent colour in proportion: 0.5 becomes 0.22.
  context.setFillColor(enabled_ ? textColor_ : textColor_.withAlpha(textColor_.alpha * 0.44));
  context.drawText(text_, textRect, font_, alignment_, lineBreakMode_, numberOfLines_);
}

}  // namespace plat
