/*
 * Routes a table's questions in two steps: the table-wide delegate picks a section object by
 * section index, and a row-based section picks a row by row index. Both pass on the table and
 * index path unchanged. The lookups return null for an index out of range, and the callers turn
 * that into no rows, no cell or the table's own height. Whether a section or row takes part in
 * delegate questions is found by a cast at each call, so nothing has to be registered. Nothing
 * here tells the table when the arrays of sections or rows change.
 */
#include "cardscanner/entry/CardEyeTableViewSections.h"

namespace {

// Gives the address as seen through the pointer type the row was stored with. An object with
// several bases can have a different address for each, so a caller of indexOfRow must convert its
// pointer to that same base type before passing it.
const void* objectOf(const CardEyeTableRow& row) {
  return std::visit([](const auto& object) -> const void* { return object.get(); }, row);
}

}  // namespace

// ---- one section of prebuilt rows ----

std::optional<size_t> CardEyeRowBasedTableViewSection::indexOfRow(const void* object) const {
  for (size_t index = 0; index < rows_.size(); ++index) {
    // The null test keeps a null argument from matching a null entry. With duplicates the first
    // index wins.
    if (object != nullptr && objectOf(rows_[index]) == object) return index;
  }
  return std::nullopt;
}

// The result points into rows_, so it must not be kept across a change to the array. With three
// rows, 0 to 2 are accepted, while -1 and 3 give null.
const CardEyeTableRow* CardEyeRowBasedTableViewSection::rowAt(const plat::IndexPath& indexPath) const {
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= rows_.size()) return nullptr;
  return &rows_[static_cast<size_t>(indexPath.row)];
}

plat::TableViewDelegate* CardEyeRowBasedTableViewSection::rowDelegate(const plat::IndexPath& indexPath) const {
  const CardEyeTableRow* row = rowAt(indexPath);
  if (row == nullptr) return nullptr;
  // The cast works from either kind of row to an unrelated base of the same object. It gives null
  // for a null entry as well as for an object that is no delegate, so callers need one test for
  // all these cases. The row array keeps ownership.
  return std::visit([](const auto& object) { return dynamic_cast<plat::TableViewDelegate*>(object.get()); }, *row);
}

int64_t CardEyeRowBasedTableViewSection::numberOfRowsInSection(plat::TableView& tableView, int64_t section) {
  (void)tableView, (void)section;
  // Each entry is one row, null entries included. A data-source row is not asked for its own
  // count, so one that answers zero still takes up a row here.
  return static_cast<int64_t>(rows_.size());
}

std::shared_ptr<plat::TableViewCell> CardEyeRowBasedTableViewSection::cellForRowAtIndexPath(
    plat::TableView& tableView, const plat::IndexPath& indexPath) {
  const CardEyeTableRow* row = rowAt(indexPath);
  if (row == nullptr) return nullptr;
  // A data-source row gets the table's full index path, not one starting at zero for itself. A
  // stored cell is handed back as the same object each time, with no reuse queue involved.
  if (const auto* source = std::get_if<std::shared_ptr<plat::TableViewDataSource>>(row)) {
    return *source ? (*source)->cellForRowAtIndexPath(tableView, indexPath) : nullptr;
  }
  return std::get<std::shared_ptr<plat::TableViewCell>>(*row);
}

std::optional<std::string> CardEyeRowBasedTableViewSection::titleForHeaderInSection(plat::TableView& tableView,
                                                                                   int64_t section) {
  (void)tableView, (void)section;
  return headerTitle_;
}

std::optional<std::string> CardEyeRowBasedTableViewSection::titleForFooterInSection(plat::TableView& tableView,
                                                                                   int64_t section) {
  (void)tableView, (void)section;
  return footerTitle_;
}

std::shared_ptr<plat::View> CardEyeRowBasedTableViewSection::viewForHeaderInSection(plat::TableView& tableView,
                                                                                   int64_t section) {
  (void)tableView, (void)section;
  return headerView_;
}

std::shared_ptr<plat::View> CardEyeRowBasedTableViewSection::viewForFooterInSection(plat::TableView& tableView,
                                                                                   int64_t section) {
  (void)tableView, (void)section;
  return footerView_;
}

std::optional<double> CardEyeRowBasedTableViewSection::heightForHeaderInSection(plat::TableView& tableView,
                                                                               int64_t section) {
  (void)section;
  // The view's present height is used, so it must be sized before the table asks; a view of height
  // 0 gives 0, not the table's height. A value is returned either way, so the table-wide
  // delegate's own fallback is not reached for this kind of section.
  return headerView_ ? headerView_->bounds().height() : tableView.sectionHeaderHeight();
}

