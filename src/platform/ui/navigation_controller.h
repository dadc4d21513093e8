#pragma once
// Navigation controllers: a stack of view controllers, the top one shown
// below a navigation bar with its title and buttons; push and pop move
// through the stack.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

namespace plat {

class NavigationController;

// The bar along the top: the top item's title in the middle, its left
// button (or a back button when there is a controller below and the item
// does not hide it) and its right button.
class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;

  explicit NavigationBar(const Rect& frame = Rect());

  // The platform's bar styles: 0 default, 1 black.
  int barStyle() const { return barStyle_; }
  void setBarStyle(int style);
  std::optional<Color> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<Color> color);
  std::optional<Color> tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color);

  Label& titleLabel() { return *titleLabel_; }
  // The back button, shown while there is a controller to go back to.
  Button& backButton() { return *backButton_; }

  void layoutSubviews() override;

 private:
  friend class NavigationController;
  void showItem(NavigationItem* item, const std::string& fallbackTitle, bool canGoBack,
                const std::string& backTitle);
  void applyStyle();

  int barStyle_ = 0;
  std::optional<Color> barTintColor_;
  std::optional<Color> tintColor_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Button> backButton_;
  std::shared_ptr<Button> left_;
  std::shared_ptr<Button> right_;
  bool showsBack_ = false;
};

class NavigationController : public ViewController {
 public:
  explicit NavigationController(std::shared_ptr<ViewController> rootViewController = nullptr);
  ~NavigationController() override;

  // Bottom to top.
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
  ViewController* topViewController() const;
  // What is on screen: the top controller, or what it presents.
  ViewController* visibleViewController() const;

  // The stack changes at once; appearance callbacks follow the order of
  // presentation (outgoing will-disappear, incoming will-appear, then after
  // the transition outgoing did-disappear, incoming did-appear), and only
  // while the navigation controller is on screen. A controller already in
  // the stack is not pushed again.
  void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Null when only the root is left.
  std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller, bool animated);

  NavigationBar& navigationBar();
  bool isNavigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated);
  // There is no toolbar to show; the flag is kept for screens that ask.
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated);

  void loadView() override;
  void viewWillAppear(bool animated) override;

 protected:
  std::vector<ViewController*> childrenForAppearance() override;

 private:
  class ContainerView;
  void replaceTop(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, bool animated,
                  const char* kind);
  void performReplaceTop(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                         bool animated, const std::string& kind, std::function<void()> done);
  void layoutContent();
  void refreshBar();
  Rect contentFrame() const;

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  bool navigationBarHidden_ = false;
  bool toolbarHidden_ = true;
};

}  // namespace plat
