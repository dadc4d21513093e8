/*
 * Lays out one table row as equal columns, each holding a label and a text field, with separator
 * lines between them. The cell keeps one content view, passes its settings on to it and fits it to
 * the cell's own content area during layout. The content view creates its fields and labels when
 * the number of fields is set, attaches and places them in layoutSubviews and draws the separators
 * in drawRect. The text field factory is used only when a field is created, so it has to be set
 * before the number of fields.
 */
#include "cardscanner/entry/CardEyeMultipleFieldTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "cardscanner/CardEyeMacros.h"
#include "cardscanner/entry/CardEyeTableViewCell.h"
#include "platform/graphics/text_layout.h"

namespace {

std::shared_ptr<plat::TextField> makePlainTextField() { return std::make_shared<plat::TextField>(); }

}  // namespace

// ---- the content: columns of labels and fields ----

CardEyeMultipleFieldContentView::CardEyeMultipleFieldContentView() : textFieldClass_(makePlainTextField) {
  setOpaque(false);
  setBackgroundColor(plat::Color::clearColor());
  // layoutSubviews sets each frame itself, so automatic resizing would only interfere. The Redraw
  // mode below has the separators drawn again when the bounds change, instead of stretching the
  // old picture.
  setAutoresizesSubviews(false);
  setContentMode(plat::ContentMode::Redraw);
  textFields_.reserve(3);
  labels_.reserve(3);
  labelLabels_.reserve(3);
}

void CardEyeMultipleFieldContentView::setHiddenLabel(bool hidden) {
  hiddenLabel_ = hidden;
  setNeedsLayout();
}

void CardEyeMultipleFieldContentView::setLabelWidth(double width) {
  // This is a minimum: layoutSubviews widens the label when its text needs more. Giving the rows
  // of a table the same width lines up their fields.
  labelWidth_ = width;
  setNeedsLayout();
}

void CardEyeMultipleFieldContentView::setNumberOfFields(size_t n) {
  if (n == numberOfFields_) return;
  numberOfFields_ = n;
  setNeedsDisplay();
  // Fields and labels are paired by index, so both lists shrink from the end together and the
  // remaining pairs keep their contents.
  while (textFields_.size() > n) {
    textFields_.pop_back();
    if (!labelLabels_.empty()) labelLabels_.pop_back();
  }
  // Works on a copy of the list, as each removal changes the view's own. The kept fields are
  // detached too; layoutSubviews adds back whatever has no superview.
  const std::vector<std::shared_ptr<plat::View>> subviews = this->subviews();
  for (const std::shared_ptr<plat::View>& subview : subviews) subview->removeFromSuperview();
  while (textFields_.size() < n) {
    // An empty factory falls back to a plain field. Fields that already exist are not made again.
    std::shared_ptr<plat::TextField> field = textFieldClass_ ? textFieldClass_() : makePlainTextField();
    field->setFrame(plat::Rect());
    field->setTextAlignment(textAlignment_);
    field->setFont(CardEyeTableViewCell::defaultDetailTextLabelFontForCellStyle(cellStyle_));
    field->setTextColor(CardEyeTableViewCell::defaultDetailTextLabelColorForCellStyle(cellStyle_));
    field->setBackgroundColor(CardEyeMultipleFieldTableViewCell::fieldBackgroundColor());
    textFields_.push_back(std::move(field));

    auto label = std::make_shared<plat::Label>();
    label->setTextAlignment(textAlignment_);
    label->setFont(CardEyeTableViewCell::defaultTextLabelFontForCellStyle(cellStyle_));
    label->setTextColor(CardEyeTableViewCell::defaultTextLabelColorForCellStyle(cellStyle_));
    label->setBackgroundColor(CardEyeMultipleFieldTableViewCell::fieldBackgroundColor());
    labelLabels_.push_back(std::move(label));
  }
  setNeedsLayout();
}

void CardEyeMultipleFieldContentView::setTextAlignment(plat::TextAlignment alignment) {
  if (alignment == textAlignment_) return;
  textAlignment_ = alignment;
  for (const auto& field : textFields_) field->setTextAlignment(alignment);
  for (const auto& label : labelLabels_) label->setTextAlignment(alignment);
  setNeedsLayout();
}

bool CardEyeMultipleFieldContentView::labelFitsInMultiField(std::string_view text) const {
  const plat::Font font = CardEyeTableViewCell::defaultTextLabelFontForCellStyle(
      cellStyle_, CardEyeTableViewCell::defaultTextLabelFontSizeForCellStyle(cellStyle_));
  // Measures the text on one line in the style's default label font; labelWidth_ plays no part.
  return plat::textWidth(text, font) <= kMultiFieldLabelWidth;
}