std::optional<double> CardEyeRowBasedTableViewSection::heightForFooterInSection(plat::TableView& tableView,
                                                                               int64_t section) {
  (void)section;
  // Follows the header's rule: the footer view's present height counts, even when it is 0.
  return footerView_ ? footerView_->bounds().height() : tableView.sectionFooterHeight();
}

std::optional<double> CardEyeRowBasedTableViewSection::heightForRowAtIndexPath(plat::TableView& tableView,
                                                                              const plat::IndexPath& indexPath) {
  // A row's own height comes first, even for a prebuilt cell. An absent answer is not final and
  // falls through to the measurements below.
  if (plat::TableViewDelegate* delegate = rowDelegate(indexPath)) {
    if (std::optional<double> height = delegate->heightForRowAtIndexPath(tableView, indexPath)) return height;
  }
  const CardEyeTableRow* row = rowAt(indexPath);
  if (row != nullptr) {
    // The height test is on the cell, but the result is taken from its content view: a content
    // height of 43 gives 44. A cell not yet laid out has height 0 and drops to the table's row
    // height, as do null entries and data-source rows without an answer.
    if (const auto* cell = std::get_if<std::shared_ptr<plat::TableViewCell>>(row); cell && *cell) {
      // A cell laid out already keeps its height, with a point for the separator.
      if ((*cell)->bounds().height() > 0) return (*cell)->contentView()->bounds().height() + 1.0;
    }
  }
  return tableView.rowHeight();
}

void CardEyeRowBasedTableViewSection::willDisplayCell(plat::TableView& tableView, plat::TableViewCell& cell,
                                                      const plat::IndexPath& indexPath) {
  // Rows that are not delegates get no notice before display.
  if (plat::TableViewDelegate* delegate = rowDelegate(indexPath)) delegate->willDisplayCell(tableView, cell, indexPath);
}

void CardEyeRowBasedTableViewSection::didSelectRowAtIndexPath(plat::TableView& tableView,
                                                              const plat::IndexPath& indexPath) {
  if (plat::TableViewDelegate* delegate = rowDelegate(indexPath)) {
    delegate->didSelectRowAtIndexPath(tableView, indexPath);
    // A delegate row takes over the selection completely, so it must do any deselecting itself.
    return;
  }
  const CardEyeTableRow* row = rowAt(indexPath);
  // A data-source row that is no delegate matches neither branch, and its selection is left as it
  // is.
  if (row != nullptr && std::holds_alternative<std::shared_ptr<plat::TableViewCell>>(*row)) {
    tableView.deselectRowAtIndexPath(indexPath, false);
  }
}

std::optional<plat::IndexPath> CardEyeRowBasedTableViewSection::willSelectRowAtIndexPath(
    plat::TableView& tableView, const plat::IndexPath& indexPath) {
  if (plat::TableViewDelegate* delegate = rowDelegate(indexPath)) {
    // The row's answer is returned as it stands, even when absent. Only a row without a delegate,
    // or a path out of range, gets the same path back.
    return delegate->willSelectRowAtIndexPath(tableView, indexPath);
  }
  return indexPath;
}

// ---- the table's delegate over sections ----

std::optional<size_t> CardEyeSectionBasedTableViewDelegate::indexOfSection(const void* object) const {
  for (size_t index = 0; index < sections_.size(); ++index) {
    // Compares addresses seen as plat::TableViewDataSource, so the argument must be converted to
    // that base first. A section seen through its delegate base may have another address and would
    // not be found.
    if (object != nullptr && sections_[index].get() == object) return index;
  }
  return std::nullopt;
}

// Returns a borrowed pointer that is good only while the section stays in the array. A null entry
// and an index out of range look the same to callers.
plat::TableViewDataSource* CardEyeSectionBasedTableViewDelegate::section(int64_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= sections_.size()) return nullptr;
  return sections_[static_cast<size_t>(index)].get();
}

plat::TableViewDelegate* CardEyeSectionBasedTableViewDelegate::sectionDelegate(int64_t index) const {
  // Casting a null pointer gives null, so a bad index needs no test of its own here.
  return dynamic_cast<plat::TableViewDelegate*>(section(index));
}

int64_t CardEyeSectionBasedTableViewDelegate::numberOfSectionsInTableView(plat::TableView& tableView) {
  (void)tableView;
  // Null entries are counted too; they show up as sections with no rows.
  return static_cast<int64_t>(sections_.size());
}

int64_t CardEyeSectionBasedTableViewDelegate::numberOfRowsInSection(plat::TableView& tableView, int64_t index) {
  plat::TableViewDataSource* source = section(index);
  return source ? source->numberOfRowsInSection(tableView, index) : 0;
}

