// Toolbars: items laid out from the left, flexible spaces sharing the rest.

#include "platform/ui/toolbar.h"

#include <gtest/gtest.h>

#include <memory>

namespace plat {
namespace {

// The button starts with an empty frame, so whatever size it has later comes from the bar's
// layout.
std::shared_ptr<Button> titled(const char* title) {
  auto button = std::make_shared<Button>(Rect(), ButtonType::System);
  button->setTitle(std::string(title), kControlStateNormal);
  return button;
}

TEST(ToolbarTest, FlexibleSpacesShareWhatTheButtonsAndFixedSpacesLeave) {
  auto bar = std::make_shared<Toolbar>(Rect(0, 0, 320, Toolbar::kHeight));
  auto left = titled("Done");
  auto middle = titled("A");
  auto right = titled("B");
  // The one flexible space takes what is left of 320 after two edge margins, the fixed 20 and
  // three button widths, which pushes the middle and right buttons against the right edge.
  bar->setItems({ToolbarItem::button(left), ToolbarItem::flexibleSpace(), ToolbarItem::button(middle),
                ToolbarItem::fixedSpace(20), ToolbarItem::button(right)});
  bar->layoutIfNeeded();
  const double leftWidth = left->sizeThatFits(Size()).width;
  const double middleWidth = middle->sizeThatFits(Size()).width;
  const double rightWidth = right->sizeThatFits(Size()).width;
  EXPECT_EQ(left->frame().minX(), Toolbar::kEdgeMargin);
  EXPECT_DOUBLE_EQ(right->frame().maxX(), 320 - Toolbar::kEdgeMargin);
  EXPECT_DOUBLE_EQ(right->frame().minX() - middle->frame().maxX(), 20);
  EXPECT_DOUBLE_EQ(right->frame().width(), rightWidth);
  EXPECT_DOUBLE_EQ(middle->frame().width(), middleWidth);
  EXPECT_DOUBLE_EQ(left->frame().width(), leftWidth);
  EXPECT_DOUBLE_EQ(left->frame().midY(), Toolbar::kHeight / 2);
  // Five items but three subviews: spaces only take up room.
  EXPECT_EQ(bar->subviews().size(), 3u);

  // Replaced items take the old buttons off the bar->
  bar->setItems({ToolbarItem::button(right)});
  EXPECT_EQ(left->superview(), nullptr);
  // The right button is in the old and the new list, so the swap must leave it attached.
  EXPECT_EQ(right->superview(), bar.get());
}

}  // namespace
}  // namespace plat
