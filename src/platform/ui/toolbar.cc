/*
 * Keeps a list of buttons and spaces and places them in one row. setItems swaps the buttons in the
 * view tree and requests a layout; layoutSubviews then measures the items in a first pass and
 * positions them in a second.
 */
#include "platform/ui/toolbar.h"

#include <algorithm>

namespace plat {

Toolbar::Toolbar(const Rect& frame) : View(frame) { setBarStyle(0); }

void Toolbar::setBarStyle(int style) {
  barStyle_ = style;
  // Any style other than 1 gets the light background.
  setBackgroundColor(style == 1 ? Color::blackColor() : Color::colorWithWhite(0.97));
}

void Toolbar::setItems(std::vector<ToolbarItem> items) {
  for (const ToolbarItem& old : items_) {
    // A button that has since moved to another parent is left there.
    if (old.buttonView() && old.buttonView()->superview() == this) old.buttonView()->removeFromSuperview();
  }
  items_ = std::move(items);
  for (const ToolbarItem& item : items_) {
    if (item.buttonView()) addSubview(item.buttonView());
  }
  setNeedsLayout();
}

void Toolbar::layoutSubviews() {
  const Rect box = bounds();
  double taken = 0;
  int flexible = 0;
  std::vector<Size> sizes;
  for (const ToolbarItem& item : items_) {
    Size size;
    if (item.kind() == ToolbarItem::Kind::Button) size = item.buttonView()->sizeThatFits(Size());
    if (item.kind() == ToolbarItem::Kind::FixedSpace) size.width = item.width();
    if (item.kind() == ToolbarItem::Kind::FlexibleSpace) ++flexible;
    taken += size.width;
    sizes.push_back(size);
  }
  // With width 320, items taking 100 and two flexible spaces, each gets (320 - 24 - 100) / 2 = 98.
  // Without a flexible space the division is skipped.
  const double share = flexible ? std::max(0.0, box.width() - 2 * kEdgeMargin - taken) / flexible : 0;
  double x = kEdgeMargin;
  for (size_t i = 0; i < items_.size(); ++i) {
    const ToolbarItem& item = items_[i];
    if (item.kind() == ToolbarItem::Kind::FlexibleSpace) {
      x += share;
      continue;
    }
    if (item.buttonView()) {
      const double height = std::min(sizes[i].height, box.height());
      item.buttonView()->setFrame(Rect(x, (box.height() - height) / 2, sizes[i].width, height));
    }
    x += sizes[i].width;
  }
}

}  // namespace plat
