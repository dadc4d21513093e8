#pragma once
// The rotation answers of the browser's screens: the orientation delegate's
// when there is one, else the platform's fixed ones (rotate, portrait only).

#include <memory>

#include "bridge/HBScreenOrientationDelegate.h"

class HBInAppBrowserOrientation {
 public:
  std::shared_ptr<HBScreenOrientationDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly.
  void setDelegate(std::weak_ptr<HBScreenOrientationDelegate> delegate) { delegate_ = std::move(delegate); }

  bool shouldAutorotate() const {
    auto delegate = delegate_.lock();
    return delegate ? delegate->shouldAutorotate() : true;
  }
  plat::InterfaceOrientationMask supportedInterfaceOrientations() const {
    auto delegate = delegate_.lock();
    return delegate ? delegate->supportedInterfaceOrientations() : plat::kInterfaceOrientationMaskPortrait;
  }
  bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) const {
    auto delegate = delegate_.lock();
    return delegate ? delegate->shouldAutorotateToInterfaceOrientation(orientation) : true;
  }

 private:
  std::weak_ptr<HBScreenOrientationDelegate> delegate_;
};
