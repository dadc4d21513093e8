/*
 * Lays out rows, headers, footers and separators for the part of the content in sight. Counts and
 * heights from the data source and delegate are turned once into cached section geometry, which
 * the rect and hit-test methods read until invalidate marks it stale. A change of offset only asks
 * for layout, and layoutSubviews then recycles cells that left, fetches those that came in, and
 * places the separators last. Selection is kept as an index path apart from the cells, so it
 * outlives a cell's recycling; reloadData clears it.
 */
#include "platform/ui/table_view.h"

#include <algorithm>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/thread_checker.h"

namespace plat {

namespace {

constexpr double kSeparatorHeight = 0.5;

// Compares vertical extents only. Touching edges do not count: a row from 0 to 44 is out of sight
// once the visible area starts at 44. Zero heights never intersect, which also rules out the empty
// rectangles returned for missing rows.
bool intersects(const Rect& a, const Rect& b) {
  return a.minY() < b.maxY() && b.minY() < a.maxY() && a.height() > 0 && b.height() > 0;
}

// Section 0 gives -1 and section 2 gives -3, so footer keys never meet the header keys, which
// start at 0.
int64_t footerKey(int64_t section) { return -1 - section; }

}  // namespace

// The footer height copies the header height, which works because sectionHeaderHeight_ is
// declared, and so initialised, first. Both start at 22 for a plain table and 10 for a grouped
// one.
TableView::TableView(const Rect& frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::Grouped ? kGroupedSectionHeaderHeight : kPlainSectionHeaderHeight),
      sectionFooterHeight_(sectionHeaderHeight_) {
  setBackgroundColor(style == TableViewStyle::Grouped ? Color::colorWithWhite(0.94) : Color::whiteColor());
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  reloadData();
}

// The delegate is stored twice: here for table questions and in the base class for scroll events.
// The base setter is not virtual, so calling it through a ScrollView reference changes only the
// scroll delegate.
void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  delegate_ = delegate;
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
  reloadData();
}

void TableView::setRowHeight(double height) {
  rowHeight_ = height;
  invalidate();
}

void TableView::setSectionHeaderHeight(double height) {
  sectionHeaderHeight_ = height;
  invalidate();
}

void TableView::setSectionFooterHeight(double height) {
  sectionFooterHeight_ = height;
  invalidate();
}

// Separators lie inside the rows and take no height of their own, so the geometry stays valid and
// a layout is enough.
void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
  separatorStyle_ = style;
  setNeedsLayout();
}

void TableView::setSeparatorColor(const Color& color) {
  separatorColor_ = color;
  setNeedsLayout();
}

void TableView::setSeparatorInset(const EdgeInsets& insets) {
  separatorInset_ = insets;
  setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
  // The old view leaves first, so setting the same view again simply reinserts it at the back;
  // null just removes it.
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) {
    backgroundView_->setUserInteractionEnabled(false);
    insertSubview(backgroundView_, 0);
  }
  setNeedsLayout();
}

// The geometry is rebuilt on the next use, not here, so several setters in a row cost one rebuild.
// Cells in sight and the selection are kept.
void TableView::invalidate() {
  geometryValid_ = false;
  setNeedsLayout();
}

void TableView::reloadData() {
  ThreadChecker::mainThread().assertOnValidThread("TableView::reloadData");
  // The cells move to a local map, so visible_ is already empty while they are being recycled.
  const auto cells = std::move(visible_);
  visible_.clear();
  for (const auto& [indexPath, cell] : cells) recycle(cell);
  for (const auto& [key, view] : supplementary_) view->removeFromSuperview();
  supplementary_.clear();
  selected_.reset();
  invalidate();
}

// A cell without an identifier could never be asked for again, so the table just lets go of it.
void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

