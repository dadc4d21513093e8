// The entry table's framework: sections of prebuilt rows behind one table
// delegate, the multiple-field row and its column layout, and the default
// cell fonts and colours.

#include "cardscanner/entry/CardEyeTableViewSections.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cardscanner/entry/CardEyeFieldDelegates.h"
#include "cardscanner/entry/CardEyeMultipleFieldTableViewCell.h"
#include "cardscanner/entry/CardEyeTableViewCell.h"
#include "platform/foundation/log/log.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "support/test_environment.h"

namespace {

// A row object that makes its own cell, sizes itself and hears of selection.
class RowObject : public plat::TableViewDataSource, public plat::TableViewDelegate {
 public:
  int64_t numberOfRowsInSection(plat::TableView&, int64_t) override { return 1; }
  std::shared_ptr<plat::TableViewCell> cellForRowAtIndexPath(plat::TableView&, const plat::IndexPath&) override {
    return cell;
  }
  // Differs from the table's own height and from a cell's, so a test can tell whose answer was
  // used.
  std::optional<double> heightForRowAtIndexPath(plat::TableView&, const plat::IndexPath&) override { return 70.0; }
  void didSelectRowAtIndexPath(plat::TableView&, const plat::IndexPath& path) override { selected.push_back(path); }
  std::shared_ptr<plat::TableViewCell> cell = std::make_shared<plat::TableViewCell>();
  std::vector<plat::IndexPath> selected;
};

// Puts a grouped table as large as the window into it. Tests build sections and hand them to
// show(), which connects them through the one shared delegate.
class TableSectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Application::sharedApplication().resetForTesting();
    window_ = std::make_shared<plat::Window>(plat::Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    table_ = std::make_shared<plat::TableView>(plat::Rect(0, 0, 320, 480), plat::TableViewStyle::Grouped);
    window_->addSubview(table_);
  }
  void TearDown() override {
    window_.reset();
    plat::Application::sharedApplication().resetForTesting();
    env_.runUntilIdle();
  }
  void show(std::vector<std::shared_ptr<plat::TableViewDataSource>> sections) {
    // The sections are in place before the table gets its data source, so its first questions
    // already find them. The same object then serves as data source and delegate.
    delegate_->setSections(std::move(sections));
    table_->setDataSource(delegate_);
    table_->setDelegate(delegate_);
    // Makes the table ask for its rows now, so cells, heights and log messages are there when
    // show() returns.
    window_->layoutIfNeeded();
  }

  hbtest::TestEnvironment env_{{.device = true}};
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<plat::TableView> table_;
  std::shared_ptr<CardEyeSectionBasedTableViewDelegate> delegate_ = std::make_shared<CardEyeSectionBasedTableViewDelegate>();
};

TEST_F(TableSectionsTest, RowsAreCellsOrObjectsAnsweringForTheirRow) {
  auto section = std::make_shared<CardEyeRowBasedTableViewSection>();
  auto prebuilt = std::make_shared<plat::TableViewCell>();
  auto object = std::make_shared<RowObject>();
  auto notLaidOut = std::make_shared<plat::TableViewCell>();
  // A height of 0 and no layout pass: this cell cannot tell its height yet. The prebuilt cell is
  // given 43 and laid out, so it can.
  notLaidOut->setFrame(plat::Rect(0, 0, 320, 0));
  prebuilt->setFrame(plat::Rect(0, 0, 320, 43));
  prebuilt->layoutIfNeeded();
  // The third row is an empty cell pointer. It still counts as a row, so the section reports four,
  // and the rows behind it keep their indexes.
  section->setRows({prebuilt, object, std::shared_ptr<plat::TableViewCell>(), notLaidOut});
  // Must exist before show(), since the message is written while the table lays out its rows.
  plat::LogCapture log;
  show({section});
  EXPECT_TRUE(log.contains("TableView: the data source gave no cell for row 2 of section 0"));

  EXPECT_EQ(table_->numberOfSections(), 1);
  EXPECT_EQ(table_->numberOfRowsInSection(0), 4);
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0}), prebuilt);
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 1}), object->cell) << "the row object's own cell";
  EXPECT_EQ(section->cellForRowAtIndexPath(*table_, {0, 2}), nullptr) << "an empty row has no cell";
  // Heights: a laid-out cell's content height plus one, the row object's own
  // answer, the table's row height for a cell not laid out yet.
  EXPECT_EQ(table_->rectForRowAtIndexPath({0, 0}).height(), 44);
  EXPECT_EQ(table_->rectForRowAtIndexPath({0, 1}).height(), 70);
  EXPECT_EQ(table_->rectForRowAtIndexPath({0, 3}).height(), table_->rowHeight());

  // Rows and sections are found by the identity of the object, and something that is neither, such
  // as the table, gives no index instead of a number out of range.
  EXPECT_EQ(section->indexOfRow(object.get()), 1u);
  EXPECT_EQ(section->indexOfRow(notLaidOut.get()), 3u);
  EXPECT_EQ(section->indexOfRow(table_.get()), std::nullopt);
  EXPECT_EQ(delegate_->indexOfSection(section.get()), 0u);
  EXPECT_EQ(delegate_->indexOfSection(object.get()), std::nullopt);
}

