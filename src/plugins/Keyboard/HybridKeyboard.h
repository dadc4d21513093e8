#pragma once
// Tells the page when the on-screen keyboard shows and hides (with its
// height), and lets the page close the keyboard, stop the web view from
// scrolling and hide the bar of buttons above the keyboard. Never answers
// the page's commands.

#include <memory>

#include "bridge/HBPlugin.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/scroll_view.h"

// Main thread only. While scrolling is disabled the plugin is the web view's
// scroll-view delegate (held weakly there).
class HybridKeyboard : public HBPlugin, public plat::ScrollViewDelegate {
public:
  explicit HybridKeyboard(const std::shared_ptr<plat::WebView> &webView);

  // Both properties off; observes the keyboard's will-show and will-hide.
  void pluginInitialize() override;

  // Arguments: [boolean]. Nothing without arguments.
  void disableScroll(const HBInvokedUrlCommand &command);
  // Arguments: [boolean]. Nothing without arguments.
  void hideKeyboardAccessoryBar(const HBInvokedUrlCommand &command);
  // Ends editing in the web view, which closes the keyboard.
  void close(const HBInvokedUrlCommand &command);

  bool disableScroll() const { return disableScroll_; }
  // Nothing when unchanged; otherwise scrolling of the web view goes off
  // (and the plugin keeps every offset at the top left) or comes back.
  void setDisableScroll(bool disable);
  bool hideKeyboardAccessoryBar() const { return hideKeyboardAccessoryBar_; }
  // Nothing when unchanged; otherwise hides or shows the accessory bar.
  void setHideKeyboardAccessoryBar(bool hide);

  void scrollViewDidScroll(plat::ScrollView &scrollView) override;

private:
  void keyboardWillShow(const plat::Notification &notification);
  void keyboardWillHide(const plat::Notification &notification);
  // The end frame's height in the view controller's view, as the page
  // writes numbers ("216", "253.5").
  std::string keyboardHeight(const plat::Notification &notification) const;
  void evalJs(const std::string &script);

  bool hideKeyboardAccessoryBar_ = false;
  bool disableScroll_ = false;
  plat::ObserverToken keyboardShowObserver_;
  plat::ObserverToken keyboardHideObserver_;
};