// Stacks everything downwards from y = 0. With plain defaults and one section of two rows, the
// header takes 0 to 22, rowTops becomes 22, 66, 110, the footer ends at 132, and that is the
// content height.
void TableView::ensureGeometry() {
  if (geometryValid_) return;
  // Set before the data source and delegate are asked, so a callback that queries the table does
  // not start the build again; it sees only the sections finished so far.
  geometryValid_ = true;
  sections_.clear();
  const std::shared_ptr<TableViewDataSource> source = dataSource_.lock();
  const std::shared_ptr<TableViewDelegate> delegate = delegate_.lock();
  if (!source) {
    setContentSize(Size{bounds().width(), 0});
    return;
  }
  const int64_t count = std::max<int64_t>(0, source->numberOfSectionsInTableView(*this));
  double y = 0;
  for (int64_t section = 0; section < count; ++section) {
    SectionGeometry geometry;
    geometry.top = y;
    geometry.headerHeight = sectionHeaderHeight_;
    if (delegate) geometry.headerHeight = delegate->heightForHeaderInSection(*this, section).value_or(sectionHeaderHeight_);
    y += geometry.headerHeight;
    const int64_t rows = std::max<int64_t>(0, source->numberOfRowsInSection(*this, section));
    for (int64_t row = 0; row < rows; ++row) {
      geometry.rowTops.push_back(y);
      double height = rowHeight_;
      if (delegate) height = delegate->heightForRowAtIndexPath(*this, {section, row}).value_or(rowHeight_);
      // A negative row height counts as zero, so rowTops never decreases.
      y += std::max(0.0, height);
    }
    // This extra entry is present even for a section without rows. Row heights are differences
    // between neighbours, the row count is the size minus one, and bottom() relies on the vector
    // not being empty.
    geometry.rowTops.push_back(y);
    geometry.footerHeight = sectionFooterHeight_;
    if (delegate) geometry.footerHeight = delegate->heightForFooterInSection(*this, section).value_or(sectionFooterHeight_);
    y += geometry.footerHeight;
    sections_.push_back(std::move(geometry));
  }
  setContentSize(Size{bounds().width(), y});
}

int64_t TableView::numberOfSections() {
  ensureGeometry();
  return static_cast<int64_t>(sections_.size());
}

// Answers from the cached geometry. An unknown section has 0 rows, which lets
// rectForRowAtIndexPath and selectRowAtIndexPath reject a bad section and a bad row with one test.
int64_t TableView::numberOfRowsInSection(int64_t section) {
  ensureGeometry();
  if (section < 0 || section >= static_cast<int64_t>(sections_.size())) return 0;
  return static_cast<int64_t>(sections_[size_t(section)].rowTops.size()) - 1;
}

Rect TableView::rectForSection(int64_t section) {
  // numberOfSections also builds stale geometry, so it has to run before sections_ is indexed.
  if (section < 0 || section >= numberOfSections()) return Rect();
  const SectionGeometry& geometry = sections_[size_t(section)];
  return Rect(0, geometry.top, bounds().width(), geometry.bottom() - geometry.top);
}

Rect TableView::rectForHeaderInSection(int64_t section) {
  if (section < 0 || section >= numberOfSections()) return Rect();
  const SectionGeometry& geometry = sections_[size_t(section)];
  return Rect(0, geometry.top, bounds().width(), geometry.headerHeight);
}

Rect TableView::rectForFooterInSection(int64_t section) {
  if (section < 0 || section >= numberOfSections()) return Rect();
  const SectionGeometry& geometry = sections_[size_t(section)];
  return Rect(0, geometry.rowTops.back(), bounds().width(), geometry.footerHeight);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section)) return Rect();
  const std::vector<double>& tops = sections_[size_t(indexPath.section)].rowTops;
  const size_t row = size_t(indexPath.row);
  return Rect(0, tops[row], bounds().width(), tops[row + 1] - tops[row]);
}

// Scans the rows from the top. A shared edge belongs to the lower row: with tops 22, 66, 110, y =
// 66 finds row 1. Points on headers or footers find nothing.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) {
  ensureGeometry();
  if (point.x < 0 || point.x >= bounds().width()) return std::nullopt;
  for (size_t section = 0; section < sections_.size(); ++section) {
    const std::vector<double>& tops = sections_[section].rowTops;
    for (size_t row = 0; row + 1 < tops.size(); ++row) {
      if (point.y >= tops[row] && point.y < tops[row + 1]) return IndexPath{int64_t(section), int64_t(row)};
    }
  }
  return std::nullopt;
}

// Looks only among the cells already placed and never asks the data source, so a row that has just
// come into sight has no cell until the next layout.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const {
  auto found = visible_.find(indexPath);
  return found == visible_.end() ? nullptr : found->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  for (const auto& [indexPath, visible] : visible_) {
    if (visible.get() == cell) return indexPath;
  }
  return std::nullopt;
}

// Cells come out in section order, then row order, because the map is sorted by index path.
std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
  std::vector<std::shared_ptr<TableViewCell>> cells;
  for (const auto& [indexPath, cell] : visible_) cells.push_back(cell);
  return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> paths;
  for (const auto& [indexPath, cell] : visible_) paths.push_back(indexPath);
  return paths;
}

