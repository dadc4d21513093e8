// Table views: where sections, headers, rows and footers lie, the cells of
// the rows in sight and their reuse as the table scrolls, and selection by tap.

#include "platform/ui/table_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace plat {
namespace {

using uitest::UiTest;

// Sections of `rows[s]` rows; cells made with the reuse identifier "row" (or
// prebuilt, when `prebuilt` holds them), titled "s.r".
class Source : public TableViewDataSource, public TableViewDelegate {
 public:
  // The length of `rows` is the section count, so {2, 1} means two sections with two rows and one
  // row.
  int64_t numberOfSectionsInTableView(TableView&) override { return int64_t(rows.size()); }
  int64_t numberOfRowsInSection(TableView&, int64_t section) override { return rows[size_t(section)]; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
    ++cellsAsked;
    // Looks at the row only, so prebuilt cells suit a table with one section and need at least as
    // many entries as it has rows.
    if (!prebuilt.empty()) return prebuilt[size_t(path.row)];
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCellWithIdentifier("row");
    if (cell) {
      ++reused;
    } else {
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
    }
    // Set on reused cells too, which would otherwise still show the title of their former row.
    cell->textLabel().setText(std::to_string(path.section) + "." + std::to_string(path.row));
    return cell;
  }
  std::optional<std::string> titleForHeaderInSection(TableView&, int64_t section) override {
    return section == 0 ? std::optional<std::string>("First") : std::nullopt;
  }
  // An empty answer leaves the height to the table, 44 here; only row 0 of section 1 differs.
  std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& path) override {
    if (path.section == 1 && path.row == 0) return 60.0;
    return std::nullopt;
  }
  std::optional<double> heightForFooterInSection(TableView&, int64_t section) override {
    if (section == 1) return 30.0;
    return std::nullopt;
  }
  // The answer decides what gets selected: nothing for row 1, another row for row 2, and the
  // tapped row otherwise.
  std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& path) override {
    if (path.row == 1) return std::nullopt;  // row 1 cannot be selected
    if (path.row == 2) return IndexPath{path.section, 0};  // row 2 selects row 0
    return path;
  }
  // Records the path that was finally chosen, which after a redirect is not the one tapped.
  void didSelectRowAtIndexPath(TableView&, const IndexPath& path) override { selectedRows.push_back(path); }

  std::vector<int64_t> rows;
  std::vector<std::shared_ptr<TableViewCell>> prebuilt;
  std::vector<IndexPath> selectedRows;
  int cellsAsked = 0;
  int reused = 0;
};

// Gives each test a visible window and one source that serves as both data source and delegate.
// Tests change the source's public fields to steer the table and read its counters to see what the
// table asked.
class TableViewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window_ = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The window and the table in it go before the base fixture is torn down.
    window_.reset();
    UiTest::TearDown();
  }
  // The row counts are filled in before the table gets its source, and the closing layout pass
  // creates the cells, so a test can look at them at once. Prebuilt cells must be in the source
  // before this call.
  std::shared_ptr<TableView> makeTable(TableViewStyle style, std::vector<int64_t> rows, double height = 480) {
    source_->rows = std::move(rows);
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, height), style);
    table->setDataSource(source_);
    table->setDelegate(source_);
    window_->addSubview(table);
    window_->layoutIfNeeded();
    return table;
  }
  // No move between touch and lift, so the table takes it as a tap and not as a drag.
  void tap(Point point) {
    window_->sendTouch(TouchPhase::Began, point);
    window_->sendTouch(TouchPhase::Ended, point);
  }

  std::shared_ptr<Window> window_;
  std::shared_ptr<Source> source_ = std::make_shared<Source>();
};

