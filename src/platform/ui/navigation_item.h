#pragma once
// What a view controller shows in a navigation bar while it is on top: a
// title and buttons at the left and right.

#include <functional>
#include <memory>
#include <string>

namespace plat {

class Button;

class NavigationItem {
 public:
  // Empty: the view controller's title is shown.
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::shared_ptr<Button>& leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(std::shared_ptr<Button> button);
  const std::shared_ptr<Button>& rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(std::shared_ptr<Button> button);
  // No back button while this item is on top.
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides);

  // The bar showing the item refreshes through this.
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }
  // Tells the bar showing the item (if any) to refresh.
  void changed() {
    if (changed_) changed_();
  }

 private:
  std::string title_;
  std::shared_ptr<Button> left_;
  std::shared_ptr<Button> right_;
  bool hidesBackButton_ = false;
  std::function<void()> changed_;
};

}  // namespace plat