// The cell leaves the pool here, so it cannot be handed out twice; it returns only through
// recycle, after it has been shown.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto found = pool_.find(identifier);
  if (found == pool_.end() || found->second.empty()) return nullptr;
  std::shared_ptr<TableViewCell> cell = std::move(found->second.back());
  found->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

// The earlier selection is dropped before the new path is checked, so choosing a different row
// that does not exist leaves nothing selected. A row out of sight can be selected too; its cell
// takes on the state when layout fetches it.
void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
  if (selected_ && *selected_ != indexPath) deselectRowAtIndexPath(*selected_, animated);
  if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(indexPath.section)) return;
  selected_ = indexPath;
  if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
  // An empty selection differs from every path, so this also covers the case of nothing being
  // selected.
  if (selected_ != indexPath) return;
  selected_.reset();
  if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false, animated);
}

void TableView::contentOffsetDidChange() { setNeedsLayout(); }

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  ensureGeometry();
  // Keeps the table alive if a callback below drops its last other owner. The table must therefore
  // be owned by a shared_ptr.
  std::shared_ptr<View> keep = shared_from_this();
  const Rect visible = bounds();
  if (backgroundView_) {
    // The bounds origin moves with the offset, so following the bounds keeps the background still
    // on screen.
    backgroundView_->setFrame(visible);
    sendSubviewToBack(backgroundView_.get());
  }
  const std::shared_ptr<TableViewDataSource> source = dataSource_.lock();
  const std::shared_ptr<TableViewDelegate> delegate = delegate_.lock();

  // Cells of rows gone out of sight (or gone altogether) go back first, so
  // that the rows coming into sight can reuse them.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (intersects(rectForRowAtIndexPath(it->first), visible)) {
      ++it;
      continue;
    }
    recycle(it->second);
    it = visible_.erase(it);
  }
  for (size_t section = 0; section < sections_.size(); ++section) {
    const int64_t s = int64_t(section);
    // Called for sections out of sight as well, since the same call removes views that scrolled
    // away.
    placeHeaderOrFooter(s, true, rectForHeaderInSection(s), visible);
    placeHeaderOrFooter(s, false, rectForFooterInSection(s), visible);
    const int64_t rows = numberOfRowsInSection(s);
    for (int64_t row = 0; row < rows && source; ++row) {
      const IndexPath indexPath{s, row};
      const Rect rect = rectForRowAtIndexPath(indexPath);
      // With 44-point rows starting at 22 and 100 to 500 in sight, row 1 (66 to 110) through row
      // 10 (462 to 506) pass.
      if (!intersects(rect, visible)) continue;
      std::shared_ptr<TableViewCell> cell = cellForRowAtIndexPath(indexPath);
      if (!cell) {
        cell = source->cellForRowAtIndexPath(*this, indexPath);
        if (!cell) {
          log("TableView: the data source gave no cell for row %lld of section %lld", (long long)row, (long long)s);
          // Nothing is stored for the row, so the data source is asked again at the next layout.
          continue;
        }
        // A reused cell may still carry the state of its former row. The delegate comes afterwards
        // and can adjust the result; until the cell is stored below, cellForRowAtIndexPath still
        // gives null for this row.
        cell->setSelected(selected_ == indexPath, false);
        if (delegate) delegate->willDisplayCell(*this, *cell, indexPath);
        visible_[indexPath] = cell;
      }
      // Cells that stayed in sight are placed again too, as heights or the table's width may have
      // changed.
      cell->setFrame(rect);
      if (cell->superview() != this) addSubview(cell);
    }
  }
  placeSeparators(visible);
}