TEST_F(TableViewTest, SectionsStackHeaderRowsAndFooter) {
  auto table = makeTable(TableViewStyle::Grouped, {2, 1});
  // Grouped headers and footers are 10 high unless the delegate says otherwise.
  EXPECT_EQ(table->rectForHeaderInSection(0), Rect(0, 0, 320, 10));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), Rect(0, 10, 320, 44));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), Rect(0, 54, 320, 44));
  EXPECT_EQ(table->rectForFooterInSection(0), Rect(0, 98, 320, 10));
  // Section 0 takes 10 + 44 + 44 + 10 = 108. Section 1 starts there with its own row and footer
  // heights, and both together give the content height of 208.
  EXPECT_EQ(table->rectForSection(1), Rect(0, 108, 320, 10 + 60 + 30));
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), Rect(0, 118, 320, 60));
  EXPECT_EQ(table->contentSize(), (Size{320, 208}));
  // Paths and sections out of range give an empty rectangle.
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 1}), Rect()) << "no such row";
  EXPECT_EQ(table->rectForSection(2), Rect());
  // Row 1 spans y 54 to 98, so 60 falls in it, while 100 is already in the footer from 98 to 108.
  EXPECT_EQ(table->indexPathForRowAtPoint({5, 60}), (IndexPath{0, 1}));
  EXPECT_EQ(table->indexPathForRowAtPoint({5, 100}), std::nullopt) << "a footer is no row";

  // Every row is in sight: each has its cell, in its place.
  ASSERT_EQ(table->visibleCells().size(), 3u);
  std::shared_ptr<TableViewCell> cell = table->cellForRowAtIndexPath({1, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->frame(), Rect(0, 118, 320, 60));
  EXPECT_EQ(cell->textLabel().text(), "1.0");
  EXPECT_EQ(table->indexPathForCell(cell.get()), (IndexPath{1, 0}));

  // A plain table with no source or delegate shows the built-in sizes.
  TableView plain(Rect(0, 0, 320, 100));
  EXPECT_EQ(plain.sectionHeaderHeight(), 22);
  EXPECT_EQ(plain.rowHeight(), 44);
}

TEST_F(TableViewTest, OnlyRowsInSightHaveCellsAndScrolledOutCellsAreReused) {
  // 30 rows of 44 in a table 200 high: header 22, rows 0 to 4 in sight
  // (row 4 starts at 198).
  auto table = makeTable(TableViewStyle::Plain, {30}, 200);
  EXPECT_EQ(table->indexPathsForVisibleRows(),
            (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
  EXPECT_EQ(source_->reused, 0);

  std::shared_ptr<TableViewCell> first = table->cellForRowAtIndexPath({0, 0});
  // Row 10 starts at 22 + 440 = 462, which becomes the top edge. The view then ends at 662, inside
  // row 14 (638 to 682), so again five rows show.
  table->setContentOffset({0, 22 + 44 * 10});
  window_->layoutIfNeeded();
  EXPECT_EQ(table->indexPathsForVisibleRows(),
            (std::vector<IndexPath>{{0, 10}, {0, 11}, {0, 12}, {0, 13}, {0, 14}}));
  EXPECT_EQ(source_->reused, 5) << "the five cells gone out of sight serve again";
  // The cell that showed row 0 is still in the table because it now serves another row. Asking for
  // row 0 finds nothing, as that row is out of sight.
  EXPECT_EQ(first->superview(), table.get());
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
  EXPECT_EQ(table->visibleCells().size(), 5u);
}

TEST_F(TableViewTest, PrebuiltCellsAreKeptAndAskedForOnlyWhenComingIntoSight) {
  // Made without a reuse identifier, so the source has to hold on to them itself.
  for (int i = 0; i < 3; ++i) source_->prebuilt.push_back(std::make_shared<TableViewCell>());
  auto table = makeTable(TableViewStyle::Grouped, {3});
  EXPECT_EQ(source_->cellsAsked, 3);
  // Both are marked so that the pass really reaches the table; otherwise the unchanged count would
  // prove nothing.
  window_->setNeedsLayout();
  table->setNeedsLayout();
  window_->layoutIfNeeded();
  EXPECT_EQ(source_->cellsAsked, 3) << "a cell in sight is not asked for again";
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 2}), source_->prebuilt[2]);
  table->reloadData();
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier(""), nullptr) << "cells without an identifier are not pooled";
  window_->layoutIfNeeded();
  // The reload gave up all three cells, so each row is asked for once more: 3 + 3.
  EXPECT_EQ(source_->cellsAsked, 6);
}

