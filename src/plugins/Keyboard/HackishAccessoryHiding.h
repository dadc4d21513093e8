#pragma once
// Hides the bar of buttons the system shows above the keyboard for the
// page's fields: the web view's inner browser view is moved to a subclass,
// made at run time, whose input accessory view is none.

#include <memory>

namespace plat {
class RuntimeClass;
class View;
class WebView;
} // namespace plat

// The subclass made from the browser view's class.
inline constexpr const char *kHackishSubclassName =
    "UIWebBrowserViewMinusAccessoryView";

// The first subview of the web view's scroll view whose class name begins
// with "UIWebBrowserView"; null when none.
std::shared_ptr<plat::View> hackishlyFoundBrowserView(plat::WebView &webView);
// The subclass's input accessory view: none.
std::shared_ptr<plat::View> methodReturningNil(const plat::View &self);
// Makes and registers the subclass of `browserViewClass`, the first time only.
void ensureHackishSubclassExistsOfBrowserViewClass(
    plat::RuntimeClass &browserViewClass);
// Moves the browser view to the subclass (hide) or back to the class named
// "UIWebBrowserView", and has the keyboard take its input views again.
// Nothing without a browser view.
void setHackishlyHidesInputAccessoryView(plat::WebView &webView, bool hide);
// Whether the browser view's class is the subclass.
bool hackishlyHidesInputAccessoryView(plat::WebView &webView);
