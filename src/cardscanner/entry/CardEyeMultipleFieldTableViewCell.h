#pragma once
// A table row of one to several text fields side by side, each with an
// optional label before it, and drawn lines between the columns. A
// right-aligned row fills its columns from the right.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"

// Makes the text fields of a row (the kind of field it holds).
using CardEyeTextFieldClass = std::function<std::shared_ptr<plat::TextField>()>;

// The row's content: one column per field. Main thread.
class CardEyeMultipleFieldContentView : public plat::View {
 public:
  // The widest label text that lets two fields share a row.
  static constexpr double kMultiFieldLabelWidth = 70.0;
  static constexpr double kDefaultLabelWidth = 50.0;

  CardEyeMultipleFieldContentView();

  bool hiddenLabel() const { return hiddenLabel_; }
  void setHiddenLabel(bool hidden);
  size_t numberOfFields() const { return numberOfFields_; }
  // Drops the fields and labels past `n`, or makes the missing ones; the
  // views go back in at the next layout. The same number changes nothing.
  void setNumberOfFields(size_t n);
  const CardEyeTextFieldClass& textFieldClass() const { return textFieldClass_; }
  void setTextFieldClass(CardEyeTextFieldClass textFieldClass) { textFieldClass_ = std::move(textFieldClass); }
  const std::vector<std::shared_ptr<plat::TextField>>& textFields() const { return textFields_; }
  // Filled by the owner; a column without an entry shows an empty label.
  std::vector<std::string>& labels() { return labels_; }
  const std::vector<std::shared_ptr<plat::Label>>& labelLabels() const { return labelLabels_; }
  int64_t cellStyle() const { return cellStyle_; }
  // The least width of a shown label.
  double labelWidth() const { return labelWidth_; }
  void setLabelWidth(double width);
  plat::TextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(plat::TextAlignment alignment);

  // True when `text` is at most 70 points wide in the label font.
  bool labelFitsInMultiField(std::string_view text) const;

  void layoutSubviews() override;
  // Lines between the columns.
  void drawRect(plat::GraphicsContext& context, const plat::Rect& rect) override;

 private:
  bool rightAligned() const { return textAlignment_ == plat::TextAlignment::Right; }

  bool hiddenLabel_ = false;
  size_t numberOfFields_ = 0;
  CardEyeTextFieldClass textFieldClass_;
  std::vector<std::shared_ptr<plat::TextField>> textFields_;
  std::vector<std::string> labels_;
  std::vector<std::shared_ptr<plat::Label>> labelLabels_;
  int64_t cellStyle_ = 2;
  double labelWidth_ = kDefaultLabelWidth;
  plat::TextAlignment textAlignment_ = plat::TextAlignment::Left;
};

// The cell around the content view. It also answers the two data-source
// questions (no rows; itself as the cell), so that it can stand as a row
// object of a section. Main thread.
class CardEyeMultipleFieldTableViewCell : public plat::TableViewCell, public plat::TableViewDataSource {
 public:
  // The near-white behind the entry screen's fields and their labels.
  static plat::Color fieldBackgroundColor();

  CardEyeMultipleFieldTableViewCell(plat::TableViewCellStyle style = plat::TableViewCellStyle::Default,
                                    std::string reuseIdentifier = "");

  const std::shared_ptr<CardEyeMultipleFieldContentView>& content() const { return content_; }

  const CardEyeTextFieldClass& textFieldClass() const { return textFieldClass_; }
  // Fields already made stay as they are; only new ones are of the new kind.
  void setTextFieldClass(CardEyeTextFieldClass textFieldClass);
  bool hiddenLabels() const { return hiddenLabels_; }
  void setHiddenLabels(bool hidden);
  plat::TextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(plat::TextAlignment alignment);

  size_t numberOfFields() const { return content_->numberOfFields(); }
  void setNumberOfFields(size_t n) { content_->setNumberOfFields(n); }
  const std::vector<std::shared_ptr<plat::TextField>>& textFields() const { return content_->textFields(); }
  std::vector<std::string>& labels() { return content_->labels(); }
  double labelWidth() const { return content_->labelWidth(); }
  void setLabelWidth(double width) { content_->setLabelWidth(width); }
  bool labelFitsInMultiField(std::string_view text) const { return content_->labelFitsInMultiField(text); }

  void layoutSubviews() override;

  int64_t numberOfRowsInSection(plat::TableView& tableView, int64_t section) override;
  std::shared_ptr<plat::TableViewCell> cellForRowAtIndexPath(plat::TableView& tableView,
                                                             const plat::IndexPath& indexPath) override;

 private:
  std::shared_ptr<CardEyeMultipleFieldContentView> content_;
  CardEyeTextFieldClass textFieldClass_;
  bool hiddenLabels_ = false;
  plat::TextAlignment textAlignment_ = plat::TextAlignment::Left;
};