TEST_F(TableViewTest, TapSelectsTheRowTheDelegateChooses) {
  auto table = makeTable(TableViewStyle::Plain, {4});
  // Rows start below the 22-point header.
  tap({100, 22 + 44 * 0 + 20});
  EXPECT_EQ(source_->selectedRows, (std::vector<IndexPath>{{0, 0}}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 0}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0})->isSelected());

  // Lands at y = 86, within row 1 (66 to 110). The refusal must also keep the selection callback
  // from running.
  tap({100, 22 + 44 * 1 + 20});
  EXPECT_EQ(source_->selectedRows.size(), 1u) << "row 1 is refused";
  tap({100, 22 + 44 * 3 + 20});
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0})->isSelected()) << "one row selected at a time";
  // Row 0 was deselected by the previous tap, so a new entry for it can only come from the
  // redirect.
  tap({100, 22 + 44 * 2 + 20});
  EXPECT_EQ(source_->selectedRows.back(), (IndexPath{0, 0})) << "row 2 redirects to row 0";

  // Deselecting from code must clear both the table's record and the cell's own state.
  table->deselectRowAtIndexPath({0, 0}, false);
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 0})->isSelected());

  // A drag scrolls and selects nothing.
  const size_t taps = source_->selectedRows.size();
  // The finger moves 20 points before lifting, and that makes it a drag.
  window_->sendTouch(TouchPhase::Began, {100, 100});
  window_->sendTouch(TouchPhase::Moved, {100, 80});
  window_->sendTouch(TouchPhase::Ended, {100, 80});
  EXPECT_EQ(source_->selectedRows.size(), taps);
}

TEST_F(TableViewTest, HeaderTitlesSeparatorsAndAMissingCell) {
  // Leaves out the section count, so the base class answers for it.
  class NoCells : public TableViewDataSource {
   public:
    int64_t numberOfRowsInSection(TableView&, int64_t) override { return 2; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override { return nullptr; }
  };
  auto table = makeTable(TableViewStyle::Plain, {2, 1});
  // Section 0 has a title; section 1 none: only one label over the rows.
  int titles = 0;
  for (const auto& view : table->subviews()) {
    // Looks at direct subviews only; the labels inside cells are not counted.
    if (auto* label = dynamic_cast<Label*>(view.get())) {
      EXPECT_EQ(label->text(), "First");
      // 15 points are kept free on both sides: 320 - 30 = 290.
      EXPECT_EQ(label->frame(), Rect(15, 0, 290, 22));
      ++titles;
    }
  }
  EXPECT_EQ(titles, 1);
  // A hairline under each of the three rows, inset at the left.
  int lines = 0;
  for (const auto& view : table->subviews()) {
    // Separators are known only by their height of 0.5. Hidden views are passed over, as they are
    // not on show.
    if (!view->isHidden() && view->frame().height() == 0.5) {
      EXPECT_EQ(view->frame().minX(), 15);
      ++lines;
    }
  }
  EXPECT_EQ(lines, 3);

  auto noCells = std::make_shared<NoCells>();
  // Must exist before the layout pass below, which is when the message is logged.
  LogCapture capture;
  table->setDataSource(noCells);
  window_->layoutIfNeeded();
  // A null cell leaves its row empty and logs a message; the layout still finishes.
  EXPECT_TRUE(table->visibleCells().empty());
  EXPECT_TRUE(capture.contains("TableView: the data source gave no cell for row 0 of section 0"));
}

}  // namespace
}  // namespace plat
