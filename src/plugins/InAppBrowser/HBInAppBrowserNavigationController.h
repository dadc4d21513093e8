#pragma once
// The container the in-app browser's screen is presented in: a navigation
// controller without its bar that hands the rotation questions on.

#include <memory>

#include "bridge/HBScreenOrientationDelegate.h"
#include "platform/ui/navigation_controller.h"
#include "plugins/InAppBrowser/HBInAppBrowserOrientation.h"

class HBInAppBrowserNavigationController : public plat::NavigationController {
 public:
  using plat::NavigationController::NavigationController;

  std::shared_ptr<HBScreenOrientationDelegate> orientationDelegate() const { return orientation_.delegate(); }
  void setOrientationDelegate(std::weak_ptr<HBScreenOrientationDelegate> delegate) {
    orientation_.setDelegate(std::move(delegate));
  }

  bool shouldAutorotate() override { return orientation_.shouldAutorotate(); }
  plat::InterfaceOrientationMask supportedInterfaceOrientations() override {
    return orientation_.supportedInterfaceOrientations();
  }
  bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) override {
    return orientation_.shouldAutorotateToInterfaceOrientation(orientation);
  }

 private:
  HBInAppBrowserOrientation orientation_;
};
