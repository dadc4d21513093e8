#pragma once
// Table views: a scroll view of rows in sections. A data source supplies the
// counts and a cell per row; a delegate may size rows, headers and footers,
// give header and footer views, and hear of display and selection. Only the
// rows in sight have cells in the table: a row scrolling out of sight gives
// its cell back (to the pool, when the cell has a reuse identifier).

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view_cell.h"

namespace plat {

class TableView;

struct IndexPath {
  int64_t section = 0;
  int64_t row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

// The platform's values.
enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int64_t numberOfSectionsInTableView(TableView& tableView) {
    (void)tableView;
    return 1;
  }
  virtual int64_t numberOfRowsInSection(TableView& tableView, int64_t section) = 0;
  // Null is a fault of the data source: the row is left empty (logged).
  virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
  // Absent: no title.
  virtual std::optional<std::string> titleForHeaderInSection(TableView& tableView, int64_t section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
  virtual std::optional<std::string> titleForFooterInSection(TableView& tableView, int64_t section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
};

// Every question has a default; an absent height means the table's own.
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return std::nullopt;
  }
  virtual std::optional<double> heightForHeaderInSection(TableView& tableView, int64_t section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
  virtual std::optional<double> heightForFooterInSection(TableView& tableView, int64_t section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
  virtual std::shared_ptr<View> viewForHeaderInSection(TableView& tableView, int64_t section) {
    (void)tableView, (void)section;
    return nullptr;
  }
  virtual std::shared_ptr<View> viewForFooterInSection(TableView& tableView, int64_t section) {
    (void)tableView, (void)section;
    return nullptr;
  }
  // Before a row's cell comes into sight.
  virtual void willDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) {
    (void)tableView, (void)cell, (void)indexPath;
  }
  // The row to select instead (the same by default); absent: select none.
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    (void)tableView;
    return indexPath;
  }
  virtual void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
  }
};

// Main thread only. The data source and delegate are held weakly.
class TableView : public ScrollView {
 public:
  static constexpr double kDefaultRowHeight = 44;
  static constexpr double kPlainSectionHeaderHeight = 22;
  static constexpr double kGroupedSectionHeaderHeight = 10;

  explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }

  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  // Also the scroll view's delegate.
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double height);
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double height);
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle style);
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const Color& color);
  // Only the left and right insets count: where each row's separator starts and ends.
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& insets);
  // Behind everything, the size of the table, staying in place as it scrolls.
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);

  // Asks the data source and delegate again, from the counts up; the cells
  // in sight go back and are asked for anew at the next layout.
  void reloadData();

  int64_t numberOfSections();
  int64_t numberOfRowsInSection(int64_t section);
  // In the table's content coordinates; empty for what does not exist.
  Rect rectForSection(int64_t section);
  Rect rectForHeaderInSection(int64_t section);
  Rect rectForFooterInSection(int64_t section);
  Rect rectForRowAtIndexPath(const IndexPath& indexPath);
  // The row under a point of the content; absent between rows.
  std::optional<IndexPath> indexPathForRowAtPoint(Point point);

  // The cell of a row in sight, null for any other.
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  // A cell from the pool with that identifier (made ready for its new row), or null.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

  // Selecting by program tells the delegate nothing; a tap does (Algorithms
  // of touchesEnded).
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void selectRowAtIndexPath(const IndexPath& indexPath, bool animated);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

  void layoutSubviews() override;
  // A tap on a row (a touch that ended without dragging) asks the delegate
  // whether to select it, selects the row it answers and tells it so.
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;

 protected:
  void contentOffsetDidChange() override;

 private:
  struct SectionGeometry {
    double top = 0;
    double headerHeight = 0;
    std::vector<double> rowTops;  // the rows' tops, then the footer's
    double footerHeight = 0;
    double bottom() const { return rowTops.back() + footerHeight; }
  };
  void invalidate();
  void ensureGeometry();
  void placeHeaderOrFooter(int64_t section, bool header, const Rect& rect, const Rect& visible);
  void placeSeparators(const Rect& visible);
  void recycle(const std::shared_ptr<TableViewCell>& cell);

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = kDefaultRowHeight;
  double sectionHeaderHeight_;
  double sectionFooterHeight_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::colorWithWhite(0.78);
  EdgeInsets separatorInset_{0, TableViewCell::kLabelMargin, 0, 0};
  std::shared_ptr<View> backgroundView_;

  bool geometryValid_ = false;
  std::vector<SectionGeometry> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  // Header and footer views in sight, by section (footers at -1 - section).
  std::map<int64_t, std::shared_ptr<View>> supplementary_;
  std::vector<std::shared_ptr<View>> separators_;
  std::optional<IndexPath> selected_;
  bool touchMoved_ = false;
};

}  // namespace plat
