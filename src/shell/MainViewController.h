#pragma once
// The application's own main screen: the hybrid web-view controller with a
// black page background once the page has loaded.

#include "bridge/HBViewController.h"

// Made with HBViewController::create<MainViewController>().
class MainViewController : public HBViewController {
 public:
  void viewDidLoad() override;
  void webViewDidFinishLoad(plat::WebView& webView) override;

  // Set once the guide pages have been scrolled past their end.
  bool isOut() const { return isOut_; }

 private:
  bool isOut_ = false;
};