TEST_F(TableSectionsTest, SelectingAPlainCellDeselectsItAtOnceAndARowObjectHearsOfIt) {
  auto section = std::make_shared<CardEyeRowBasedTableViewSection>();
  auto prebuilt = std::make_shared<plat::TableViewCell>();
  auto object = std::make_shared<RowObject>();
  section->setRows({prebuilt, object});
  show({section});

  const plat::Rect first = table_->rectForRowAtIndexPath({0, 0});
  // Touches are given in window coordinates. The table fills the window from its origin, so a
  // point from the table's own rectangles can be used unchanged.
  window_->sendTouch(plat::TouchPhase::Began, first.center());
  window_->sendTouch(plat::TouchPhase::Ended, first.center());
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
  EXPECT_FALSE(prebuilt->isSelected());

  const plat::Rect second = table_->rectForRowAtIndexPath({0, 1});
  window_->sendTouch(plat::TouchPhase::Began, second.center());
  window_->sendTouch(plat::TouchPhase::Ended, second.center());
  // The row object is told the path within the table, section 0 and row 1, and it decides for
  // itself whether to deselect.
  EXPECT_EQ(object->selected, (std::vector<plat::IndexPath>{{0, 1}}));
  EXPECT_EQ(table_->indexPathForSelectedRow(), (plat::IndexPath{0, 1})) << "the row object keeps its selection";
}

TEST_F(TableSectionsTest, HeadersAndFootersComeFromTheirSection) {
  auto titled = std::make_shared<CardEyeRowBasedTableViewSection>();
  titled->setHeaderTitle("Card");
  titled->setRows({std::make_shared<plat::TableViewCell>()});
  auto withViews = std::make_shared<CardEyeRowBasedTableViewSection>();
  // The heights 33 and 17 differ from each other, so a header answer taken for a footer would
  // show.
  withViews->setHeaderView(std::make_shared<plat::View>(plat::Rect(0, 0, 320, 33)));
  withViews->setFooterView(std::make_shared<plat::View>(plat::Rect(0, 0, 320, 17)));
  withViews->setFooterTitle("ignored beside a view");
  show({titled, withViews});

  EXPECT_EQ(delegate_->titleForHeaderInSection(*table_, 0), "Card");
  // A section index out of range is answered with nothing, so the delegate has to check it before
  // looking the section up.
  EXPECT_EQ(delegate_->titleForHeaderInSection(*table_, 7), std::nullopt) << "no such section";
  // A title alone has no height of its own, so the table's header height applies; a view brings
  // the height of its frame.
  EXPECT_EQ(table_->rectForHeaderInSection(0).height(), table_->sectionHeaderHeight());
  EXPECT_EQ(table_->rectForHeaderInSection(1).height(), 33);
  EXPECT_EQ(table_->rectForFooterInSection(1).height(), 17);
  EXPECT_EQ(delegate_->viewForFooterInSection(*table_, 1), withViews->footerView());
  // A section whose rows were not set is an empty one.
  EXPECT_EQ(table_->numberOfRowsInSection(1), 0);
}