std::shared_ptr<plat::TableViewCell> CardEyeSectionBasedTableViewDelegate::cellForRowAtIndexPath(
    plat::TableView& tableView, const plat::IndexPath& indexPath) {
  plat::TableViewDataSource* source = section(indexPath.section);
  return source ? source->cellForRowAtIndexPath(tableView, indexPath) : nullptr;
}

std::optional<std::string> CardEyeSectionBasedTableViewDelegate::titleForHeaderInSection(plat::TableView& tableView,
                                                                                        int64_t index) {
  plat::TableViewDataSource* source = section(index);
  // Titles are data-source questions, so they reach every section object, while the header and
  // footer views below need one that is also a delegate.
  return source ? source->titleForHeaderInSection(tableView, index) : std::nullopt;
}

std::optional<std::string> CardEyeSectionBasedTableViewDelegate::titleForFooterInSection(plat::TableView& tableView,
                                                                                        int64_t index) {
  plat::TableViewDataSource* source = section(index);
  return source ? source->titleForFooterInSection(tableView, index) : std::nullopt;
}

std::shared_ptr<plat::View> CardEyeSectionBasedTableViewDelegate::viewForHeaderInSection(plat::TableView& tableView,
                                                                                        int64_t index) {
  plat::TableViewDelegate* delegate = sectionDelegate(index);
  return delegate ? delegate->viewForHeaderInSection(tableView, index) : nullptr;
}

std::shared_ptr<plat::View> CardEyeSectionBasedTableViewDelegate::viewForFooterInSection(plat::TableView& tableView,
                                                                                        int64_t index) {
  plat::TableViewDelegate* delegate = sectionDelegate(index);
  return delegate ? delegate->viewForFooterInSection(tableView, index) : nullptr;
}

std::optional<double> CardEyeSectionBasedTableViewDelegate::heightForHeaderInSection(plat::TableView& tableView,
                                                                                    int64_t index) {
  plat::TableViewDelegate* delegate = sectionDelegate(index);
  std::optional<double> height = delegate ? delegate->heightForHeaderInSection(tableView, index) : std::nullopt;
  // The table's height stands in both when the section is no delegate and when it answers with
  // nothing. An answer of 0 is a value and is kept.
  return height.value_or(tableView.sectionHeaderHeight());
}

std::optional<double> CardEyeSectionBasedTableViewDelegate::heightForFooterInSection(plat::TableView& tableView,
                                                                                    int64_t index) {
  plat::TableViewDelegate* delegate = sectionDelegate(index);
  std::optional<double> height = delegate ? delegate->heightForFooterInSection(tableView, index) : std::nullopt;
  return height.value_or(tableView.sectionFooterHeight());
}

std::optional<double> CardEyeSectionBasedTableViewDelegate::heightForRowAtIndexPath(plat::TableView& tableView,
                                                                                   const plat::IndexPath& indexPath) {
  plat::TableViewDelegate* delegate = sectionDelegate(indexPath.section);
  std::optional<double> height = delegate ? delegate->heightForRowAtIndexPath(tableView, indexPath) : std::nullopt;
  // A row's height can thus be settled at three levels: the row itself, its section, and last the
  // table's row height.
  return height.value_or(tableView.rowHeight());
}

void CardEyeSectionBasedTableViewDelegate::willDisplayCell(plat::TableView& tableView, plat::TableViewCell& cell,
                                                           const plat::IndexPath& indexPath) {
  if (plat::TableViewDelegate* delegate = sectionDelegate(indexPath.section)) {
    // The section may in turn pass this on to the row, so a row hears of it only if both are
    // delegates.
    delegate->willDisplayCell(tableView, cell, indexPath);
  }
}

void CardEyeSectionBasedTableViewDelegate::didSelectRowAtIndexPath(plat::TableView& tableView,
                                                                   const plat::IndexPath& indexPath) {
  if (plat::TableViewDelegate* delegate = sectionDelegate(indexPath.section)) {
    delegate->didSelectRowAtIndexPath(tableView, indexPath);
  }
}

std::optional<plat::IndexPath> CardEyeSectionBasedTableViewDelegate::willSelectRowAtIndexPath(
    plat::TableView& tableView, const plat::IndexPath& indexPath) {
  plat::TableViewDelegate* delegate = sectionDelegate(indexPath.section);
  // Without a delegate the path comes back unchanged. An absent answer from the section is passed
  // on and not replaced by the path, unlike the heights above.
  return delegate ? delegate->willSelectRowAtIndexPath(tableView, indexPath) : indexPath;
}
