/*
 * Clears the out flag on load, and blackens the page's content view, if there is one, before the
 * base finish handling.
 */
#include "shell/MainViewController.h"

#include "platform/graphics/color.h"
#include "platform/ui/view.h"

void MainViewController::viewDidLoad() {
  HBViewController::viewDidLoad();
  isOut_ = false;
}

void MainViewController::webViewDidFinishLoad(plat::WebView& webView) {
  if (webContentView()) webContentView()->setBackgroundColor(plat::Color::blackColor());
  HBViewController::webViewDidFinishLoad(webView);
}
