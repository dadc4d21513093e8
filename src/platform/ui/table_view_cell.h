#pragma once
// Table cells: one row of a table view. Subclasses put their views into the
// content view; the standard styles lay out a text label and a detail label.
// A cell with a reuse identifier goes back to its table's pool when its row
// scrolls out of sight and comes out again for another row.

#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/view.h"

namespace plat {

// The platform's values.
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

// Main thread only.
class TableViewCell : public View {
 public:
  static constexpr double kDefaultHeight = 44;
  // The margin of the labels at the cell's sides.
  static constexpr double kLabelMargin = 15;

  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // Fills the cell; what a subclass shows goes in here.
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  Label& textLabel() { return *textLabel_; }
  // Null in the default style, which has no detail.
  Label* detailTextLabel() { return detailTextLabel_.get(); }

  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style);
  bool isSelected() const { return selected_; }
  // A selected cell shows a grey background unless its selection style is none.
  virtual void setSelected(bool selected, bool animated);

  // Called as the table takes the cell out of its pool for another row.
  virtual void prepareForReuse();

  void layoutSubviews() override;

 private:
  void updateSelectionBackground();

  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<View> selectedBackground_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  bool selected_ = false;
};

}  // namespace plat
