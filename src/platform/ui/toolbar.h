#pragma once
// Toolbars: a bar of buttons along the top or bottom edge of a screen, laid
// out from left to right with fixed and flexible spaces between them.

#include <memory>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/view.h"

namespace plat {

// One place on a toolbar: a button, a space of a given width, or a space
// that takes its share of the width the others leave.
class ToolbarItem {
 public:
  enum class Kind { Button, FixedSpace, FlexibleSpace };

  static ToolbarItem button(std::shared_ptr<Button> button) { return ToolbarItem(Kind::Button, std::move(button), 0); }
  static ToolbarItem fixedSpace(double width) { return ToolbarItem(Kind::FixedSpace, nullptr, width); }
  static ToolbarItem flexibleSpace() { return ToolbarItem(Kind::FlexibleSpace, nullptr, 0); }

  Kind kind() const { return kind_; }
  // Null for a space.
  const std::shared_ptr<Button>& buttonView() const { return button_; }
  double width() const { return width_; }

 private:
  ToolbarItem(Kind kind, std::shared_ptr<Button> button, double width)
      : kind_(kind), button_(std::move(button)), width_(width) {}

  Kind kind_;
  std::shared_ptr<Button> button_;
  double width_;
};

class Toolbar : public View {
 public:
  static constexpr double kHeight = 44;
  // Between the bar's edges and its first and last item.
  static constexpr double kEdgeMargin = 12;

  explicit Toolbar(const Rect& frame = Rect());

  // The platform's bar styles: 0 default (light), 1 black.
  int barStyle() const { return barStyle_; }
  void setBarStyle(int style);

  // Replaces the items; their buttons become the bar's subviews.
  const std::vector<ToolbarItem>& items() const { return items_; }
  void setItems(std::vector<ToolbarItem> items);

  // Buttons at their fitting width, centred vertically; flexible spaces
  // share evenly what is left (none when nothing is).
  void layoutSubviews() override;

 private:
  int barStyle_ = 0;
  std::vector<ToolbarItem> items_;
};

}  // namespace plat