TEST_F(TableSectionsTest, HeightsASectionDoesNotGiveAreTheTablesOwn) {
  // A section that only answers the data-source questions, and one that is a
  // table delegate without heights of its own.
  struct DataSourceOnly : plat::TableViewDataSource {
    int64_t numberOfRowsInSection(plat::TableView&, int64_t) override { return 1; }
    std::shared_ptr<plat::TableViewCell> cellForRowAtIndexPath(plat::TableView&, const plat::IndexPath&) override {
      return cell;
    }
    std::shared_ptr<plat::TableViewCell> cell = std::make_shared<plat::TableViewCell>();
  };
  // Inherits the delegate interface but overrides none of it, so its height questions get the
  // interface's default answers.
  struct SilentDelegate : DataSourceOnly, plat::TableViewDelegate {};
  // Three different values, so that a row, header or footer height returned in place of another
  // would be noticed.
  table_->setRowHeight(51);
  table_->setSectionHeaderHeight(23);
  table_->setSectionFooterHeight(19);
  show({std::make_shared<DataSourceOnly>(), std::make_shared<SilentDelegate>()});

  // Section 0 is not a table delegate at all and section 1 is one without answers. Both have to
  // end at the table's own heights.
  for (int64_t section : {0, 1}) {
    SCOPED_TRACE(section);
    EXPECT_EQ(delegate_->heightForRowAtIndexPath(*table_, {section, 0}), 51.0);
    EXPECT_EQ(delegate_->heightForHeaderInSection(*table_, section), 23.0);
    EXPECT_EQ(delegate_->heightForFooterInSection(*table_, section), 19.0);
    // With no objection from the section, the path comes back unchanged and the selection goes
    // ahead.
    EXPECT_EQ(delegate_->willSelectRowAtIndexPath(*table_, {section, 0}), (plat::IndexPath{section, 0}));
  }
}

TEST_F(TableSectionsTest, NumberOfFieldsMakesAndDropsColumns) {
  auto cell = std::make_shared<CardEyeMultipleFieldTableViewCell>();
  cell->setNumberOfFields(2);
  ASSERT_EQ(cell->textFields().size(), 2u);
  // Fields and labels are made and dropped in pairs, one of each per column.
  ASSERT_EQ(cell->content()->labelLabels().size(), 2u);
  const auto first = cell->textFields()[0];
  EXPECT_EQ(first->backgroundColor(), plat::Color::colorWithWhite(249.0 / 255));
  EXPECT_EQ(first->textColor(), CardEyeTableViewCell::defaultDetailTextLabelColorForCellStyle(2));

  cell->setNumberOfFields(1);
  EXPECT_EQ(cell->textFields().size(), 1u);
  EXPECT_EQ(cell->content()->labelLabels().size(), 1u);
  // Reducing the number drops columns from the end. The first field stays the same object, and
  // with it any text, delegate or pointer a caller already has.
  EXPECT_EQ(cell->textFields()[0], first);
  cell->setNumberOfFields(1);
  EXPECT_EQ(cell->textFields()[0], first) << "the same number changes nothing";

  // A new kind of field serves only the fields made from now on.
  struct SpecialField : plat::TextField {};
  // Takes a function that makes fields, and calling it leaves the existing ones alone. The second
  // column was dropped above, so asking for two fields makes that one anew, with the new function.
  cell->setTextFieldClass([] { return std::make_shared<SpecialField>(); });
  EXPECT_EQ(cell->textFields()[0], first);
  cell->setNumberOfFields(2);
  EXPECT_NE(dynamic_cast<SpecialField*>(cell->textFields()[1].get()), nullptr);
}