void CardEyeMultipleFieldContentView::layoutSubviews() {
  const plat::Size size = bounds().size;
  const size_t count = textFields_.size();
  // Also keeps the division below from dividing by zero.
  if (numberOfFields_ == 0 || count == 0) return;
  const double columnWidth = size.width / double(numberOfFields_);
  const bool right = rightAligned();
  for (size_t i = 0; i < count; ++i) {
    // Right-aligned rows fill their columns from the right: the first field
    // stands in the rightmost column.
    const size_t j = right ? count - 1 - i : i;
    const std::shared_ptr<plat::Label>& label = labelLabels_[j];
    // There may be fewer texts than fields; a column without one gets an empty label. The text
    // must be set before sizeToFit measures it.
    label->setText(j < labels_.size() ? labels_[j] : std::string());
    label->sizeToFit();
    const plat::Size fitted = label->bounds().size;
    // A hidden label takes no room, and its field grows by that much.
    const plat::Size labelSize =
        hiddenLabel_ ? plat::Size{0, 0} : plat::Size{std::max(labelWidth_, fitted.width), fitted.height};
    const double column = std::floor(double(i) * columnWidth);
    const double labelX =
        right ? std::floor(double(i + 1) * columnWidth) - 7 - labelSize.width : column + 7;
    label->setFrame(plat::Rect(labelX, 0, labelSize.width, labelSize.height));
    label->setCenter(plat::Point{label->center().x, size.height / 2});
    if (!label->superview()) addSubview(label);

    const std::shared_ptr<plat::TextField>& field = textFields_[j];
    // The 21 taken off the width is three gaps of 7: before the label, between label and field,
    // and after the field. With two fields in a width of 300 and a label 50 wide, the first label
    // starts at 7 and its field runs from 64 to 143. Right-aligned, the field of the left column
    // runs from 7 to 86 and its label from 93 to 143.
    const double fieldX = right ? column + 7 : column + 14 + labelSize.width;
    field->setFrame(plat::Rect(fieldX, 7, std::floor(columnWidth) - 21 - labelSize.width, size.height - 14));
    if (!field->superview()) addSubview(field);
  }
  setNeedsDisplay();
}

void CardEyeMultipleFieldContentView::drawRect(plat::GraphicsContext& context, const plat::Rect& rect) {
  (void)rect;
  // A single column has no neighbour to be separated from.
  if (numberOfFields_ < 2) return;
  const bool modern = CardEyeMacros::deviceSystemMajorVersion() >= 7;
  const plat::Size size = bounds().size;
  context.setLineWidth(modern ? 0.5 : 1.0);
  for (size_t k = 1; k < numberOfFields_; ++k) {
    // Truncating gives the same column starts as the floor in layoutSubviews: 106 and 213 for
    // three fields in a width of 320.
    double x = std::trunc(size.width / double(numberOfFields_) * double(k));
    if (!modern) x -= 0.5;
    context.setStrokeColor(plat::Color::colorWithWhite(0.75));
    context.beginPath();
    context.moveToPoint(x, 0);
    context.addLineToPoint(x, size.height);
    context.strokePath();
    // A white line one point to the right gives the grey one an engraved look.
    context.setStrokeColor(plat::Color::whiteColor());
    context.beginPath();
    context.moveToPoint(x + 1, 0);
    context.addLineToPoint(x + 1, size.height);
    context.strokePath();
  }
}

// ---- the cell ----

plat::Color CardEyeMultipleFieldTableViewCell::fieldBackgroundColor() {
  return plat::Color::colorWithWhite(249.0 / 255);
}

CardEyeMultipleFieldTableViewCell::CardEyeMultipleFieldTableViewCell(plat::TableViewCellStyle style,
                                                                     std::string reuseIdentifier)
    : plat::TableViewCell(style, std::move(reuseIdentifier)),
      content_(std::make_shared<CardEyeMultipleFieldContentView>()),
      textFieldClass_(makePlainTextField) {
  content_->setTextFieldClass(textFieldClass_);
  setSelectionStyle(plat::TableViewCellSelectionStyle::None);
}

void CardEyeMultipleFieldTableViewCell::setTextFieldClass(CardEyeTextFieldClass textFieldClass) {
  textFieldClass_ = std::move(textFieldClass);
  content_->setTextFieldClass(textFieldClass_);
  content_->setNumberOfFields(content_->numberOfFields());
}

void CardEyeMultipleFieldTableViewCell::setHiddenLabels(bool hidden) {
  hiddenLabels_ = hidden;
  content_->setHiddenLabel(hidden);
}

void CardEyeMultipleFieldTableViewCell::setTextAlignment(plat::TextAlignment alignment) {
  textAlignment_ = alignment;
  content_->setTextAlignment(alignment);
}

void CardEyeMultipleFieldTableViewCell::layoutSubviews() {
  // The base class goes first, because the content view is then fitted to the bounds it leaves.
  plat::TableViewCell::layoutSubviews();
  const std::shared_ptr<plat::View>& host = contentView();
  // The content is attached at the first layout, not in the constructor, and only once.
  if (!content_->superview()) {
    setAutoresizesSubviews(false);
    host->addSubview(content_);
    content_->setNeedsLayout();
  }
  // Comparing first avoids asking for another layout when the size has not changed.
  if (content_->frame() != host->bounds()) {
    content_->setFrame(host->bounds());
    content_->setNeedsLayout();
  }
}

int64_t CardEyeMultipleFieldTableViewCell::numberOfRowsInSection(plat::TableView& tableView, int64_t section) {
  (void)tableView, (void)section;
  return 0;
}

std::shared_ptr<plat::TableViewCell> CardEyeMultipleFieldTableViewCell::cellForRowAtIndexPath(
    plat::TableView& tableView, const plat::IndexPath& indexPath) {
  (void)tableView, (void)indexPath;
  // The same cell is returned for whichever row is asked for. shared_from_this needs the cell to
  // be owned by a shared_ptr already.
  return std::static_pointer_cast<plat::TableViewCell>(shared_from_this());
}
