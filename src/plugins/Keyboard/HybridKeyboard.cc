/*
 * Links the system keyboard and the page in both directions. Commands from the page arrive through
 * the actions registered in the constructor, and their boolean goes to a setter that acts when the
 * value changes. Keyboard notifications come the other way: they are brought to the main thread,
 * turned into script text and handed to the command delegate. pluginInitialize must run before
 * notifications can arrive, as it registers the observers.
 */
#include "plugins/Keyboard/HybridKeyboard.h"

#include "bridge/HBBridgeHost.h"
#include "bridge/HBCommandDelegate.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/format.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"
#include "plugins/Keyboard/HackishAccessoryHiding.h"

namespace {

// Keyboard notifications reach the plugin on the main queue: at once when
// posted there, else as a task posted to it.
plat::NotificationCenter::Callback
onMainQueue(plat::NotificationCenter::Callback callback) {
  return
      [callback = std::move(callback)](const plat::Notification &notification) {
        if (plat::RunLoop::isMainThread())
          return callback(notification);
        // The task runs after this call has returned, so it captures its own copies of the
        // callback and the notification.
        plat::RunLoop::main().post(
            [callback, notification] { callback(notification); });
      };
}

} // namespace

HybridKeyboard::HybridKeyboard(const std::shared_ptr<plat::WebView> &webView)
    : HBPlugin(webView) {
  // The cast picks the overload that takes a command; the property getter has the same name, so
  // the bare member pointer would be ambiguous. close has one form and needs no cast.
  addAction("disableScroll",
            static_cast<void (HybridKeyboard::*)(const HBInvokedUrlCommand &)>(
                &HybridKeyboard::disableScroll));
  addAction("hideKeyboardAccessoryBar",
            static_cast<void (HybridKeyboard::*)(const HBInvokedUrlCommand &)>(
                &HybridKeyboard::hideKeyboardAccessoryBar));
  addAction("close", &HybridKeyboard::close);
}

void HybridKeyboard::pluginInitialize() {
  hideKeyboardAccessoryBar_ = false;
  disableScroll_ = false;
  plat::NotificationCenter &center = plat::NotificationCenter::defaultCenter();
  // The blocks hold the plugin weakly: it goes when the host lets it go.
  keyboardShowObserver_ = center.addObserver(
      plat::UIKeyboardWillShowNotification,
      onMainQueue(plat::bindWeak(this, &HybridKeyboard::keyboardWillShow)));
  keyboardHideObserver_ = center.addObserver(
      plat::UIKeyboardWillHideNotification,
      onMainQueue(plat::bindWeak(this, &HybridKeyboard::keyboardWillHide)));
}

void HybridKeyboard::disableScroll(const HBInvokedUrlCommand &command) {
  if (command.arguments().empty())
    return;
  setDisableScroll(command.argumentAtIndex(0).boolValue());
}

void HybridKeyboard::hideKeyboardAccessoryBar(
    const HBInvokedUrlCommand &command) {
  if (command.arguments().empty())
    return;
  setHideKeyboardAccessoryBar(command.argumentAtIndex(0).boolValue());
}

void HybridKeyboard::close(const HBInvokedUrlCommand &command) {
  (void)command;
  if (std::shared_ptr<plat::WebView> view = webView())
    (void)view->endEditing(true);
}

void HybridKeyboard::setDisableScroll(bool disable) {
  // The early return keeps a repeated command from touching the scroll view or its delegate again.
  if (disable == disableScroll_)
    return;
  disableScroll_ = disable;
  std::shared_ptr<plat::WebView> view = webView();
  std::shared_ptr<plat::ScrollView> scrollView =
      view ? view->scrollView() : nullptr;
  if (!scrollView)
    return;
  scrollView->setScrollEnabled(!disable);
  if (disable) {
    // shared_from_this requires that a shared_ptr already owns the plugin, so this must not be
    // reached from the constructor. Being the delegate lets scrollViewDidScroll undo offset
    // changes that still happen with scrolling disabled.
    scrollView->setDelegate(
        std::static_pointer_cast<HybridKeyboard>(shared_from_this()));
  } else {
    scrollView->setDelegate({});
  }
}

void HybridKeyboard::setHideKeyboardAccessoryBar(bool hide) {
  if (hide == hideKeyboardAccessoryBar_)
    return;
  hideKeyboardAccessoryBar_ = hide;
  if (std::shared_ptr<plat::WebView> view = webView())
    setHackishlyHidesInputAccessoryView(*view, hide);
}

// Undoes a scroll after the fact: a move to (0, 120) is reported here and put back to (0, 0).
void HybridKeyboard::scrollViewDidScroll(plat::ScrollView &scrollView) {
  // Setting the same offset again does not call back.
  scrollView.setContentOffset(plat::Point{0, 0});
}

void HybridKeyboard::keyboardWillShow(const plat::Notification &notification) {
  const std::string height = keyboardHeight(notification);
  // isVisible changes before the event fires, so the page's handlers already read the new state.
  // The height goes in unquoted and must therefore be a plain number.
  evalJs(plat::format("hybrid.plugins.Keyboard.isVisible = true; "
                      "hybrid.fireWindowEvent('native.keyboardshow', { "
                      "'keyboardHeight': %@ }); ",
                      height));
  // The same news under a second event name, for pages that listen for that one; it follows the
  // first event.
  evalJs(plat::format("hybrid.fireWindowEvent('native.showkeyboard', { "
                      "'keyboardHeight': %@ }); ",
                      height));
}

void HybridKeyboard::keyboardWillHide(const plat::Notification &notification) {
  (void)notification;
  evalJs("hybrid.plugins.Keyboard.isVisible = false; "
         "hybrid.fireWindowEvent('native.keyboardhide'); ");
  evalJs("hybrid.fireWindowEvent('native.hidekeyboard'); ");
}

std::string
HybridKeyboard::keyboardHeight(const plat::Notification &notification) const {
  plat::Rect frame =
      plat::Keyboard::frameFromUserInfo(notification.userInfo,
                                        plat::UIKeyboardFrameEndUserInfoKey)
          .value_or(plat::Rect());
  // A null source view means window coordinates. Converting matters when the controller's view is
  // rotated against the window, where width and height trade places. Without such a controller the
  // frame is used as it came, and without a frame in the notification the height comes from an
  // empty rectangle.
  if (auto controller =
          std::dynamic_pointer_cast<plat::ViewController>(viewController())) {
    frame = controller->view()->convertRectFromView(frame, nullptr);
  }
  return plat::Value(frame.height()).stringValue();
}

void HybridKeyboard::evalJs(const std::string &script) {
  // With no command delegate the script is dropped, not kept for later.
  if (std::shared_ptr<HBCommandDelegate> delegate = commandDelegate())
    delegate->evalJs(script);
}