TEST_F(TableSectionsTest, MultipleFieldRowLayout) {
  struct Case {
    const char* name;
    plat::TextAlignment alignment;
    bool hiddenLabels;
    size_t fields;
    // Frames of field 0 and field 1 (x, y, width, height); label 0's x and width.
    plat::Rect field0, field1;
    double label0X, label0Width;
  };
  // A row 300 wide and 44 high: columns of 150.
  const Case cases[] = {
      {"left, hidden labels", plat::TextAlignment::Left, true, 2, {14, 7, 129, 30}, {164, 7, 129, 30}, 7, 0},
      {"right, hidden labels", plat::TextAlignment::Right, true, 2, {157, 7, 129, 30}, {7, 7, 129, 30}, 293, 0},
      {"left, labels of 50", plat::TextAlignment::Left, false, 2, {64, 7, 79, 30}, {214, 7, 79, 30}, 7, 50},
      {"right, labels of 50", plat::TextAlignment::Right, false, 2, {157, 7, 79, 30}, {7, 7, 79, 30}, 243, 50},
      {"one field, hidden labels", plat::TextAlignment::Left, true, 1, {14, 7, 279, 30}, {}, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = std::make_shared<CardEyeMultipleFieldTableViewCell>();
    cell->setHiddenLabels(c.hiddenLabels);
    cell->setTextAlignment(c.alignment);
    cell->setNumberOfFields(c.fields);
    // The same two names serve each case, also the one with a single field, where the second name
    // has no column.
    cell->labels() = {"Exp", "CVV"};  // both narrower than the least label width
    cell->setFrame(plat::Rect(0, 0, 300, 44));
    // Frames are worked out in the layout pass, so fields, labels and size are all set before it.
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->content()->frame(), plat::Rect(0, 0, 300, 44));
    EXPECT_EQ(cell->textFields()[0]->frame(), c.field0);
    // A row of one field has no second element to look at.
    if (c.fields > 1) {
      EXPECT_EQ(cell->textFields()[1]->frame(), c.field1);
    }
    const plat::Rect label = cell->content()->labelLabels()[0]->frame();
    EXPECT_EQ(label.minX(), c.label0X);
    EXPECT_EQ(label.width(), c.label0Width);
    EXPECT_EQ(label.midY(), 22) << "labels centred vertically";
    // The fields sit directly in the content view, so the frames above are in its coordinates.
    EXPECT_EQ(cell->textFields()[0]->superview(), cell->content().get());
  }

  // The cell follows its size: the content takes the new bounds.
  auto cell = std::make_shared<CardEyeMultipleFieldTableViewCell>();
  cell->setNumberOfFields(1);
  cell->setFrame(plat::Rect(0, 0, 300, 44));
  cell->layoutIfNeeded();
  cell->setFrame(plat::Rect(0, 0, 200, 50));
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->content()->frame(), plat::Rect(0, 0, 200, 50));
  // Labels are shown unless hidden and take at least 50, even with no names given. The field gets
  // the rest: 200 - 21 - 50 = 129 wide, and 50 less the margins of 7 above and below, 36, high.
  EXPECT_EQ(cell->textFields()[0]->frame(), plat::Rect(14 + 50, 7, 200 - 21 - 50, 36));
}

TEST_F(TableSectionsTest, LabelsFitInAMultiFieldRowUpTo70Points) {
  CardEyeMultipleFieldContentView content;
  EXPECT_TRUE(content.labelFitsInMultiField("Expires"));
  EXPECT_TRUE(content.labelFitsInMultiField("CVV"));
  EXPECT_FALSE(content.labelFitsInMultiField("Gültig bis Ende"));
  // The body font measures the label: the widest run of "i" within 70 points fits, one more does not.
  std::string narrow;
  while (plat::textWidth(narrow + "i", plat::Font::preferredFontForTextStyle("UICTFontTextStyleBody")) <= 70) narrow += "i";
  // At this point one more "i" would pass 70 points, so the two checks stand directly on either
  // side of the limit, whatever the font's exact widths are.
  EXPECT_TRUE(content.labelFitsInMultiField(narrow));
  EXPECT_FALSE(content.labelFitsInMultiField(narrow + "i"));
}