// Keeps one header or footer in step with the visible area. A view from the delegate wins over a
// title from the data source. Views out of sight are dropped, not pooled, and asked for anew when
// they return.
void TableView::placeHeaderOrFooter(int64_t section, bool header, const Rect& rect, const Rect& visible) {
  const int64_t key = header ? section : footerKey(section);
  auto found = supplementary_.find(key);
  if (!intersects(rect, visible)) {
    if (found != supplementary_.end()) {
      found->second->removeFromSuperview();
      supplementary_.erase(found);
    }
    return;
  }
  if (found == supplementary_.end()) {
    std::shared_ptr<View> view;
    if (auto delegate = delegate_.lock()) {
      view = header ? delegate->viewForHeaderInSection(*this, section) : delegate->viewForFooterInSection(*this, section);
    }
    if (!view) {
      std::optional<std::string> title;
      if (auto source = dataSource_.lock()) {
        title = header ? source->titleForHeaderInSection(*this, section) : source->titleForFooterInSection(*this, section);
      }
      // With no view and no title, nothing is recorded, so both are asked for again at each layout
      // while the area is in sight.
      if (!title || title->empty()) return;
      auto label = std::make_shared<Label>();
      label->setText(*title);
      label->setFont(Font::systemFontOfSize(14));
      label->setTextColor(Color::colorWithWhite(0.43));
      view = label;
    }
    found = supplementary_.emplace(key, view).first;
  }
  const std::shared_ptr<View>& view = found->second;
  // Titles keep the cells' side margins; views take the whole width.
  const double inset = dynamic_cast<Label*>(view.get()) ? TableViewCell::kLabelMargin : 0;
  view->setFrame(Rect(inset, rect.minY(), std::max(0.0, rect.width() - 2 * inset), rect.height()));
  if (view->superview() != this) addSubview(view);
}

void TableView::placeSeparators(const Rect& visible) {
  // The line views are kept from one layout to the next: adding a new view
  // here would ask for another layout pass.
  size_t used = 0;
  // Takes the next kept line view, creating one only when all are in use, and resets its frame,
  // colour and visibility, since it may have served another row or been hidden.
  auto line = [&](double x, double y, double right) {
    if (used == separators_.size()) {
      auto view = std::make_shared<View>();
      view->setUserInteractionEnabled(false);
      separators_.push_back(std::move(view));
    }
    const std::shared_ptr<View>& view = separators_[used++];
    view->setFrame(Rect(x, y, std::max(0.0, right - x), kSeparatorHeight));
    view->setBackgroundColor(separatorColor_);
    view->setHidden(false);
    addSubview(view);  // above the cells
  };
  // Only None is told apart here; the etched style draws the same lines as the single one.
  if (separatorStyle_ != TableViewCellSeparatorStyle::None) {
    const double width = bounds().width();
    const bool grouped = style_ == TableViewStyle::Grouped;
    // Three rows of a grouped section, all in sight, take four lines: full width above the first,
    // inset below the first and second, full width below the third. A plain section takes one
    // inset line per row, the last included.
    for (const auto& [indexPath, cell] : visible_) {
      const Rect rect = rectForRowAtIndexPath(indexPath);
      if (!intersects(rect, visible)) continue;
      const bool last = indexPath.row + 1 == numberOfRowsInSection(indexPath.section);
      // A grouped section is closed by full-width lines above and below it.
      if (grouped && indexPath.row == 0) line(0, rect.minY(), width);
      if (grouped && last) {
        line(0, rect.maxY() - kSeparatorHeight, width);
      } else {
        line(separatorInset_.left, rect.maxY() - kSeparatorHeight, width - separatorInset_.right);
      }
    }
  }
  // Lines left over from a fuller layout are hidden and stay available: after five lines, a layout
  // needing three hides two.
  for (size_t i = used; i < separators_.size(); ++i) separators_[i]->setHidden(true);
}

void TableView::touchesBegan(const TouchSet& touches) {
  touchMoved_ = false;
  ScrollView::touchesBegan(touches);
}

void TableView::touchesMoved(const TouchSet& touches) {
  // Any reported move rules out a tap, even when scrolling is disabled and the content stays put.
  touchMoved_ = true;
  ScrollView::touchesMoved(touches);
}

void TableView::touchesEnded(const TouchSet& touches) {
  // Read before the base class handles the end of the touch, as that may finish the drag and
  // change isDragging.
  const bool tapped = !touchMoved_ && !isDragging();
  ScrollView::touchesEnded(touches);
  if (!tapped || touches.empty()) return;
  // The delegate may release the table from either callback below.
  std::shared_ptr<View> keep = shared_from_this();
  const std::optional<IndexPath> row = indexPathForRowAtPoint(touches.front()->locationInView(this));
  if (!row) return;
  const std::shared_ptr<TableViewDelegate> delegate = delegate_.lock();
  // Without a delegate the tapped row itself is chosen. If the delegate answers with none, the
  // method stops and the present selection stays.
  const std::optional<IndexPath> chosen = delegate ? delegate->willSelectRowAtIndexPath(*this, *row) : row;
  if (!chosen) return;
  selectRowAtIndexPath(*chosen, false);
  if (delegate) delegate->didSelectRowAtIndexPath(*this, *chosen);
}

}  // namespace plat
