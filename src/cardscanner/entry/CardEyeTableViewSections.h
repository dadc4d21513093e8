#pragma once
// A table made of section objects: the table's delegate and data source
// forwards every question to the section it is about, and a section answers
// from an array of rows built beforehand.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/table_view.h"

// One row of a section: a prebuilt cell, shown as it is, or an object that
// answers the data-source questions for its row. A null entry has no cell.
using CardEyeTableRow =
    std::variant<std::shared_ptr<plat::TableViewCell>, std::shared_ptr<plat::TableViewDataSource>>;

// Answers for one section from `rows`. A row that is also a table delegate
// answers the delegate's questions about itself. Main thread.
class CardEyeRowBasedTableViewSection : public plat::TableViewDataSource, public plat::TableViewDelegate {
 public:
  std::vector<CardEyeTableRow>& rows() { return rows_; }
  void setRows(std::vector<CardEyeTableRow> rows) { rows_ = std::move(rows); }
  const std::optional<std::string>& headerTitle() const { return headerTitle_; }
  void setHeaderTitle(std::optional<std::string> title) { headerTitle_ = std::move(title); }
  const std::shared_ptr<plat::View>& headerView() const { return headerView_; }
  void setHeaderView(std::shared_ptr<plat::View> view) { headerView_ = std::move(view); }
  const std::optional<std::string>& footerTitle() const { return footerTitle_; }
  void setFooterTitle(std::optional<std::string> title) { footerTitle_ = std::move(title); }
  const std::shared_ptr<plat::View>& footerView() const { return footerView_; }
  void setFooterView(std::shared_ptr<plat::View> view) { footerView_ = std::move(view); }

  // The index of the row holding that object; absent when none does.
  std::optional<size_t> indexOfRow(const void* object) const;

  int64_t numberOfRowsInSection(plat::TableView& tableView, int64_t section) override;
  std::shared_ptr<plat::TableViewCell> cellForRowAtIndexPath(plat::TableView& tableView,
                                                             const plat::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(plat::TableView& tableView, int64_t section) override;
  std::optional<std::string> titleForFooterInSection(plat::TableView& tableView, int64_t section) override;

  std::shared_ptr<plat::View> viewForHeaderInSection(plat::TableView& tableView, int64_t section) override;
  std::shared_ptr<plat::View> viewForFooterInSection(plat::TableView& tableView, int64_t section) override;
  // The header (footer) view's height, else the table's.
  std::optional<double> heightForHeaderInSection(plat::TableView& tableView, int64_t section) override;
  std::optional<double> heightForFooterInSection(plat::TableView& tableView, int64_t section) override;
  // The row's own answer; else a laid-out cell's content height plus its
  // separator's point; else the table's row height.
  std::optional<double> heightForRowAtIndexPath(plat::TableView& tableView, const plat::IndexPath& indexPath) override;
  void willDisplayCell(plat::TableView& tableView, plat::TableViewCell& cell, const plat::IndexPath& indexPath) override;
  // Passed on to a row that answers it; a plain cell is deselected at once.
  void didSelectRowAtIndexPath(plat::TableView& tableView, const plat::IndexPath& indexPath) override;
  std::optional<plat::IndexPath> willSelectRowAtIndexPath(plat::TableView& tableView,
                                                          const plat::IndexPath& indexPath) override;

 private:
  const CardEyeTableRow* rowAt(const plat::IndexPath& indexPath) const;
  plat::TableViewDelegate* rowDelegate(const plat::IndexPath& indexPath) const;

  std::vector<CardEyeTableRow> rows_;
  std::optional<std::string> headerTitle_;
  std::shared_ptr<plat::View> headerView_;
  std::optional<std::string> footerTitle_;
  std::shared_ptr<plat::View> footerView_;
};

// The table's delegate and data source: each question goes to the section
// object at its section index (one that is also a table delegate answers the
// delegate's questions). Main thread.
class CardEyeSectionBasedTableViewDelegate : public plat::TableViewDataSource, public plat::TableViewDelegate {
 public:
  std::vector<std::shared_ptr<plat::TableViewDataSource>>& sections() { return sections_; }
  void setSections(std::vector<std::shared_ptr<plat::TableViewDataSource>> sections) {
    sections_ = std::move(sections);
  }
  // Absent when the object is not one of the sections.
  std::optional<size_t> indexOfSection(const void* object) const;

  int64_t numberOfSectionsInTableView(plat::TableView& tableView) override;
  int64_t numberOfRowsInSection(plat::TableView& tableView, int64_t section) override;
  std::shared_ptr<plat::TableViewCell> cellForRowAtIndexPath(plat::TableView& tableView,
                                                             const plat::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(plat::TableView& tableView, int64_t section) override;
  std::optional<std::string> titleForFooterInSection(plat::TableView& tableView, int64_t section) override;

  std::shared_ptr<plat::View> viewForHeaderInSection(plat::TableView& tableView, int64_t section) override;
  std::shared_ptr<plat::View> viewForFooterInSection(plat::TableView& tableView, int64_t section) override;
  // The section's answer, else the table's own height.
  std::optional<double> heightForHeaderInSection(plat::TableView& tableView, int64_t section) override;
  std::optional<double> heightForFooterInSection(plat::TableView& tableView, int64_t section) override;
  std::optional<double> heightForRowAtIndexPath(plat::TableView& tableView, const plat::IndexPath& indexPath) override;
  void willDisplayCell(plat::TableView& tableView, plat::TableViewCell& cell, const plat::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(plat::TableView& tableView, const plat::IndexPath& indexPath) override;
  std::optional<plat::IndexPath> willSelectRowAtIndexPath(plat::TableView& tableView,
                                                          const plat::IndexPath& indexPath) override;

 private:
  plat::TableViewDataSource* section(int64_t index) const;
  plat::TableViewDelegate* sectionDelegate(int64_t index) const;

  std::vector<std::shared_ptr<plat::TableViewDataSource>> sections_;
};