TEST(CardEyeTableViewCell, DefaultsByStyle) {
  // Style 0 has no detail size. Style 9 stands for an unknown one: its sizes are 0, and its
  // colours are those of style 2, the default.
  const struct {
    int64_t style;
    double labelSize, detailSize;
    plat::Color labelColor, detailColor;
  } cases[] = {
      {0, 20, 0, plat::Color::blackColor(), plat::Color::blackColor()},
      {1, 18, 18, plat::Color::blackColor(), plat::Color::rgba(0.22, 0.33, 0.53)},
      {2, 12, 18, plat::Color::darkGrayColor(), plat::Color::blackColor()},
      {3, 18, 14, plat::Color::blackColor(), plat::Color::rgba(0.5, 0.5, 0.5)},
      {9, 0, 0, plat::Color::darkGrayColor(), plat::Color::blackColor()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    EXPECT_EQ(CardEyeTableViewCell::defaultTextLabelFontSizeForCellStyle(c.style), c.labelSize);
    EXPECT_EQ(CardEyeTableViewCell::defaultDetailTextLabelFontSizeForCellStyle(c.style), c.detailSize);
    EXPECT_EQ(CardEyeTableViewCell::defaultTextLabelColorForCellStyle(c.style), c.labelColor);
    EXPECT_EQ(CardEyeTableViewCell::defaultDetailTextLabelColorForCellStyle(c.style), c.detailColor);
  }
  EXPECT_EQ(CardEyeTableViewCell::defaultCellStyle(), 2);
  // The device runs system 7 or later: the body font, whatever the size asked.
  EXPECT_EQ(CardEyeTableViewCell::defaultTextLabelFontForCellStyle(2, 12).pointSize(), 17);
}

}  // namespace

namespace {

TEST_F(TableSectionsTest, BeginningToEditScrollsTheFieldsCellIntoTheScrollViewAroundTheTable) {
  // A scroll view 200 high holding a table that does not scroll itself, 1000
  // high, whose second row (prebuilt cells 44 high take rows of 45: y 55 to
  // 100 below the 10-point header) is the field's.
  auto scroll = std::make_shared<plat::ScrollView>(plat::Rect(0, 0, 320, 200));
  scroll->setContentSize(plat::Size{320, 1600});
  // Taken out of the window first, because in this test the table is to lie inside the scroll
  // view.
  table_->removeFromSuperview();
  table_->setFrame(plat::Rect(0, 500, 320, 1000));
  // With its own scrolling off, the table is passed over and the scroll view around it has to
  // move.
  table_->setScrollEnabled(false);
  scroll->addSubview(table_);
  window_->addSubview(scroll);
  auto section = std::make_shared<CardEyeRowBasedTableViewSection>();
  auto first = std::make_shared<CardEyeMultipleFieldTableViewCell>();
  auto second = std::make_shared<CardEyeMultipleFieldTableViewCell>();
  first->setNumberOfFields(1);
  second->setNumberOfFields(1);
  section->setRows({std::shared_ptr<plat::TableViewCell>(first), std::shared_ptr<plat::TableViewCell>(second)});
  // Called after the table has its new parent and frame, so the rows are laid out where the field
  // will be looked for.
  show({section});
  auto delegate = std::make_shared<CardEyePostalCodeTextFieldDelegate>();
  second->textFields()[0]->setDelegate(delegate);
  // The second cell ends at 100 in the table and the table starts at 500, so its bottom is at 600
  // in the scroll view. Adding 10 and taking off the visible 200 gives an offset of 410.
  ASSERT_TRUE(second->textFields()[0]->becomeFirstResponder());
  // The cell's bottom and 10 points below it meet the bottom of the bounds.
  EXPECT_EQ(scroll->contentOffset(), (plat::Point{0, 500 + 100 + 10 - 200}));
}

}  // namespace
