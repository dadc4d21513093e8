/*
 * Builds a table row's view tree, a content view holding one or two labels, and lays it out for
 * the style chosen at construction. The selected flag and the selection style both feed
 * updateSelectionBackground, which puts a grey view behind the content or takes it out. That view
 * is created when first shown and then kept for later selections.
 */
#include "platform/ui/table_view_cell.h"

#include <algorithm>
#include <cmath>

namespace plat {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, kDefaultHeight)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::whiteColor());
  contentView_ = std::make_shared<View>(bounds());
  contentView_->setBackgroundColor(Color::clearColor());
  // Clear and not opaque, so that the selection background inserted below it shows through.
  contentView_->setOpaque(false);
  addSubview(contentView_);
  const bool value2 = style == TableViewCellStyle::Value2;
  textLabel_ = std::make_shared<Label>();
  textLabel_->setFont(Font::boldSystemFontOfSize(value2 ? 12 : 18));
  if (value2) textLabel_->setTextAlignment(TextAlignment::Right);
  contentView_->addSubview(textLabel_);
  // layoutSubviews dereferences the detail label in the three other styles without a test, so this
  // condition and its cases must agree.
  if (style != TableViewCellStyle::Default) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setFont(Font::systemFontOfSize(style == TableViewCellStyle::Subtitle ? 14 : 18));
    detailTextLabel_->setTextColor(style == TableViewCellStyle::Value1 ? Color::rgba(0.22, 0.33, 0.53)
                                                                        : Color::grayColor());
    contentView_->addSubview(detailTextLabel_);
  }
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
  selectionStyle_ = style;
  updateSelectionBackground();
}

void TableViewCell::setSelected(bool selected, bool animated) {
  (void)animated;
  selected_ = selected;
  updateSelectionBackground();
}

// Goes through the virtual setSelected, so a subclass override sees the reset too; the texts and
// the selection style stay.
void TableViewCell::prepareForReuse() { setSelected(false, false); }

void TableViewCell::updateSelectionBackground() {
  const bool shown = selected_ && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (!shown) {
    if (selectedBackground_) selectedBackground_->removeFromSuperview();
    return;
  }
  if (!selectedBackground_) {
    selectedBackground_ = std::make_shared<View>(bounds());
    selectedBackground_->setBackgroundColor(Color::colorWithWhite(0.85));
    selectedBackground_->setUserInteractionEnabled(false);
  }
  selectedBackground_->setFrame(bounds());
  // Below the content view, or the grey would cover the labels.
  insertSubviewBelow(selectedBackground_, contentView_.get());
}

void TableViewCell::layoutSubviews() {
  const Rect area = bounds();
  contentView_->setFrame(area);
  if (selectedBackground_) selectedBackground_->setFrame(area);
  const double width = std::max(0.0, area.width() - 2 * kLabelMargin);
  const double height = area.height();
  const Size text = textLabel_->sizeThatFits(Size{width, height});
  switch (style_) {
    case TableViewCellStyle::Default:
      textLabel_->setFrame(Rect(kLabelMargin, 0, width, height));
      break;
    case TableViewCellStyle::Value1: {
      // Text at the left, detail at the right, on one line.
      const Size detail = detailTextLabel_->sizeThatFits(Size{width, height});
      textLabel_->setFrame(Rect(kLabelMargin, 0, std::min(text.width, width), height));
      const double detailWidth = std::min(detail.width, width);
      // In a cell 320 wide, a detail 60 wide starts at 320 - 15 - 60 = 245.
      detailTextLabel_->setFrame(Rect(area.width() - kLabelMargin - detailWidth, 0, detailWidth, height));
      break;
    }
    case TableViewCellStyle::Value2: {
      // A narrow right-aligned label column, the detail after it.
      const double column = std::floor(area.width() * 0.25);
      textLabel_->setFrame(Rect(kLabelMargin, 0, column - kLabelMargin, height));
      detailTextLabel_->setFrame(Rect(column + 6, 0, std::max(0.0, area.width() - column - 6 - kLabelMargin), height));
      break;
    }
    case TableViewCellStyle::Subtitle: {
      const Size detail = detailTextLabel_->sizeThatFits(Size{width, height});
      // Centres both lines as one block: with height 44 and lines of 22 and 17, top is floor(2.5)
      // = 2 and the detail starts at 24.
      const double top = std::floor((height - text.height - detail.height) / 2);
      textLabel_->setFrame(Rect(kLabelMargin, top, width, text.height));
      detailTextLabel_->setFrame(Rect(kLabelMargin, top + text.height, width, detail.height));
      break;
    }
  }
}

}  // namespace plat
